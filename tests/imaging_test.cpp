// The RAW preview scanner, the decoders and the photo info line, on real
// camera files and on TIFF containers assembled here around real JPEG streams.

#include "imaging/EmbeddedJPEG.h"
#include "imaging/ImageDecoding.h"
#include "imaging/ImagePipeline.h"
#include "imaging/PhotoInfo.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using TestSupport::fixture;

namespace {

// Reads through constData, which does not detach a shared array.
Bytes bytesOf(const QByteArray& data) {
    return Bytes(reinterpret_cast<const std::uint8_t*>(data.constData()), size_t(data.size()));
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that needs
// the content must check for that.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A real JPEG stream of the given size (Qt's libjpeg writer), optionally with
// an ICC profile for the colour space.
QByteArray jpegOf(int width, int height, const QColorSpace& space = {}) {
    // The picture is one flat colour, so streams made with different sizes differ in their bytes
    // while equal arguments give equal ones. Tests that look a stream up in a container need
    // distinct sizes.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    // The default QColorSpace is invalid. The image then has no colour space, and the stream
    // carries no ICC profile.
    if (space.isValid())
        image.setColorSpace(space);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(writer.write(image));
    return out;
}

// ---------------------------------------------------------------- TIFF containers

// Values that stand for a place only known when the file is laid out.
constexpr std::uint32_t ifdAt(int i) {
    // The upper 16 bits name the kind of placeholder and the lower 16 the index, so ifdAt(1) is
    // 0xFFFF0001. Plain values in a layout must stay below 0xFFFD0000, or they would be taken for
    // placeholders.
    return 0xFFFF0000u | std::uint32_t(i);
}
constexpr std::uint32_t blobAt(int i) {
    return 0xFFFE0000u | std::uint32_t(i);
}
// Stands for the size of a blob, so a layout can be written down without knowing how long the
// encoded streams are.
constexpr std::uint32_t blobLength(int i) {
    return 0xFFFD0000u | std::uint32_t(i);
}

// One directory entry before layout. Values may be placeholders, and a RATIONAL (type 5) takes two
// list items, numerator and denominator.
struct Entry {
    std::uint16_t tag, type;
    QList<std::uint32_t> values;
};
struct IFD {
    QList<Entry> entries;
    // Zero ends the chain of directories, as TIFF defines it.
    std::uint32_t next = 0;  // ifdAt(i) or a plain offset
};

// Bytes per value for the TIFF types used here: SHORT (3) has 2, RATIONAL (5) has 8, and the rest
// are taken as LONG with 4.
int valueSize(std::uint16_t type) {
    return type == 3 ? 2 : type == 5 ? 8 : 4;
}

// Header, then the blobs, then the IFDs with their out-of-line values.
QByteArray tiff(bool little, const QList<QByteArray>& blobs, const QList<IFD>& ifds) {
    // Works in two passes. The first adds up sizes to learn where each blob and IFD will lie; the
    // second writes the bytes. Two passes are needed because the header and the entries point
    // forward to places not yet written. Both passes must keep the same order, or the offsets
    // point to the wrong bytes.
    QList<std::uint32_t> blobOffsets, ifdOffsets;
    // The header takes 8 bytes: 2 for the byte order, 2 for the number 42 and 4 for the offset of
    // IFD0.
    std::uint32_t at = 8;
    for (const QByteArray& b : blobs) {
        blobOffsets.append(at);
        at += std::uint32_t(b.size());
    }
    for (const IFD& ifd : ifds) {
        ifdOffsets.append(at);
        // An IFD is a 2-byte entry count, 12 bytes per entry and the 4-byte offset of the next
        // IFD. Three entries take 2 + 36 + 4 = 42 bytes, followed by the values that do not fit
        // inline.
        at += 2 + 12 * std::uint32_t(ifd.entries.size()) + 4;
        for (const Entry& e : ifd.entries)
            if (e.values.size() * valueSize(e.type) > 4)
                at += std::uint32_t(e.values.size() * valueSize(e.type));
    }
    // Turns a placeholder into its real offset or length and passes other numbers through. It may
    // only be called once the first pass has filled the offset lists. An index outside a list
    // gives 0, the default of QList::value.
    const auto resolve = [&](std::uint32_t v) -> std::uint32_t {
        const std::uint32_t i = v & 0xFFFF;
        switch (v & 0xFFFF0000u) {
            case 0xFFFF0000u:
                return ifdOffsets.value(i);
            case 0xFFFE0000u:
                return blobOffsets.value(i);
            case 0xFFFD0000u:
                return std::uint32_t(blobs.value(i).size());
            default:
                return v;
        }
    };
    QByteArray out;
    const auto put16 = [&](std::uint32_t v) {
        // The low byte goes first in a little-endian file: 42 is written as 2A 00 there and as 00
        // 2A in a big-endian one.
        const char a = char(v & 0xFF), b = char((v >> 8) & 0xFF);
        out.append(little ? a : b).append(little ? b : a);
    };
    // Swaps the halves here and leaves the bytes within each half to put16, so the byte order is
    // decided for both in the same way.
    const auto put32 = [&](std::uint32_t v) {
        if (little) {
            put16(v & 0xFFFF);
            put16(v >> 16);
        } else {
            put16(v >> 16);
            put16(v & 0xFFFF);
        }
    };
    // TIFF marks little-endian files with II and big-endian ones with MM. Everything after the
    // mark, the 42 included, is in that order.
    out.append(little ? "II" : "MM");
    put16(42);
    put32(ifdOffsets.value(0));
    for (const QByteArray& b : blobs)
        out.append(b);
    for (qsizetype k = 0; k < ifds.size(); ++k) {
        const IFD& ifd = ifds[k];
        // The file position of this IFD's first out-of-line value, right behind its fixed part. It
        // moves on as values are added to extra.
        std::uint32_t spill = ifdOffsets[k] + 2 + 12 * std::uint32_t(ifd.entries.size()) + 4;
        QByteArray extra;
        put16(std::uint32_t(ifd.entries.size()));
        for (const Entry& e : ifd.entries) {
            put16(e.tag);
            put16(e.type);
            // The count is in values of the type, so a RATIONAL's two list items count once.
            put32(std::uint32_t(e.type == 5 ? e.values.size() / 2 : e.values.size()));
            // For a RATIONAL the list is twice as long as the count, hence the half: the items
            // {offset, 1} make one value of 8 bytes, too large to be stored inline.
            const int bytes = int(e.values.size()) * valueSize(e.type) / (e.type == 5 ? 2 : 1);
            if (bytes <= 4) {
                const qsizetype start = out.size();
                for (std::uint32_t v : e.values)
                    e.type == 3 ? put16(resolve(v)) : put32(resolve(v));
                // Values sit at the start of the 4-byte field and zeros fill the rest. A
                // big-endian SHORT 7 becomes 00 07 00 00. Without the filling the entry would be
                // shorter than 12 bytes and all later ones would shift.
                out.append(QByteArray(4 - (out.size() - start), '\0'));
            } else {
                put32(spill);
                // The put helpers always append to out. It is therefore set aside and emptied, so
                // that the values can be collected on their own, then restored with only the
                // 4-byte offset added to it.
                QByteArray saved = out;
                out.clear();
                for (std::uint32_t v : e.values)
                    e.type == 3 ? put16(resolve(v)) : put32(resolve(v));
                extra.append(out);
                spill += std::uint32_t(out.size());
                out = saved;
            }
        }
        // The offset of the next IFD has to come before the collected values, because spill was
        // computed from the end of this field.
        put32(resolve(ifd.next));
        out.append(extra);
    }
    return out;
}

// Tags 513 and 514 give the start and the length of a JPEG stream. An IFD needs both for the
// stream to be found.
Entry jpegPointer(int blob) {
    return {513, 4, {blobAt(blob)}};
}
Entry jpegLength(int blob) {
    return {514, 4, {blobLength(blob)}};
}
// Tags 273 and 279 are the offset and byte count of an image strip. Such a strip is a JPEG only if
// the compression entry says so.
Entry jpegStrip(int blob, std::uint16_t type = 4) {
    return {273, type, {blobAt(blob)}};
}
Entry stripLength(int blob) {
    return {279, 4, {blobLength(blob)}};
}
// Tag 259 holds the compression: 1 is none, 6 the old JPEG style and 7 the current one.
Entry compression(std::uint32_t c) {
    return {259, 3, {c}};
}

ByteRange rangeOf(const QByteArray& file, const QByteArray& blob) {
    // Finds the first occurrence, so the blob has to be in the file and differ from those before
    // it. The range is half open: its end is the first byte behind the blob.
    const qsizetype at = file.indexOf(blob);
    return {at, at + blob.size()};
}

// The CRC of PNG chunks.
std::uint32_t crc32(const QByteArray& data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise be
        // sign-extended and flip the upper 24 bits too.
        c ^= std::uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// The file vanishes with the temporary directory, so dir has to outlive every use of the path.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
    return TestSupport::writeFile(dir.path(), name, data);
}

}  // namespace

// ---------------------------------------------------------------- the IFD walk

TEST(EmbeddedJPEG, BigAndLittleEndianFilesWithOneLayoutGiveTheSameRanges) {
    const QByteArray thumb = jpegOf(160, 120), big = jpegOf(640, 480);
    // IFD0 holds the thumbnail and points through tag 330 to a sub-IFD with the large picture as a
    // strip, so both ways of storing a JPEG are walked.
    const QList<IFD> layout = {
        {{jpegPointer(0), jpegLength(0), {330, 4, {ifdAt(1)}}}},
        {{compression(7), jpegStrip(1), stripLength(1)}},
    };
    const QByteArray ii = tiff(true, {thumb, big}, layout), mm = tiff(false, {thumb, big}, layout);
    const auto a = TIFFReader::make(bytesOf(ii)), b = TIFFReader::make(bytesOf(mm));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->littleEndian());
    EXPECT_FALSE(b->littleEndian());
    // The ranges are looked up in the little-endian file only. The other file has the same sizes
    // in the same order, so its offsets are equal.
    const std::vector<ByteRange> expected = {rangeOf(ii, thumb), rangeOf(ii, big)};
    EXPECT_EQ(a->jpegRanges(), expected);
    EXPECT_EQ(b->jpegRanges(), expected);
    // The thumbnail of IFD0 loses to the full-size strip of its sub-IFD.
    const auto best = EmbeddedJPEG::largest(bytesOf(mm));
    ASSERT_TRUE(best);
    EXPECT_EQ(best->range, rangeOf(mm, big));
    EXPECT_EQ(best->width, 640);
    EXPECT_EQ(best->height, 480);
}

