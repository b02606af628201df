// Feeds arbitrary bytes to the RAW preview scanner: the TIFF IFD walk, the CR3
// box walk, the JPEG marker scans and the EXIF facts. Any read outside the
// data, overflow or endless loop is a finding.

#include "imaging/EmbeddedJPEG.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, size);
    for (const ByteRange& range : EmbeddedJPEG::jpegRanges(bytes)) {
        if (range.start < 0 || range.end > std::int64_t(size) || range.length() <= 4)
            __builtin_trap();  // the scanner promised ranges inside the data
        (void)EmbeddedJPEG::jpegSize(bytes, range);
        (void)EmbeddedJPEG::hasICCProfile(bytes, range);
        if (const auto header = readJPEGHeader(bytes, range); header && header->exif) {
            const ByteRange e = *header->exif;
            if (e.start >= 0 && e.end <= std::int64_t(size) && e.start <= e.end)
                (void)exifFacts(bytes.subspan(std::size_t(e.start), std::size_t(e.length())));
        }
    }
    (void)EmbeddedJPEG::largest(bytes);
    // The whole input as one JPEG stream and as one EXIF block, too.
    (void)readJPEGHeader(bytes, {0, std::int64_t(size)});
    (void)EmbeddedJPEG::hasICCProfile(bytes, {0, std::int64_t(size)});
    (void)exifFacts(bytes);
    if (const auto tiff = TIFFReader::make(bytes))
        (void)tiff->chainPreviewRange();
    if (const auto cr3 = CR3Reader::make(bytes)) {
        (void)cr3->mainTIFF();
        (void)cr3->exifTIFF();
    }
    return 0;
}
