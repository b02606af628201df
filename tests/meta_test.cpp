/*
 * Checks how camera facts, capture dates and positions are drawn from photos, working up from
 * hand-built property maps to real files. The early tests feed maps to fromProperties and check
 * the date parser, display texts and filter; the middle ones watch how the parallel readers split,
 * cancel and deliver work; the last ones read sample files and copies of them. Expected values for
 * the samples come from exiftool, whose output is reshaped by helpers restating the rules for
 * make, lens and date. The file tests therefore need the sample set, exiftool and exiv2 on the
 * path, and a Linux /proc for the check on mapped files.
 */
#include "model/Meta.h"
#include "location/GeoFiles.h"
#include "model/ImageProperties.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace IP = ImageProperties;

namespace {

// Wraps the tables in the nested map that fromProperties reads. A table left out is still
// inserted, as an empty map, so such a case tests missing tags rather than a missing table. There
// is no GPS table here.
QVariantMap props(const QVariantMap& tiff, const QVariantMap& exif = {}, const QVariantMap& aux = {}) {
    QVariantMap p;
    p.insert(IP::tiffTable, tiff);
    p.insert(IP::exifTable, exif);
    p.insert(IP::auxTable, aux);
    return p;
}

// Turns a date into comparable text, with "-" for no date. Milliseconds are included so that a
// lost subsecond shows up; the time zone is not, and has to be checked separately.
QString dateText(const std::optional<QDateTime>& d) {
    return d ? d->toString(QStringLiteral("yyyy:MM:dd HH:mm:ss.zzz")) : QStringLiteral("-");
}

}  // namespace

// ---------------------------------------------------------------- fromProperties

TEST(PhotoMetaProperties, CameraJoinsMakeUnlessTheModelBeginsWithIt) {
    struct Case {
        QVariant make, model;
        std::optional<QString> camera;
    };
    // The first word of the make is what counts: "NIKON CORPORATION" is left off because "NIKON Z
    // 8" begins with NIKON, while "OLYMPUS IMAGING CORP." is put whole before "E-P3". Both texts
    // are trimmed first and compared without regard to case, but the model keeps its own spelling.
    // Without a usable model there is no camera text at all.
    const Case cases[] = {
        {"NIKON CORPORATION", "NIKON Z 8", "NIKON Z 8"},
        {"FUJIFILM", "X-T5", "FUJIFILM X-T5"},
        {"Canon", "Canon EOS R5", "Canon EOS R5"},
        {"SONY", "ILCE-7M4", "SONY ILCE-7M4"},
        {"  Canon \n", "\tcanon eos r5 ", "canon eos r5"},
        {"OLYMPUS IMAGING CORP.", "E-P3", "OLYMPUS IMAGING CORP. E-P3"},
        {"Canon", QVariant(), std::nullopt},  // a make but no model
        {"Canon", "   ", std::nullopt},
        {QVariant(), "DSC-H9", "DSC-H9"},
        {"  ", "DSC-H9", "DSC-H9"},
        {42.0, "DSC-H9", "DSC-H9"},   // a make of the wrong type is no make
        {"SONY", 7.0, std::nullopt},  // nor is a numeric model a model
    };
    for (const Case& c : cases) {
        QVariantMap tiff;
        // An invalid QVariant in the table stands for an absent tag, so the key is left out
        // instead of being stored with an empty value.
        if (c.make.isValid())
            tiff.insert(IP::make, c.make);
        if (c.model.isValid())
            tiff.insert(IP::model, c.model);
        EXPECT_EQ(PhotoMeta::fromProperties(props(tiff)).camera, c.camera)
            << qPrintable(c.make.toString() + " / " + c.model.toString());
    }
}

TEST(PhotoMetaProperties, SerialAndLensPreferTheExifTextAndNeverFallBackFromABlankOne) {
    using S = std::optional<QString>;
    struct Case {
        QVariant exif, aux;
        S expected;
    };
    // The choice depends on whether the EXIF value is a text, not on whether it holds anything.
    // Three spaces are a text and end the search with no value, whereas the number 12.0 is passed
    // over and "999" from the auxiliary table is taken.
    const Case cases[] = {
        {" 0123 ", "999", S("0123")},
        {QVariant(), " 999 ", S("999")},
        {"   ", "999", std::nullopt},  // the blank EXIF text wins, the auxiliary one is not asked
        {12.0, "999", S("999")},       // a number is not a text
        {QVariant(), QVariant(), std::nullopt},
    };
    for (const Case& c : cases) {
        QVariantMap exif, aux;
        // One row checks serial and lens together by storing the same value under both keys. The
        // serial has a different key in each table, while the lens uses lensModel in both.
        if (c.exif.isValid()) {
            exif.insert(IP::bodySerialNumber, c.exif);
            exif.insert(IP::lensModel, c.exif);
        }
        if (c.aux.isValid()) {
            aux.insert(IP::serialNumber, c.aux);
            aux.insert(IP::lensModel, c.aux);
        }
        const PhotoMeta m = PhotoMeta::fromProperties(props({}, exif, aux));
        EXPECT_EQ(m.serial, c.expected);
        EXPECT_EQ(m.lens, c.expected);
    }
}

TEST(PhotoMetaProperties, ExposureValuesMustBePositiveFiniteNumbers) {
    // The value in number is stored as aperture, shutter and focal length alike, since the three
    // share one rule; ISO has its own because it arrives as a list.
    struct Case {
        QVariant iso, number;
        std::optional<int> isoExpected;
        std::optional<double> numberExpected;
    };
    const double nan = std::nan(""), inf = INFINITY;
    // The first entry of the ISO list counts, so 200 and 400 give 200. Fractions are cut off, not
    // rounded (99.9 gives 99), and a value too large for int, such as 1e12, is held at INT_MAX.
    // Zero, negative, NaN and infinite numbers count as absent, and so do numbers written as text.
    const Case cases[] = {
        {QVariantList{200.0, 400.0}, 2.8, 200, 2.8},
        {QVariantList{0.0}, 0.0, std::nullopt, std::nullopt},
        {QVariantList{}, -1.0, std::nullopt, std::nullopt},
        {200.0, nan, std::nullopt, std::nullopt},  // ISO must be a list
        {QVariantList{QString("100")}, inf, std::nullopt, std::nullopt},
        {QVariantList{1e12}, QString("8"), INT_MAX, std::nullopt},
        {QVariantList{99.9}, 0.004, 99, 0.004},
    };
    for (const Case& c : cases) {
        QVariantMap exif;
        exif.insert(IP::isoSpeedRatings, c.iso);
        for (const char* key : {IP::fNumber, IP::exposureTime, IP::focalLength})
            exif.insert(key, c.number);
        const PhotoMeta m = PhotoMeta::fromProperties(props({}, exif));
        EXPECT_EQ(m.iso, c.isoExpected) << qPrintable(c.iso.toString());
        EXPECT_EQ(m.aperture, c.numberExpected) << qPrintable(c.number.toString());
        EXPECT_EQ(m.shutter, c.numberExpected);
        EXPECT_EQ(m.focal, c.numberExpected);
    }
}

