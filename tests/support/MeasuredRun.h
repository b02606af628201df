#pragma once
// A plain per-photo analysis for the analysis-cache tests: the file really
// decoded, small, and measured (sharpness, brightness, a coarse print), with
// no face or content models, so that a batch of real files runs in moments.

#include "assist/AnalysisCache.h"

namespace TestSupport {

// Fails (gives none) exactly when the file cannot be decoded.
AnalysisCache::Run measuredRun();
AnalysisCache::ExposureOf measuredExposure();

}  // namespace TestSupport
