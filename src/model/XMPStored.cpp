// Copying one store entry into a photo's sidecar: Finish and card import give
// copied photos sidecars from the store, and switching a folder back to
// sidecars writes every entry out.

#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"

namespace XMP {

std::optional<QString> writeStored(const StoredPhoto& entry, const QString& sidecarPath) {
    // A cleared mark needs no sidecar of its own.
    if (entry.mark && !(entry.mark->isEmpty() && !FileSystem::exists(sidecarPath)))
        if (auto error = write(*entry.mark, sidecarPath))
            return error;

    if (entry.noLocation == true) {
        if (auto error = writeLocation(std::nullopt, sidecarPath))
            return error;
    } else if (entry.latitude && entry.longitude) {
        // A hand-edited store can hold any number; writeLocation refuses
        // what is no position on earth rather than writing it.
        if (auto error = writeLocation(GeoPoint{*entry.latitude, *entry.longitude}, sidecarPath))
            return error;
    }

    if (entry.iptc)
        if (auto error = writeIPTC(*entry.iptc, sidecarPath))
            return error;
    return std::nullopt;
}

}  // namespace XMP