TEST(PhotoMetaProperties, DateTakesOriginalElseDigitizedWithTheOriginalSubseconds) {
    // The subseconds belong to the original date but are also applied when the digitized one
    // stands in. "5" is a decimal fraction of a second, hence .500 and not .005.
    QVariantMap exif{{IP::dateTimeDigitized, "2020:01:02 03:04:05"}, {IP::subsecTimeOriginal, "5"}};
    EXPECT_EQ(dateText(PhotoMeta::fromProperties(props({}, exif)).captureDate), "2020:01:02 03:04:05.500");
    exif.insert(IP::dateTimeOriginal, "2021:01:02 03:04:05");
    EXPECT_EQ(dateText(PhotoMeta::fromProperties(props({}, exif)).captureDate), "2021:01:02 03:04:05.500");
    exif.insert(IP::dateTimeOriginal, 5.0);  // not a text: the digitized date is used
    EXPECT_EQ(dateText(PhotoMeta::fromProperties(props({}, exif)).captureDate), "2020:01:02 03:04:05.500");
    // Sub-tables of the wrong kind count as empty.
    QVariantMap broken;
    // A string where the EXIF table should be must yield a default PhotoMeta, the same as a map
    // with no tables.
    broken.insert(IP::exifTable, QString("not a table"));
    EXPECT_EQ(PhotoMeta::fromProperties(broken), PhotoMeta());
}

// ---------------------------------------------------------------- dates and texts

TEST(PhotoMetaDate, ParsesTheExifPatternInLocalTime) {
    struct Case {
        QString text;
        std::optional<QString> subsec;
        QString expected;
    };
    // Subsecond digits are read as what follows a decimal point: "45" is 450 ms and "045" is 45
    // ms. Subseconds that are not plain digits, or are far too long, cost just the fraction and
    // leave the date standing. Text after the seconds, such as a zone offset, is ignored. Dates
    // that are zeroed, blank or not in the calendar give no date at all.
    const Case cases[] = {
        {"2026:06:01 10:00:00", "45", "2026:06:01 10:00:00.450"},
        {"2026:06:01 10:00:00", "045", "2026:06:01 10:00:00.045"},
        {"2026:06:01 10:00:00", " 5\t", "2026:06:01 10:00:00.500"},
        {"2026:06:01 10:00:00", "5a", "2026:06:01 10:00:00.000"},
        {"2026:06:01 10:00:00", "", "2026:06:01 10:00:00.000"},
        {"2026:06:01 10:00:00", "-5", "2026:06:01 10:00:00.000"},
        {"2026:06:01 10:00:00", "1234567890123456789012", "2026:06:01 10:00:00.000"},
        {"2026:06:01 10:00:00+02:00 DST", std::nullopt, "2026:06:01 10:00:00.000"},
        {"  2026:06:01 10:00:00\n", std::nullopt, "2026:06:01 10:00:00.000"},
        {"2026-06-01 10:00:00", std::nullopt, "-"},
        {"0000:00:00 00:00:00", std::nullopt, "-"},
        {"    :  :     :  :  ", std::nullopt, "-"},
        {"2026:02:30 10:00:00", std::nullopt, "-"},
        {"2026:06:01 25:00:00", std::nullopt, "-"},
        {"not a date", std::nullopt, "-"},
        {"", std::nullopt, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dateText(PhotoMeta::parseDate(c.text, c.subsec)), c.expected) << qPrintable(c.text);
    // dateText hides the zone, so it takes a direct check to show that the text was read as local
    // time and not as UTC.
    const auto d = PhotoMeta::parseDate("2026:06:01 10:00:00");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->timeZone(), QTimeZone::systemTimeZone());
}

TEST(PhotoMetaTexts, BodyFocalAndShutter) {
    PhotoMeta m;
    EXPECT_EQ(m.body(), "Unknown camera");
    m.camera = "NIKON Z 8";
    EXPECT_EQ(m.body(), "NIKON Z 8");
    // An empty serial counts like a missing one, so no bare "#" is appended.
    m.serial = "";
    EXPECT_EQ(m.body(), "NIKON Z 8");
    m.serial = "3012345";
    EXPECT_EQ(m.body(), QString::fromUtf8("NIKON Z 8 \u00b7 #3012345"));

    // Halves round away from zero: 34.5 becomes 35 and -2.5 becomes -3, while 34.49 stays at 34.
    // Infinity and values as large as 1e30 show a dash.
    const std::pair<double, const char*> focal[] = {{35, "35 mm"},     {34.5, "35 mm"}, {34.49, "34 mm"},
                                                    {5.40625, "5 mm"}, {-2.5, "-3 mm"}, {INFINITY, "\u2014"},
                                                    {1e30, "\u2014"}};
    for (const auto& [mm, text] : focal)
        EXPECT_EQ(PhotoMeta::focalText(mm), QString::fromUtf8(text)) << mm;

    // Below one second the text is one over the rounded reciprocal: 1 / 0.3 is 3.33, shown as 1/3,
    // and 0.0015625 is 1/640. From one second up the number itself is shown, with decimals where
    // it has them. For 1e-30 the reciprocal is too large to show, so it gives a dash like zero and
    // NaN.
    const std::pair<double, const char*> shutter[] = {
        {0.004, "1/250 s"}, {0.3, "1/3 s"}, {1.0 / 8000, "1/8000 s"}, {0.5, "1/2 s"},    {1, "1 s"},    {2, "2 s"},
        {2.5, "2.5 s"},     {30, "30 s"},   {0.0015625, "1/640 s"},   {1e-30, "\u2014"}, {0, "\u2014"}, {NAN, "\u2014"},
        {1e30, "\u2014"}};
    for (const auto& [s, text] : shutter)
        EXPECT_EQ(PhotoMeta::shutterText(s), QString::fromUtf8(text)) << s;
}

