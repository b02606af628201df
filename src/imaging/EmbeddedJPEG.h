#pragma once
// Finds the JPEG pictures that RAW files carry beside their sensor data by
// walking the file's own structure (TIFF IFDs, CR3 boxes) over a view of the
// file that reads only the bytes the walk touches, so a sharp picture can be
// shown without developing the RAW data. Nothing here reads or decodes the
// sensor data, and every read is bounds-checked: a value that would lie past
// the end (or that the file no longer holds) reads as 0.
//
// The scanning half is plain C++ (no Qt), so the fuzz target can build it alone.

#include "platform/Bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

class QImage;
class ImageSource;

// A half-open byte range of a file.
struct ByteRange {
    std::int64_t start = 0;
    std::int64_t end = 0;

    std::int64_t length() const { return end - start; }
    bool operator==(const ByteRange&) const = default;
};

// The IFD structure of a TIFF container (TIFF-based RAW files, EXIF blocks).
class TIFFReader {
public:
    // Absent unless the data holds more than 16 bytes, begins "II" or "MM" and
    // carries the magic 42 in that byte order.
    static std::optional<TIFFReader> make(Bytes data);

    bool littleEndian() const { return little; }
    std::int64_t size() const { return static_cast<std::int64_t>(data.size()); }

    // 0 when the offset is negative or the value would end past the last byte.
    std::uint16_t u16(std::int64_t offset) const;
    std::uint32_t u32(std::int64_t offset) const;

    // Appends [offset, offset + length) when offset > 0, length > 4 and the
    // range lies inside the data.
    void add(std::int64_t offset, std::int64_t length, std::vector<ByteRange>& ranges) const;

    // Every JPEG stream the IFDs point to (tags 513/514 and single JPEG strips),
    // following SubIFDs and next-IFD links, at most 64 IFDs.
    std::vector<ByteRange> jpegRanges() const;

    // The picture the file presents as its own preview: the first JPEG of IFD0,
    // else of the next IFDs in the chain (SubIFDs are not followed).
    std::optional<ByteRange> chainPreviewRange() const;

    // First value of a SHORT or LONG entry of the IFD at an offset.
    std::optional<std::uint32_t> tag(std::uint32_t ifd, std::uint16_t tag) const;
    std::uint32_t firstIFD() const { return u32(4); }

private:
    TIFFReader(Bytes data, bool little) : data(data), little(little) {}

    struct IFD;
    std::optional<IFD> readIFD(std::int64_t offset) const;
    void addRanges(const IFD& ifd, std::vector<ByteRange>& ranges) const;

    Bytes data;
    bool little = true;
};

// The box structure of a Canon CR3 file (ISO base media): the JPEGs of its
// THMB and PRVW boxes and of its picture tracks, and its two TIFF blocks.
class CR3Reader {
public:
    // Absent unless the file begins with an "ftyp" box of the brand "crx ".
    static std::optional<CR3Reader> make(Bytes data);

    std::vector<ByteRange> jpegRanges() const { return ranges; }
    // The TIFF block with the main IFD (CMT1) and the one with the EXIF IFD (CMT2).
    std::optional<ByteRange> mainTIFF() const { return cmt1; }
    std::optional<ByteRange> exifTIFF() const { return cmt2; }

    struct Box {
        std::uint32_t type = 0;
        std::int64_t start = 0;
        std::int64_t payload = 0;  // first byte after the header
        std::int64_t end = 0;      // clipped to the parent box
    };

private:
    struct Track {
        std::int64_t sampleSize = 0;
        std::int64_t chunkOffset = 0;
    };

    explicit CR3Reader(Bytes data) : data(data) {}
    void readTop();
    void readMoov(std::int64_t start, std::int64_t end);
    void readTrack(std::int64_t start, std::int64_t end, int depth, Track& track);
    void addJPEG(const Box& box, std::int64_t lengthAt);
    void add(std::int64_t offset, std::int64_t length);

    Bytes data;
    std::vector<ByteRange> ranges;
    std::optional<ByteRange> cmt1, cmt2;
    int budget = 4096;  // boxes left to read; bounds the work on a hostile file
};

// Facts of one EXIF/TIFF block that the decoders need.
struct ExifFacts {
    std::optional<int> orientation;  // IFD0 tag 274
    std::optional<int> colorSpace;   // EXIF IFD tag 40961 (1 sRGB, 65535 uncalibrated)
};
ExifFacts exifFacts(Bytes tiff);
// The same facts spread over two blocks, as in CR3 files (main IFD, EXIF IFD).
ExifFacts exifFacts(Bytes mainTIFF, Bytes exifTIFF);

// What a JPEG stream says about itself before its image data.
struct JPEGHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    std::optional<ByteRange> exif;  // the TIFF block of its "Exif" APP1 segment
    std::vector<std::uint8_t> icc;  // its ICC profile, reassembled from APP2 chunks
};
// Absent unless the range starts a JPEG whose frame header (C0 to C2) comes
// before its scan.
std::optional<JPEGHeader> readJPEGHeader(Bytes data, ByteRange range);

namespace EmbeddedJPEG {

struct Candidate {
    ByteRange range;
    int width = 0;
    int height = 0;

    int longSide() const { return width > height ? width : height; }
    bool operator==(const Candidate&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The frame size of the JPEG in the range, when it is a baseline, extended or
// progressive Huffman JPEG whose frame header comes before its scan.
std::optional<Size> jpegSize(Bytes data, ByteRange range);

// The JPEG ranges of a TIFF container or a CR3 file; empty for anything else.
std::vector<ByteRange> jpegRanges(Bytes data);

// The candidate with the longest side (the first found on a tie), or absent.
std::optional<Candidate> largest(Bytes data);

// Whether the JPEG carries an "ICC_PROFILE" APP2 segment before its image data.
bool hasICCProfile(Bytes data, ByteRange range);

// Turns and mirrors a picture upright for an EXIF orientation value; values
// outside 2 to 8 give it unchanged. Absent when the picture cannot be made.
std::optional<QImage> orient(const QImage& image, int orientation);

// Decodes a candidate of the RAW file open in rawSource into an upright picture
// at most maxPixel long (the candidate's own size when absent), with the colour
// space the camera meant.
std::optional<QImage> decode(const Candidate& candidate, const ImageSource& rawSource, std::optional<int> maxPixel);

}  // namespace EmbeddedJPEG
