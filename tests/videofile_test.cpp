// Clip details, frames and texts, on clips we write ourselves and on real
// camera and phone clips.

#include "imaging/VideoFile.h"
#include "checks/SyntheticMedia.h"
#include "imaging/ImagePipeline.h"
#include "imaging/PhotoInfo.h"
#include "imaging/VideoInput.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

using namespace TestSupport;

namespace {

// ---------------------------------------------------------------- texts

TEST(VideoTexts, LengthText) {
    // The seconds are rounded to a whole number before they are split into fields, so 59.5 carries
    // over to "1:00" and 3599.5 to "1:00:00", while 599.4 stays "9:59". The hour field shows up
    // from 3600 s on, and a negative length reads as zero.
    const std::pair<double, const char*> cases[] = {
        {42, "0:42"}, {3727, "1:02:07"}, {59.5, "1:00"}, {3599.5, "1:00:00"},
        {-1, "0:00"}, {0, "0:00"},       {0.4, "0:00"},  {599.4, "9:59"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(VideoFile::timeText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(VideoTexts, FrameRateText) {
    // At most two decimals are kept and trailing zeros go: 23.976 becomes "23.98" and 29.999
    // rounds up to a plain "30". A rate that is zero, negative or absent gives no text at all, not
    // "0 fps".
    const std::pair<std::optional<double>, std::optional<QString>> cases[] = {
        {29.97, QStringLiteral("29.97 fps")},
        {25.0, QStringLiteral("25 fps")},
        {23.976, QStringLiteral("23.98 fps")},
        {29.999, QStringLiteral("30 fps")},
        {0.0, std::nullopt},
        {-30.0, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [fps, text] : cases) {
        VideoDetails d;
        d.fps = fps;
        // The -99 only labels the case without a rate in a failure message; no other case uses
        // that value.
        EXPECT_EQ(d.fpsText(), text) << fps.value_or(-99);
    }
}

// Packs four characters into one number, first character in the highest byte, so "avc1" gives
// 0x61766331. The cast to uchar keeps a byte above 0x7f from being sign-extended over its
// neighbours. The text must hold at least four characters, as the length is not checked.
uint32_t code(const char* four) {
    return uint32_t(uchar(four[0])) << 24 | uint32_t(uchar(four[1])) << 16 | uint32_t(uchar(four[2])) << 8 |
           uint32_t(uchar(four[3]));
}

TEST(VideoTexts, CodecNames) {
    // A known code maps to its family name. The match is case-sensitive, so "AVC1" is treated as
    // unknown and comes back as written, like "abcd". Padding spaces are trimmed from an unknown
    // code, and one that is nothing but spaces gives "Unknown".
    const std::pair<const char*, const char*> cases[] = {
        {"avc1", "H.264"},
        {"avc3", "H.264"},
        {"hvc1", "HEVC"},
        {"dvhe", "HEVC"},
        {"apch", "ProRes 422 HQ"},
        {"apco", "ProRes 422 Proxy"},
        {"ap4x", "ProRes 4444 XQ"},
        {"aprh", "ProRes RAW"},
        {"av01", "AV1"},
        {"mjpb", "Motion JPEG"},
        {"mp4v", "MPEG-4"},
        {"abcd", "abcd"},
        {"AVC1", "AVC1"},
        {" h2 ", "h2"},
        {"    ", "Unknown"},
    };
    for (const auto& [four, name] : cases)
        EXPECT_EQ(VideoFile::codecName(code(four)), QString::fromLatin1(name)) << four;
    // These four bytes would be valid UTF-8 for two accented letters, so the case shows that an
    // unknown code must be ASCII, and not merely decodable, to be shown as itself.
    EXPECT_EQ(VideoFile::codecName(0xC3A9C3A9u), QStringLiteral("Unknown"));  // not ASCII
}

TEST(VideoTexts, Iso6709Locations) {
    struct Case {
        const char* text;
        std::optional<GeoPoint> point;
    };
    // Latitude comes first, longitude second, and a third number, the altitude, is ignored. The
    // leading plus may be missing. Latitudes beyond 90 and longitudes beyond 180 are refused, a
    // lone latitude is not enough, and exactly 0, 0 counts as no location.
    const Case cases[] = {
        {"+46.0511+014.5051+298.000/", GeoPoint{46.0511, 14.5051}},
        {"-33.8568-070.6483/", GeoPoint{-33.8568, -70.6483}},
        {"46.0511+014.5051/", GeoPoint{46.0511, 14.5051}},
        {"+27.1281+100.2508+000.000/", GeoPoint{27.1281, 100.2508}},
        {"+00.0000+000.0000/", std::nullopt},
        {"+91.0000+010.0000/", std::nullopt},
        {"+10.0000+181.0000/", std::nullopt},
        {"+46.0511/", std::nullopt},
        {"", std::nullopt},
        {"+1.2.3+46.0+14.0/", GeoPoint{46.0, 14.0}},  // a token with two points is dropped
        {"+46.0 +14.0", std::nullopt},                // the space ends the walk
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoFile::location(QString::fromLatin1(c.text)), c.point) << c.text;
}

TEST(VideoTexts, CameraText) {
    struct Case {
        std::optional<QString> make, model, text;
    };
    // The model is required: a make alone gives no text. The make is put in front unless the model
    // already starts with the same brand word, so "NIKON CORPORATION" with "NIKON Z 8" stays
    // "NIKON Z 8". The letter case of the model is kept.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("ILCE-7M3"), QStringLiteral("ILCE-7M3")},
        {QStringLiteral("Sony"), std::nullopt, std::nullopt},
        {QStringLiteral("Apple"), QStringLiteral("iPhone X"), QStringLiteral("Apple iPhone X")},
        {QStringLiteral("Canon"), QStringLiteral("Canon EOS R5"), QStringLiteral("Canon EOS R5")},
        {QStringLiteral("NIKON CORPORATION"), QStringLiteral("NIKON Z 8"), QStringLiteral("NIKON Z 8")},
        {QStringLiteral("FUJIFILM"), QStringLiteral("x-t5"), QStringLiteral("FUJIFILM x-t5")},
    };
    for (const Case& c : cases) {
        VideoDetails d;
        d.make = c.make;
        d.model = c.model;
        EXPECT_EQ(VideoFile::camera(d), c.text);
    }
}

TEST(VideoTexts, CameraXmlSideFiles) {
    // Both the name and the extension have to fit: notes.xml fails on its name, C0001M01.MP4 on
    // its extension. The extension matches in upper and lower case.
    EXPECT_TRUE(VideoFile::isSonyClipXML(QStringLiteral("/card/CLIM01.XML")));
    EXPECT_TRUE(VideoFile::isSonyClipXML(QStringLiteral("/card/C0001M01.xml")));
    EXPECT_FALSE(VideoFile::isSonyClipXML(QStringLiteral("/card/notes.xml")));
    EXPECT_FALSE(VideoFile::isSonyClipXML(QStringLiteral("/card/C0001M01.MP4")));
    EXPECT_TRUE(VideoFile::isClip(QStringLiteral("/a/C0001.MP4")));
    EXPECT_FALSE(VideoFile::isClip(QStringLiteral("/a/00000.MTS")));
}

TEST(VideoTexts, InfoFieldsOfDetails) {
    VideoDetails d;
    d.width = 360;
    d.height = 640;
    d.make = QStringLiteral("Apple");
    d.model = QStringLiteral("iPhone X");
    // The time is built in the machine's own zone, so the text expected below is the same wherever
    // the test runs, even if the formatting converts to local time.
    d.created = QDateTime(QDate(2024, 2, 2), QTime(8, 9, 57), QTimeZone::systemTimeZone());
    d.location = GeoPoint{27.1281, 100.2508};
    const auto info = VideoFile::info(d);
    EXPECT_EQ(info.camera, QStringLiteral("Apple iPhone X"));
    EXPECT_EQ(info.taken, QStringLiteral("2024-02-02 08:09:57"));
    EXPECT_EQ(info.pixels, QStringLiteral("360 \u00D7 640"));
    // The clip is upright, so the long edge is its height, not its width.
    EXPECT_EQ(info.longEdge, 640);
    EXPECT_EQ(info.location, d.location);

    EXPECT_EQ(info.video, d);
    // Details of a clip hold no exposure or lens values, so these photo fields have to stay empty
    // and not turn into zeros.
    EXPECT_FALSE(info.lens || info.shutter || info.aperture || info.iso || info.focal);

    const auto empty = VideoFile::info(VideoDetails{});
    // Default details must not produce texts such as "0 × 0"; each field without a source value
    // stays unset.
    EXPECT_FALSE(empty.camera || empty.taken || empty.pixels || empty.longEdge || empty.location);
}

TEST(VideoCache, StoringPast5000EntriesEmptiesIt) {
    // The cache is shared by the whole process, so entries left by other tests would upset the
    // exact counts below.
    VideoFile::clearCache();
    for (int i = 0; i < 5001; ++i)
        VideoFile::remember(QStringLiteral("/clips/%1.mov").arg(i), VideoDetails{});
    // The limit is checked before an entry goes in: with 5000 stored, the 5001st still fits. The
    // next call finds more than 5000, drops them all and then stores its own, which leaves 1.
    EXPECT_EQ(VideoFile::cacheCount(), 5001);
    VideoFile::remember(QStringLiteral("/clips/5001.mov"), VideoDetails{});
    EXPECT_EQ(VideoFile::cacheCount(), 1);
    // Removes the made-up path so that later tests start with an empty cache.
    VideoFile::clearCache();
}

// ---------------------------------------------------------------- synthetic clips

class SyntheticClips : public ::testing::Test {
protected:
    // The clips are written once and shared by all tests of the suite, so a test must not change
    // them in place; those that need damaged or altered clips write copies under other names. A
    // failed write ends the setup at that line.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        ASSERT_TRUE(Benchmark::writeClip(path("turned.mp4"), 2, 640, 360, true));
        ASSERT_TRUE(Benchmark::writeClip(path("flat.mp4"), 2, 640, 360, false));
        ASSERT_TRUE(Benchmark::writeClip(path("short.mov"), 0.4, 320, 240, false));
    }
    // Deleting the QTemporaryDir also removes the folder with the clips and every copy the tests
    // put there.
    static void TearDownTestSuite() { delete dir; }
    static QString path(const char* name) { return dir->filePath(QString::fromLatin1(name)); }
    static QTemporaryDir* dir;
};
QTemporaryDir* SyntheticClips::dir = nullptr;

// Which stripe colour a pixel shows: 0 blue, 1 green, 2 red.
int band(QRgb c) {
    // The limits are loose because encoding and colour conversion shift the values a little. The
    // drawn stripes have one channel at 220 and the others at 80 or less, which leaves ample room
    // on both sides of 150 and 120.
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (b > 150 && r < 120 && g < 120)
        return 0;
    if (g > 150 && r < 120 && b < 120)
        return 1;
    if (r > 150 && g < 120 && b < 120)
        return 2;
    // No clear stripe colour, for example a blend on the edge between two stripes.
    return -1;
}

TEST_F(SyntheticClips, StripesMoveFourPixelsAFrame) {
    const QImage first = Benchmark::clipFrame(640, 360, 0), tenth = Benchmark::clipFrame(640, 360, 10);
    // Each stripe is 40 pixels wide here: blue covers column 0, green starts at 40 and red at 80.
    // The red sample is taken on the bottom row to show that a stripe runs over the full height.
    EXPECT_EQ(first.pixel(0, 0), qRgb(80, 60, 220));     // blue
    EXPECT_EQ(first.pixel(40, 0), qRgb(80, 220, 40));    // green
    EXPECT_EQ(first.pixel(80, 359), qRgb(220, 60, 40));  // red
    // Ten frames at four pixels make 40, exactly one stripe, so the green that began at column 40
    // has reached column 0.
    EXPECT_EQ(tenth.pixel(0, 0), first.pixel(40, 0));
}

TEST_F(SyntheticClips, TurnedClipDetails) {
    // Stored at 640 × 360, shown turned.
    const auto input = VideoInput::open(path("turned.mp4"), VideoInput::Probe::headers);
    ASSERT_TRUE(input && input->videoStream());
    // The turn is kept beside the picture data, so the stream still reports the stored size;
    // swapping the sides is left to the code that reads the details.
    EXPECT_EQ(input->videoStream()->codecpar->width, 640);
    EXPECT_EQ(input->videoStream()->codecpar->height, 360);

    const VideoDetails d = VideoFile::details(path("turned.mp4"));
    ASSERT_TRUE(d.duration);
    // The tolerance of 0.05 s is a little more than one frame at 30 fps (0.033 s), so a length
    // counted one frame differently still passes.
    EXPECT_NEAR(*d.duration, 2.0, 0.05);
    EXPECT_EQ(d.width, 360);
    EXPECT_EQ(d.height, 640);
    ASSERT_TRUE(d.fps);
    EXPECT_NEAR(*d.fps, 30.0, 0.01);
    EXPECT_EQ(d.codec, QStringLiteral("H.264"));
    EXPECT_FALSE(d.hasAudio);
    EXPECT_FALSE(d.make || d.model || d.location);
    EXPECT_EQ(VideoFile::info(d).pixels, QStringLiteral("360 \u00D7 640"));
    EXPECT_EQ(VideoFile::info(d).longEdge, 640);
    // Served from the cache afterwards.
    EXPECT_EQ(VideoFile::cachedDetails(path("turned.mp4")), d);
    // loadDetails hands back a pending result; result() waits for it, and it has to equal what the
    // direct call gave.
    EXPECT_EQ(VideoFile::loadDetails(path("turned.mp4")).result(), d);
}

TEST_F(SyntheticClips, FramesComeUpright) {
    // Stored column 0 is blue in frame 0; a quarter turn clockwise puts it on top.
    const auto turned = VideoFile::frame(path("turned.mp4"), std::nullopt, 0);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), QSize(360, 640));
    // With a clockwise quarter turn, stored column x becomes shown row x. Row 5 therefore shows
    // column 5, in the blue stripe (0 to 39), and row 60 shows column 60, in the green one (40 to
    // 79).
    EXPECT_EQ(band(turned->pixel(180, 5)), 0);
    EXPECT_EQ(band(turned->pixel(180, 60)), 1);

    const auto flat = VideoFile::frame(path("flat.mp4"), std::nullopt, 0);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->size(), QSize(640, 360));
    // The same stripes without a turn, now read along a row: columns 5, 60 and 100 fall into the
    // first, second and third stripe. The samples keep away from stripe edges, where compression
    // mixes colours.
    EXPECT_EQ(band(flat->pixel(5, 180)), 0);
    EXPECT_EQ(band(flat->pixel(60, 180)), 1);
    EXPECT_EQ(band(flat->pixel(100, 180)), 2);
}

// A copy of the flat clip with its track matrix set to (a b; c d), as phones
// write them for the ways they are held.
QString withMatrix(const QString& from, const QString& to, int a, int b, int c, int d) {
    // Gives an empty path when the source cannot be read or has no track header of the expected
    // form; callers must check for that before using the result.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    // Finds the first track header by its four-character type in the raw bytes, which is enough
    // for a clip whose one track is video.
    const qsizetype tkhd = bytes.indexOf("tkhd");
    // The byte after the type is the header's version. Version 1 stores its times and duration in
    // 64 bits, which would move the matrix away from the offset used below.
    if (tkhd < 0 || bytes.at(tkhd + 4) != 0)  // version 0 header only
        return {};
    // Writes a 32-bit value with the highest byte first, the byte order of MP4 files, whatever the
    // order of the machine.
    auto put = [&](qsizetype at, qint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((quint32(v) >> (24 - 8 * i)) & 0xff);
    };
    // Counted from the type: 4 bytes type, 4 version and flags, 20 for times, track number, a
    // reserved field and duration, 8 reserved, and 8 for layer, group, volume and padding, 44 in
    // all.
    const qsizetype matrix = tkhd + 44;
    // The matrix is stored row by row. The first two columns are 16.16 fixed point, so 1 becomes
    // 65536; the last column is 2.30, so its 1 is 1 << 30. The shift along x and y stays zero.
    const int values[9] = {a << 16, b << 16, 0, c << 16, d << 16, 0, 0, 0, 1 << 30};
    // The 36 bytes are overwritten in place. The file keeps its length, so the box sizes and the
    // offsets to the picture data remain right.
    for (int i = 0; i < 9; ++i)
        put(matrix + 4 * i, values[i]);
    return writeFile(QFileInfo(to).absolutePath(), QFileInfo(to).fileName(), bytes);
}

TEST_F(SyntheticClips, EveryTurnAndMirrorComesUpright) {
    // Stored frame 0: 640 × 360, blue stripe at the left, then green.
    struct Case {
        const char* name;
        int a, b, c, d;
        QSize shown;
        QPoint blue, green;
    };
    // The points follow from where a stored column ends up. A half turn or a mirror takes column x
    // to 639 - x, so 5 becomes 634 and 60 becomes 579. Clockwise, column x becomes row x;
    // anticlockwise, it becomes row 639 - x. The stripes look alike from top to bottom, so half
    // turn and mirror share their points.
    const Case cases[] = {
        {"none", 1, 0, 0, 1, {640, 360}, {5, 180}, {60, 180}},
        {"half turn", -1, 0, 0, -1, {640, 360}, {634, 180}, {579, 180}},
        {"quarter clockwise", 0, 1, -1, 0, {360, 640}, {180, 5}, {180, 60}},
        {"quarter anticlockwise", 0, -1, 1, 0, {360, 640}, {180, 634}, {180, 579}},
        {"mirrored", -1, 0, 0, 1, {640, 360}, {634, 180}, {579, 180}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a path of its own, so details cached for an earlier matrix cannot answer
        // for this one.
        const QString name = QStringLiteral("matrix-%1.mp4").arg(n++);
        const QString p = withMatrix(path("flat.mp4"), dir->filePath(name), c.a, c.b, c.c, c.d);
        ASSERT_FALSE(p.isEmpty()) << c.name;
        const VideoDetails d = VideoFile::details(p);
        EXPECT_EQ(QSize(d.width, d.height), c.shown) << c.name;
        const auto f = VideoFile::frame(p, std::nullopt, 0);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->size(), c.shown) << c.name;
        EXPECT_EQ(band(f->pixel(c.blue)), 0) << c.name;
        EXPECT_EQ(band(f->pixel(c.green)), 1) << c.name;
    }
}

TEST_F(SyntheticClips, EveryDecoderShowsTheFrameAtOneSecond) {
    const QString p = path("turned.mp4");
    // The limit of 2764 is far above the clip's 640, so the display picture keeps its own size and
    // is already the final one.
    const auto display = Decode::display(p, 2764);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->source, DecodeSource::videoFrame);
    EXPECT_TRUE(display->isFinal);
    EXPECT_EQ(display->image.size(), QSize(360, 640));
    const auto full = Decode::fullResolution(p);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->source, DecodeSource::videoFrame);
    EXPECT_EQ(full->image.size(), QSize(360, 640));
    const auto thumb = Decode::thumb(p, 400);
    ASSERT_TRUE(thumb);
    // The long side is brought to 400 and the other follows: 360 × 400 / 640 = 225.
    EXPECT_EQ(thumb->size(), QSize(225, 400));
    // Both points lie in the middle of the top edge. Row 2 of the thumbnail corresponds to about
    // row 3 of the full frame, close to the row 5 read there.
    EXPECT_EQ(band(thumb->pixel(112, 2)), band(full->image.pixel(180, 5)));  // upright like the full frame
    // Here the short side comes to 360 × 200 / 640 = 112.5, which is rounded up to 113 and not cut
    // off.
    EXPECT_EQ(Decode::full(p, 200)->size(), QSize(113, 200));
    // Not black: the stripes spread over several tone bins.
    const QList<double> bins = Decode::histogram(*thumb, 44);
    EXPECT_GT(std::count_if(bins.begin(), bins.end(), [](double v) { return v > 0; }), 1);
    // None of the stripe colours is near black, so the darkest bin stays empty; a black picture
    // would have filled it.
    EXPECT_EQ(bins.front(), 0.0);

    const PhotoInfo info = Decode::info(p);
    EXPECT_EQ(info.pixels, QStringLiteral("360 \u00D7 640"));
    EXPECT_EQ(info.longEdge, 640);
    EXPECT_EQ(info.video, VideoFile::details(p));

    // The name says clip but the content does not, and each decoder has to answer with nothing
    // instead of an empty image.
    const QString broken = writeFile(dir->path(), QStringLiteral("broken.mov"), "no movie here");
    EXPECT_FALSE(Decode::display(broken, 2764));
    EXPECT_FALSE(Decode::thumb(broken, 400));
    EXPECT_FALSE(Decode::fullResolution(broken));
}