// ---------------------------------------------------------------- filter

TEST(ExifFilter, ActiveCountAndToleranceOfTheRanges) {
    // The same filter gains one criterion after another, so each activeCount builds on the steps
    // before it. An inactive filter lets even a photo without metadata through; the first
    // criterion ends that.
    ExifFilter f;
    EXPECT_FALSE(f.isActive());
    EXPECT_EQ(f.activeCount(), 0);
    EXPECT_TRUE(f.matches(std::nullopt));

    PhotoMeta m;
    m.camera = "Canon EOS R5";
    m.aperture = 2.79999;
    m.iso = 401;

    // Both bounds are 2.8 and the photo has 2.79999, which a strict comparison would hide. The
    // ranges allow a small slack for values that come from stored fractions. Minimum and maximum
    // together count as one criterion.
    f.apertureMin = 2.8;
    f.apertureMax = 2.8;
    EXPECT_TRUE(f.isActive());
    EXPECT_EQ(f.activeCount(), 1);
    EXPECT_TRUE(f.matches(m));
    EXPECT_FALSE(f.matches(std::nullopt));  // not read yet: hidden

    f.isoMin = 100;
    f.isoMax = 400;
    EXPECT_EQ(f.activeCount(), 2);
    EXPECT_FALSE(f.matches(m));  // 401 > 400.4
    m.iso = 400;
    EXPECT_TRUE(f.matches(m));

    f.shutterMax = 0.01;  // one bound is enough to set the criterion
    EXPECT_EQ(f.activeCount(), 3);
    EXPECT_FALSE(f.matches(m));  // the value must be present
    // 0.01001 lies a thousandth above the bound of 0.01, the same share by which 400 is widened to
    // 400.4 for ISO, so it still matches.
    m.shutter = 0.01001;
    EXPECT_TRUE(f.matches(m));

    f.cameras = {"Canon EOS R5"};
    // The empty string in the set selects photos whose lens is unset. m has no lens yet and
    // passes; once it is given one it no longer fits.
    f.lenses = {""};  // photos without a lens
    EXPECT_EQ(f.activeCount(), 5);
    EXPECT_TRUE(f.matches(m));
    m.lens = "RF24-70mm";
    EXPECT_FALSE(f.matches(m));

    f.focalMin = 10;
    EXPECT_EQ(f.activeCount(), 6);

    f = ExifFilter();
    EXPECT_FALSE(f.isActive());
    EXPECT_TRUE(f.matches(std::nullopt));
}

// ---------------------------------------------------------------- parallel reading

namespace {

// Collects what the workers report. The callbacks run on several threads, so they hold the mutex
// for every access; the tests read the fields without it once readFiles has returned. keys is a
// list, not a set, so that an item delivered twice would raise its size.
struct Recorded {
    std::mutex mutex;
    QList<qsizetype> batchSizes;
    QSet<std::thread::id> threads;
    QStringList keys;
};

// Builds items whose paths do not exist, so the tests measure how work is divided without
// depending on sample files. A file that cannot be read still gets an entry in its batch, which is
// why the number of keys can be compared with the number of items.
std::vector<ParallelRead::Item> missingItems(int n) {
    std::vector<ParallelRead::Item> items;
    for (int i = 0; i < n; ++i)
        items.emplace_back(QString::number(i), QStringLiteral("/nonexistent/kelvo/%1.jpg").arg(i));
    return items;
}

// Makes a callback for any batch type with size() and keys(), which lets the metadata and the
// position readers share it. It keeps a reference to r, so r must outlive the read.
template <typename Batch>
std::function<void(Batch)> recorder(Recorded& r) {
    return [&r](Batch batch) {
        std::lock_guard lock(r.mutex);
        r.batchSizes.append(batch.size());
        r.threads.insert(std::this_thread::get_id());
        r.keys.append(batch.keys());
    };
}

}  // namespace

TEST(PhotoMetaReadFiles, WorkersStrideTheItemsAndReportInBatchesOfTwenty) {
    struct Case {
        int items;
        int threads;
        QList<qsizetype> batches;  // sorted
    };
    // A hundred items over 8 workers leave a remainder of 4, so four workers take 13 and four take
    // 12, all below the batch size. With 360 items each worker has 45 and reports 20, 20 and a
    // rest of 5. Three items start three workers, and no items start none and deliver no batch.
    const Case cases[] = {
        {0, 0, {}},
        {3, 3, {1, 1, 1}},
        {100, 8, {12, 12, 12, 12, 13, 13, 13, 13}},
        {360, 8, {5, 5, 5, 5, 5, 5, 5, 5, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20}},
    };
    for (const Case& c : cases) {
        Recorded r;
        PhotoMeta::readFiles(
            missingItems(c.items), [] { return false; }, recorder<PhotoMeta::Batch>(r));
        // Workers finish in no fixed order, so the sizes are sorted before they are compared with
        // the sorted table.
        std::sort(r.batchSizes.begin(), r.batchSizes.end());
        EXPECT_EQ(r.batchSizes, c.batches) << c.items;
        EXPECT_EQ(r.threads.size(), c.threads) << c.items;
        EXPECT_EQ(r.keys.size(), c.items);
    }
}

TEST(PhotoMetaReadFiles, ACancelledReadDeliversWhatWasReadBefore) {
    Recorded r;
    // Shared by all workers, hence atomic. The first twelve questions are answered with no and all
    // later ones with yes; as the question comes once before each item, exactly twelve are read,
    // whichever workers get them.
    std::atomic<int> asked = 0;
    // One worker (one item per worker would hide the order): 40 items, 8 workers.
    PhotoMeta::readFiles(
        missingItems(40), [&] { return ++asked > 12; }, recorder<PhotoMeta::Batch>(r));
    // With 40 items no worker reaches a full batch of 20, so these twelve arrive only because a
    // cancelled worker still hands over its unfinished batch.
    EXPECT_EQ(r.keys.size(), 12);
    EXPECT_EQ(QSet<QString>(r.keys.begin(), r.keys.end()).size(), 12);
}

