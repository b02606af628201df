#pragma once
// The label of the picture on screen: which of a photo's images it is (the
// camera's JPEG, its embedded preview, a render of the RAW) or a clip's state.

#include "imaging/ImageDecoding.h"

#include <QString>

namespace SourceText {

struct Inputs {
    bool rawMode = false;
    bool hasPhoto = false;
    bool isVideo = false;
    bool playerOpen = false;
    // A RAW file beside the display file (a RAW + JPEG pair).
    bool rawPair = false;
    // The photo has a RAW file at all (paired, or the RAW is what is shown).
    bool hasRaw = false;
    DecodeSource lastSource = DecodeSource::embedded;
    // In RAW mode: LibRaw could not develop the file, so its preview is shown.
    bool rawFailed = false;
};

// First rule that applies, from RAW mode down to the decode's own source.
QString text(const Inputs& in);

}  // namespace SourceText
