#pragma once
// The colour a label is drawn in: on screen, and in the sheets an export
// draws, alike.

#include "model/Model.h"

#include <QColor>

QColor color(LabelColor label);
