// Files Kelvo reads whole that are no plain files: a FIFO in their place
// (whose open would wait for a writer forever) or a link to /dev/zero (whose
// read never ends and fills the memory). Every reader refuses them at once,
// with its reason, and leaves them as they are or, for the settings, keeps
// them aside as a damaged file.
//
// Each reader runs on a thread of its own with a deadline: a reader that
// waits fails the test instead of hanging it. A FIFO's waiting open is then
// released by opening the FIFO for writing; a read of /dev/zero cannot be
// stopped, so the binary ends there, before the memory runs out.

#include "assist/AnalysisCache.h"
#include "location/FileGPS.h"
#include "location/GPXTrack.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/FileReader.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include <gtest/gtest.h>

namespace {

enum class Kind { fifo, deviceLink };

const char* nameOf(Kind kind) {
    return kind == Kind::fifo ? "a FIFO" : "a link to /dev/zero";
}

void makeSpecial(const QString& path, Kind kind) {
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray p = QFile::encodeName(path);
    if (kind == Kind::fifo)
        ASSERT_EQ(::mkfifo(p.constData(), 0600), 0) << path.toStdString();
    else
        ASSERT_EQ(::symlink("/dev/zero", p.constData()), 0) << path.toStdString();
}

// Whether the entry is still there as it was made.
bool isSpecial(const QString& path, Kind kind) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return kind == Kind::fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode);
}

// Runs the reader with a deadline; false when it did not return in time.
bool returnsInTime(const std::function<void()>& reader, const QString& special, Kind kind) {
    auto done = std::async(std::launch::async, reader);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        done.get();
        return true;
    }
    if (kind == Kind::deviceLink) {
        std::fprintf(stderr, "FAILED: the reader of %s is still reading /dev/zero; ending before memory runs out\n",
                     qPrintable(special));
        std::_Exit(1);
    }
    // A writer lets the waiting open through; the reader then sees an empty file.
    const int fd = ::open(QFile::encodeName(special).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    done.wait();
    return false;
}

class SpecialFiles : public ::testing::TestWithParam<Kind> {
protected:
    QTemporaryDir dir;
    Kind kind() const { return GetParam(); }
    QString at(const QString& relative) const { return dir.filePath(relative); }
};

}  // namespace

TEST_P(SpecialFiles, TheSettingsAreKeptAsideAndTheRunStartsFromDefaults) {
    const QString file = at("config/settings.json");
    makeSpecial(file, kind());
    std::optional<QString> problem;
    ASSERT_TRUE(returnsInTime([&] { problem = Settings(file).loadProblem(); }, file, kind())) << nameOf(kind());
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains("could not be read (it is not a regular file)")) << problem->toStdString();
    // Renaming moves the name, never what it leads to: the FIFO or the link
    // is kept as it was, and the next save writes a plain file.
    const QStringList aside = QDir(at("config")).entryList({"settings.json.broken-*"}, QDir::System | QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
    EXPECT_TRUE(isSpecial(at("config/" + aside.first()), kind()));
    EXPECT_FALSE(QFileInfo::exists(file));
    {
        Settings again(file);
        again.set("recent", QStringLiteral("x"));
    }
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(QJsonDocument::fromJson(TestSupport::readAll(file)).object().value("recent").toString(), "x");
}

