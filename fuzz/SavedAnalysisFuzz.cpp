// Feeds arbitrary bytes to the saved-analysis reader. What decodes must
// encode and decode back to the same entries; any read outside the data, an
// allocation the bytes do not back, or a crash is a finding.

#include "assist/SavedAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entries = SavedAnalysis::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!entries)
        return 0;
    const auto again = SavedAnalysis::decode(SavedAnalysis::encode(*entries));
    if (!again || again->size() != entries->size())
        std::abort();
    for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
        const auto other = again->constFind(it.key());
        if (other == again->cend() || other->faces != it->faces || other->labels != it->labels ||
            other->text != it->text || other->sharpness != it->sharpness || other->exposure != it->exposure ||
            other->featurePrint != it->featurePrint || other->longEdge != it->longEdge)
            std::abort();
    }
    return 0;
}
