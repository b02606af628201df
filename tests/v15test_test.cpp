/*
 * Exercises the --v15test mode from two sides: by starting the real program and reading its exit
 * code and printed lines, and by calling the mode's own functions in this process. Each child run
 * gets a TMPDIR inside a temporary folder, which is inspected afterwards where leftovers matter.
 * The tests that open a library or use the shared settings first call application() and
 * ownFolders(), which set up one application object and one work folder and keep them until the
 * process ends. Several tests state exact numbers of checks and the list of sections, so a change
 * to the mode's table has to be repeated here.
 */
#include "checks/V15Test.h"
#include "checks/ExportEdgeTest.h"
#include "checks/OwnFolders.h"
#include "export/ExportOptions.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Locations.h"
#include "model/MarkStore.h"
#include "platform/AppPaths.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

namespace {

// The initial values are also the answer after a timeout: -1 and no text.
struct ProcessRun {
    int exitCode = -1;
    QString out;
};

// The caller supplies the whole environment, because it chooses the folders and may look into them
// after the run. Just standard output is kept, and the limit is two minutes.
ProcessRun kelvo(const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TestSupport::kelvoBinary(), arguments);
    ProcessRun r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

// Degrees from the three EXIF rationals, signed by the reference letter.
double coordinate(const QString& file, const char* key, const char* refKey) {
    // Exiv2 takes a byte path, so the name is converted to the file system's encoding.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
    image->readMetadata();
    const auto& data = image->exifData();
    const auto it = data.findKey(Exiv2::ExifKey(key));
    const auto ref = data.findKey(Exiv2::ExifKey(refKey));
    // 1000 lies outside every latitude and longitude, so a missing or incomplete tag fails the
    // comparison instead of passing for a position.
    if (it == data.end() || ref == data.end() || it->count() != 3)
        return 1000;
    auto part = [&](long n) {
        const Exiv2::Rational r = it->toRational(n);
        return double(r.first) / r.second;
    };
    // Degrees, minutes and seconds: 46, 21 and 54 give 46 + 0.35 + 0.015 = 46.365.
    const double v = part(0) + part(1) / 60 + part(2) / 3600;
    const std::string r = ref->toString();
    // The EXIF rationals are unsigned, so south and west are found in the reference letter alone.
    return r == "S" || r == "W" ? -v : v;
}

}  // namespace

TEST(V15Test, LinesCarryTheirDetailAlsoWhenPassing) {
    using V15Test::line;
    // An empty detail leaves out the brackets and the two spaces before them.
    EXPECT_EQ(line("undo reaches Kelvo.json", true, ""), "PASS undo reaches Kelvo.json");
    EXPECT_EQ(line("500 marks are quick", true, "812 ms"), "PASS 500 marks are quick  (812 ms)");
    EXPECT_EQ(line("read-only folder: error shown", false, "none"), "FAIL read-only folder: error shown  (none)");
}

TEST(V15Test, SectionsAreChosenByExactNamesAndRunInTableOrder) {
    using V15Test::selectedNames;
    EXPECT_EQ(selectedNames({"kelvo", "--v15test"}), QStringList());
    // The name before --v15test is ignored, -v is skipped and the repeated name counts once. The
    // result keeps the order of typing, marks before keys, although the table has keys first.
    EXPECT_EQ(selectedNames({"kelvo", "marks", "--v15test", "marks", "-v", "keys", "marks"}),
              (QStringList{"marks", "keys"}));
    QStringList order;
    for (const auto& s : V15Test::sections())
        order.append(s.name);
    EXPECT_EQ(order, (QStringList{"keys", "frame", "zoomview", "marks", "slideshow", "lockzoom", "gpx"}));
}

