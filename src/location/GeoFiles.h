#pragma once
// Where the parallel reading of positions from photo files meets the main
// thread.

#include "model/GeoPoint.h"
#include "model/ParallelRead.h"

// found: photo key -> the file's point, or none when it holds no position.
using GeoBuffer = ResultBuffer<std::optional<GeoPoint>>;
