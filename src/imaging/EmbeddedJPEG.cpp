/*
 * Lists the byte ranges of the JPEG streams inside a RAW file and reads just enough of a stream to
 * learn its size and metadata. A buffer is tried as TIFF first and as CR3 second, and either
 * reader turns it into half-open ranges; these are only claims until jpegSize has found a frame
 * header in them, which is how largest filters before it compares. CR3Reader does its whole walk
 * inside make and its getters hand out what was gathered, while TIFFReader walks afresh for each
 * request. Ranges count from the start of the buffer passed in, so they are meaningful only
 * together with that buffer.
 */
#include "imaging/EmbeddedJPEG.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace {

// Walk limits that bound the work on a damaged or hostile file.
constexpr int maxIFDs = 64;
// An IFD whose count is 0 or above this is refused as a whole by readIFD and tag, not read up to
// the limit.
constexpr int maxEntries = 999;
// Used by readIFD: a longer entry is skipped while the rest of its IFD is still read, which also
// caps the memory reserved per entry.
constexpr std::uint32_t maxValues = 255;
// A regular track needs four levels: the children of trak, then those of mdia, minf and stbl.
constexpr int maxBoxDepth = 8;

constexpr std::uint16_t tagCompression = 259;
constexpr std::uint16_t tagStripOffsets = 273;
constexpr std::uint16_t tagStripByteCounts = 279;
constexpr std::uint16_t tagSubIFDs = 330;
constexpr std::uint16_t tagJPEGOffset = 513;
constexpr std::uint16_t tagJPEGLength = 514;
constexpr std::uint16_t tagOrientation = 274;
constexpr std::uint16_t tagExifIFD = 34665;
constexpr std::uint16_t tagColorSpace = 40961;

// Big-endian reads for JPEG segments and CR3 boxes; 0 past the end.
std::uint32_t be16(Bytes d, std::int64_t at) {
    // A value that straddles the end counts as past it: in 10 bytes, offset 8 can be read and
    // offset 9 gives 0.
    if (at < 0 || at + 2 > static_cast<std::int64_t>(d.size()))
        return 0;
    return (std::uint32_t(d[at]) << 8) | d[at + 1];
}

std::uint32_t be32(Bytes d, std::int64_t at) {
    if (at < 0 || at + 4 > static_cast<std::int64_t>(d.size()))
        return 0;
    // Each byte is widened before its shift; a plain byte would promote to int, where a top byte
    // of 0x80 or more reaches the sign bit.
    return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) |
           d[at + 3];
}

// The halves are bounds-checked separately, so a value cut in the middle keeps its high half.
// Callers make sure of all eight bytes first.
std::uint64_t be64(Bytes d, std::int64_t at) {
    return (std::uint64_t(be32(d, at)) << 32) | be32(d, at + 4);
}

// The length is passed in because the texts may hold zero bytes, such as "Exif\0\0" with n = 6.
// The bytes must be loaded before data() is read; a failed load counts as no match.
bool bytesEqual(Bytes d, std::int64_t at, const char* text, std::size_t n) {
    if (at < 0 || !d.load(std::size_t(at), n))
        return false;
    return std::memcmp(d.data() + at, text, n) == 0;
}

// A range clipped to the data, so callers may pass anything.
ByteRange clipped(Bytes d, ByteRange r) {
    const std::int64_t size = static_cast<std::int64_t>(d.size());
    // start is settled first because it is the lower bound for end: {50, 20} in 100 bytes becomes
    // the empty {50, 50}, so length() is never negative.
    r.start = std::clamp<std::int64_t>(r.start, 0, size);
    r.end = std::clamp<std::int64_t>(r.end, r.start, size);
    return r;
}

Bytes slice(Bytes d, ByteRange r) {
    r = clipped(d, r);
    return d.subspan(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length()));
}

// TEM, the restart markers and SOI have no length field, so a walk steps over just their two
// bytes. D9 has none either, but the walks test for it separately because it ends them.
bool isJPEGMarkerWithoutLength(std::uint8_t m) {
    return m == 0x01 || (m >= 0xD0 && m <= 0xD8);
}