TEST(V15Test, UnknownSectionNamesFailAndListTheValidOnes) {
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", tmp.path());
    // One name differs in case and the other is just the beginning of a real one; neither may
    // match.
    for (const char* name : {"Keys", "mark"}) {
        const ProcessRun r = kelvo({"--v15test", name}, env);
        EXPECT_EQ(r.exitCode, 1) << name;
        // The text has to start with this line, so nothing else was printed before the name was
        // refused.
        EXPECT_TRUE(r.out.startsWith(QString("FAIL section names known  (unknown: %1; sections: keys, frame, "
                                             "zoomview, marks, slideshow, lockzoom, gpx)\n")
                                         .arg(name)))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.endsWith("\n0 passed, 1 failed\n")) << r.out.toStdString();
    }
    // A refused run must not leave a work folder behind; hidden entries are looked for too.
    EXPECT_EQ(QDir(tmp.path()).entryList({"kelvo-*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// Whether the library has the operation is asked at compile time, without calling it. It has to be
// a template: with a dependent type a missing member makes the answer false, while naming Library
// directly would stop the build.
template <typename L>
constexpr bool canTagAll() {
    return requires(L & lib) {
        lib.writeAllFinderTags();
    };
}

template <typename L>
constexpr bool canPlace() {
    // The whole expression has to compile, so a library without places() gives false just like one
    // whose places cannot place.
    return requires(L & lib, const QStringList& keys, const GeoPoint& point) {
        lib.places().place(keys, point);
    };
}

template <typename L>
constexpr bool canTagAllAndPlace() {
    return canTagAll<L>() && canPlace<L>();
}

// Every named check of the marks section gives one counted line: a pass, a
// failure, or "not run" with the reason; a check whose operations this build
// lacks is never a pass.
TEST(V15Test, MarksCountsEveryNamedCheckAndPassesNoneItCouldNotRun) {
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", tmp.path());
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/config");
    env.insert("XDG_DATA_HOME", tmp.path() + "/data");
    const ProcessRun r = kelvo({"--v15test", "marks"}, env);
    // Checks that could not be run do not make the run fail.
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    int passed = 0, failed = 0, notRun = 0;
    // The prefixes exclude one another, so a line adds to one count at most. A check skipped
    // because the run is root's counts as not run.
    for (const QString& line : r.out.split('\n')) {
        passed += line.startsWith("PASS ") ? 1 : 0;
        failed += line.startsWith("FAIL ") ? 1 : 0;
        notRun += line.startsWith("  not in this build yet: ") || line.startsWith("  skipped as root: ") ? 1 : 0;
    }
    // While only tagging is built, its half of the check runs under a name of its own.
    const int interim = canTagAll<Library>() && !canPlace<Library>() ? 1 : 0;
    // The total is 33 when tagging exists without placing, and 32 in the other combinations.
    EXPECT_EQ(passed + failed + notRun, 32 + interim) << r.out.toStdString();
    // The program's own totals have to agree with the lines counted here.
    EXPECT_TRUE(r.out.contains(QString("\n%1 passed, %2 failed\n").arg(passed).arg(failed)));
    if (notRun > 0) {
        EXPECT_TRUE(r.out.contains(QString("  %1 checks not run\n").arg(notRun)));
    }
    // Until the library can tag every marked photo and place photos, the
    // check of what those leave untouched is not run, and never passes.
    if (!canTagAllAndPlace<Library>()) {
        EXPECT_TRUE(r.out.contains("  not in this build yet: library: no Finder tags, no xattrs, no GPS written  ("))
            << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("PASS library: no Finder tags"));
        EXPECT_FALSE(r.out.contains("PASS library: never writes GPS into the file"));
    }
    // Tagging every marked photo is never left unchecked once it is built.
    if (canTagAll<Library>()) {
        // The pattern stops at the line's end, so a notice about another check cannot be joined to
        // a later line that mentions tagging.
        EXPECT_FALSE(r.out.contains(QRegularExpression("not in this build yet: [^\n]*tagging all marked photos")))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(canPlace<Library>() ? "PASS library: no Finder tags, no xattrs, no GPS written"
                                                       : "PASS library: tagging all marked photos writes no tags"))
            << r.out.toStdString();
    }
}

TEST(V15Test, ARunLeavesTheUsersSettingsAndTemporaryFolderAsTheyWere) {
    QTemporaryDir tmp;
    const QString user = tmp.path() + "/user", scratch = tmp.path() + "/tmp";
    // The temporary folder has to exist before the run. The user's data and cache folders are
    // deliberately not created, so that their mere existence afterwards would show that something
    // was written there.
    QDir().mkpath(scratch);
    // Compared byte for byte at the end, so even saving the same settings in another layout would
    // be noticed.
    const QByteArray before = "{\n    \"finderTags\": true,\n    \"storage.folders\": \"library\"\n}\n";
    const QString settings = TestSupport::writeFile(user, "config/kelvo/settings.json", before);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", scratch);
    env.insert("XDG_CONFIG_HOME", user + "/config");
    env.insert("XDG_DATA_HOME", user + "/data");
    env.insert("XDG_CACHE_HOME", user + "/cache");
    const ProcessRun r = kelvo({"--v15test"}, env);
    // The totals at the very end show that the run came to its end. How many checks failed does
    // not matter to this test.
    EXPECT_TRUE(r.out.contains(QRegularExpression("\n\\d+ passed, \\d+ failed\n$"))) << r.out.toStdString();
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_FALSE(QDir(user + "/data").exists());
    EXPECT_FALSE(QDir(user + "/cache").exists());
    // Qt may make its runtime folder there; the mode must leave nothing of its own.
    EXPECT_EQ(QDir(scratch).entryList({"kelvo-*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

TEST(V15Test, OwnFoldersTakeSettingsDataAndCacheAwayFromTheUser) {
    QTemporaryDir tmp;
    // Has to happen before the shared settings are first used, since they cannot be moved
    // afterwards.
    ASSERT_TRUE(CheckSupport::useOwnFolders(tmp.path()));
    // Asking for Settings::shared().file() also opens the shared store, which is what the refusal
    // below depends on. The slash in the comparison keeps a neighbouring folder with a longer name
    // from matching.
    for (const QString& dir :
         {AppPaths::configDir(), AppPaths::dataDir(), AppPaths::cacheDir(), Settings::shared().file()})
        EXPECT_TRUE(dir.startsWith(tmp.path() + "/")) << dir.toStdString();
    // Once the shared store is open elsewhere, a second work folder is refused.
    QTemporaryDir other;
    EXPECT_FALSE(CheckSupport::useOwnFolders(other.path()));
}

TEST(V15Test, SamplePhotosCarryTheTestCameraAndTheirPosition) {
    QTemporaryDir tmp;
    // The folders a and b do not exist yet, so photo() has to create them.
    const QString north = tmp.path() + "/a/b/N.jpg", south = tmp.path() + "/S.jpg";
    V15Test::photo(north, "2026:12:07 11:45:25", GeoPoint{46.365, 14.095}, 600, 400);
    // Negative on both axes, which has to come out as the letters S and W with positive numbers.
    V15Test::photo(south, "2026:12:07 11:46:00", GeoPoint{-22.951916, -43.210487}, 300, 200);
    V15Test::photo(tmp.path() + "/none.jpg", "2026:12:07 11:47:00", std::nullopt, 60, 40);

    const auto n = TestSupport::exifOf(north);
    EXPECT_EQ(n.at("Exif.Image.Make"), "FUJIFILM");
    EXPECT_EQ(n.at("Exif.Image.Model"), "X-T5");
    EXPECT_EQ(n.at("Exif.Photo.DateTimeOriginal"), "2026:12:07 11:45:25");
    EXPECT_EQ(n.at("Exif.Photo.FNumber"), "28/10");
    EXPECT_EQ(n.at("Exif.Photo.ExposureTime"), "1/250");
    EXPECT_EQ(n.at("Exif.Photo.ISOSpeedRatings"), "400");
    EXPECT_EQ(n.at("Exif.GPSInfo.GPSLatitudeRef"), "N");
    EXPECT_EQ(n.at("Exif.GPSInfo.GPSLongitudeRef"), "E");
    // A millionth of a degree of latitude is about 11 cm, which leaves room for rounding in the
    // stored fractions.
    EXPECT_NEAR(coordinate(north, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef"), 46.365, 1e-6);
    EXPECT_NEAR(coordinate(north, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef"), 14.095, 1e-6);

    const auto s = TestSupport::exifOf(south);
    EXPECT_EQ(s.at("Exif.GPSInfo.GPSLatitudeRef"), "S");
    EXPECT_EQ(s.at("Exif.GPSInfo.GPSLongitudeRef"), "W");
    EXPECT_NEAR(coordinate(south, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef"), -22.951916, 1e-6);
    EXPECT_NEAR(coordinate(south, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef"), -43.210487, 1e-6);

    // Without a position there is no latitude tag at all, rather than one that says 0.
    EXPECT_EQ(TestSupport::exifOf(tmp.path() + "/none.jpg").count("Exif.GPSInfo.GPSLatitude"), 0u);
    const auto c = ExportEdgeTest::corners(north);
    using RGB = ExportEdgeTest::RGB;
    // JPEG compression shifts colours a little, so each channel may be off by up to 11: 250, 5, 3
    // still counts as red. Four different corner colours would reveal a turned or mirrored
    // picture.
    auto near = [](RGB a, RGB b) {
        return std::abs(a.red - b.red) < 12 && std::abs(a.green - b.green) < 12 && std::abs(a.blue - b.blue) < 12;
    };
    EXPECT_TRUE(near(c.topLeft, {255, 0, 0}));
    EXPECT_TRUE(near(c.topRight, {0, 255, 0}));
    EXPECT_TRUE(near(c.bottomLeft, {0, 0, 255}));
    EXPECT_TRUE(near(c.bottomRight, {255, 255, 255}));
}

namespace {

// Qt keeps references to argc and argv for as long as the application lives, so they are static
// like the object itself. Later calls return the same one, as a process may have just one.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "v15test_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// One own folder for the whole test process, like a check mode has.
void ownFolders() {
    // The initialiser runs at the first call alone. The folder object is held by pointer and not
    // destroyed, so the shared settings still have their folder while the process shuts down.
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        CheckSupport::useOwnFolders(d->path());
        return d;
    }();
    (void)dir;
}

}  // namespace

TEST(V15Test, OpenWaitsForTheWholeFolderAndNamedFindsTheFirst) {
    application();
    ownFolders();
    QTemporaryDir tmp;
    for (const char* name : {"B1.jpg", "A.jpg", "B2.jpg"})
        V15Test::photo(tmp.path() + "/" + name, "2026:12:07 11:45:25", std::nullopt, 60, 40);
    // The counter belongs to the whole process and other tests may have raised it, so just the
    // difference is compared.
    const int failedBefore = V15Test::failed;
    auto library = V15Test::open(tmp.path(), 3);
    ASSERT_TRUE(library);
    EXPECT_EQ(V15Test::failed, failedBefore);
    EXPECT_EQ(library->folder().photos().size(), 3);
    // Matches the beginning of the name, with case: "B" fits B1.jpg and B2.jpg and gives the
    // first, while "b" fits neither.
    const auto b = V15Test::named(*library, "B");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->name, "B1.jpg");
    EXPECT_FALSE(V15Test::named(*library, "b").has_value());

    // A folder that lists fewer photos than asked for fails once, after the deadline.
    EXPECT_FALSE(V15Test::open(tmp.path(), 4));
    // Exactly one failure for the whole wait, not one for each look at the folder.
    EXPECT_EQ(V15Test::failed, failedBefore + 1);
}

TEST(V15Test, ForgetRemovesTheStorageChoiceAndTheLibraryFile) {
    application();
    ownFolders();
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/card";
    QDir().mkpath(folder);
    Settings::shared().set(V15Test::storageKey(folder), QStringLiteral("library"));
    const auto file = MarkStore::fileURL(MarkStorage::library, folder);
    ASSERT_TRUE(file.has_value());
    // Stops the test before it writes or deletes anything, should the path lie outside the work
    // folder.
    ASSERT_TRUE(file->startsWith(AppPaths::dataDir() + "/"));
    // Puts the second trace in place, next to the stored choice, so that both removals below have
    // something to remove.
    TestSupport::writeFile(QFileInfo(*file).absolutePath(), QFileInfo(*file).fileName(), "{}");
    V15Test::forget(folder);
    EXPECT_FALSE(Settings::shared().contains(V15Test::storageKey(folder)));
    EXPECT_FALSE(QFile::exists(*file));
    V15Test::forget(folder);  // nothing left to remove: no harm
}

TEST(V15Test, WaitingRunsTimersWithoutSleeping) {
    application();
    bool fired = false;
    QTimer::singleShot(120, [&] { fired = true; });
    // The timer is in milliseconds and the limit in seconds. The timer can fire only if the wait
    // runs the event loop; a plain sleep would use up all five seconds and return false.
    EXPECT_TRUE(V15Test::waitUntil([&] { return fired; }, 5));
    // A condition that stays false ends the wait at its limit with false.
    EXPECT_FALSE(V15Test::waitUntil([] { return false; }, 0.1));
}

#pragma GCC diagnostic pop

// The frame section runs all of its checks, each counted once, and the
// mode then no longer names it among the sections it lacks.
TEST(V15Test, FrameSectionRunsEveryCheck) {
    const auto& all = V15Test::sections();
    const auto frame = std::find_if(all.begin(), all.end(), [](const auto& s) { return s.name == "frame"; });
    // An ASSERT, since the iterator is dereferenced next.
    ASSERT_NE(frame, all.end());
    // A section can stand in the table without a function to run, so being listed is not enough.
    EXPECT_TRUE(bool(frame->run));

    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", tmp.path());
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/config");
    env.insert("XDG_DATA_HOME", tmp.path() + "/data");
    const ProcessRun r = kelvo({"--v15test", "frame"}, env);
    // A format this system cannot write is passed over, without its two lines.
    int checks = 0;
    // Asks the same question about each format as the running system answers, so the expected
    // number follows the machine.
    for (ExportFormat format : allExportFormats)
        checks += ExportFormats::isAvailable(format) ? 2 : 0;
    // Of 47 checks, 8 belong to the formats and are counted by the loop, which leaves 39 that do
    // not depend on them. With three formats available that makes 6 + 39 = 45.
    checks += 47 - 8;
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.startsWith("— Frame\n")) << r.out.toStdString();
    // The multiline option lets the pattern match at the start of each line; without it just the
    // very start of the text would count.
    EXPECT_EQ(r.out.count(QRegularExpression("^PASS ", QRegularExpression::MultilineOption)), checks)
        << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("FAIL ")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("not in this build yet")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("PASS frame 3.5 % / 13.0 %: size  (1042×699)")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(QString("\n%1 passed, 0 failed\n").arg(checks))) << r.out.toStdString();
}