TEST(EmbeddedJPEG, WalkOrderIsIFD0ThenItsChainThenSubIFDsLastFirst) {
    // IFD0 with sub-IFDs A (1) and B (2) and the next IFD1 (3): IFD0, IFD1, B, A.
    QList<QByteArray> blobs = {jpegOf(16, 16), jpegOf(24, 16), jpegOf(32, 16), jpegOf(40, 16)};
    // Each IFD has a blob of its own width, so the order of the ranges shows the order in which
    // the directories were visited.
    const QList<IFD> layout = {
        {{jpegPointer(0), jpegLength(0), {330, 4, {ifdAt(1), ifdAt(2)}}}, ifdAt(3)},
        {{jpegPointer(1), jpegLength(1)}},
        {{jpegPointer(2), jpegLength(2)}},
        {{jpegPointer(3), jpegLength(3)}},
    };
    const QByteArray file = tiff(true, blobs, layout);
    // In blob numbers the expected order is 0, 3, 2, 1: the chain comes before the sub-IFDs, and
    // of these the later one comes first.
    const std::vector<ByteRange> expected = {rangeOf(file, blobs[0]), rangeOf(file, blobs[3]), rangeOf(file, blobs[2]),
                                             rangeOf(file, blobs[1])};
    EXPECT_EQ(TIFFReader::make(bytesOf(file))->jpegRanges(), expected);
}

