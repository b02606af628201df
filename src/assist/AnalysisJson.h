#pragma once
// One photo's analysis as a JSON object, the form analyses were exchanged in
// before the binary folder file: "sharpness", "highlightsClipped", "faces",
// "labels", "text" and "longEdge" are required, "exposure" may be missing
// (records written before brightness was measured have none). Reading is
// strict: a missing required key or a value of the wrong kind gives nothing.

#include "assist/Analysis.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace AnalysisJson {

QByteArray encode(const PhotoAnalysis& analysis);
std::optional<PhotoAnalysis> decode(QByteArrayView json);

}  // namespace AnalysisJson