TEST(GeoReadFiles, BatchesOfTenAndWorkerZeroReadsEveryEighthItem) {
    // 200 items: each of 8 workers takes 25, reported as 10, 10 and 5.
    Recorded r;
    GeoPoint::readFiles(
        missingItems(200), [] { return false; }, recorder<GeoPoint::ResultBatch>(r));
    std::sort(r.batchSizes.begin(), r.batchSizes.end());
    // Listed in ascending order to match the sorted sizes: the eight remainders of 5 come first,
    // then two full batches of 10 from each of the 8 workers.
    QList<qsizetype> expected;
    for (int i = 0; i < 8; ++i)
        expected << 5;
    for (int i = 0; i < 16; ++i)
        expected << 10;
    EXPECT_EQ(r.batchSizes, expected);

    // Worker 0 of 20 items reads 0, 8 and 16 in that order: watch the order
    // in which the calling thread (worker 0) asks.
    std::mutex m;
    QStringList order;
    const auto caller = std::this_thread::get_id();
    std::vector<ParallelRead::Item> items = missingItems(20);
    // strided is called directly so that the test supplies the read function itself. Every worker
    // runs that function, and the thread check keeps the paths read by the caller. The delivered
    // batches are of no interest here.
    ParallelRead::strided<int>(
        items, 8, 10,
        [&](const QString& path) {
            if (std::this_thread::get_id() == caller) {
                std::lock_guard lock(m);
                order << path.section('/', -1);
            }
            return 0;
        },
        [] { return false; }, [](QHash<QString, int>) {});
    // Worker 0 starts at item 0 and steps by the number of workers; the next step after 16 would
    // be 24, past the 20 items.
    EXPECT_EQ(order, (QStringList{"0.jpg", "8.jpg", "16.jpg"}));

    // For a key added twice the later position replaces the earlier one. A photo without a
    // position is kept as an entry too, so that "read, nothing found" differs from "not read yet".
    // Taking hands over the contents and leaves the buffer empty.
    GeoBuffer buffer;
    buffer.add({{"a", GeoPoint{1, 2}}, {"b", std::nullopt}});
    buffer.add({{"a", GeoPoint{3, 4}}});
    EXPECT_FALSE(buffer.isFinished());
    const auto taken = buffer.take();
    EXPECT_EQ(taken.value("a"), (GeoPoint{3, 4}));
    EXPECT_TRUE(taken.contains("b"));
    EXPECT_TRUE(buffer.take().isEmpty());
    buffer.setFinished();
    EXPECT_TRUE(buffer.isFinished());
}

// ---------------------------------------------------------------- GPS

TEST(GeoProperties, ReferencesAndValidity) {
    struct Case {
        QVariant lat, lon, latRef, lonRef;
        std::optional<GeoPoint> expected;
    };
    // A reference counts when it is the single letter, in either case. "South" and the number 3.0
    // are not recognised and leave the position north and east. No position comes from a missing
    // coordinate, from 0/0, from a latitude above 90 or from a coordinate given as text.
    const Case cases[] = {
        {46.05, 14.5, QVariant(), QVariant(), GeoPoint{46.05, 14.5}},
        {46.05, 14.5, "s", "w", GeoPoint{-46.05, -14.5}},
        {-46.05, -14.5, "N", "E", GeoPoint{46.05, 14.5}},  // absolute values, the letters decide
        {46.05, 14.5, "South", 3.0, GeoPoint{46.05, 14.5}},
        {46.05, QVariant(), "N", "E", std::nullopt},
        {0.0, 0.0, "N", "E", std::nullopt},
        {91.0, 14.5, "N", "E", std::nullopt},
        {"46.05", 14.5, "N", "E", std::nullopt},
    };
    for (const Case& c : cases) {
        QVariantMap gps;
        for (auto [key, value] : {std::pair{IP::latitude, c.lat},
                                  {IP::longitude, c.lon},
                                  {IP::latitudeRef, c.latRef},
                                  {IP::longitudeRef, c.lonRef}})
            if (value.isValid())
                gps.insert(key, value);
        // The map holds the GPS table alone, so the position must not depend on the other tables
        // being there.
        EXPECT_EQ(GeoPoint::fromProperties({{IP::gpsTable, gps}}), c.expected);
    }
    EXPECT_EQ(GeoPoint::fromProperties({{IP::gpsTable, QString("x")}}), std::nullopt);
    EXPECT_EQ(GeoPoint::fromProperties({}), std::nullopt);
}

// ---------------------------------------------------------------- real files

namespace {

// Camera files of the sample set, by the formats Kelvo must read.
QStringList cameraFiles() {
    QStringList files;
    for (const char* dir : {"jpeg/camera", "jpeg/gps", "jpeg/edge", "heic", "raw/canon-cr2", "raw/canon-cr3", "raw/dng",
                            "raw/fuji-raf", "raw/nikon-nef", "raw/panasonic-rw2", "raw/sony-arw", "raw/gopro-gpr",
                            "raw/truncated", "raw/other", "raw/kodak-kdc"}) {
        // Files directly inside the folder are taken, without descending into subfolders. A folder
        // that does not exist adds nothing and raises no error, which is why callers first check
        // how many files came back.
        QDirIterator it(TestSupport::fixture(dir), QDir::Files);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

// exiftool's reading of the EXIF tags Kelvo takes, one object per file.
QHash<QString, QJsonObject> exiftoolRead(const QStringList& files) {
    // Asks exiftool once for all files, as starting it for each would be slow. -n gives plain
    // numbers instead of formatted text, and -G1 puts the group before each tag name, giving the
    // "IFD0:Make" style of key the helpers below look up.
    QProcess p;
    QStringList args{"-j",
                     "-n",
                     "-G1",
                     "-a",
                     "-charset",
                     "filename=utf8",
                     "-IFD0:Make",
                     "-IFD0:Model",
                     "-ExifIFD:LensModel",
                     "-XMP-aux:Lens",
                     "-Canon:LensModel",
                     "-Olympus:LensModel",
                     "-EXIF:ExposureTime",
                     "-EXIF:FNumber",
                     "-EXIF:ISO",
                     "-EXIF:FocalLength",
                     "-EXIF:DateTimeOriginal",
                     "-EXIF:CreateDate",
                     "-EXIF:SubSecTimeOriginal",
                     "-GPS:GPSLatitude",
                     "-GPS:GPSLongitude",
                     "-GPS:GPSLatitudeRef",
                     "-GPS:GPSLongitudeRef"};
    p.start("exiftool", args + files);
    // If exiftool is missing or exceeds the two minutes, the output is empty or incomplete JSON
    // and parses to nothing. The map then has fewer entries than files, which the caller asserts
    // against.
    p.waitForFinished(120000);
    QHash<QString, QJsonObject> byFile;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        const QJsonObject o = v.toObject();
        // SourceFile repeats the path as it was passed in, so the caller can look a result up with
        // the same string.
        byFile.insert(o.value("SourceFile").toString(), o);
    }
    return byFile;
}

std::optional<QString> jsonText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())  // exiftool -n prints numeric-looking texts as numbers
        return QString::number(v.toDouble(), 'g', 17);
    return std::nullopt;
}

