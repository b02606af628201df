#pragma once
// Where the analysis models are. scripts/fetch-models.sh puts them in the
// source tree's models/ folder; `cmake --install` copies them beside the
// program; KELVO_MODELS_DIR overrides both.

#include <QString>

namespace ModelFiles {

// The folder holding the models, or an empty string when none is found.
QString folder();

// A model file by its path inside that folder ("blazeface/face_….onnx"), or an
// empty string when it is missing, so a caller can say once that analysis
// lacks it.
QString find(const QString& relativePath);

}  // namespace ModelFiles