bool isUsableFrame(std::uint8_t m) {
    return m == 0xC0 || m == 0xC1 || m == 0xC2;
}

// C4, C8 and CC lie in the same number range but start no frame, hence the gaps. Refusing C3
// matters for RAW files: sensor data is often lossless JPEG, and a strip of it must not pass for a
// picture.
bool isUnusableFrame(std::uint8_t m) {
    return m == 0xC3 || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF);
}

}  // namespace

// ---------------------------------------------------------------- TIFFReader

struct TIFFReader::IFD {
    // Only the tags the walk uses are kept; a tag that occurs twice keeps its later entry.
    std::array<std::vector<std::uint32_t>, 6> values;
    // 0 ends the chain, which is also what u32 gives when the link itself lies past the end.
    std::uint32_t next = 0;

    // Gives a tag its place in values, or -1 for one that readIFD skips. operator[] uses the
    // result unchecked, so it may be asked only for the six tags listed here.
    static int slot(std::uint16_t tag) {
        switch (tag) {
            case tagJPEGOffset:
                return 0;
            case tagJPEGLength:
                return 1;
            case tagCompression:
                return 2;
            case tagStripOffsets:
                return 3;
            case tagStripByteCounts:
                return 4;
            case tagSubIFDs:
                return 5;
            default:
                return -1;
        }
    }
    // An empty list means the tag is absent or its entry was refused, so test for that before
    // taking element 0.
    const std::vector<std::uint32_t>& operator[](std::uint16_t tag) const { return values[slot(tag)]; }
};

std::optional<TIFFReader> TIFFReader::make(Bytes data) {
    if (data.size() <= 16)
        return std::nullopt;
    bool little;
    if (data[0] == 'I' && data[1] == 'I')
        little = true;
    else if (data[0] == 'M' && data[1] == 'M')
        little = false;
    else
        return std::nullopt;
    TIFFReader reader(data, little);
    // The magic can be read only once the byte order is known, so the reader is built first: the
    // bytes 2A 00 give 42 under "II" but 10752 under "MM".
    if (reader.u16(2) != 42)
        return std::nullopt;
    return reader;
}

std::uint16_t TIFFReader::u16(std::int64_t offset) const {
    if (offset < 0 || offset + 2 > size())
        return 0;
    const std::uint8_t a = data[offset], b = data[offset + 1];
    return little ? std::uint16_t(a | (b << 8)) : std::uint16_t((a << 8) | b);
}

std::uint32_t TIFFReader::u32(std::int64_t offset) const {
    if (offset < 0 || offset + 4 > size())
        return 0;
    // Two reads in file order, then joined by byte order: the little-endian bytes 78 56 34 12 give
    // 0x5678 and 0x1234, hence 0x12345678.
    const std::uint32_t first = u16(offset), second = u16(offset + 2);
    return little ? (first | (second << 16)) : ((first << 16) | second);
}

// A refused range is dropped silently, so one bad pointer costs one picture and not the walk. In
// 1000 bytes, offset 900 with length 100 is kept and with length 101 is not.
void TIFFReader::add(std::int64_t offset, std::int64_t length, std::vector<ByteRange>& ranges) const {
    // Written so that no sum can overflow, whatever the file states.
    if (offset > 0 && length > 4 && offset <= size() && length <= size() - offset)
        ranges.push_back({offset, offset + length});
}