// Zero, negative and missing values all come back as no value, matching the rule that exposure
// values must be positive.
std::optional<double> jsonPositive(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(key);
    // A list value ("100 200") comes as text; its first number counts.
    const double d = v.isDouble() ? v.toDouble() : v.isString() ? v.toString().section(' ', 0, 0).toDouble() : 0;
    return d > 0 ? std::optional(d) : std::nullopt;
}

// What the camera text must be for exiftool's make and model.
std::optional<QString> expectedCamera(const QJsonObject& o) {
    const QString model = jsonText(o, "IFD0:Model").value_or("").trimmed();
    const QString make = jsonText(o, "IFD0:Make").value_or("").trimmed();
    if (model.isEmpty())
        return std::nullopt;
    // Restates the make rule on its own: "NIKON CORPORATION" is reduced to "nikon", which "NIKON
    // D70" begins with, so the model stands alone; "SONY" is not in "ZV-E10" and is put before it.
    if (make.isEmpty() || model.toLower().startsWith(make.toLower().section(' ', 0, 0)))
        return model;
    return make + " " + model;
}

// The sources are tried in order of preference and the first one present decides. If its text is
// blank the answer is no lens, and later sources are not asked, just as fromProperties does not
// fall back from a blank text.
std::optional<QString> expectedLens(const QJsonObject& o) {
    for (const char* key : {"ExifIFD:LensModel", "XMP-aux:Lens", "Canon:LensModel", "Olympus:LensModel"})
        if (auto t = jsonText(o, key))
            return t->trimmed().isEmpty() ? std::nullopt : std::optional(t->trimmed());
    return std::nullopt;
}

// CreateDate is exiftool's name for the digitized date. The text goes through parseDate itself, so
// a comparison with this checks which tag was chosen and how its text was read; the parsing rules
// have their own table above.
QString expectedDate(const QJsonObject& exif) {
    auto date = jsonText(exif, "DateTimeOriginal");
    if (!date)
        date = jsonText(exif, "CreateDate");
    if (!date)
        return "-";
    return dateText(PhotoMeta::parseDate(*date, jsonText(exif, "SubSecTimeOriginal")));
}

// An EXIF tag in the Exif IFD, else in IFD0 where TIFF/EP files keep it.
QJsonObject exifTags(const QJsonObject& o) {
    QJsonObject tags;
    // The order matters: insert overwrites, so a tag present in both groups ends up with the value
    // from ExifIFD, and the IFD0 value remains where ExifIFD has none. The prefix is cut off,
    // turning "ExifIFD:ISO" into "ISO".
    for (const char* group : {"IFD0:", "ExifIFD:"})
        for (auto it = o.begin(); it != o.end(); ++it)
            if (it.key().startsWith(group))
                tags.insert(it.key().mid(qsizetype(strlen(group))), it.value());
    return tags;
}

// Two missing values agree; one missing value does not agree with a present one. The tolerance is
// a millionth, absolute up to 1 and relative above it, so 500 mm may differ by 0.0005.
bool near(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b)
        return !a && !b;
    return std::abs(*a - *b) <= 1e-6 * std::max(1.0, std::abs(*b));
}

}  // namespace