TEST(EmbeddedJPEG, EntriesAndStreamsThatDoNotQualify) {
    // Landscape and portrait with the same longer side, 300, but different bytes, so a tie can be
    // told from a win.
    const QByteArray a = jpegOf(300, 200), b = jpegOf(200, 300);
    QByteArray lossless = jpegOf(900, 600);
    // Changes the frame marker from baseline (FF C0) to lossless (FF C3). The stated size of 900 x
    // 600 stays, so the stream would win if only its size counted.
    lossless[int(lossless.indexOf("\xFF\xC0", 0)) + 1] = char(0xC3);
    // 256 SHORTs are 512 bytes, so they are stored out of line.
    QList<std::uint32_t> many(256, 7);

    struct Case {
        const char* name;
        QList<QByteArray> blobs;
        QList<IFD> ifds;
        int ranges;                         // how many ranges the walk finds
        std::optional<QByteArray> largest;  // which blob wins
    };
    // The number of ranges and the winner are stated apart because they are decided apart. The
    // walk lists the lossless stream as one of its 2 ranges, and it drops out only when the
    // largest is chosen. A next offset that leads back to IFD0 must not be followed again, or the
    // walk would never end.
    const QList<Case> cases = {
        {"same longer side: the first found wins",
         {a, b},
         {{{jpegPointer(0), jpegLength(0)}, ifdAt(1)}, {{jpegPointer(1), jpegLength(1)}}},
         2,
         a},
        {"a next-IFD pointing back to IFD0 ends the walk", {a}, {{{jpegPointer(0), jpegLength(0)}, ifdAt(0)}}, 1, a},
        {"a strip of two offsets is no JPEG",
         {a},
         {{{compression(7), {273, 4, {blobAt(0), blobAt(0)}}, {279, 4, {8, 8}}}}},
         0,
         std::nullopt},
        {"old-style JPEG compression counts", {a}, {{{compression(6), jpegStrip(0), stripLength(0)}}}, 1, a},
        {"a strip without JPEG compression is not one",
         {a},
         {{{compression(1), jpegStrip(0), stripLength(0)}}},
         0,
         std::nullopt},
        {"a lossless JPEG is ignored even when it is the largest",
         {a, lossless},
         {{{jpegPointer(0), jpegLength(0)}, ifdAt(1)}, {{jpegPointer(1), jpegLength(1)}}},
         2,
         a},
        {"a SHORT entry of 256 values is ignored", {a}, {{{jpegPointer(0), jpegLength(0), {330, 3, many}}}}, 1, a},
        {"a RATIONAL entry is ignored", {a}, {{{{513, 5, {blobAt(0), 1}}, jpegLength(0)}}}, 0, std::nullopt},
        {"a JPEG past the end of the file is not added",
         {a},
         {{{jpegPointer(0), {514, 4, {1u << 30}}}}},
         0,
         std::nullopt},
        {"a range of 4 bytes is not added", {a}, {{{jpegPointer(0), {514, 4, {4}}}}}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const QByteArray file = tiff(true, c.blobs, c.ifds);
        const auto reader = TIFFReader::make(bytesOf(file));
        ASSERT_TRUE(reader) << c.name;
        EXPECT_EQ(int(reader->jpegRanges().size()), c.ranges) << c.name;
        const auto best = EmbeddedJPEG::largest(bytesOf(file));
        EXPECT_EQ(best.has_value(), c.largest.has_value()) << c.name;
        // The check above does not stop the test, so both sides must be present before they are
        // read.
        if (best && c.largest) {
            EXPECT_EQ(best->range, rangeOf(file, *c.largest)) << c.name;
        }
    }
}

TEST(EmbeddedJPEG, OnlyTIFFContainersAreRead) {
    QByteArray bigTIFF = tiff(true, {jpegOf(64, 64)}, {{{jpegPointer(0), jpegLength(0)}}});
    // Byte 2 is the low byte of the magic number in a little-endian file. 43 marks BigTIFF, whose
    // offsets have 8 bytes.
    bigTIFF[2] = 43;
    // The first sample is a header alone, its IFD offset pointing just past the end. Its length is
    // given because the text contains zero bytes. The row of Ms has a valid byte order mark, but
    // the wrong number after it.
    for (const QByteArray& data : {QByteArray("II*\0\x08\0\0\0", 8), bigTIFF, QByteArray(64, 'M'), QByteArray()})
        EXPECT_FALSE(EmbeddedJPEG::largest(bytesOf(data)));
}

TEST(EmbeddedJPEG, PreviewsOfRealRAWFiles) {
    struct Case {
        const char* path;
        int width, height;  // 0: none
    };
    const Case cases[] = {
        {"raw/canon-cr3/canon-r6.cr3", 1620, 1080},  // cut inside its sensor data
        {"raw/canon-cr3/Canon-R6-pruned.CR3", 1620, 1080},
        {"raw/canon-cr3/fixture.cr3", 160, 120},  // only the first 128 KiB
        {"raw/sony-arw/fixture-sony-zv-e10.arw", 160, 120},
        {"raw/dng/fixture-Leica-M10.dng", 160, 120},  // the first 100,000 bytes
        {"raw/truncated/fixture.nef", 0, 0},
        {"raw/truncated/fixture.orf", 0, 0},
        {"raw/truncated/fixture.rw2", 0, 0},
        {"raw/other/Minolta.mrw", 0, 0},
    };
    // Beyond the expected size, each file is also cut at about a hundred evenly spaced lengths.
    // The results of the cuts are not compared, since a shorter file may or may not still hold its
    // preview.
    for (const Case& c : cases) {
        const QByteArray data = readAll(fixture(c.path));
        // Without this, a fixture that cannot be read would pass as a file without a preview.
        ASSERT_FALSE(data.isEmpty()) << c.path;
        const auto best = EmbeddedJPEG::largest(bytesOf(data));
        // A missing result is mapped to 0, the table's mark for no preview.
        EXPECT_EQ(best ? best->width : 0, c.width) << c.path;
        EXPECT_EQ(best ? best->height : 0, c.height) << c.path;
        // Every cut of the file is read without a fault.
        for (qsizetype cut = 0; cut < data.size(); cut += std::max<qsizetype>(1, data.size() / 97))
            (void)EmbeddedJPEG::largest(bytesOf(data.left(cut)));
    }
}

TEST(EmbeddedJPEG, ICCProfileSegments) {
    const QByteArray withICC = readAll(fixture("jpeg/edge/Multiple ICC segments.jpg"));
    const QByteArray without = jpegOf(64, 48);
    // The range {0, size} treats the whole file as one JPEG stream.
    EXPECT_TRUE(EmbeddedJPEG::hasICCProfile(bytesOf(withICC), {0, withICC.size()}));
    EXPECT_FALSE(EmbeddedJPEG::hasICCProfile(bytesOf(without), {0, without.size()}));
    // The profile split over several segments is put back together.
    const auto header = readJPEGHeader(bytesOf(withICC), {0, withICC.size()});
    ASSERT_TRUE(header);
    // An ICC profile states its own length first and carries "acsp" at byte 36.
    const auto& icc = header->icc;
    // Makes sure that bytes 36 to 39, read below, exist.
    ASSERT_GT(icc.size(), 40u);
    // The length is stored big-endian. If a segment were lost or joined twice, the number in the
    // profile would no longer match the number of bytes collected.
    EXPECT_EQ((std::uint32_t(icc[0]) << 24) | (std::uint32_t(icc[1]) << 16) | (std::uint32_t(icc[2]) << 8) | icc[3],
              std::uint32_t(icc.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc.data()) + 36, 4), "acsp");
}