// Reads a 16-bit count, that many 12-byte entries and the link to the next IFD. A bad entry is
// skipped by itself; only a bad count loses the whole IFD.
std::optional<TIFFReader::IFD> TIFFReader::readIFD(std::int64_t offset) const {
    const int n = u16(offset);
    if (n < 1 || n > maxEntries)
        return std::nullopt;
    IFD ifd;
    for (int i = 0; i < n; ++i) {
        const std::int64_t entry = offset + 2 + 12 * std::int64_t(i);
        const int slot = IFD::slot(u16(entry));
        if (slot < 0)
            continue;
        const std::uint16_t type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        // SHORT, LONG and IFD are the types taken as numbers or offsets here. The count is checked
        // before it sizes the vector below.
        if ((type != 3 && type != 4 && type != 13) || count < 1 || count > maxValues)
            continue;
        const std::int64_t width = type == 3 ? 2 : 4;
        // Values that fit in four bytes sit in the entry itself, longer lists where the entry
        // points: two SHORTs are read from entry + 8, two LONGs from the stored offset.
        const std::int64_t at = count * width <= 4 ? entry + 8 : std::int64_t(u32(entry + 8));
        std::vector<std::uint32_t> values;
        values.reserve(count);
        // Values past the end come out as 0. As an offset, a length or a SubIFD link, 0 is refused
        // later on, so it does no harm in the list.
        for (std::uint32_t k = 0; k < count; ++k)
            values.push_back(type == 3 ? u16(at + 2 * k) : u32(at + 4 * k));
        ifd.values[slot] = std::move(values);
    }
    ifd.next = u32(offset + 2 + 12 * std::int64_t(n));
    return ifd;
}

// The order counts for chainPreviewRange, which takes the first range that parses: the 513/514
// pair comes before the strip.
void TIFFReader::addRanges(const IFD& ifd, std::vector<ByteRange>& ranges) const {
    if (!ifd[tagJPEGOffset].empty() && !ifd[tagJPEGLength].empty())
        add(ifd[tagJPEGOffset][0], ifd[tagJPEGLength][0], ranges);
    const auto& compression = ifd[tagCompression];
    // 6 and 7 are the old and the new style of JPEG in TIFF. A picture cut into several strips has
    // no single stream to point at, so exactly one offset and one byte count are required.
    if (!compression.empty() && (compression[0] == 6 || compression[0] == 7) && ifd[tagStripOffsets].size() == 1 &&
        ifd[tagStripByteCounts].size() == 1)
        add(ifd[tagStripOffsets][0], ifd[tagStripByteCounts][0], ranges);
}

// Depth-first with an explicit stack, so nesting in the file cannot exhaust the call stack. The
// next link is pushed last and popped first: the rest of the chain is read before the SubIFDs, and
// the last SubIFD before the first. largest keeps the earlier of two equal pictures, so this order
// decides ties.
std::vector<ByteRange> TIFFReader::jpegRanges() const {
    std::vector<ByteRange> ranges;
    std::vector<std::uint32_t> stack{u32(4)};
    std::set<std::uint32_t> visited;
    while (!stack.empty()) {
        const std::uint32_t offset = stack.back();
        stack.pop_back();
        // visited breaks loops, such as an IFD whose next link points to itself. At the limit the
        // stack is merely drained: entries are popped and nothing new is pushed.
        if (offset == 0 || std::int64_t(offset) + 2 >= size() || visited.count(offset) ||
            int(visited.size()) >= maxIFDs)
            continue;
        visited.insert(offset);
        const auto ifd = readIFD(offset);
        if (!ifd)
            continue;
        addRanges(*ifd, ranges);
        for (std::uint32_t sub : (*ifd)[tagSubIFDs])
            stack.push_back(sub);
        stack.push_back(ifd->next);
    }
    return ranges;
}

// Stops at the first stream with a readable frame, not at the first pointer: a strip of lossless
// data in IFD0 fails jpegSize and the search moves on. A larger picture further along is not
// considered.
std::optional<ByteRange> TIFFReader::chainPreviewRange() const {
    std::set<std::uint32_t> visited;
    for (std::uint32_t offset = u32(4);
         offset != 0 && std::int64_t(offset) + 2 < size() && !visited.count(offset) && int(visited.size()) < maxIFDs;) {
        visited.insert(offset);
        const auto ifd = readIFD(offset);
        // Without the IFD there is no next link to follow, so the chain ends here.
        if (!ifd)
            break;
        std::vector<ByteRange> ranges;
        addRanges(*ifd, ranges);
        for (const ByteRange& r : ranges)
            if (EmbeddedJPEG::jpegSize(data, r))
                return r;
        offset = ifd->next;
    }
    return std::nullopt;
}

