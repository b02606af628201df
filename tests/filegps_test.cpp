// Locations written into real JPEG, HEIC and DNG files, read back by
// exiftool: the point, every other tag, the maker note and the pixels.

#include "location/FileGPS.h"
#include "imaging/ImageDecoding.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>

namespace {

// Keys carry the group in front of the tag, as in "GPS:GPSLatitude", because of -G1, and -n gives
// plain numbers that can be compared with a tolerance. A run that prints no JSON gives an empty
// object, which is why the tests assert on it or on a tag they expect.
QJsonObject exiftool(const QString& path) {
    QProcess p;
    p.start("exiftool", {"-j", "-a", "-G1", "-n", "-struct", path});
    p.waitForFinished(60000);
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

// Gives the raw bytes of a tag instead of its JSON form. A file without the tag gives an empty
// array, so a before and after comparison also holds for photos that have no maker note.
QByteArray exiftoolBinary(const QString& tag, const QString& path) {
    QProcess p;
    p.start("exiftool", {"-b", "-" + tag, path});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// Tags that are the GPS fields themselves, or where things sit in the file
// (file system data, offsets, sizes), are not content.
bool comparable(const QString& key) {
    // The alternatives without an anchor match anywhere in the key, so "GPS" drops
    // "Composite:GPSPosition" as well as the GPS group, while "Start$" and "Length$" need the key
    // to end there. A rewrite may move data around, and these values may then change without any
    // loss of content.
    static const QRegularExpression skip(
        "^(System|File|ExifTool):|GPS|^Composite:|Offset|ImageStart|Start$|Length$|ByteCount|Warning|"
        "ImageDataSize|MediaDataSize|Unknown");
    return !skip.match(key).hasMatch();
}

// A file that cannot be decoded gives a null image, and two null images compare equal. Tests that
// need a real picture therefore check isNull() separately. The fixed format keeps the comparison
// on pixel values.
QImage pixels(const QString& path) {
    return Decode::full(path, std::nullopt).value_or(QImage()).convertToFormat(QImage::Format_RGB32);
}

// The tests change the file, so each works on a copy in its own folder. Owner read and write plus
// group read is mode 0640, the value checked after a write to see that permissions were carried
// over.
QString copyOf(const QTemporaryDir& dir, const QString& fixture) {
    const QString to = dir.filePath(QFileInfo(fixture).fileName());
    QFile::copy(TestSupport::fixture(fixture), to);
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    return to;
}

// Names starting with a dot in the photo's folder. An empty list after a write shows that no
// hidden working file was left beside the photo.
QStringList hiddenFiles(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
}

const char* const photos[] = {"jpeg/camera/Nikon D70.jpg", "jpeg/gps/Apple iPhone 4.jpg", "heic/Stonehenge.heic",
                              "heic/exif-at-eof.heic",     "raw/dng/colorchart.dng",      "raw/dng/IMG_1361.dng"};

}  // namespace

// The paths are made up, so the answer has to come from the Photo's fields. A CR2 rules out the
// whole photo, even with a JPEG beside it, while a DNG and its JPEG are both returned in their
// order. Extensions match in any case, and .HIF counts as HEIC.
TEST(FileGPS, WhichFilesTakeALocation) {
    Photo cr2;
    cr2.files = {"/s/IMG_1.CR2", "/s/IMG_1.JPG"};
    cr2.rawURL = "/s/IMG_1.CR2";
    EXPECT_FALSE(FileGPS::files(cr2));
    Photo dng;
    dng.files = {"/s/IMG_2.DNG", "/s/IMG_2.jpg"};
    dng.rawURL = "/s/IMG_2.DNG";
    EXPECT_EQ(FileGPS::files(dng), QStringList({"/s/IMG_2.DNG", "/s/IMG_2.jpg"}));
    Photo jpeg;
    jpeg.files = {"/s/IMG_3.JpEg"};
    EXPECT_EQ(FileGPS::files(jpeg), QStringList({"/s/IMG_3.JpEg"}));
    Photo heic;
    heic.files = {"/s/IMG_4.HIF"};
    EXPECT_EQ(FileGPS::files(heic), QStringList({"/s/IMG_4.HIF"}));
    Photo clip;
    clip.files = {"/s/MVI_5.MOV"};
    clip.isVideo = true;
    EXPECT_FALSE(FileGPS::files(clip));
    Photo png;
    png.files = {"/s/a.png"};
    EXPECT_FALSE(FileGPS::files(png));
}

// Takes a full record of the file first (tags, maker note, pixels, times, mode, extended
// attribute), writes a point, compares, then removes the point and compares with that same first
// record.
TEST(FileGPS, WrittenAndRemovedReadBackWithEverythingElseKept) {
    const GeoPoint rio{-22.951916, -43.210487};
    for (const char* fixture : photos) {
        SCOPED_TRACE(fixture);
        QTemporaryDir dir;
        const QString path = copyOf(dir, fixture);
        const QJsonObject before = exiftool(path);
        const QImage beforePixels = pixels(path);
        const QByteArray makerBefore = exiftoolBinary("MakerNotes:all", path);
        ASSERT_FALSE(before.isEmpty());
        ::setxattr(QFile::encodeName(path).constData(), "user.xdg.tags", "Pick", 4, 0);
        // The first entry is the access time and the second the modification time. The odd
        // nanoseconds show whether a write restores the full timestamp or just whole seconds. This
        // has to be set before the write and after the setup that touches the file.
        struct timespec old[2] = {{1600000000, 0}, {1600000000, 123456789}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0);

        ASSERT_EQ(failureText(FileGPS::write(rio, path)), std::nullopt);
        const QJsonObject after = exiftool(path);
        // The composite values are signed, while the GPS fields hold positive numbers with a
        // letter for the hemisphere: -22.951916 is stored as 22.951916 with "S". Checking both
        // catches a lost sign. The tolerance of 0.00001 degrees is about one metre.
        EXPECT_NEAR(after["Composite:GPSLatitude"].toDouble(), rio.latitude, 0.00001);
        EXPECT_NEAR(after["Composite:GPSLongitude"].toDouble(), rio.longitude, 0.00001);
        EXPECT_EQ(after["GPS:GPSLatitudeRef"].toString(), "S");
        EXPECT_EQ(after["GPS:GPSLongitudeRef"].toString(), "W");
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!comparable(it.key()))
                continue;
            EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
        }
        // The loop before this one finds tags that were lost or changed; this one goes the other
        // way and finds tags the write added.
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (!comparable(it.key()))
                continue;
            EXPECT_TRUE(before.contains(it.key())) << "new tag " << qPrintable(it.key());
        }
        EXPECT_EQ(exiftoolBinary("MakerNotes:all", path), makerBefore);
        EXPECT_EQ(pixels(path), beforePixels);
        // That phone DNG was shrunk to its metadata: it has no picture to keep.
        if (QByteArray(fixture) != "raw/dng/IMG_1361.dng") {
            EXPECT_FALSE(pixels(path).isNull());
        }

        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // The attribute was stored as four bytes without a terminator, so the zero-filled buffer
        // is what makes the string comparison below valid.
        char tags[16] = {};
        EXPECT_EQ(::getxattr(QFile::encodeName(path).constData(), "user.xdg.tags", tags, sizeof tags), 4);
        EXPECT_STREQ(tags, "Pick");
        EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty());

        // An empty optional asks for removal. The result is compared with the record from before
        // the first write, and the GPS keys are skipped there, so a photo that came with a
        // location passes too.
        ASSERT_EQ(failureText(FileGPS::write(std::nullopt, path)), std::nullopt);
        EXPECT_FALSE(GeoPoint::fromFile(path));
        const QJsonObject removed = exiftool(path);
        EXPECT_FALSE(removed.contains("GPS:GPSLatitude"));
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!comparable(it.key()))
                continue;
            EXPECT_EQ(removed.value(it.key()), it.value()) << qPrintable(it.key());
        }
        EXPECT_EQ(pixels(path), beforePixels);
        // Removing again, from a file without one, succeeds.
        EXPECT_EQ(failureText(FileGPS::write(std::nullopt, path)), std::nullopt);
        EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty());
    }
}