TEST_F(SyntheticClips, FrameFitsTheAskedSquare) {
    // The second argument bounds the longer side and the third is the time in seconds. The bound
    // applies to the turned picture, hence 225 × 400 and not 400 × 225.
    const auto thumb = VideoFile::frame(path("turned.mp4"), 400, 1);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(225, 400));
    // Never enlarged.
    const auto big = VideoFile::frame(path("flat.mp4"), 4000, 1);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), QSize(640, 360));
}

TEST_F(SyntheticClips, ClipShorterThanASecondHasAFrame) {
    const VideoDetails d = VideoFile::details(path("short.mov"));
    ASSERT_TRUE(d.duration);
    EXPECT_NEAR(*d.duration, 0.4, 0.05);
    // One second lies past the end of this 0.4 s clip, yet a picture is expected.
    const auto f = VideoFile::frame(path("short.mov"), 400, 1);
    ASSERT_TRUE(f);
    // The clip is smaller than the asked 400, so it comes back at its stored size.
    EXPECT_EQ(f->size(), QSize(320, 240));
    // Far past the end: the retry at the start still gives one.
    EXPECT_TRUE(VideoFile::frame(path("short.mov"), 400, 600));
}

TEST_F(SyntheticClips, OneFrameMovie) {
    const QString p = dir->filePath(QStringLiteral("tiny.mp4"));
    // The asked 0.01 s is shorter than a single frame at 30 fps, and the writer still puts one
    // frame in.
    ASSERT_TRUE(Benchmark::writeClip(p, 0.01, 64, 48, false));
    const VideoDetails d = VideoFile::details(p);
    ASSERT_TRUE(d.duration);
    // One frame lasts 1/30 s, about 0.033. The tolerance is narrow enough to refuse both a length
    // of zero and one of two frames (0.067).
    EXPECT_NEAR(*d.duration, 1.0 / 30, 0.01);
    EXPECT_TRUE(VideoFile::frame(p, std::nullopt, 1));
}