TEST(EmbeddedJPEG, OrientationTurnsAndMirrorsUpright) {
    // A 3 x 2 picture whose pixels all differ.
    QImage stored(3, 2, QImage::Format_RGB32);
    // Red tells the column (0, 80, 160) and green the row (0, 200), so each of the six pixels can
    // be recognised after turning.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            stored.setPixel(x, y, qRgb(x * 80, y * 200, 7));
    const int W = 3, H = 2;
    // For each value: where an upright pixel (x, y) comes from.
    const auto source = [&](int v, int x, int y) -> QPoint {
        // Example for value 6, a quarter turn clockwise: the upright picture is 2 wide and 3 high,
        // and its top left pixel (0, 0) comes from (0, 1), the bottom left one as stored.
        switch (v) {
            case 2:
                return {W - 1 - x, y};
            case 3:
                return {W - 1 - x, H - 1 - y};
            case 4:
                return {x, H - 1 - y};
            case 5:
                return {y, x};
            case 6:
                return {y, H - 1 - x};
            case 7:
                return {W - 1 - y, H - 1 - x};
            case 8:
                return {W - 1 - y, x};
            default:
                return {x, y};
        }
    };
    // EXIF defines the values 1 to 8. The 0 and 9 around them must leave the picture as it is.
    for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        const auto upright = EmbeddedJPEG::orient(stored, v);
        ASSERT_TRUE(upright) << v;
        // Values 5 to 8 include a quarter turn, which exchanges width and height.
        const bool swapped = v >= 5 && v <= 8;
        // Stops on a wrong size, because the loops below would otherwise compare pixels outside
        // the stored picture.
        ASSERT_EQ(upright->width(), swapped ? H : W) << v;
        ASSERT_EQ(upright->height(), swapped ? W : H) << v;
        for (int y = 0; y < upright->height(); ++y)
            for (int x = 0; x < upright->width(); ++x) {
                const QPoint from = source(v, x, y);
                EXPECT_EQ(upright->pixel(x, y), stored.pixel(from)) << "value " << v << " at " << x << "," << y;
            }
    }
}

// ---------------------------------------------------------------- decoders