// Only the location itself goes into a JPEG or HEIC: the GPS version the
// file has (or lacks) stays through a write and a removal. A DNG's GPS IFD
// is rebuilt whole, with its version beside the location.
TEST(FileGPS, OnlyADNGGainsAndLosesTheGPSVersion) {
    const struct {
        const char* fixture;
        bool dng;
    } cases[] = {
        {"jpeg/camera/Nikon D70.jpg", false},
        {"jpeg/gps/Apple iPhone 4.jpg", false},
        {"jpeg/gps/FujiFilm FinePixS2Pro.jpg", false},  // version 2.0.0.0
        {"heic/Stonehenge.heic", false},
        {"heic/cheers_1440x960.heic", false},
        {"raw/dng/colorchart.dng", true},
    };
    const GeoPoint rio{-22.951916, -43.210487};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        QTemporaryDir dir;
        const QString path = copyOf(dir, c.fixture);
        // A missing tag gives an undefined QJsonValue, and two undefined values are equal. The
        // comparison with this value therefore covers both cases: a version that must stay and a
        // version that must not appear.
        const QJsonValue before = exiftool(path).value("GPS:GPSVersionID");
        ASSERT_EQ(failureText(FileGPS::write(rio, path)), std::nullopt);
        const QJsonObject written = exiftool(path);
        ASSERT_TRUE(written.contains("GPS:GPSLatitude"));
        EXPECT_EQ(written.value("GPS:GPSVersionID"), c.dng ? QJsonValue("2 3 0 0") : before);
        ASSERT_EQ(failureText(FileGPS::write(std::nullopt, path)), std::nullopt);
        const QJsonObject removed = exiftool(path);
        EXPECT_FALSE(removed.contains("GPS:GPSLatitude"));
        EXPECT_EQ(removed.value("GPS:GPSVersionID"), c.dng ? QJsonValue(QJsonValue::Undefined) : before);
    }
}