TEST(PhotoMetaFiles, AgreesWithExiftoolOnEveryCameraFile) {
    const QStringList files = cameraFiles();
    ASSERT_GE(files.size(), 50) << "sample files missing under " << TestSupport::fixtures().toStdString();
    const auto tool = exiftoolRead(files);
    ASSERT_EQ(tool.size(), files.size()) << "exiftool did not answer for every file";

    // A DNG cut short inside IFD0: exiftool stops at the broken entry, the
    // date behind it is still there and Kelvo reads it.
    const QSet<QString> dateBeyondBrokenEntry = {"fixture-Leica-M10.dng"};
    // Counted along the way because two missing values also agree; a sample set without metadata
    // would otherwise pass every comparison.
    int withCamera = 0, withDate = 0, withLens = 0, withGps = 0;
    for (const QString& file : files) {
        const QJsonObject o = tool.value(file);
        const QString name = file.section('/', -1);
        // One read returns the metadata and the position together.
        const auto [m, location] = PhotoMeta::read(file);
        SCOPED_TRACE(qPrintable(name));

        EXPECT_EQ(m.camera, expectedCamera(o));
        EXPECT_EQ(m.lens, expectedLens(o));
        const QJsonObject exif = exifTags(o);
        EXPECT_TRUE(near(m.shutter, jsonPositive(exif, "ExposureTime"))) << m.shutter.value_or(-1);
        EXPECT_TRUE(near(m.aperture, jsonPositive(exif, "FNumber"))) << m.aperture.value_or(-1);
        EXPECT_TRUE(near(m.focal, jsonPositive(exif, "FocalLength"))) << m.focal.value_or(-1);
        const auto iso = jsonPositive(exif, "ISO");
        // The conversion to int drops a fraction, as fromProperties does, so both sides are cut
        // the same way.
        EXPECT_EQ(m.iso, iso ? std::optional(int(*iso)) : std::nullopt);
        if (!dateBeyondBrokenEntry.contains(name)) {
            EXPECT_EQ(dateText(m.captureDate), expectedDate(exif));
        }

        std::optional<GeoPoint> gps;
        const auto lat = jsonPositive(o, "GPS:GPSLatitude"), lon = jsonPositive(o, "GPS:GPSLongitude");
        if (lat && lon) {
            // The stored coordinates carry no sign; the letters give it, and a missing letter
            // counts as north or east. validated then rejects positions out of range, so such a
            // file is expected to have none.
            const bool south = jsonText(o, "GPS:GPSLatitudeRef").value_or("N").toUpper() == "S";
            const bool west = jsonText(o, "GPS:GPSLongitudeRef").value_or("E").toUpper() == "W";
            gps = GeoPoint::validated(south ? -*lat : *lat, west ? -*lon : *lon);
        }
        // Presence is compared before the values, so that a position found by one side alone is
        // reported without reading an empty optional.
        EXPECT_EQ(location.has_value(), gps.has_value());
        if (location && gps) {
            EXPECT_NEAR(location->latitude, gps->latitude, 1e-6);
            EXPECT_NEAR(location->longitude, gps->longitude, 1e-6);
            // The route that reads the position alone must give exactly the same point as the full
            // read, with no tolerance.
            EXPECT_EQ(GeoPoint::fromFile(file), location);
        }
        withCamera += m.camera.has_value();
        withDate += m.captureDate.has_value();
        withLens += m.lens.has_value();
        withGps += location.has_value();
    }
    // The comparison means something only when most files carry values.
    EXPECT_GE(withCamera, 40);
    EXPECT_GE(withDate, 40);
    EXPECT_GE(withLens, 15);
    EXPECT_GE(withGps, 12);
}

TEST(PhotoMetaFiles, EveryFormatOfTheListIsRead) {
    const std::pair<const char*, const char*> files[] = {
        {"jpeg/camera/Nikon D70.jpg", "NIKON D70"},
        {"heic/IMG_2927.HEIC", "Apple iPhone 11 Pro"},
        {"heic/Issue 437 (dotnet).heic", "samsung Galaxy S24 FE"},  // its colour profile is damaged
        {"raw/dng/DNG.dng", "Canon EOS 350D DIGITAL"},
        {"raw/canon-cr2/CanonRaw.cr2", "Canon EOS 350D DIGITAL"},
        {"raw/canon-cr3/CanonRaw.cr3", "Canon EOS M50"},
        {"raw/canon-cr3/fixture.cr3", "Canon EOS R"},    // first 128 KiB of a file
        {"raw/canon-cr3/canon-r6.cr3", "Canon EOS R6"},  // cut inside the image data
        {"raw/nikon-nef/Nikon.nef", "NIKON D70"},
        {"raw/sony-arw/fixture-sony-zv-e10.arw", "SONY ZV-E10"},
        {"raw/fuji-raf/FujiFilm.raf", "FUJIFILM FinePix S5Pro"},
        {"raw/panasonic-rw2/Panasonic.rw2", "Panasonic DMC-LX3"},
    };
    for (const auto& [relative, camera] : files) {
        const QString path = TestSupport::fixture(relative);
        // A sample that is not there is skipped, so the list can name more files than a checkout
        // holds.
        if (!QFile::exists(path))
            continue;
        const auto [m, location] = PhotoMeta::read(path);
        EXPECT_EQ(m.camera, QString(camera)) << relative;
        EXPECT_TRUE(m.captureDate) << relative;
    }
    // The CR3 with a position carries it in its GPS block.
    const QString r6 = TestSupport::fixture("raw/canon-cr3/canon-r6.cr3");
    if (QFile::exists(r6)) {
        const auto point = GeoPoint::fromFile(r6);
        ASSERT_TRUE(point);
        EXPECT_NEAR(point->latitude, 37.3865, 1e-3);
        EXPECT_NEAR(point->longitude, -122.0765, 1e-3);
    }
}

TEST(PhotoMetaFiles, LensAndSerialFromTheJpegsXmpPacketAsOtherToolsWriteThem) {
    // A camera JPEG with neither lens nor serial of its own, and Photoshop's
    // packet already in it.
    const QString source = TestSupport::fixture("jpeg/camera/Canon EOS D60.jpg");
    ASSERT_TRUE(QFile::exists(source));
    QTemporaryDir dir;
    // exiftool writes the packet with elements, exiv2 with attributes.
    const QString byExiftool = dir.path() + "/exiftool.jpg", byExiv2 = dir.path() + "/exiv2.jpg";
    ASSERT_TRUE(QFile::copy(source, byExiftool));
    ASSERT_TRUE(QFile::copy(source, byExiv2));
    // Copies keep the fixtures' modes, which may be read-only.
    for (const QString& copy : {byExiftool, byExiv2})
        ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
    // The angle brackets and the ampersand have to be escaped inside XML, and the double quote
    // inside an attribute as well, so the reader must decode entities to get the text back.
    // QProcess::execute starts the program without a shell, so the characters arrive unchanged. A
    // result other than 0 means the tool is missing or failed.
    ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-XMP-aux:Lens=Zoom <18 & 70>",
                                             "-XMP-aux:SerialNumber=A\"42'", byExiftool}),
              0);
    ASSERT_EQ(QProcess::execute(
                  "exiv2", {"-M", "set Xmp.aux.Lens Zoom <18 & 70>", "-M", "set Xmp.aux.SerialNumber A\"42'", byExiv2}),
              0);
    for (const QString& path : {byExiftool, byExiv2}) {
        const auto [m, location] = PhotoMeta::read(path);
        EXPECT_EQ(m.lens, QString("Zoom <18 & 70>")) << qPrintable(path);
        EXPECT_EQ(m.serial, QString("A\"42'")) << qPrintable(path);
        EXPECT_EQ(m.camera, QString("Canon EOS D60")) << qPrintable(path);
    }
}