TEST(Decoding, CameraFilesComeOutUprightAtTheSizeAsked) {
    QTemporaryDir dir;
    // TIFF and PNG written from a camera JPEG by Qt's own writers.
    const QImage camera(fixture("jpeg/camera/Nikon D70.jpg"));
    ASSERT_FALSE(camera.isNull());
    const QString tif = dir.filePath("d70.tif"), png = dir.filePath("d70.png");
    // 1200 x 800 is exactly 3:2, so the size asked for later, 300, gives 300 x 200 without
    // rounding.
    ASSERT_TRUE(camera.scaled(1200, 800).save(tif, "tiff"));
    ASSERT_TRUE(camera.scaled(1200, 800).save(png, "png"));

    struct Case {
        QString path;
        std::optional<int> maxPixel;
        QSize expected;
    };
    // The expected sizes are those of the upright picture, the short side rounded. The Canon file
    // stores 3888 x 2592 and is turned to 2592 x 3888: at 1000 its width is 2592 * 1000 / 3888 =
    // 666.7, so 667. The Nikon at 2764 has a height of 2000 * 2764 / 3008 = 1837.8, so 1838.
    const QList<Case> cases = {
        {fixture("jpeg/camera/Canon EOS 1000D.jpg"), 1000, {667, 1000}},  // orientation 6
        {fixture("jpeg/camera/Canon EOS 1000D.jpg"), 400, {267, 400}},
        {fixture("jpeg/camera/Nikon D70.jpg"), 2764, {2764, 1838}},
        {fixture("jpeg/camera/Nikon D70.jpg"), 5000, {3008, 2000}},  // never enlarged
        {fixture("jpeg/camera/Nikon D70.jpg"), std::nullopt, {3008, 2000}},
        {fixture("jpeg/orientation/landscape_8.jpg"), 490, {490, 368}},  // orientation 8, stored portrait
        {fixture("heic/cheers_1440x960.heic"), 400, {400, 267}},
        {fixture("heic/IMG_2927.HEIC"), 1000, {750, 1000}},
        {fixture("heic/Issue 487.heic"), 1000, {750, 1000}},  // turned by its container
        {fixture("raw/dng/colorchart.dng"), 800, {800, 533}},
        {tif, 300, {300, 200}},
        {png, 300, {300, 200}},
    };
    for (const Case& c : cases) {
        const auto image = Decode::full(c.path, c.maxPixel);
        ASSERT_TRUE(image) << c.path.toStdString();
        EXPECT_EQ(image->size(), c.expected) << c.path.toStdString();
    }
    // The upright picture of an orientation-6 file has the top of the scene on top:
    // its full-resolution decode is portrait, as is every size of it.
    const auto hundred = Decode::fullResolution(fixture("jpeg/camera/Canon EOS 1000D.jpg"));
    ASSERT_TRUE(hundred);
    // The stored 3888 x 2592 with its sides exchanged.
    EXPECT_EQ(hundred->image.size(), QSize(2592, 3888));
    EXPECT_EQ(hundred->source, DecodeSource::full);
}

TEST(Decoding, DisplayDecodeChoosesTheCheapestGoodSource) {
    QTemporaryDir dir;
    const QByteArray thumb = jpegOf(160, 120);
    // Builds a container with a thumbnail in IFD0 and the large JPEG in a sub-IFD. It holds no
    // sensor data, so a full decode of it has nothing to return.
    const auto rawWith = [&](const QString& name, const QByteArray& big) {
        return writeTemp(dir, name,
                         tiff(true, {thumb, big},
                              {{{jpegPointer(0), jpegLength(0), {330, 4, {ifdAt(1)}}}},
                               {{compression(7), jpegStrip(1), stripLength(1)}}}));
    };
    // The preview is the only picture in the file, in IFD0 itself.
    const auto previewOnly = [&](const QString& name, const QByteArray& preview) {
        return writeTemp(dir, name, tiff(true, {preview}, {{{compression(7), jpegStrip(0), stripLength(0)}}}));
    };
    const QString extracted = rawWith("big.dng", jpegOf(1600, 1067));
    const QString smallOnly = rawWith("small.dng", jpegOf(640, 427));
    const QString asName = rawWith("notlisted.cr2", jpegOf(1600, 1067));  // not on the RAW list
    // The two sizes lie on either side of 75% of the 3000 pixels asked for: 2250 is exactly that
    // share, 2249 just under it.
    const QString p2250 = previewOnly("p2250.nef", jpegOf(2250, 1500));
    const QString p2249 = previewOnly("p2249.nef", jpegOf(2249, 1499));

    struct Case {
        QString path;
        int m;
        std::optional<DecodeSource> source;  // absent: nothing
        bool isFinal;
        int longEdge;
    };
    // In these rows a stored picture is final when its long edge reaches three quarters of the
    // size asked: 1600 is enough for 2000 (80%) but not for 2764 (58%). One larger than the size
    // asked is scaled down to it, as 1600 to 1000, and is final too.
    const QList<Case> cases = {
        // A camera JPEG whose stored preview is its 160-pixel EXIF thumbnail.
        {fixture("jpeg/camera/Nikon D70.jpg"), 2764, DecodeSource::full, true, 2764},
        // A CR3's 1620-pixel stored preview (CR3 is not on the RAW list).
        {fixture("raw/canon-cr3/canon-r6.cr3"), 2764, DecodeSource::embedded, false, 1620},
        {extracted, 2000, DecodeSource::extracted, true, 1600},
        {extracted, 2764, DecodeSource::extracted, false, 1600},
        {extracted, 1000, DecodeSource::extracted, true, 1000},
        // Under the 1,000-pixel floor the full decode is tried, and this one has no sensor data.
        {smallOnly, 2764, std::nullopt, false, 0},
        {asName, 2764, std::nullopt, false, 0},
        {p2250, 3000, DecodeSource::embedded, true, 2250},
        {p2249, 3000, DecodeSource::embedded, false, 2249},
    };
    for (const Case& c : cases) {
        const auto d = Decode::display(c.path, c.m);
        ASSERT_EQ(d.has_value(), c.source.has_value()) << c.path.toStdString() << " at " << c.m;
        // The assertion above has made both sides agree, so where there is a picture the expected
        // source is set as well.
        if (!d)
            continue;
        // Compared as text, so that a failure prints the names of the sources.
        EXPECT_EQ(toString(d->source), toString(*c.source)) << c.path.toStdString() << " at " << c.m;
        EXPECT_EQ(d->isFinal, c.isFinal) << c.path.toStdString() << " at " << c.m;
        EXPECT_EQ(ImageDecoding::longEdge(d->image), c.longEdge) << c.path.toStdString() << " at " << c.m;
    }
}