// Scans the entries directly, so it also finds tags that IFD::slot does not know, such as the
// orientation. The last usable duplicate wins; an unusable one leaves the earlier value in place.
std::optional<std::uint32_t> TIFFReader::tag(std::uint32_t ifd, std::uint16_t wanted) const {
    if (ifd == 0 || std::int64_t(ifd) + 2 >= size())
        return std::nullopt;
    const int n = u16(ifd);
    if (n < 1 || n > maxEntries)
        return std::nullopt;
    std::optional<std::uint32_t> found;
    for (int i = 0; i < n; ++i) {
        const std::int64_t entry = ifd + 2 + 12 * std::int64_t(i);
        if (u16(entry) != wanted)
            continue;
        const std::uint16_t type = u16(entry + 2);
        const std::uint32_t count = u32(entry + 4);
        if ((type != 3 && type != 4) || count < 1)
            continue;
        const std::int64_t width = type == 3 ? 2 : 4;
        // Only the first value is read; the count serves to tell whether it is stored in the entry
        // or elsewhere.
        const std::int64_t at = std::int64_t(count) * width <= 4 ? entry + 8 : std::int64_t(u32(entry + 8));
        // u16 and u32 would answer 0 here, and 0 would look like a stated value. Skipping the
        // entry keeps the tag absent, so callers can fall back to another source.
        if (at + width > size())
            continue;
        found = type == 3 ? u16(at) : u32(at);
    }
    return found;
}

// ---------------------------------------------------------------- CR3Reader