TEST(PhotoMetaFiles, LensFromARawFilesXmpPacketAndTheFileStaysAsItWas) {
    const QString source = TestSupport::fixture("raw/dng/DNG.dng");
    ASSERT_TRUE(QFile::exists(source));
    QTemporaryDir dir;
    const QString path = dir.path() + "/lens.dng";
    ASSERT_TRUE(QFile::copy(source, path));
    // Here "&#39;" is part of the lens name itself and is stored with its ampersand escaped. The
    // reader must decode exactly once; a second pass would turn it into an apostrophe. The empty
    // SerialNumber assignment removes that tag.
    ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-XMP-aux:Lens=EF 50mm f/1.8 &#39;II'",
                                             "-XMP-aux:SerialNumber=", path}),
              0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Taken after exiftool has written and before the read under test, so any difference found
    // later comes from the read.
    const QByteArray before = f.readAll();
    f.close();
    const auto [m, location] = PhotoMeta::read(path);
    EXPECT_EQ(m.lens, QString("EF 50mm f/1.8 &#39;II'"));
    EXPECT_EQ(m.camera, QString("Canon EOS 350D DIGITAL"));
    EXPECT_TRUE(m.captureDate);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a failure does not print the whole contents of both
    // files.
    EXPECT_TRUE(f.readAll() == before);
}

TEST(PhotoMetaFiles, PlainTiffWithAndWithoutAPacket) {
    QTemporaryDir dir;
    const QString plain = dir.path() + "/plain.tif", packet = dir.path() + "/packet.tif";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // Saving needs Qt's TIFF image plugin; without it this assertion stops the test before any
    // tags are written.
    ASSERT_TRUE(image.save(plain, "TIFF"));
    const QStringList tags{"-q",
                           "-overwrite_original",
                           "-Make=Hasselblad",
                           "-Model=X2D 100C",
                           "-DateTimeOriginal=2026:06:01 10:00:00",
                           "-ExposureTime=0.004",
                           "-FNumber=5.6",
                           "-ISO=64",
                           "-FocalLength=90"};
    ASSERT_EQ(QProcess::execute("exiftool", tags + QStringList{plain}), 0);
    // Copied after the tags are in, so both files hold the same EXIF values and differ in the XMP
    // lens that is added to the copy next.
    ASSERT_TRUE(QFile::copy(plain, packet));
    ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-XMP-aux:Lens=XCD 90V", packet}), 0);
    for (const QString& path : {plain, packet}) {
        const auto [m, location] = PhotoMeta::read(path);
        SCOPED_TRACE(qPrintable(path));
        EXPECT_EQ(m.camera, QString("Hasselblad X2D 100C"));
        EXPECT_EQ(dateText(m.captureDate), "2026:06:01 10:00:00.000");
        EXPECT_EQ(m.shutter, 0.004);
        EXPECT_EQ(m.aperture, 5.6);
        EXPECT_EQ(m.iso, 64);
        EXPECT_EQ(m.focal, 90.0);
        EXPECT_EQ(m.lens, path == packet ? std::optional<QString>("XCD 90V") : std::nullopt);
    }
}

