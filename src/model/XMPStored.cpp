// Copying one store entry into a photo's sidecar: Finish and card import give
// copied photos sidecars from the store, and switching a folder back to
// sidecars writes every entry out.

#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"

namespace XMP {

Result<void> writeStored(const StoredPhoto& entry, const QString& sidecarPath) {
    // A cleared mark needs no sidecar of its own.
    if (entry.mark && !(entry.mark->isEmpty() && !FileSystem::exists(sidecarPath)))
        if (Result<void> written = write(*entry.mark, sidecarPath); !written.ok())
            return written;

    if (entry.noLocation == true) {
        if (Result<void> written = writeLocation(std::nullopt, sidecarPath); !written.ok())
            return written;
    } else if (entry.latitude && entry.longitude) {
        // A hand-edited store can hold any number; writeLocation refuses
        // what is no position on earth rather than writing it.
        if (Result<void> written = writeLocation(GeoPoint{*entry.latitude, *entry.longitude}, sidecarPath);
            !written.ok())
            return written;
    }

    if (entry.iptc)
        if (Result<void> written = writeIPTC(*entry.iptc, sidecarPath); !written.ok())
            return written;
    return {};
}

}  // namespace XMP
