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

QJsonObject exiftool(const QString& path) {
    QProcess p;
    p.start("exiftool", {"-j", "-a", "-G1", "-n", "-struct", path});
    p.waitForFinished(60000);
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

QByteArray exiftoolBinary(const QString& tag, const QString& path) {
    QProcess p;
    p.start("exiftool", {"-b", "-" + tag, path});
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

// Tags that are the GPS fields themselves, or where things sit in the file
// (file system data, offsets, sizes), are not content.
bool comparable(const QString& key) {
    static const QRegularExpression skip(
        "^(System|File|ExifTool):|GPS|^Composite:|Offset|ImageStart|Start$|Length$|ByteCount|Warning|"
        "ImageDataSize|MediaDataSize|Unknown");
    return !skip.match(key).hasMatch();
}

QImage pixels(const QString& path) {
    return Decode::full(path, std::nullopt).value_or(QImage()).convertToFormat(QImage::Format_RGB32);
}

QString copyOf(const QTemporaryDir& dir, const QString& fixture) {
    const QString to = dir.filePath(QFileInfo(fixture).fileName());
    QFile::copy(TestSupport::fixture(fixture), to);
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    return to;
}

QStringList hiddenFiles(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
}

const char* const photos[] = {"jpeg/camera/Nikon D70.jpg", "jpeg/gps/Apple iPhone 4.jpg", "heic/Stonehenge.heic",
                              "heic/exif-at-eof.heic",     "raw/dng/colorchart.dng",      "raw/dng/IMG_1361.dng"};

}  // namespace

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
        struct timespec old[2] = {{1600000000, 0}, {1600000000, 123456789}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0);

        ASSERT_EQ(FileGPS::write(rio, path), std::nullopt);
        const QJsonObject after = exiftool(path);
        EXPECT_NEAR(after["Composite:GPSLatitude"].toDouble(), rio.latitude, 0.00001);
        EXPECT_NEAR(after["Composite:GPSLongitude"].toDouble(), rio.longitude, 0.00001);
        EXPECT_EQ(after["GPS:GPSLatitudeRef"].toString(), "S");
        EXPECT_EQ(after["GPS:GPSLongitudeRef"].toString(), "W");
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!comparable(it.key()))
                continue;
            EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
        }
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (!comparable(it.key()))
                continue;
            EXPECT_TRUE(before.contains(it.key())) << "new tag " << qPrintable(it.key());
        }
        EXPECT_EQ(exiftoolBinary("MakerNotes:all", path), makerBefore);
        EXPECT_EQ(pixels(path), beforePixels);
        // That phone DNG was shrunk to its metadata: it has no picture to keep.
        if (QByteArray(fixture) != "raw/dng/IMG_1361.dng")
            EXPECT_FALSE(pixels(path).isNull());

        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        char tags[16] = {};
        EXPECT_EQ(::getxattr(QFile::encodeName(path).constData(), "user.xdg.tags", tags, sizeof tags), 4);
        EXPECT_STREQ(tags, "Pick");
        EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty());

        ASSERT_EQ(FileGPS::write(std::nullopt, path), std::nullopt);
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
        EXPECT_EQ(FileGPS::write(std::nullopt, path), std::nullopt);
        EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty());
    }
}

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
        EXPECT_EQ(FileGPS::write(GeoPoint{46, 14}, path), c.message);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.content);
    }
    // A HEIC without an Exif item is not rewritten.
    const QString noExif = copyOf(dir, "heic/cheers_1440x960.heic");
    QFile original(TestSupport::fixture("heic/cheers_1440x960.heic"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(FileGPS::write(GeoPoint{46, 14}, noExif), "This system can't rewrite cheers_1440x960.heic");
    QFile after(noExif);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original.readAll());
    EXPECT_TRUE(hiddenFiles(dir.path()).isEmpty());
}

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
                for (int i = 0;; ++i)
                    (void)FileGPS::write(GeoPoint{46.0 + i * 1e-4, 14.0}, path);
            }
            ::usleep(useconds_t(20000 + round * 37000));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_EQ(FileGPS::summary(path), summary) << "round " << round;
            EXPECT_EQ(pixels(path), beforePixels) << "round " << round;
            // Either the point it had (killed before a first write landed,
            // as on a busy machine) or one of those written, never a mix.
            const auto point = GeoPoint::fromFile(path);
            const bool unchanged = point && beforePoint && point->latitude == beforePoint->latitude &&
                                   point->longitude == beforePoint->longitude;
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
    QString error;
    const auto out = TIFFGPS::rewrite(original, GeoPoint{46.051083, 14.505126}, "DNG.dng", &error);
    ASSERT_TRUE(out) << qPrintable(error);
    EXPECT_EQ(out->left(4), original.left(4));
    EXPECT_EQ(out->mid(8, original.size() - 8), original.mid(8));
    const quint32 ifd0 = TIFFGPS::u32(*out, 4, le);
    const quint16 oldCount = TIFFGPS::u16(original, TIFFGPS::u32(original, 4, le), le);
    EXPECT_EQ(TIFFGPS::u16(*out, ifd0, le), oldCount + 1);
    EXPECT_EQ(ifd0 % 4, 0u);
    // Find the GPS pointer and read the IFD back.
    quint32 gpsAt = 0;
    for (int i = 0; i < oldCount + 1; ++i)
        if (TIFFGPS::u16(*out, ifd0 + 2 + 12 * i, le) == 34853)
            gpsAt = TIFFGPS::u32(*out, ifd0 + 2 + 12 * i + 8, le);
    ASSERT_GT(gpsAt, quint32(original.size()));
    EXPECT_EQ(TIFFGPS::u16(*out, gpsAt, le), 5);
    EXPECT_EQ(out->mid(gpsAt + 2 + 8, 4), QByteArray("\x02\x03\x00\x00", 4));
    EXPECT_EQ(out->mid(gpsAt + 2 + 12 + 8, 2), QByteArray("N\0", 2));
    const quint32 lat = TIFFGPS::u32(*out, gpsAt + 2 + 24 + 8, le);
    EXPECT_EQ(out->mid(lat, 24), TIFFGPS::rationals(46.051083, le));
    EXPECT_EQ(TIFFGPS::u32(*out, lat + 16, le), 38988u);
    EXPECT_EQ(TIFFGPS::u32(*out, lat, le), 46u);
    EXPECT_EQ(TIFFGPS::u32(*out, lat + 8, le), 3u);
    EXPECT_EQ(TIFFGPS::u32(TIFFGPS::rationals(14.505126, true), 16, true), 184536u);
    EXPECT_EQ(TIFFGPS::rationals(14.505126, true).mid(16, 4), QByteArray("\xd8\xd0\x02\x00", 4));
    EXPECT_EQ(TIFFGPS::rationals(14.505126, false).mid(16, 4), QByteArray("\x00\x02\xd0\xd8", 4));
    EXPECT_EQ(TIFFGPS::u32(TIFFGPS::rationals(22.951916, false), 16, false), 68976u);
    EXPECT_EQ(TIFFGPS::u32(TIFFGPS::rationals(43.210487, false), 16, false), 377532u);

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
        QString message;
        EXPECT_FALSE(TIFFGPS::rewrite(c.bytes, GeoPoint{46, 14}, "x.dng", &message));
        EXPECT_EQ(message, c.message);
    }
}