TEST(PhotoMetaFiles, ReadingInBatchesGivesWhatSingleReadsGiveAndLeavesNothingMapped) {
    const QStringList sources = cameraFiles();
    ASSERT_GE(sources.size(), 50) << "sample files missing under " << TestSupport::fixtures().toStdString();
    QTemporaryDir dir;
    // Copies, so that what stays mapped can be told by the folder's name.
    QStringList files;
    for (const QString& source : sources) {
        // The running number keeps the names apart, since different sample folders may hold files
        // of the same name and QFile::copy refuses to overwrite.
        const QString copy = dir.path() + "/" + QString::number(files.size()) + "_" + source.section('/', -1);
        ASSERT_TRUE(QFile::copy(source, copy));
        files << copy;
    }
    // Sparse giants of 3 GiB: a worker reading several gives its mapped
    // files back on the way, not only at the end.
    const QString dng = TestSupport::fixture("raw/dng/DNG.dng");
    for (int i = 0; i < 4; ++i) {
        const QString giant = dir.path() + QString("/giant%1.dng").arg(i);
        ASSERT_TRUE(QFile::copy(dng, giant));
        // truncate has to open the file for writing, and the copy takes over the mode of a sample
        // that may be read-only.
        ASSERT_TRUE(QFile::setPermissions(giant, QFile::ReadOwner | QFile::WriteOwner));
        // Lengthening a file this way leaves a hole that takes up hardly any disk space, while its
        // apparent size becomes 3 GiB. The shift is done in off_t because the result does not fit
        // a 32-bit int.
        ASSERT_EQ(::truncate(QFile::encodeName(giant).constData(), off_t(3) << 30), 0);
        files << giant;
    }
    std::vector<ParallelRead::Item> items;
    // Each path appears three times, each time under a new key taken from the current length of
    // the list. Batches are hashed by key, so repeated keys would merge and the count below would
    // fall short.
    for (int round = 0; round < 3; ++round)
        for (const QString& f : files)
            items.emplace_back(QString::number(items.size()), f);

    std::mutex lock;
    PhotoMeta::Batch all;
    // The empty cancel function means the read runs to its end. Batches arrive on several threads
    // at once, so the shared hash is filled under the lock.
    PhotoMeta::readFiles(items, {}, [&](PhotoMeta::Batch batch) {
        std::lock_guard<std::mutex> guard(lock);
        all.insert(batch);
    });
    ASSERT_EQ(size_t(all.size()), items.size());
    for (const auto& [key, path] : items)
        EXPECT_TRUE(all.value(key) == PhotoMeta::read(path)) << qPrintable(path);
    EXPECT_EQ(PhotoMeta::read(dir.path() + "/giant0.dng").first.camera, QString("Canon EOS 350D DIGITAL"));

    // One worker over more TIFF-based files than one thread keeps mapped.
    std::vector<ParallelRead::Item> tiffs;
    for (const auto& item : items) {
        const QString ext = item.second.section('.', -1).toLower();
        if (ext == "dng" || ext == "nef" || ext == "cr2" || ext == "arw" || ext == "gpr")
            tiffs.push_back(item);
    }
    ASSERT_FALSE(tiffs.empty());
    // Goes round the original entries until there are 600; distinct is fixed at the start, so the
    // modulo never reaches the appended ones. Repeated keys do no harm here because a key still
    // belongs to the same path.
    for (size_t i = 0, distinct = tiffs.size(); tiffs.size() < 600; ++i)
        tiffs.push_back(tiffs[i % distinct]);
    PhotoMeta::Batch single;
    // With one worker there is one thread delivering, so this callback needs no lock.
    // ImageProperties' begin and end functions are passed along because strided is called directly
    // here.
    ParallelRead::strided<PhotoMeta::WithLocation>(
        tiffs, 1, 20, &PhotoMeta::read, {}, [&](PhotoMeta::Batch batch) { single.insert(batch); },
        &ImageProperties::beginBatch, &ImageProperties::endBatch);
    for (const auto& [key, path] : tiffs)
        EXPECT_TRUE(single.value(key) == all.value(key)) << qPrintable(path);

    // One worker over the giants alone: 12 GiB in a row.
    std::vector<ParallelRead::Item> giants;
    for (int i = 0; i < 4; ++i)
        giants.emplace_back(QString::number(i), dir.path() + QString("/giant%1.dng").arg(i));
    // Counts the giants whose camera was read; a file that could not be mapped would yield an
    // empty result and leave the total below 4.
    int located = 0;
    ParallelRead::strided<PhotoMeta::WithLocation>(
        giants, 1, 20, &PhotoMeta::read, {},
        [&](PhotoMeta::Batch batch) {
            for (const auto& value : batch)
                located += value.first.camera.has_value();
        },
        &ImageProperties::beginBatch, &ImageProperties::endBatch);
    EXPECT_EQ(located, 4);

    // Nothing of the folder is mapped once the readers are done.
    QFile maps("/proc/self/maps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains(QFile::encodeName(dir.path())));
}

// The hand-made headers contain zero bytes, so their lengths are given explicitly; otherwise
// QByteArray would stop at the first zero. In tiff.nef the first directory is said to lie at byte
// 0x7fffffff of an 8-byte file, so following that offset must fail quietly.
TEST(PhotoMetaFiles, DamagedTruncatedAndStrangeFilesGiveEmptyValues) {
    QTemporaryDir dir;
    const QString root = dir.path();
    // Files that are no photos at all.
    QStringList empty = {
        TestSupport::writeFile(root, "empty.jpg", ""),
        TestSupport::writeFile(root, "text.jpg", "this is not a picture"),
        TestSupport::writeFile(root, "fake.cr3",
                               QByteArray("\0\0\0\x18"
                                          "ftypcrx ",
                                          12) +
                                   QByteArray(200, '\xff')),
        TestSupport::writeFile(root, "fake.heic",
                               QByteArray("\0\0\0\x18"
                                          "ftypheic",
                                          12) +
                                   QByteArray(200, '\0')),
        TestSupport::writeFile(root, "tiff.nef", QByteArray("II*\0\xff\xff\xff\x7f", 8)),
        root + "/missing.jpg",
        root,  // a folder
    };
    // A folder whose name looks like a photo, so that the extension alone cannot lead to a read.
    QDir().mkpath(root + "/folder.jpg");
    empty << root + "/folder.jpg";
    for (const char* truncated : {"raw/truncated/fixture.nef", "raw/truncated/fixture.orf", "raw/truncated/fixture.raf",
                                  "raw/truncated/fixture.rw2"})
        empty << TestSupport::fixture(truncated);
    for (const QString& path : empty) {
        const auto [m, location] = PhotoMeta::read(path);
        EXPECT_EQ(m, PhotoMeta()) << qPrintable(path);
        EXPECT_FALSE(location) << qPrintable(path);
        EXPECT_FALSE(GeoPoint::fromFile(path)) << qPrintable(path);
    }

    // Every prefix length of a set of real files reads without a crash.
    const char* sources[] = {"jpeg/camera/Nikon D70.jpg",
                             "heic/IMG_2927.HEIC",
                             "raw/canon-cr3/Canon-R6-pruned.CR3",
                             "raw/dng/IMG_1361.dng",
                             "raw/nikon-nef/Nikon.nef",
                             "raw/sony-arw/fixture-sony-zv-e10.arw",
                             "raw/fuji-raf/FujiFilm.raf",
                             "raw/panasonic-rw2/Panasonic.rw2",
                             "jpeg/edge/corrupted.jpg",
                             "raw/canon-cr2/CanonRaw.cr2",
                             "raw/dng/DNG.dng" /* with an XMP packet */,
                             "raw/gopro-gpr/GOPR0024.GPR"};
    int read = 0;
    for (const char* source : sources) {
        QFile f(TestSupport::fixture(source));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray whole = f.readAll();
        const QString ext = QString(source).section('.', -1);
        // The short cuts end inside the leading headers, the middle ones inside the metadata or
        // soon after it, and the last lacks a single byte. A length beyond the end of a small file
        // gives the whole file, since left() returns what there is.
        for (qsizetype cut :
             {qsizetype(1), qsizetype(8), qsizetype(12), qsizetype(16), qsizetype(64), qsizetype(200), qsizetype(1000),
              qsizetype(4096), qsizetype(20000), whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
            const QString path = TestSupport::writeFile(root, QString("cut-%1.%2").arg(cut).arg(ext), whole.left(cut));
            // The results are ignored, because a shortened file may rightly yield some values;
            // what is tested is that both routes return.
            PhotoMeta::read(path);
            GeoPoint::fromFile(path);
            ++read;
        }
        // Damaged bytes in the metadata part.
        QByteArray flipped = whole;
        // Inverts every 97th byte from 20 up to 6000, which is 62 bytes in a large file. The first
        // 20 bytes stay intact so that the format can still be recognised and the damage reaches
        // the parsers behind that check.
        for (qsizetype i = 20; i < std::min<qsizetype>(flipped.size(), 6000); i += 97)
            flipped[i] = char(~flipped[i]);
        PhotoMeta::read(TestSupport::writeFile(root, QString("flipped.%1").arg(ext), flipped));
    }
    // Each source that is found adds 12 cuts, so more than 50 means at least five were there;
    // otherwise the loop could pass by skipping them all.
    EXPECT_GT(read, 50);
}