TEST_F(SyntheticClips, DamagedCopiesGiveNothingAndNeverCrash) {
    QFile f(path("flat.mp4"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray scrambled = whole;
    // The first 64 bytes stay whole, so the file still begins like a movie and the damage is met
    // further in. The value is not zero, so each byte it touches does change, and a step of 7
    // reaches every position within four-byte fields.
    for (qsizetype i = 64; i < scrambled.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5a);
    const Case cases[] = {
        {"empty.mp4", QByteArray()},
        {"head.mp4", whole.left(200)},
        {"half.mp4", whole.left(whole.size() / 2)},
        {"scrambled.mp4", scrambled},
        {"text.mov", QByteArray("this is not a movie\n")},
    };
    for (const Case& c : cases) {
        const QString p = writeFile(dir->path(), QStringLiteral("bad/") + QString::fromLatin1(c.name), c.bytes);
        const VideoDetails d = VideoFile::details(p);
        (void)VideoFile::frame(p, 400, 1);  // must return, with or without a picture
        // Picks the empty, the 200-byte and the text file, which are too short to hold a usable
        // clip. The half and the scrambled copy may or may not yield something, so for them it is
        // enough that the calls return.
        if (c.bytes.size() < 300) {
            EXPECT_EQ(d, VideoDetails{}) << c.name;
            EXPECT_FALSE(VideoFile::frame(p, std::nullopt, 1)) << c.name;
        }
    }
    // Real phone clips cut short at several points, their index first or last.
    for (const char* name : {"meta.mov", "with-gps.mp4", "Issue 515 (java).mp4"}) {
        QFile real(fixture(QStringLiteral("video/") + QString::fromUtf8(name)));
        // A sample that cannot be opened is passed over here; the RealClips tests are the ones
        // that insist on the samples being there.
        if (!real.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = real.readAll();
        for (const int percent : {3, 40, 97}) {
            // The percentage and a hash of the source name make each path distinct, so no cut copy
            // is answered from the cache of another.
            const QString p =
                writeFile(dir->path(), QStringLiteral("cut/%1-%2.mov").arg(percent).arg(qHash(QString::fromUtf8(name))),
                          bytes.left(bytes.size() * percent / 100));
            (void)VideoFile::details(p);
            (void)VideoFile::frame(p, 400, 1);
        }
    }
    // A path where no file was ever written gives the same empty answers as a damaged one.
    EXPECT_EQ(VideoFile::details(dir->filePath(QStringLiteral("missing.mov"))), VideoDetails{});
    EXPECT_FALSE(VideoFile::frame(dir->filePath(QStringLiteral("missing.mov")), 400, 1));
}

TEST_F(SyntheticClips, FifoNamedLikeAClipDoesNotBlock) {
    const QString p = dir->filePath(QStringLiteral("pipe.mov"));
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. Code that simply opened the path would hang the test run instead of failing it.
    ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0);
    EXPECT_EQ(VideoFile::details(p), VideoDetails{});
    EXPECT_FALSE(VideoFile::frame(p, 400, 1));
}

TEST_F(SyntheticClips, ReadCutOffByTheDeadlineIsNotCached) {
    const QString p = dir->filePath(QStringLiteral("late.mp4"));
    // A copy under a new name: the details of flat.mp4 may already be cached, and a cached answer
    // would hide the cut-off read.
    ASSERT_TRUE(QFile::copy(path("flat.mp4"), p));
    const auto before = VideoFile::readDeadline();
    // With zero milliseconds the time is up as soon as a read begins. The deadline applies to all
    // reads, so the old value is kept and put back before the checks; otherwise later reads would
    // fail too.
    VideoFile::setReadDeadline(std::chrono::milliseconds(0));
    const VideoDetails cut = VideoFile::details(p);
    const auto frame = VideoFile::frame(p, 400, 1);
    VideoFile::setReadDeadline(before);
    EXPECT_EQ(cut, VideoDetails{});
    EXPECT_FALSE(frame);
    // An empty result caused by the deadline says nothing about the file. Had it been stored, the
    // clip would stay without details, and the normal read on the next line would not find its
    // width.
    EXPECT_FALSE(VideoFile::cachedDetails(p));
    EXPECT_EQ(VideoFile::details(p).width, 640);
}

TEST(SyntheticStill, FlatColourJpeg) {
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("still.jpg"));
    Benchmark::writeJPEG(p);
    QImage still(p);
    ASSERT_FALSE(still.isNull());
    EXPECT_EQ(still.size(), QSize(300, 200));
    // The middle of the picture is sampled, and 3 steps per channel are allowed for the loss of
    // JPEG compression.
    const QRgb c = still.pixel(150, 100);
    EXPECT_NEAR(qRed(c), 51, 3);
    EXPECT_NEAR(qGreen(c), 128, 3);
    EXPECT_NEAR(qBlue(c), 204, 3);
    // Nowhere to write: nothing is written and nothing is reported.
    Benchmark::writeJPEG(dir.filePath(QStringLiteral("missing/still.jpg")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/still.jpg"))));
}

// ---------------------------------------------------------------- real clips

struct RealClip {
    const char* file;
    // The size as shown, after any turn, since the frame's shape is compared with it as well.
    int width, height;
    double duration;
    const char* codec;
    // For make and model an empty text means that the clip carries none; the pointers must not be
    // null, as the test reads their first character.
    const char* make;
    const char* model;
    std::optional<GeoPoint> location;
    const char* created;  // UTC, ISO 8601; "" when the clip carries none
};

class RealClips : public ::testing::TestWithParam<RealClip> {};

TEST_P(RealClips, DetailsAndAFirstFrame) {
    const RealClip& c = GetParam();
    const QString p = fixture(QStringLiteral("video/") + QString::fromUtf8(c.file));
    // A missing sample fails the test here, so a lost file cannot pass unnoticed.
    ASSERT_TRUE(QFile::exists(p)) << c.file;
    const VideoDetails d = VideoFile::details(p);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    ASSERT_TRUE(d.duration);
    EXPECT_NEAR(*d.duration, c.duration, 0.05);
    EXPECT_EQ(d.codec, QString::fromLatin1(c.codec));
    EXPECT_TRUE(d.fps && *d.fps > 0);
    // The first character decides: an empty text begins with the terminating zero and is compared
    // as an absent value, not as an empty string.
    EXPECT_EQ(d.make, *c.make ? std::optional(QString::fromLatin1(c.make)) : std::nullopt);
    EXPECT_EQ(d.model, *c.model ? std::optional(QString::fromLatin1(c.model)) : std::nullopt);
    if (c.location) {
        ASSERT_TRUE(d.location);
        // The table holds four decimals, so the comparison allows a difference of one in the last.
        EXPECT_NEAR(d.location->latitude, c.location->latitude, 1e-4);
        EXPECT_NEAR(d.location->longitude, c.location->longitude, 1e-4);
    } else {
        EXPECT_FALSE(d.location);
    }
    if (*c.created) {
        ASSERT_TRUE(d.created);
        // Compared in UTC, so neither the zone of the machine nor that of the camera affects the
        // text.
        EXPECT_EQ(d.created->toUTC().toString(Qt::ISODate), QString::fromLatin1(c.created));
    } else {
        EXPECT_FALSE(d.created);
    }

    // Several of these clips last less than a second, such as with-gps.mp4 with 0.17 s, so asking
    // for second 1 also covers times past the end.
    const auto f = VideoFile::frame(p, 400, 1);
    ASSERT_TRUE(f);
    // The long side is 400, or the clip's own if that is smaller: 720 × 1280 gives 400, while 190
    // × 240 stays at 240.
    EXPECT_EQ(std::max(f->width(), f->height()), std::min(400, std::max(c.width, c.height)));
    // Upright: the frame's shape follows the shown size.
    EXPECT_EQ(f->width() > f->height(), c.width > c.height);
}

TEST(ClipMeta, CameraMetadataOfAClip) {
    const QString p = fixture(QStringLiteral("video/meta.mov"));
    ASSERT_TRUE(QFile::exists(p));
    // The photo model's reader and the location reader take a clip's values
    // from its details.
    const auto [m, where] = PhotoMeta::read(p);
    ASSERT_TRUE(m.captureDate);
    EXPECT_EQ(m.captureDate->toUTC().toString(Qt::ISODate), QStringLiteral("2019-02-12T07:27:12Z"));
    EXPECT_EQ(m.camera, QStringLiteral("Apple iPhone X"));
    // The clip supplies date, camera and place; the remaining photo fields must stay unset.
    EXPECT_FALSE(m.serial || m.lens || m.iso || m.aperture || m.shutter || m.focal);
    EXPECT_TRUE(where);
    // The three ways to ask, by location, by clip and by photo reader, have to agree on the same
    // file.
    EXPECT_EQ(GeoPoint::fromFile(p), where);
    EXPECT_EQ(VideoFile::meta(p), PhotoMeta::read(p));

    QTemporaryDir dir;
    const auto none = PhotoMeta::read(writeFile(dir.path(), QStringLiteral("x.mov"), "garbage"));
    EXPECT_EQ(none.first, PhotoMeta{});
    EXPECT_FALSE(none.second);
}

// Sizes, lengths and places as exiftool reads them; the date is the camera's
// own recording time where the clip has one, else the movie header's.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealClips,
    ::testing::Values(
        RealClip{"meta.mov", 720, 1280, 0.50, "H.264", "Apple", "iPhone X", GeoPoint{27.1281, 100.2508},
                 "2019-02-12T07:27:12Z"},
        RealClip{"with-gps.mov", 320, 568, 4.00, "H.264", "Apple", "iPhone 6", GeoPoint{32.0929, 34.8620},
                 "2019-07-24T08:25:40Z"},
        RealClip{"Issue 515 (java).mp4", 1280, 720, 3.63, "H.264", "", "", GeoPoint{52.3693, 6.6761},
                 "2020-11-20T14:04:36Z"},
        RealClip{"meta.mp4", 1080, 1920, 1.06, "H.264", "", "", GeoPoint{27.2939, 112.6932}, "2024-02-03T07:05:38Z"},
        RealClip{"with-gps.mp4", 1920, 1080, 0.17, "H.264", "", "", GeoPoint{51.4169, -0.0806}, "2017-02-22T08:20:28Z"},
        RealClip{"sample_mpeg4.mp4", 190, 240, 4.97, "MPEG-4", "", "", std::nullopt, "2005-10-28T17:46:46Z"},
        RealClip{"small_video.mp4", 216, 384, 0.67, "HEVC", "", "", std::nullopt, ""},
        RealClip{"sample_640x360.mov", 640, 360, 13.35, "H.264", "", "", std::nullopt, ""},
        RealClip{"xmp480qt.mov", 640, 360, 1.00, "H.264", "", "", std::nullopt, "2020-01-05T11:19:45Z"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ. The ending stays in the name, so meta.mov and meta.mp4 become meta_mov and
        // meta_mp4.
        QString name = QString::fromUtf8(info.param.file);
        for (QChar& ch : name)
            if (!ch.isLetterOrNumber())
                ch = u'_';
        return name.toStdString();
    });

}  // namespace
