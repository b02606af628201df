// Feeds arbitrary bytes to the append-only GPS rewrite of TIFF data (DNG
// files, the Exif data of JPEG and HEIC files). A rewrite that succeeds must
// keep every byte but the header's IFD0 offset and point that offset inside
// the result; a crash or a read outside the data is a finding.

#include "location/FileGPS.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const auto& point : {std::optional<GeoPoint>(GeoPoint{-22.951916, -43.210487}), std::optional<GeoPoint>()}) {
        const Result<QByteArray> written = TIFFGPS::rewrite(bytes, point, QStringLiteral("x.dng"));
        if (!written.ok()) {
            if (written.error().text.isEmpty())
                std::abort();
            continue;
        }
        const QByteArray* out = &written.value();
        if (out->size() < bytes.size() || out->left(4) != bytes.left(4) ||
            out->mid(8, bytes.size() - 8) != bytes.mid(8))
            std::abort();
        const bool little = bytes[0] == 'I';
        if (TIFFGPS::u32(*out, 4, little) + 2ull > quint64(out->size()))
            std::abort();
    }
    return 0;
}