// A refused write must name the file without its folder, leave its bytes as they were and leave no
// hidden file behind. The point itself is valid, so the refusal comes from the content.
TEST(FileGPS, FilesItCannotTakeAreLeftAsTheyWere) {
    QTemporaryDir dir;
    struct Case {
        QString file;
        QByteArray content;
        QString message;
    } cases[] = {
        {"notes.jpg", "not a picture at all", "Can't read notes.jpg"},
        {"empty.dng", "", "Can't read empty.dng"},
        {"short.heic", QByteArray(40, 'x'), "Can't read short.heic"},
    };
    for (const Case& c : cases) {
        const QString path = TestSupport::writeFile(dir.path(), c.file, c.content);
        EXPECT_EQ(failureText(FileGPS::write(GeoPoint{46, 14}, path)), c.message);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content);
    }
    EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty());
}

namespace {

// One box of an ISO media file. start is the position of its size field, body follows the 8-byte
// header, and end is one past its last byte, all counted from the start of the whole file.
struct Bmff {
    QByteArray type;
    qint64 start = 0, body = 0, end = 0;
};

// Reads a big-endian number of up to 8 bytes: 00 00 01 02 gives 258. A width of 0 gives 0, which
// itemData relies on for fields the file leaves out. The range must lie inside the array.
quint64 be(const QByteArray& b, qint64 at, int bytes) {
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | quint8(b[qsizetype(at + i)]);
    return v;
}

// Lists the boxes that lie side by side between two positions, without going into them. A size
// under 8 or one that runs past the end gives an empty list, which also turns away the special
// sizes 0 (to the end of the file) and 1 (a 64-bit size follows).
QList<Bmff> bmff(const QByteArray& f, qint64 from, qint64 to) {
    QList<Bmff> out;
    while (from + 8 <= to) {
        const qint64 size = qint64(be(f, from, 4));
        if (size < 8 || from + size > to)
            return {};
        out.append({f.mid(from + 4, 4), from, from + 8, from + size});
        from += size;
    }
    return out;
}

QByteArray bytesOf(const QByteArray& f, const Bmff& b) {
    return f.mid(b.start, b.end - b.start);
}

// Returns the first box of that type, or null. The pointer goes into the list, so the list must
// outlive it and stay unchanged.
const Bmff* named(const QList<Bmff>& list, const char* type) {
    for (const Bmff& b : list)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Every item's data by ID, found through the item locations (data in the file only).
QMap<quint32, QByteArray> itemData(const QByteArray& f, const Bmff& iloc) {
    QMap<quint32, QByteArray> out;
    qint64 at = iloc.body;
    // The box body starts with a version byte and three flag bytes, so the field widths begin at
    // offset 4. Each width is half a byte: 0x44 means 4-byte offsets and 4-byte lengths. The index
    // width exists from version 1 on; in version 0 those bits are reserved and count as 0 here.
    const int version = quint8(f[at]);
    const int offsetSize = quint8(f[at + 4]) >> 4, lengthSize = quint8(f[at + 4]) & 15;
    const int baseSize = quint8(f[at + 5]) >> 4, indexSize = version ? quint8(f[at + 5]) & 15 : 0;
    at += 6;
    const int idBytes = version < 2 ? 2 : 4;
    const quint64 count = be(f, at, idBytes);
    at += idBytes;
    for (quint64 i = 0; i < count; ++i) {
        const quint32 id = quint32(be(f, at, idBytes));
        // Steps over the ID, the 2-byte construction method that version 0 lacks, and the 2-byte
        // data reference index.
        at += idBytes + (version ? 2 : 0) + 2;
        const quint64 base = be(f, at, baseSize);
        at += baseSize;
        const quint64 extents = be(f, at, 2);
        at += 2;
        QByteArray data;
        // An item may be split into several extents. Their pieces are joined in order, each at
        // base plus offset from the start of the file.
        for (quint64 e = 0; e < extents; ++e) {
            at += indexSize;
            const quint64 offset = be(f, at, offsetSize), length = be(f, at + offsetSize, lengthSize);
            at += offsetSize + lengthSize;
            data += f.mid(qsizetype(base + offset), qsizetype(length));
        }
        out[id] = data;
    }
    return out;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// A HEIC without an Exif item gets one: the point reads back in exiftool and
// exiv2, the picture is the same, and every box other than those that list
// the items keeps its bytes.
TEST(FileGPS, AHEICWithoutExifGetsAnExifItem) {
    // The original bytes are kept in memory because the write changes the file at this path. The
    // boxes of both versions are then compared piece by piece.
    QTemporaryDir dir;
    const QString path = copyOf(dir, "heic/cheers_1440x960.heic");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    const QImage beforePixels = pixels(path);
    ASSERT_FALSE(beforePixels.isNull());
    ASSERT_FALSE(GeoPoint::fromFile(path));

    ASSERT_EQ(failureText(FileGPS::write(GeoPoint{-22.951916, -43.210487}, path)), std::nullopt);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray after = written.readAll();

    const QJsonObject tags = exiftool(path);
    EXPECT_NEAR(tags["Composite:GPSLatitude"].toDouble(), -22.951916, 0.00001);
    EXPECT_NEAR(tags["Composite:GPSLongitude"].toDouble(), -43.210487, 0.00001);
    EXPECT_FALSE(tags.contains("ExifTool:Warning")) << qPrintable(tags["ExifTool:Warning"].toString());
    const QString exiv2 = run("exiv2", {"-q", "-pv", "-g", "Exif.GPSInfo.GPSLatitude", path});
    // 0.951916 degrees is 57.11496 minutes, and 0.11496 minutes is 6.8976 seconds, stored as
    // 68976/10000.
    EXPECT_TRUE(exiv2.contains("22/1 57/1 68976/10000")) << qPrintable(exiv2);
    const QString exiv2Lon = run("exiv2", {"-q", "-Pt", "-g", "Exif.GPSInfo.GPSLongitudeRef", path});
    EXPECT_EQ(exiv2Lon.trimmed(), "West");
    const auto point = GeoPoint::fromFile(path);
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->latitude, -22.951916, 0.00001);
    EXPECT_EQ(pixels(path), beforePixels);

    // Box by box: the old top-level boxes, then one for the new payload.
    const QList<Bmff> topBefore = bmff(before, 0, before.size()), topAfter = bmff(after, 0, after.size());
    ASSERT_EQ(topAfter.size(), topBefore.size() + 1);
    EXPECT_EQ(topAfter.last().type, "mdat");
    for (qsizetype i = 0; i < topBefore.size(); ++i) {
        EXPECT_EQ(topAfter[i].type, topBefore[i].type);
        if (topBefore[i].type != "meta") {
            EXPECT_EQ(bytesOf(after, topAfter[i]), bytesOf(before, topBefore[i])) << topBefore[i].type.constData();
        }
    }
    const Bmff* metaBefore = named(topBefore, "meta");
    const Bmff* metaAfter = named(topAfter, "meta");
    ASSERT_TRUE(metaBefore && metaAfter);
    // meta has 4 bytes of version and flags before its child boxes, so the child lists below start
    // at body + 4.
    EXPECT_EQ(after.mid(metaAfter->body, 4), before.mid(metaBefore->body, 4));
    const QList<Bmff> inBefore = bmff(before, metaBefore->body + 4, metaBefore->end);
    const QList<Bmff> inAfter = bmff(after, metaAfter->body + 4, metaAfter->end);
    ASSERT_FALSE(inBefore.isEmpty());
    for (const Bmff& b : inBefore) {
        const Bmff* a = named(inAfter, b.type.constData());
        ASSERT_TRUE(a) << b.type.constData();
        // These three must change: iinf and iref gain an entry, and iloc gains one and must point
        // to data that moves when meta grows.
        if (b.type != "iinf" && b.type != "iloc" && b.type != "iref") {
            EXPECT_EQ(bytesOf(after, *a), bytesOf(before, b)) << b.type.constData();
        }
    }
    // The item list: the same entries and one more, an Exif item.
    const Bmff* iinfBefore = named(inBefore, "iinf");
    const Bmff* iinfAfter = named(inAfter, "iinf");
    ASSERT_TRUE(iinfBefore && iinfAfter);
    // Version 0 of iinf has a 2-byte entry count, later versions a 4-byte one. The entries start
    // after the 4 bytes of version and flags and this count.
    const int countBytes = before[iinfBefore->body] == 0 ? 2 : 4;
    EXPECT_EQ(be(after, iinfAfter->body + 4, countBytes), be(before, iinfBefore->body + 4, countBytes) + 1);
    const qint64 entries = iinfBefore->end - iinfBefore->body - 4 - countBytes;
    EXPECT_EQ(after.mid(iinfAfter->body + 4 + countBytes, entries),
              before.mid(iinfBefore->body + 4 + countBytes, entries));
    // The new entry follows the old ones. Inside it the box type is at 4, version and flags at 8,
    // the 2-byte item ID at 12 and the item type at 16.
    const QByteArray infe = after.mid(iinfAfter->body + 4 + countBytes + entries);
    EXPECT_EQ(infe.mid(4, 4), "infe");
    EXPECT_EQ(infe.mid(16, 4), "Exif");
    const quint32 exifId = quint32(be(infe, 12, 2));
    // Every old item's data is where its location now says; the new one
    // holds the Exif block.
    const auto dataBefore = itemData(before, *named(inBefore, "iloc"));
    const auto dataAfter = itemData(after, *named(inAfter, "iloc"));
    ASSERT_EQ(dataAfter.size(), dataBefore.size() + 1);
    for (auto it = dataBefore.begin(); it != dataBefore.end(); ++it)
        EXPECT_EQ(dataAfter.value(it.key()), it.value()) << it.key();
    ASSERT_TRUE(dataAfter.contains(exifId));
    // The item starts with a 4-byte offset to the TIFF header, so the Exif marker begins at byte
    // 4.
    EXPECT_EQ(dataAfter[exifId].mid(4, 6), QByteArray("Exif\0\0", 6));
    // The references: the old ones, and the Exif item describing the primary image.
    const Bmff* irefBefore = named(inBefore, "iref");
    const Bmff* irefAfter = named(inAfter, "iref");
    ASSERT_TRUE(irefBefore && irefAfter);
    const qint64 refs = irefBefore->end - irefBefore->body;
    EXPECT_EQ(after.mid(irefAfter->body, refs), before.mid(irefBefore->body, refs));
    const QByteArray cdsc = after.mid(irefAfter->body + refs, irefAfter->end - irefAfter->body - refs);
    const Bmff* pitm = named(inBefore, "pitm");
    ASSERT_TRUE(pitm);
    // The expected box is 14 bytes long: an 8-byte header, the Exif item's ID, a count of one and
    // the primary item's ID, 2 bytes each. The literal is split because "\x0ecdsc" would read the
    // c and d as further hex digits, and the length 8 is given because the text contains zero
    // bytes.
    QByteArray want(
        "\0\0\0\x0e"
        "cdsc",
        8);
    want += after.mid(iinfAfter->body + 4 + countBytes + entries + 12, 2);
    want += QByteArray("\0\x01", 2) + before.mid(pitm->body + 4, 2);
    EXPECT_EQ(cdsc, want);

    // Removing it again leaves no location behind.
    ASSERT_EQ(failureText(FileGPS::write(std::nullopt, path)), std::nullopt);
    EXPECT_FALSE(GeoPoint::fromFile(path));
    EXPECT_EQ(pixels(path), beforePixels);
    EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty());
}

// A child process writes one point after another until it is killed, at a later moment in each
// round: after 20 ms in the first and 205 ms in the last. Each round goes on with the file the
// previous one left.
TEST(FileGPS, AKilledWriteNeverLeavesADamagedPhoto) {
    for (const char* fixture : {"jpeg/camera/Nikon D70.jpg", "heic/Stonehenge.heic", "raw/dng/DNG.dng"}) {
        SCOPED_TRACE(fixture);
        QTemporaryDir dir;
        const QString path = copyOf(dir, fixture);
        const FileGPS::Summary summary = FileGPS::summary(path);
        const QImage beforePixels = pixels(path);
        const auto beforePoint = GeoPoint::fromFile(path);
        for (int round = 0; round < 6; ++round) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // The loop has no end, so the child never returns into the test code and leaves
                // only by the signal. The latitude grows with each write, so successive writes
                // differ.
                for (int i = 0;; ++i)
                    (void)FileGPS::write(GeoPoint{46.0 + i * 1e-4, 14.0}, path);
            }
            ::usleep(useconds_t(20000 + round * 37000));
            ::kill(child, SIGKILL);
            // Waiting for the child ensures that no writer is still running when the file is
            // examined.
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_EQ(FileGPS::summary(path), summary) << "round " << round;
            EXPECT_EQ(pixels(path), beforePixels) << "round " << round;
            // Either the point it had (killed before a first write landed,
            // as on a busy machine) or one of those written, never a mix.
            const auto point = GeoPoint::fromFile(path);
            const bool unchanged = point && beforePoint && point->latitude == beforePoint->latitude &&
                                   point->longitude == beforePoint->longitude;
            // How many writes the child managed is unknown, so the latitude cannot be predicted;
            // the longitude is the same in every write. No location at all is also accepted, for a
            // photo that had none.
            if (point && !unchanged) {
                EXPECT_NEAR(point->longitude, 14.0, 1e-5);
            }
        }
    }
}