TEST_P(SpecialFiles, EveryOtherReaderRefusesWithTheReasonAndLeavesItAlone) {
    struct Case {
        const char* what;
        QString path;
        std::function<void()> read;
        std::function<void()> check;  // after the read, on the test's thread
    };
    // The readers' results, filled in on the reader's thread.
    GPXTrack track;
    std::shared_ptr<MarkStore> store;
    XMP::Loaded sidecar;
    std::optional<Result<QByteArray>> photo;
    AnalysisCache cache([](const QString&) { return std::nullopt; }, [](const QString&) { return std::nullopt; },
                        [&] { return at("cache"); });
    QDir().mkpath(at("cache"));
    QDir().mkpath(at("shoot"));
    const QString analysis = *cache.savedPath(at("shoot"));
    const QString gpx = at("shoot/a.gpx");

    const Case cases[] = {
        {"a GPX track", gpx, [&] { track = GPXTrack::read({gpx}); },
         [&] {
             EXPECT_TRUE(track.points.empty());
             EXPECT_EQ(track.skipped, (QList<GPXTrack::Skipped>{{gpx, "it is not a regular file"}}));
         }},
        {"the folder's store file", at("shoot/Kelvo.json"),
         [&] { store = MarkStore::make(MarkStorage::folderFile, at("shoot")); },
         [&] {
             ASSERT_TRUE(store);
             EXPECT_EQ(store->loadError, std::optional<QString>("Kelvo.json could not be read"));
         }},
        {"a sidecar", at("shoot/IMG_1.xmp"), [&] { sidecar = XMP::load(at("shoot/IMG_1.xmp")); },
         [&] {
             EXPECT_EQ(sidecar.state, XMP::Loaded::State::refused);
             EXPECT_EQ(sidecar.error, "IMG_1.xmp could not be read: it is not a regular file");
         }},
        {"a photo to write a location into", at("shoot/IMG_2.JPG"),
         [&] { photo = FileGPS::readPhoto(at("shoot/IMG_2.JPG")); },
         [&] {
             ASSERT_TRUE(photo && !photo->ok());
             EXPECT_EQ(photo->error().text, "it is not a regular file");
         }},
        {"the saved analysis", analysis, [&] { cache.loadSaved(at("shoot")); },
         [&] { EXPECT_FALSE(cache.cached("any|1")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " as " + nameOf(kind()));
        makeSpecial(c.path, kind());
        EXPECT_TRUE(returnsInTime(c.read, c.path, kind())) << "the reader waited";
        c.check();
        EXPECT_TRUE(isSpecial(c.path, kind())) << "the reader changed it";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFiles, ::testing::Values(Kind::fifo, Kind::deviceLink),
                         [](const auto& info) { return info.param == Kind::fifo ? "FIFO" : "LinkToDevZero"; });

TEST(GPXTrack, ATrackBeyondTheBoundIsSkippedUnreadWithTheReason) {
    QTemporaryDir dir;
    const QString big = TestSupport::writeFile(dir.path(), "big.gpx", "<gpx>");
    // Sparse: nothing of it is on the disk, and nothing is read.
    ASSERT_TRUE(QFile::resize(big, GPXTrack::maxFileBytes + 1));
    const QString walk = TestSupport::writeFile(
        dir.path(), "walk.gpx", "<gpx><trkpt lat=\"46\" lon=\"14\"><time>2026-01-01T10:00:00Z</time></trkpt></gpx>");
    const GPXTrack track = GPXTrack::read({big, walk, dir.filePath("gone.gpx")});
    EXPECT_EQ(track.points.size(), 1u);
    EXPECT_EQ(track.skipped, (QList<GPXTrack::Skipped>{
                                 {big, "it is larger than 2048 MB"},
                                 {dir.filePath("gone.gpx"), "it cannot be read: " + Error::systemText(ENOENT)}}));
}

TEST(ReadRefusal, TheReasonsInWords) {
    EXPECT_EQ(readRefusal(Error::fromErrno(EINVAL), 16 << 20), "it is not a regular file");
    EXPECT_EQ(readRefusal(Error::fromErrno(EFBIG), qint64(16) << 20), "it is larger than 16 MB");
    EXPECT_EQ(readRefusal(Error::fromErrno(EFBIG), 64), "it is larger than 64 bytes");
    EXPECT_EQ(readRefusal(Error::fromErrno(EISDIR), 64), "it is a folder");
    EXPECT_EQ(readRefusal(Error::fromErrno(EACCES), 64), "it cannot be read: " + Error::systemText(EACCES));
}

// As it was found: Kelvo started with settings.json a FIFO never showed a window.
TEST(KelvoProcess, StartsWithSettingsThatAreAFIFO) {
    QTemporaryDir home;
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KELVO_STATE_FILE", home.filePath("state.json"));
    QProcess kelvo;
    kelvo.setProcessEnvironment(env);
    kelvo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString file = home.filePath("config/kelvo/settings.json");
    makeSpecial(file, Kind::fifo);
    kelvo.start(TestSupport::kelvoBinary(), {});
    ASSERT_TRUE(kelvo.waitForStarted(10000));
    bool shown = false;
    for (int i = 0; i < 300 && !shown && kelvo.state() != QProcess::NotRunning; ++i) {
        QThread::msleep(100);
        const QJsonObject state = QJsonDocument::fromJson(TestSupport::readAll(home.filePath("state.json"))).object();
        shown = !state.value("screen").toString().isEmpty();
    }
    if (!shown) {
        // Let a waiting open through, so the process can be ended.
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    kelvo.kill();
    kelvo.waitForFinished(10000);
    EXPECT_TRUE(shown) << "no window within 30 s";
    const QStringList aside =
        QDir(QFileInfo(file).path()).entryList({"settings.json.broken-*"}, QDir::System | QDir::Files);
    EXPECT_EQ(aside.size(), 1);
}