namespace {

// Marks the uuid box inside moov whose children are CMT1, CMT2 and THMB.
constexpr std::uint8_t canonMoovUUID[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                            0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
// Marks the top-level uuid box that holds PRVW.
constexpr std::uint8_t canonPreviewUUID[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                               0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

// Packs a name as be32 reads it from the file, so "ftyp" is 0x66747970 and types compare as
// integers. The array size makes a name of any other length a compile error.
constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

using Box = CR3Reader::Box;

// Calls visit for each box in [start, end) until it returns false, a header is
// malformed or the box budget is spent.
template <typename Visit>
void forEachBox(Bytes d, std::int64_t start, std::int64_t end, int& budget, Visit visit) {
    std::int64_t at = start;
    // Fewer than 8 bytes at the end hold no header and are ignored. The budget is passed by
    // reference into nested walks, so deep nesting and long lists draw on one count.
    while (at + 8 <= end && budget > 0) {
        --budget;
        Box box;
        box.start = at;
        box.type = be32(d, at + 4);
        std::uint64_t size = be32(d, at);
        std::int64_t header = 8;
        // Size 1 announces a 64-bit size after the type. Size 0 means the box fills the rest of
        // its parent: at 100 with an end of 500 it becomes 400.
        if (size == 1) {
            if (at + 16 > end)
                return;
            size = be64(d, at + 8);
            header = 16;
        } else if (size == 0) {
            size = std::uint64_t(end - at);
        }
        // A size of 4, say, would put the payload after the end of the box and make the walk read
        // header bytes as the next box.
        if (size < std::uint64_t(header))
            return;
        box.payload = at + header;
        // Compared unsigned before the cast, so a 64-bit size above INT64_MAX is clipped to the
        // parent and cannot turn negative.
        box.end = size > std::uint64_t(end - at) ? end : at + std::int64_t(size);
        if (!visit(box))
            return;
        at = box.end;
    }
}

bool hasUUID(Bytes d, const Box& box, const std::uint8_t (&uuid)[16]) {
    return box.type == fourCC("uuid") && box.payload + 16 <= box.end && d.load(std::size_t(box.payload), 16) &&
           std::memcmp(d.data() + box.payload, uuid, 16) == 0;
}

}  // namespace

// The walk is finished before the reader is handed out, so its getters need no further call. A
// file with the right brand but no pictures still gives a reader, with an empty list.
std::optional<CR3Reader> CR3Reader::make(Bytes data) {
    if (data.size() < 16 || be32(data, 4) != fourCC("ftyp") || !bytesEqual(data, 8, "crx ", 4))
        return std::nullopt;
    CR3Reader reader(data);
    reader.readTop();
    return reader;
}

void CR3Reader::readTop() {
    forEachBox(data, 0, std::int64_t(data.size()), budget, [&](const Box& box) {
        if (box.type == fourCC("moov")) {
            readMoov(box.payload, box.end);
        } else if (hasUUID(data, box, canonPreviewUUID)) {
            // 16 bytes of identifier and 8 of Canon's own header precede the PRVW box.
            forEachBox(data, box.payload + 24, box.end, budget, [&](const Box& inner) {
                // The length's place is counted from the start of the box, not from its payload:
                // 20 bytes in for PRVW, 16 for THMB.
                if (inner.type == fourCC("PRVW"))
                    addJPEG(inner, 20);
                return true;
            });
        }
        return true;
    });
}

void CR3Reader::readMoov(std::int64_t start, std::int64_t end) {
    forEachBox(data, start, end, budget, [&](const Box& box) {
        if (hasUUID(data, box, canonMoovUUID)) {
            forEachBox(data, box.payload + 16, box.end, budget, [&](const Box& inner) {
                // Kept as ranges of the whole file, to be opened later as TIFF blocks with their
                // own offsets. A repeated CMT box replaces the earlier one.
                const ByteRange payload{inner.payload, inner.end};
                if (inner.type == fourCC("CMT1"))
                    cmt1 = payload;
                else if (inner.type == fourCC("CMT2"))
                    cmt2 = payload;
                else if (inner.type == fourCC("THMB"))
                    addJPEG(inner, 16);
                return true;
            });
        } else if (box.type == fourCC("trak")) {
            // One Track per trak box, so values of two tracks cannot mix. A value that readTrack
            // does not find stays 0, and add then refuses the range.
            Track track;
            readTrack(box.payload, box.end, 1, track);
            add(track.chunkOffset, track.sampleSize);
        }
        return true;
    });
}

// Passes the same Track down, so the size and the offset meet even when found in different boxes.
// Only the first sample and the first chunk are looked at, so a track gives at most one range.
void CR3Reader::readTrack(std::int64_t start, std::int64_t end, int depth, Track& track) {
    if (depth > maxBoxDepth)
        return;
    forEachBox(data, start, end, budget, [&](const Box& box) {
        const std::uint32_t t = box.type;
        if (t == fourCC("mdia") || t == fourCC("minf") || t == fourCC("stbl")) {
            readTrack(box.payload, box.end, depth + 1, track);
        } else if (t == fourCC("stsz") && box.payload + 12 <= box.end) {
            // After four bytes of version and flags come a size shared by all samples, the count
            // and the table. With a shared size of 0 and a first table entry of 50000, the sample
            // size is 50000.
            const std::uint32_t fixed = be32(data, box.payload + 4);
            const std::uint32_t count = be32(data, box.payload + 8);
            const bool listed = count >= 1 && box.payload + 16 <= box.end;
            track.sampleSize = fixed != 0 ? fixed : listed ? be32(data, box.payload + 12) : 0;
        } else if (t == fourCC("co64") && box.payload + 16 <= box.end && be32(data, box.payload + 4) >= 1) {
            const std::uint64_t offset = be64(data, box.payload + 8);
            // An offset too large for the signed type becomes 0, which add refuses.
            track.chunkOffset = offset > std::uint64_t(INT64_MAX) ? 0 : std::int64_t(offset);
        } else if (t == fourCC("stco") && box.payload + 12 <= box.end && be32(data, box.payload + 4) >= 1) {
            track.chunkOffset = be32(data, box.payload + 8);
        }
        return true;
    });
}

// THMB and PRVW boxes state their JPEG's length at a fixed place; the JPEG
// itself starts 24 bytes into the box. One that runs past its box (a cut file)
// is not taken: a picture with its end missing is no preview.
void CR3Reader::addJPEG(const Box& box, std::int64_t lengthAt) {
    const std::int64_t jpeg = box.start + 24;
    const std::int64_t stated = be32(data, box.start + lengthAt);
    // The first test keeps the difference from going negative. A box from 1000 to 1500 has its
    // JPEG at 1024 and room for a stated length of up to 476.
    if (jpeg <= box.end && stated <= box.end - jpeg)
        add(jpeg, stated);
}

// Track offsets count from the start of the file and need not lie in any box read here, so the
// range is checked against the whole data.
void CR3Reader::add(std::int64_t offset, std::int64_t length) {
    const std::int64_t size = std::int64_t(data.size());
    if (offset > 0 && length > 4 && offset <= size && length <= size - offset)
        ranges.push_back({offset, offset + length});
}

// ---------------------------------------------------------------- EXIF facts

ExifFacts exifFacts(Bytes tiff) {
    // The empty second block cannot be opened as TIFF, which sends the colour space lookup to the
    // EXIF IFD linked from the main block.
    return exifFacts(tiff, {});
}

ExifFacts exifFacts(Bytes mainTIFF, Bytes exifTIFF) {
    ExifFacts facts;
    const auto main = TIFFReader::make(mainTIFF);
    if (!main)
        return facts;
    if (const auto o = main->tag(main->firstIFD(), tagOrientation))
        facts.orientation = int(*o);
    // A readable second block settles the matter: if it lacks the tag, the link in the main block
    // is not tried.
    if (const auto exif = TIFFReader::make(exifTIFF)) {
        if (const auto cs = exif->tag(exif->firstIFD(), tagColorSpace))
            facts.colorSpace = int(*cs);
    } else if (const auto exifIFD = main->tag(main->firstIFD(), tagExifIFD)) {
        if (const auto cs = main->tag(*exifIFD, tagColorSpace))
            facts.colorSpace = int(*cs);
    }
    return facts;
}

// ---------------------------------------------------------------- JPEG streams

std::optional<JPEGHeader> readJPEGHeader(Bytes data, ByteRange range) {
    // Clipped first, because the bytes below are indexed directly.
    range = clipped(data, range);
    if (range.length() < 5 || data[range.start] != 0xFF || data[range.start + 1] != 0xD8)
        return std::nullopt;
    JPEGHeader header;
    bool haveFrame = false;
    std::vector<std::pair<int, ByteRange>> iccChunks;
    std::int64_t pos = range.start + 2;
    // Running out of bytes is no failure by itself: a frame header found by then is still
    // returned.
    while (pos + 4 <= range.end) {
        if (data[pos] != 0xFF)
            return std::nullopt;
        const std::uint8_t m = data[pos + 1];
        // Fill bytes: FF may be repeated before a marker, so the walk moves one byte and looks
        // again.
        if (m == 0xFF) {
            pos += 1;
            continue;
        }
        if (isJPEGMarkerWithoutLength(m)) {
            pos += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA)
            break;
        const std::int64_t length = be16(data, pos + 2);
        // The length counts its own two bytes but not the marker: at 100 with length 16 the
        // segment ends at 118. Only this end is clipped; pos moves by the stated length, and one
        // that is too long ends the loop.
        const std::int64_t segmentEnd = std::min(pos + 2 + length, range.end);
        if (isUnusableFrame(m))
            return std::nullopt;
        if (isUsableFrame(m) && !haveFrame) {
            // The component count at pos + 9 is the last byte read from the frame header.
            if (pos + 9 >= range.end)
                return std::nullopt;
            header.height = int(be16(data, pos + 5));
            header.width = int(be16(data, pos + 7));
            header.components = data[pos + 9];
            haveFrame = true;
        } else if (m == 0xE1 && !header.exif && bytesEqual(data, pos + 4, "Exif\0\0", 6)) {
            // Marker, length and "Exif\0\0" take 10 bytes. A segment shorter than that gives an
            // empty range, not a negative one, and the first match is the one kept.
            header.exif = ByteRange{pos + 10, std::max(pos + 10, segmentEnd)};
        } else if (m == 0xE2 && bytesEqual(data, pos + 4, "ICC_PROFILE\0", 12) && pos + 18 <= segmentEnd) {
            // The chunk's number is at 16 and its data starts at 18.
            iccChunks.push_back({data[pos + 16], ByteRange{pos + 18, segmentEnd}});
        }
        pos += length + 2;
    }
    if (!haveFrame || header.width == 0 || header.height == 0)
        return std::nullopt;
    // Chunks may come in any order in the file; equal numbers keep their file order.
    std::stable_sort(iccChunks.begin(), iccChunks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [seq, chunk] : iccChunks) {
        const Bytes part = slice(data, chunk);
        // The copy reads memory directly, so the bytes must be loaded. If they cannot be, the
        // whole header is given up instead of returning a torn profile.
        if (!part.loadAll())
            return std::nullopt;
        header.icc.insert(header.icc.end(), part.data(), part.data() + part.size());
    }
    return header;
}

namespace EmbeddedJPEG {

// The walk of readJPEGHeader without its collecting: it returns at the first frame header, so it
// is cheap enough to run on each listed range.
std::optional<Size> jpegSize(Bytes data, ByteRange range) {
    range = clipped(data, range);
    if (range.length() < 5 || data[range.start] != 0xFF || data[range.start + 1] != 0xD8)
        return std::nullopt;
    std::int64_t pos = range.start + 2;
    for (;;) {
        // One test covers the reads of a whole round, up to the last byte of a frame header. pos
        // grows in each round that goes on, so the loop must end here at the latest.
        if (pos + 9 >= range.end || data[pos] != 0xFF)
            return std::nullopt;
        const std::uint8_t m = data[pos + 1];
        if (isJPEGMarkerWithoutLength(m)) {
            pos += 2;
        } else if (m == 0xD9 || m == 0xDA) {
            return std::nullopt;
        } else if (m == 0xFF) {
            pos += 1;
        } else if (isUsableFrame(m)) {
            const int height = int(be16(data, pos + 5));
            const int width = int(be16(data, pos + 7));
            if (width == 0 || height == 0)
                return std::nullopt;
            return Size{width, height};
        } else if (isUnusableFrame(m)) {
            return std::nullopt;
        } else {
            // A segment at 2 with length 67 puts the next marker at 71.
            pos += std::int64_t(be16(data, pos + 2)) + 2;
        }
    }
}

std::vector<ByteRange> jpegRanges(Bytes data) {
    if (const auto tiff = TIFFReader::make(data))
        return tiff->jpegRanges();
    if (const auto cr3 = CR3Reader::make(data))
        return cr3->jpegRanges();
    return {};
}

// Also works on a bare EXIF block, since that is a TIFF itself; the range then counts from the
// start of the block.
std::optional<Candidate> largest(Bytes data) {
    std::optional<Candidate> best;
    for (const ByteRange& range : jpegRanges(data)) {
        const auto size = jpegSize(data, range);
        if (!size)
            continue;
        const Candidate c{range, size->width, size->height};
        if (!best || c.longSide() > best->longSide())
            best = c;
    }
    return best;
}

// Matches the name only, so true does not promise a profile that can be parsed. The start of the
// JPEG is not checked; decode asks after the stream has been decoded.
bool hasICCProfile(Bytes data, ByteRange range) {
    range = clipped(data, range);
    std::int64_t pos = range.start + 2;
    while (pos + 16 < range.end) {
        if (data[pos] != 0xFF)
            return false;
        const std::uint8_t m = data[pos + 1];
        if (m == 0xD9 || m == 0xDA)
            return false;
        const std::int64_t length = be16(data, pos + 2);
        if (m == 0xE2 && bytesEqual(data, pos + 4, "ICC_PROFILE", 11))
            return true;
        pos += length + 2;
    }
    return false;
}

}  // namespace EmbeddedJPEG