TEST(Decoding, EmbeddedJPEGsGetTheColourSpaceTheCameraMeant) {
    QTemporaryDir dir;
    const QByteArray thumb = jpegOf(160, 120);
    const auto rawWith = [&](const QString& name, const QByteArray& big, std::uint32_t colorSpace) {
        // IFD0 points to the EXIF IFD (2), which states the colour space.
        return writeTemp(dir, name,
                         tiff(true, {thumb, big},
                              {{{jpegPointer(0), jpegLength(0), {330, 4, {ifdAt(1)}}, {34665, 4, {ifdAt(2)}}}},
                               {{compression(7), jpegStrip(1), stripLength(1)}},
                               {{{40961, 3, {colorSpace}}}}}));
    };
    // Carries no profile, so its colour space can only come from the EXIF entry of the container.
    const QByteArray plain = jpegOf(1200, 800);
    const QByteArray p3 = jpegOf(1200, 800, QColorSpace(QColorSpace::DisplayP3));
    // Checks that the writer really embedded the profile. Otherwise the last case below would not
    // test what it claims to.
    ASSERT_TRUE(EmbeddedJPEG::hasICCProfile(bytesOf(p3), {0, p3.size()}));

    const auto space = [](const QString& path) {
        // At 1500 the 1200-pixel picture is used at its own size. EXPECT is used here because the
        // lambda returns a value.
        const auto d = Decode::display(path, 1500);
        EXPECT_TRUE(d && d->source == DecodeSource::extracted) << path.toStdString();
        return d ? d->image.colorSpace() : QColorSpace();
    };
    // Tag 40961 knows 1 for sRGB and 65535 for uncalibrated. Without a profile, 65535 is read as
    // Adobe RGB.
    EXPECT_EQ(space(rawWith("adobe.dng", plain, 65535)), QColorSpace(QColorSpace::AdobeRgb));
    EXPECT_EQ(space(rawWith("srgb.dng", plain, 1)), QColorSpace(QColorSpace::SRgb));
    // The container says 65535 here too, but the profile inside the JPEG wins. Comparing the
    // primaries is enough to tell P3 from Adobe RGB.
    EXPECT_EQ(space(rawWith("p3.dng", p3, 65535)).primaries(), QColorSpace::Primaries::DciP3D65);
}

TEST(Decoding, EmbeddedJPEGsTakeTheirOwnOrientationElseTheRAWFiles) {
    QTemporaryDir dir;
    // A JPEG stream with an EXIF block that states an orientation.
    const auto withOrientation = [](QByteArray jpeg, std::uint32_t value) {
        // An EXIF block is itself a small TIFF, here with one IFD that holds only the orientation,
        // tag 274.
        const QByteArray block = tiff(true, {}, {{{{274, 3, {value}}}}});
        QByteArray app1("\xFF\xE1", 2);
        // The segment length counts its own 2 bytes, the 6 of the EXIF signature and the block,
        // but not the marker. The block has 8 + 2 + 12 + 4 = 26 bytes, which makes 34.
        const int length = 2 + 6 + int(block.size());
        // JPEG lengths are big-endian whatever the order inside the block. The explicit 6 keeps
        // the two zero bytes of the signature.
        app1.append(char(length >> 8)).append(char(length & 0xFF)).append("Exif\0\0", 6).append(block);
        // Byte 2 is right behind the start-of-image marker, where the first segment belongs. The
        // stream was passed by value, so the caller's copy is unchanged.
        return jpeg.insert(2, app1);
    };
    const auto rawWith = [&](const QString& name, const QByteArray& big, std::uint32_t rawOrientation) {
        return writeTemp(dir, name,
                         tiff(true, {jpegOf(160, 120), big},
                              {{{jpegPointer(0), jpegLength(0), {274, 3, {rawOrientation}}, {330, 4, {ifdAt(1)}}}},
                               {{compression(7), jpegStrip(1), stripLength(1)}}}));
    };
    const QByteArray plain = jpegOf(1200, 800);
    struct Case {
        QString path;
        QSize expected;
    };
    // The stored picture is 1200 x 800, so a portrait result shows that a quarter turn was
    // applied. In the second case the JPEG states 1, upright: that is a statement of its own and
    // not a missing one, so the container's 6 must not be used.
    const QList<Case> cases = {
        {rawWith("raw6.nef", plain, 6), {800, 1200}},                       // the RAW's own
        {rawWith("jpeg1.nef", withOrientation(plain, 1), 6), {1200, 800}},  // the JPEG's wins
        {rawWith("jpeg8.nef", withOrientation(plain, 8), 1), {800, 1200}},
    };
    for (const Case& c : cases) {
        const auto d = Decode::display(c.path, 1500);
        ASSERT_TRUE(d) << c.path.toStdString();
        EXPECT_EQ(d->source, DecodeSource::extracted) << c.path.toStdString();
        EXPECT_EQ(d->image.size(), c.expected) << c.path.toStdString();
    }
}