TEST(TIFFGPS, AppendsAndChangesOnlyTheHeaderOffset) {
    QFile f(TestSupport::fixture("raw/dng/DNG.dng"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    const bool le = original.startsWith("II");
    const Result<QByteArray> written = TIFFGPS::rewrite(original, GeoPoint{46.051083, 14.505126}, "DNG.dng");
    ASSERT_TRUE(written.ok()) << qPrintable(written.error().text);
    const QByteArray* out = &written.value();
    EXPECT_EQ(out->left(4), original.left(4));
    // Bytes 4 to 7 hold the offset of the first IFD. Everything else in the original range must be
    // the same, so the new IFD and its data can only lie after the old end.
    EXPECT_EQ(out->mid(8, original.size() - 8), original.mid(8));
    const quint32 ifd0 = TIFFGPS::u32(*out, 4, le);
    const quint16 oldCount = TIFFGPS::u16(original, TIFFGPS::u32(original, 4, le), le);
    EXPECT_EQ(TIFFGPS::u16(*out, ifd0, le), oldCount + 1);
    EXPECT_EQ(ifd0 % 4, 0u);
    // Find the GPS pointer and read the IFD back.
    quint32 gpsAt = 0;
    // An IFD is a 2-byte count followed by 12-byte entries: tag, type, count, and at byte 8 the
    // value or its offset. Tag 34853 points to the GPS IFD. If it is missing, gpsAt stays 0 and
    // the next assertion fails.
    for (int i = 0; i < oldCount + 1; ++i)
        if (TIFFGPS::u16(*out, ifd0 + 2 + 12 * i, le) == 34853)
            gpsAt = TIFFGPS::u32(*out, ifd0 + 2 + 12 * i + 8, le);
    ASSERT_GT(gpsAt, quint32(original.size()));
    EXPECT_EQ(TIFFGPS::u16(*out, gpsAt, le), 5);
    // Values of up to 4 bytes sit in the entry itself, as the version and the "N" do here. The
    // latitude needs 24 bytes, three rationals of 8, so its entry holds an offset instead.
    EXPECT_EQ(out->mid(gpsAt + 2 + 8, 4), QByteArray("\x02\x03\x00\x00", 4));
    EXPECT_EQ(out->mid(gpsAt + 2 + 12 + 8, 2), QByteArray("N\0", 2));
    const quint32 lat = TIFFGPS::u32(*out, gpsAt + 2 + 24 + 8, le);
    EXPECT_EQ(out->mid(lat, 24), TIFFGPS::rationals(46.051083, le));
    // 46.051083 is 46 degrees, 3 minutes and 3.8988 seconds. The numerators are at 0, 8 and 16,
    // each followed by its denominator, and the seconds are counted in ten-thousandths.
    EXPECT_EQ(TIFFGPS::u32(*out, lat + 16, le), 38988u);
    EXPECT_EQ(TIFFGPS::u32(*out, lat, le), 46u);
    EXPECT_EQ(TIFFGPS::u32(*out, lat + 8, le), 3u);
    EXPECT_EQ(TIFFGPS::u32(TIFFGPS::rationals(14.505126, true), 16, true), 184536u);
    // 184536 is 0x0002D0D8, so the two byte orders must give exactly mirrored bytes.
    EXPECT_EQ(TIFFGPS::rationals(14.505126, true).mid(16, 4), QByteArray("\xd8\xd0\x02\x00", 4));
    EXPECT_EQ(TIFFGPS::rationals(14.505126, false).mid(16, 4), QByteArray("\x00\x02\xd0\xd8", 4));
    EXPECT_EQ(TIFFGPS::u32(TIFFGPS::rationals(22.951916, false), 16, false), 68976u);
    EXPECT_EQ(TIFFGPS::u32(TIFFGPS::rationals(43.210487, false), 16, false), 377532u);

    // Each input gets one check further than the one before: length, byte order mark, the number
    // 42, the IFD offset (255 in a file of 38 bytes), and the IFD size (9 entries need 108 bytes
    // in a file of 40). The lengths are given explicitly because the literals contain zero bytes.
    struct Case {
        QByteArray bytes;
        const char* message;
    } bad[] = {
        {QByteArray(10, 'x'), "x.dng is too short"},
        {"XX" + QByteArray(30, '\0'), "x.dng is not a TIFF/DNG file"},
        {QByteArray("II\x2b\x00", 4) + QByteArray(30, '\0'), "x.dng: unsupported TIFF variant"},
        {QByteArray("II\x2a\x00\xff\x00\x00\x00", 8) + QByteArray(30, '\0'), "x.dng: broken header"},
        {QByteArray("II\x2a\x00\x08\x00\x00\x00\x09\x00", 10) + QByteArray(30, '\0'), "x.dng: broken IFD0"},
    };
    for (const Case& c : bad) {
        const Result<QByteArray> refused = TIFFGPS::rewrite(c.bytes, GeoPoint{46, 14}, "x.dng");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text, c.message);
    }
}