TEST(Decoding, DamagedAndTruncatedFilesGiveNoPictureAndNoCrash) {
    QTemporaryDir dir;
    const QByteArray camera = readAll(fixture("jpeg/camera/Nikon D70.jpg"));
    const QByteArray heic = readAll(fixture("heic/IMG_2927.HEIC"));
    // A JPEG whose frame header states 65,535 x 65,535 pixels: refused before any allocation.
    QByteArray huge = jpegOf(64, 64);
    const qsizetype sof = huge.indexOf("\xFF\xC0");
    // Behind the two marker bytes come 2 bytes of length and 1 of precision, so height and width
    // are at +5 to +8.
    huge[sof + 5] = huge[sof + 6] = huge[sof + 7] = huge[sof + 8] = char(0xFF);
    // A PNG whose header states 30,000 x 30,000 pixels.
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&b, "png");
    }
    // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, both big-endian. 30,000
    // is 0x7530, so the upper two bytes are 0.
    png[16] = png[20] = 0;
    png[17] = png[21] = 0;
    png[18] = png[22] = char(0x75);
    png[19] = png[23] = char(0x30);
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from byte 12, and is stored
    // at byte 29. It must match the changed header, or the file could be refused for its checksum
    // and the size limit would go untested.
    const std::uint32_t crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);

    const QStringList paths = {
        fixture("jpeg/edge/corrupted.jpg"),
        fixture("jpeg/camera/User Comment Encoding.jpg"),
        fixture("raw/dng/fixture-Leica-M10.dng"),
        fixture("raw/truncated/fixture.nef"),
        fixture("raw/truncated/fixture.orf"),
        fixture("raw/truncated/fixture.raf"),
        fixture("raw/truncated/fixture.rw2"),
        fixture("raw/canon-cr2/CanonRaw.cr2"),
        writeTemp(dir, "half.jpg", camera.left(camera.size() / 2)),
        writeTemp(dir, "header.jpg", camera.left(600)),
        writeTemp(dir, "half.heic", heic.left(heic.size() / 2)),
        writeTemp(dir, "noise.heic", QByteArray(4096, '\x5a')),
        writeTemp(dir, "empty.jpg", QByteArray()),
        writeTemp(dir, "huge.jpg", huge),
        writeTemp(dir, "huge.png", png),
        dir.filePath("missing.jpg"),
        dir.path(),
        dir.filePath("fifo.jpg"),  // must not block
    };
    // Must exist before the loop reaches its path. Opening a FIFO for reading normally waits for a
    // writer, and none ever comes here, so a decoder that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.jpg")).constData(), 0600), 0);
    for (const QString& path : paths) {
        const std::string name = path.toStdString();
        EXPECT_FALSE(Decode::full(path, 2764)) << name;
        EXPECT_FALSE(Decode::full(path, std::nullopt)) << name;
        EXPECT_FALSE(Decode::display(path, 2764)) << name;
        EXPECT_FALSE(Decode::fullResolution(path)) << name;
        // A file's intact stored thumbnail may still be shown in a grid.
        if (const auto thumb = Decode::thumb(path, 400)) {
            // Whether there is a thumbnail is left open for these files; if there is one, it must
            // keep to the size asked.
            EXPECT_LE(ImageDecoding::longEdge(*thumb), 400) << name;
        }
        (void)Decode::info(path);
    }
}

TEST(Decoding, ThumbnailsKeepAStoredPreviewOver149Pixels) {
    QTemporaryDir dir;
    // The height is two thirds of the edge in whole numbers: 150 gives 100, 149 gives 99.
    const auto withPreview = [&](const QString& name, int edge) {
        return writeTemp(dir, name,
                         tiff(true, {jpegOf(edge, edge * 2 / 3)}, {{{compression(7), jpegStrip(0), stripLength(0)}}}));
    };
    const auto kept = Decode::thumb(withPreview("p150.nef", 150), 400);
    ASSERT_TRUE(kept);
    // The stored preview is returned at its own size and not enlarged to the 400 asked for.
    EXPECT_EQ(ImageDecoding::longEdge(*kept), 150);
    // A 149-pixel preview is computed again from the image, which this file lacks.
    EXPECT_FALSE(Decode::thumb(withPreview("p149.nef", 149), 400));
    const auto camera = Decode::thumb(fixture("jpeg/camera/Canon EOS 1000D.jpg"), 400);
    ASSERT_TRUE(camera);
    EXPECT_LE(ImageDecoding::longEdge(*camera), 400);
    EXPECT_LT(camera->width(), camera->height());  // upright
}

TEST(Decoding, Histogram) {
    // Black and white are the ends of the scale, where an index error by one would show.
    QImage black(50, 30, QImage::Format_RGB32), white(50, 30, QImage::Format_RGB32);
    black.fill(Qt::black);
    white.fill(Qt::white);
    QList<double> first(44, 0.0), last(44, 0.0);
    first[0] = 1.0;
    // White has to land in the last of the 44 bins, index 43, and not one past it. A uniform
    // picture puts 1.0 into a single bin, whatever its number of pixels.
    last[43] = 1.0;
    EXPECT_EQ(Decode::histogram(black, 44), first);
    EXPECT_EQ(Decode::histogram(white, 44), last);
    // A bin count of zero or less gives an empty list, as does a null image.
    EXPECT_TRUE(Decode::histogram(white, 0).isEmpty());
    EXPECT_TRUE(Decode::histogram(white, -3).isEmpty());
    EXPECT_TRUE(Decode::histogram(QImage(), 44).isEmpty());
}

// ---------------------------------------------------------------- photo info

TEST(PhotoInfo, TextRules) {
    // Times under a second become a rounded fraction: 1 / 0.000125 = 8000, and 1 / 0.3 = 3.3 gives
    // 1/3. From one second on, the time is shown with one decimal.
    EXPECT_EQ(PhotoInfo::shutterText(0.000125), "1/8000 s");
    EXPECT_EQ(PhotoInfo::shutterText(0.004), "1/250 s");
    EXPECT_EQ(PhotoInfo::shutterText(0.3), "1/3 s");
    EXPECT_EQ(PhotoInfo::shutterText(0.5), "1/2 s");
    EXPECT_EQ(PhotoInfo::shutterText(1), "1.0 s");
    EXPECT_EQ(PhotoInfo::shutterText(30), "30.0 s");
    // Zero and negative times have no text, so the reciprocal is never shown for them.
    EXPECT_EQ(PhotoInfo::shutterText(0), std::nullopt);
    EXPECT_EQ(PhotoInfo::shutterText(-1), std::nullopt);
    EXPECT_EQ(PhotoInfo::apertureText(2), QString::fromUtf8("ƒ/2.0"));
    // Focal lengths are rounded to whole millimetres, with a half going up.
    EXPECT_EQ(PhotoInfo::focalText(23.5), "24 mm");
    EXPECT_EQ(PhotoInfo::focalText(49.4), "49 mm");
    // Surrounding blanks and tabs are removed, and the maker is left out when the model already
    // names it.
    EXPECT_EQ(PhotoInfo::cameraText(QString(" Canon\t"), QString("Canon EOS R6")), "Canon EOS R6");
    EXPECT_EQ(PhotoInfo::cameraText(QString("Canon"), QString("EOS R5")), "Canon EOS R5");
    // The first word in common is enough: the model does not repeat the maker's full text.
    EXPECT_EQ(PhotoInfo::cameraText(QString("NIKON CORPORATION"), QString("NIKON Z 8")), "NIKON Z 8");
    EXPECT_EQ(PhotoInfo::cameraText(QString("FUJIFILM"), QString("X-T5")), "FUJIFILM X-T5");
    EXPECT_EQ(PhotoInfo::cameraText(std::nullopt, QString("X-T5")), "X-T5");
    // A maker alone names no camera, while a model alone does.
    EXPECT_EQ(PhotoInfo::cameraText(QString("FUJIFILM"), std::nullopt), std::nullopt);
    // Only the colons of the date become dashes; those of the time stay.
    EXPECT_EQ(PhotoInfo::takenText("2024:06:01 10:11:12"), "2024-06-01 10:11:12");
    // A text that is no EXIF date is shown as it is, its time not mangled.
    EXPECT_EQ(PhotoInfo::takenText("2010 or so, 10:11"), "2010 or so, 10:11");
    // EXIF's unknown date: the digits blanked, the colons left.
    EXPECT_EQ(PhotoInfo::takenText("    :  :     :  :  "), std::nullopt);
    EXPECT_EQ(PhotoInfo::takenText(""), std::nullopt);
    EXPECT_EQ(PhotoInfo::pixelsText(6000, 4000), QString::fromUtf8("6000 × 4000"));
}

TEST(PhotoInfo, RealFiles) {
    const PhotoInfo canon = Decode::info(fixture("jpeg/camera/Canon EOS 1000D.jpg"));
    EXPECT_EQ(canon.camera, "Canon EOS 1000D");
    EXPECT_EQ(canon.taken, "2008-07-01 17:27:03");
    // The size is given as stored, landscape, although this file is turned to portrait when
    // decoded.
    EXPECT_EQ(canon.pixels, QString::fromUtf8("3888 × 2592"));
    EXPECT_EQ(canon.longEdge, 3888);
    // Checks only that the values are there, not what they are.
    EXPECT_TRUE(canon.shutter && canon.aperture && canon.iso && canon.focal);
    EXPECT_FALSE(canon.location);

    const PhotoInfo nikon = Decode::info(fixture("jpeg/camera/Nikon D70.jpg"));
    EXPECT_EQ(nikon.camera, "NIKON D70");

    const PhotoInfo phone = Decode::info(fixture("jpeg/gps/Apple iPhone 4.jpg"));
    // Must stop here if there is no location, since the next lines read it.
    ASSERT_TRUE(phone.location);
    EXPECT_NEAR(phone.location->latitude, 41.8530, 1e-3);
    EXPECT_NEAR(phone.location->longitude, 12.4888, 1e-3);

    const PhotoInfo heic = Decode::info(fixture("heic/IMG_2927.HEIC"));
    EXPECT_TRUE(heic.camera && heic.camera->contains("iPhone 11 Pro"));
    EXPECT_EQ(heic.longEdge, 4032);

    QTemporaryDir dir;
    const QString png = dir.filePath("plain.png");
    // A PNG written by Qt from a bare image has no camera data. The pixel values are undefined but
    // play no part here.
    ASSERT_TRUE(QImage(30, 20, QImage::Format_RGB32).save(png));
    PhotoInfo onlySize;
    onlySize.pixels = QString::fromUtf8("30 × 20");
    onlySize.longEdge = 30;
    // Comparing whole records also checks that all the other fields are unset.
    EXPECT_EQ(Decode::info(png), onlySize);
    // A missing file gives an empty record and no error.
    EXPECT_EQ(Decode::info(dir.filePath("missing.jpg")), PhotoInfo());
}

// What a camera stores for "not known" reads as unknown, never as ƒ/0.0, ISO 0,
// 0 mm or a row of colons.
TEST(PhotoInfo, StoredZerosAndBlankDatesAreUnknown) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("unknowns.jpg");
    // The tags are changed in place, so the work is done on a copy and the fixture stays as it is.
    ASSERT_TRUE(QFile::copy(fixture("jpeg/camera/Nikon D70.jpg"), photo));
    QProcess exiftool;
    // "#=" writes the value as it stands: EXIF's own blank date.
    exiftool.start("exiftool", {"-q", "-overwrite_original", "-FNumber=0", "-ISO=0", "-FocalLength=0",
                                "-DateTimeOriginal#=    :  :     :  :  ", photo});
    // This also fails when exiftool is not installed, because a process that never started cannot
    // finish. The test depends on that program being found on the path.
    ASSERT_TRUE(exiftool.waitForFinished(30000));
    // The exit code is checked before reading, so a failed edit is not mistaken for a wrong
    // reading of the file.
    ASSERT_EQ(exiftool.exitCode(), 0) << exiftool.readAllStandardError().toStdString();
    const PhotoInfo info = Decode::info(photo);
    EXPECT_EQ(info.aperture, std::nullopt);
    EXPECT_EQ(info.iso, std::nullopt);
    EXPECT_EQ(info.focal, std::nullopt);
    EXPECT_EQ(info.taken, std::nullopt);
    // Only the four edited values may disappear; an unknown value must not discard the rest of the
    // record.
    EXPECT_EQ(info.camera, "NIKON D70") << "the facts the file does give stay";
}
