// Open requests from outside: the request step, the single-instance socket
// and what the real kelvo binary does with `kelvo FOLDER`, `kelvo PHOTO` and a
// second launch while one runs.

#include "app/core/OpenRequests.h"
#include "app/core/Commands.h"
#include "app/core/SingleInstance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Outcome = OpenRequests::Outcome;

namespace {

QUrl file(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// Two small folders of real camera JPEGs.
struct Shoots {
    QTemporaryDir root;
    QString a = root.filePath("ShootA");
    QString b = root.filePath("ShootB");

    Shoots() {
        const QDir camera(TestSupport::fixture("jpeg/camera"));
        const QStringList names = camera.entryList({"*.jpg"}, QDir::Files, QDir::Name);
        QDir().mkpath(a);
        QDir().mkpath(b);
        for (int i = 0; i < 5 && i < names.size(); ++i)
            QFile::copy(camera.filePath(names[i]), QDir(i < 2 ? a : b).filePath(names[i]));
    }
    QString firstOf(const QString& folder) const {
        const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
        return files.isEmpty() ? QString() : QDir(folder).filePath(files.front());
    }
};

}  // namespace

// ---------------------------------------------------------------- the request step

TEST(OpenRequests, KeepsLocalFilesAndIgnoresARepeatWithinTwoSeconds) {
    OpenRequests step;
    QStringList got;
    int activations = 0;
    step.setActivate([&] { ++activations; });
    step.setTarget([&](const QStringList& paths) { got = paths; });
    QTemporaryDir dir;
    const QString photo = TestSupport::writeFile(dir.path(), "Shoot/IMG_1.JPG");
    const QString other = TestSupport::writeFile(dir.path(), "Shoot/IMG_2.JPG");
    const auto t0 = OpenRequests::Clock::now();

    EXPECT_EQ(step.request({}, t0), Outcome::nothing);
    EXPECT_EQ(step.request({QUrl("https://example.com/a.jpg"), QUrl("smb://host/share/")}, t0), Outcome::nothing);
    EXPECT_EQ(activations, 0);

    // A web link before a file is left out; all local files go on.
    EXPECT_EQ(step.request({QUrl("https://example.com/"), file(photo), file(other)}, t0), Outcome::delivered);
    EXPECT_EQ(got, QStringList({photo, other}));
    EXPECT_EQ(activations, 1);

    // The same folder again, by another of its files or by itself: a repeat.
    got.clear();
    EXPECT_EQ(step.request({file(other)}, t0 + 1500ms), Outcome::repeated);
    EXPECT_EQ(step.request({file(dir.filePath("Shoot/"))}, t0 + 1999ms), Outcome::repeated);
    EXPECT_TRUE(got.isEmpty());
    // Two seconds after the request that was taken, it counts again.
    EXPECT_EQ(step.request({file(dir.filePath("Shoot"))}, t0 + 2000ms), Outcome::delivered);
    // Another folder is never a repeat.
    EXPECT_EQ(step.request({file(dir.path())}, t0 + 2001ms), Outcome::delivered);
    EXPECT_EQ(activations, 3);
}

TEST(OpenRequests, KeepsRequestsUntilALibraryIsConnected) {
    OpenRequests step;
    QTemporaryDir dir;
    const auto t0 = OpenRequests::Clock::now();
    EXPECT_EQ(step.request({file(dir.filePath("one"))}, t0), Outcome::pending);
    EXPECT_EQ(step.request({file(dir.filePath("two/x.jpg"))}, t0), Outcome::pending);
    // The later request replaces the earlier one.
    EXPECT_EQ(step.pending(), QStringList({dir.filePath("two/x.jpg")}));
    EXPECT_EQ(step.takePending(), QStringList({dir.filePath("two/x.jpg")}));
    EXPECT_TRUE(step.pending().isEmpty());
}

TEST(OpenRequests, FolderOfARequest) {
    QTemporaryDir dir;
    const QString photo = TestSupport::writeFile(dir.path(), "A/IMG_1.JPG");
    EXPECT_EQ(OpenRequests::folderOf(file(photo)), dir.filePath("A"));
    EXPECT_EQ(OpenRequests::folderOf(file(dir.filePath("A"))), dir.filePath("A"));
    // Not on disk: a trailing slash marks a folder, anything else is a file.
    EXPECT_EQ(OpenRequests::folderOf(file(dir.filePath("gone/"))), dir.filePath("gone"));
    EXPECT_EQ(OpenRequests::folderOf(file(dir.filePath("gone/IMG_2.JPG"))), dir.filePath("gone"));

    const QList<QUrl> urls = OpenRequests::urlsForPaths({"A/IMG_1.JPG", "/abs/B/", ""}, dir.path());
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile(), photo);
    EXPECT_EQ(urls[1].toLocalFile(), "/abs/B/");
}

TEST(OpenRequests, DropsOpenOnlyLocalFiles) {
    QTemporaryDir dir;
    const QString photo = TestSupport::writeFile(dir.path(), "A/IMG_1.JPG");
    EXPECT_EQ(Commands::dropFolder({file(photo), file(dir.path())}), dir.filePath("A"));
    EXPECT_EQ(Commands::dropFolder({file(dir.filePath("A"))}), dir.filePath("A"));
    EXPECT_EQ(Commands::dropFolder({file(dir.filePath("unreadable"))}), dir.path());
    EXPECT_FALSE(Commands::dropFolder({}));
    EXPECT_FALSE(Commands::dropFolder({QUrl("https://example.com/photos/"), file(photo)}));
    EXPECT_FALSE(Commands::dropFolder({QUrl("sftp://host/home/me/Shoot")}));
}

// ---------------------------------------------------------------- the socket's requests

TEST(SingleInstance, RequestsCarryAbsolutePathsOnly) {
    const QStringList paths = {"/home/me/Shoot", "/home/me/Ü ber/IMG 1.JPG", "/with\nnewline"};
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(paths)), paths);
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({})), QStringList());
    // Relative paths are dropped, never resolved against the server's folder.
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({"relative/dir", "/abs"})), QStringList({"/abs"}));

    const QByteArray good = SingleInstance::encode({"/a"});
    for (const QByteArray& bad :
         {QByteArray("open /etc\n"), QByteArray("KELVO-OPEN 1 99\n/a"), QByteArray("KELVO-OPEN 1 -1\n"),
          QByteArray("KELVO-OPEN 1 2\n/a"), QByteArray("KELVO-OPEN 1 x\n/a\0", 18), good.left(good.size() - 1),
          good + "extra", QByteArray("KELVO-OPEN 1 99999999999999\n")})
        EXPECT_FALSE(SingleInstance::decode(bad)) << bad.toStdString();
}

// ---------------------------------------------------------------- the real binary

namespace {

// One running kelvo with its own runtime folder, settings and state report.
class Instance {
public:
    Instance() {
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KELVO_STATE_FILE", home.filePath("state.json"));
    }
    ~Instance() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments, const QString& workingFolder = {}) {
        process.setProcessEnvironment(env);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(TestSupport::kelvoBinary(), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // A second launch with the same session; its exit status.
    int launch(const QStringList& arguments, const QString& workingFolder = {}) {
        QProcess second;
        second.setProcessEnvironment(env);
        if (!workingFolder.isEmpty())
            second.setWorkingDirectory(workingFolder);
        second.start(TestSupport::kelvoBinary(), arguments);
        if (!second.waitForFinished(30000)) {
            second.kill();
            second.waitForFinished();
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    }

    QJsonObject state() const {
        QFile f(home.filePath("state.json"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    // Polls the state report until the condition holds (generous limit: the
    // point is the state reached, not how fast).
    bool waitFor(const std::function<bool(const QJsonObject&)>& condition, int seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const QJsonObject s = state();
            if (!s.isEmpty() && condition(s))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return false;
    }

    bool opened(const QString& folder, int photos) {
        return waitFor([&](const QJsonObject& s) {
            return s["folder"].toString() == folder && s["photos"].toInt() == photos && !s["loading"].toBool() &&
                   s["title"].toString() == QFileInfo(folder).fileName();
        });
    }

    QString socket() const { return QDir(runtime.path()).filePath("org.kelvo.Kelvo.socket"); }

    QTemporaryDir runtime;
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess process;
};

}  // namespace

TEST(KelvoProcess, FolderOnTheCommandLineThenLaterLaunchesHandOver) {
    Shoots shoots;
    Instance kelvo;
    kelvo.start({shoots.a});
    ASSERT_TRUE(kelvo.opened(shoots.a, 2)) << QJsonDocument(kelvo.state()).toJson().toStdString();
    EXPECT_TRUE(kelvo.state()["serving"].toBool());
    EXPECT_EQ(kelvo.state()["screen"].toString(), "session");

    // `kelvo FOLDER` while one runs: the running one opens it, the launch ends with 0.
    EXPECT_EQ(kelvo.launch({shoots.b}), 0);
    ASSERT_TRUE(kelvo.opened(shoots.b, 3));
    // The same folder again at once is one gesture seen twice: ignored.
    EXPECT_EQ(kelvo.launch({shoots.b}), 0);
    ASSERT_TRUE(kelvo.waitFor([](const QJsonObject& s) { return s["requests"].toInt() == 2; }));
    EXPECT_EQ(kelvo.state()["repeated"].toInt(), 1);
    EXPECT_EQ(kelvo.state()["delivered"].toInt(), 1);

    // `kelvo PHOTO` with a relative path from another working folder: that
    // photo's folder opens at that photo.
    const QString photo = shoots.firstOf(shoots.a);
    EXPECT_EQ(kelvo.launch({"ShootA/" + QFileInfo(photo).fileName()}, shoots.root.path()), 0);
    ASSERT_TRUE(kelvo.opened(shoots.a, 2));
    EXPECT_TRUE(kelvo.waitFor([&](const QJsonObject& s) {
        return s["current"].toString() == QFileInfo(photo).fileName();
    })) << QJsonDocument(kelvo.state()).toJson().toStdString();

    // Only one process ran all along.
    EXPECT_EQ(kelvo.state()["pid"].toInteger(), kelvo.process.processId());
}

TEST(KelvoProcess, PhotoOnTheFirstCommandLineOpensItsFolder) {
    Shoots shoots;
    Instance kelvo;
    const QString photo = shoots.firstOf(shoots.b);
    // Options and names of nothing are skipped; the first existing path counts.
    kelvo.start({"--ignored-option", shoots.root.filePath("missing"), photo, shoots.a});
    ASSERT_TRUE(kelvo.opened(shoots.b, 3)) << QJsonDocument(kelvo.state()).toJson().toStdString();
    EXPECT_EQ(kelvo.state()["pending"].toInt(), 1);
}

TEST(KelvoProcess, SocketTakesOnlyWellFormedRequests) {
    Shoots shoots;
    Instance kelvo;
    kelvo.start({shoots.a});
    ASSERT_TRUE(kelvo.opened(shoots.a, 2));

    // Anything but a request is cut off without an answer and opens nothing.
    for (const QByteArray& junk : {QByteArray("open " + shoots.b.toUtf8() + "\n"), QByteArray("KELVO-OPEN 1 5\nab")}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(kelvo.socket()).constData(), sizeof addr.sun_path);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        (void)!::send(fd, junk.constData(), junk.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char answer[8];
        EXPECT_LE(::read(fd, answer, sizeof answer), 0);
        ::close(fd);
    }
    // A launch that names nothing only brings the window forward.
    EXPECT_EQ(kelvo.launch({}), 0);
    ASSERT_TRUE(kelvo.waitFor([](const QJsonObject& s) { return s["requests"].toInt() == 1; }));
    EXPECT_EQ(kelvo.state()["folder"].toString(), shoots.a);
    EXPECT_EQ(kelvo.state()["delivered"].toInt(), 0);
}

TEST(KelvoProcess, SocketTakesOnlyLocalPaths) {
    Shoots shoots;
    Instance kelvo;
    kelvo.start({shoots.a});
    ASSERT_TRUE(kelvo.opened(shoots.a, 2));

    // Another process of this user sends well-formed requests over the real socket.
    const auto send = [&](const QStringList& entries) {
        const QByteArray request = SingleInstance::encode(entries);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(kelvo.socket()).constData(), sizeof addr.sun_path);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        (void)!::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
        char answer[8] = {};
        const ssize_t got = ::read(fd, answer, sizeof answer);
        ::close(fd);
        return got > 0 ? QByteArray(answer, int(got)) : QByteArray();
    };

    // Web links, remote shares and relative names are no local paths: such a
    // request is refused unanswered and neither opens nor raises anything.
    const QString b = QFileInfo(shoots.b).fileName();
    EXPECT_EQ(send({"https://example.com/" + b + "/", "smb://host/share/" + b, b, "file://" + shoots.b}), "");
    // So is a request naming only files that are not there: answering "ok"
    // would tell the sender they were opened.
    EXPECT_EQ(send({shoots.root.filePath("missing.jpg")}), "");
    EXPECT_EQ(send({shoots.root.filePath("gone"), shoots.root.filePath("gone/IMG_0001.JPG")}), "");
    // A local path beside them is taken alone.
    EXPECT_EQ(send({"https://example.com/x.jpg", shoots.root.filePath("missing.jpg"), shoots.b}), "ok\n");
    ASSERT_TRUE(kelvo.opened(shoots.b, 3));
    EXPECT_EQ(kelvo.state()["requests"].toInt(), 1);
    EXPECT_EQ(kelvo.state()["delivered"].toInt(), 1);

    // A later launch naming only a web link or a missing file asks nothing
    // of the running one and ends; one naming a local folder hands it over.
    EXPECT_EQ(kelvo.launch({"https://example.com/a.jpg"}), 0);
    EXPECT_EQ(kelvo.launch({shoots.root.filePath("missing.jpg")}), 0);
    EXPECT_EQ(kelvo.launch({shoots.a}), 0);
    ASSERT_TRUE(kelvo.opened(shoots.a, 2));
    EXPECT_EQ(kelvo.state()["requests"].toInt(), 2);
}

TEST(KelvoProcess, SocketRefusesAnotherUser) {
    if (!TestSupport::runningAsRoot())
        GTEST_SKIP() << "needs root to act as another user";
    Shoots shoots;
    Instance kelvo;
    kelvo.start({shoots.a});
    ASSERT_TRUE(kelvo.opened(shoots.a, 2));

    // Open the file system's doors so that only the socket's own check stands
    // between the other user and the running instance.
    ::chmod(QFile::encodeName(kelvo.runtime.path()).constData(), 0755);
    ::chmod(QFile::encodeName(kelvo.socket()).constData(), 0777);
    ::chmod(QFile::encodeName(shoots.root.path()).constData(), 0755);
    const QByteArray request = SingleInstance::encode({shoots.b});
    const QByteArray path = QFile::encodeName(kelvo.socket());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, path.constData(), sizeof addr.sun_path);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(2);
        // The instance may cut the connection before anything is sent.
        (void)!::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
        char answer[8];
        const ssize_t got = ::read(fd, answer, sizeof answer);
        ::_exit(got > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not switch user";

    // The same request from this user is taken, so the refusal was the user's.
    // (A later launch uses the socket only while the runtime folder is private again.)
    ::chmod(QFile::encodeName(kelvo.runtime.path()).constData(), 0700);
    EXPECT_EQ(kelvo.launch({shoots.b}), 0);
    ASSERT_TRUE(kelvo.opened(shoots.b, 3));
    EXPECT_EQ(kelvo.state()["requests"].toInt(), 1);
}

TEST(KelvoProcess, StaleSocketIsReplaced) {
    Shoots shoots;
    Instance kelvo;
    // A crashed run leaves its socket file; nobody answers on it.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, QFile::encodeName(kelvo.socket()).constData(), sizeof addr.sun_path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    kelvo.start({shoots.a});
    ASSERT_TRUE(kelvo.opened(shoots.a, 2));
    EXPECT_TRUE(kelvo.state()["serving"].toBool());
    EXPECT_EQ(kelvo.launch({shoots.b}), 0);
    EXPECT_TRUE(kelvo.opened(shoots.b, 3));
}

// ---------------------------------------------------------------- the desktop entry

TEST(DesktopEntry, InstalledForFoldersAndPhotos) {
    QTemporaryDir prefix;
    const QString build = QFileInfo(TestSupport::kelvoBinary()).absolutePath();
    QProcess install;
    install.start("cmake", {"--install", build, "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString entry = prefix.filePath("share/applications/org.kelvo.Kelvo.desktop");
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("\nExec=kelvo %F\n"));
    const qsizetype at = text.indexOf("\nMimeType=");
    ASSERT_GE(at, 0);
    const QStringList types = text.mid(at + 10, text.indexOf('\n', at + 1) - at - 10).split(';', Qt::SkipEmptyParts);
    for (const char* type : {"inode/directory", "image/jpeg", "image/heic", "image/x-canon-cr3", "image/x-sony-arw",
                             "image/x-adobe-dng", "video/mp4", "video/quicktime"})
        EXPECT_TRUE(types.contains(type)) << type;
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath("bin/kelvo")));

    QProcess validate;
    validate.start("desktop-file-validate", {entry});
    if (validate.waitForStarted(5000)) {
        validate.waitForFinished(30000);
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }
}

// ---------------------------------------------------------------- the menus

namespace {

// Menu title → item title → the item's report.
QHash<QString, QHash<QString, QJsonObject>> menus(const QJsonObject& state) {
    QHash<QString, QHash<QString, QJsonObject>> all;
    for (const QJsonValue& m : state["menus"].toArray())
        for (const QJsonValue& item : m.toObject()["items"].toArray())
            all[m.toObject()["title"].toString()].insert(item.toObject()["title"].toString(), item.toObject());
    return all;
}

}  // namespace

TEST(KelvoProcess, MenusFollowTheOpenFolder) {
    Shoots shoots;
    Instance kelvo;
    kelvo.start({});
    ASSERT_TRUE(kelvo.waitFor([](const QJsonObject& s) { return !s["menus"].toArray().isEmpty(); }));
    auto m = menus(kelvo.state());
    EXPECT_EQ(kelvo.state()["title"].toString(), "Kelvo");
    EXPECT_EQ(kelvo.state()["screen"].toString(), "start");

    struct Item {
        const char* menu;
        const char* title;
        const char* shortcut;
        bool enabledWithoutPhotos;
    };
    const Item items[] = {
        {"File", "Open Folder…", "Ctrl+O", true},
        {"File", "Import from Card or Folder…", "Ctrl+Shift+I", true},
        {"File", "Close Folder", "Ctrl+Shift+W", true},
        {"File", "Keep Marks In", "", false},
        {"File", "Write XMP Sidecars", "", false},
        {"File", "Export Photos…", "Ctrl+Shift+E", false},
        {"File", "Export List as CSV…", "", false},
        {"File", "Contact Sheet (PDF)…", "Ctrl+Shift+P", false},
        {"File", "Create Client Gallery…", "", false},
        {"File", "Import Client Selection…", "", false},
        {"Edit", "Undo", "Ctrl+Z", true},
        {"Edit", "Redo", "Ctrl+Shift+Z", true},
        {"Edit", "Settings…", "Ctrl+,", true},
        {"Photo", "Compare", "Ctrl+Alt+C", false},
        {"Photo", "Photo Full Screen", "Ctrl+Shift+F", false},
        {"Photo", "Edit Metadata…", "Ctrl+K", false},
        {"Photo", "Camera Clocks…", "", false},
        {"Photo", "Match GPX Track…", "", false},
        {"Photo", "Auto Cull…", "Ctrl+Alt+A", false},
        {"Photo", "Reject Assist Suggestions", "", false},
        {"Photo", "Fill Picks to Target", "", false},
        {"Photo", "Lock Zoom While Browsing", "", true},
        {"Photo", "Slideshow", "Ctrl+Return", false},
        {"Photo", "Slideshow of Picks", "Ctrl+Shift+Return", false},
        {"Photo", "Show Clipping", "", true},
        {"Photo", "Show Focus Peaking", "", true},
        {"Photo", "Show RAW Render", "", true},
        {"Photo", "Face Close-ups", "", true},
        {"Photo", "Thumbnails in Photo Full Screen", "", true},
        {"Photo", "Auto-hide Full Screen Overlays", "", true},
        {"Help", "Keyboard Shortcuts", "", true},
        {"Help", "Kelvo FAQ", "", true},
        {"Help", "What's New in Kelvo", "", true},
        {"Help", "Send Feedback…", "", true},
        {"Help", "Join the Kelvo Discord", "", true},
        {"Help", "Check for Updates…", "", true},
    };
    for (const Item& i : items) {
        ASSERT_TRUE(m[i.menu].contains(i.title)) << i.menu << " › " << i.title;
        const QJsonObject item = m[i.menu][i.title];
        EXPECT_EQ(item["shortcut"].toString(), i.shortcut) << i.title;
        EXPECT_EQ(item["enabled"].toBool(), i.enabledWithoutPhotos) << i.title;
    }
    // The settings toggles show the library's values (defaults of a fresh store).
    EXPECT_TRUE(m["Photo"]["Thumbnails in Photo Full Screen"]["checked"].toBool());
    EXPECT_FALSE(m["Photo"]["Auto-hide Full Screen Overlays"]["checked"].toBool());

    // With photos open, what needs photos is on; the sidecar item stays off
    // while marks are kept in sidecars.
    EXPECT_EQ(kelvo.launch({shoots.a}), 0);
    ASSERT_TRUE(kelvo.opened(shoots.a, 2));
    ASSERT_TRUE(
        kelvo.waitFor([](const QJsonObject& s) { return menus(s)["File"]["Keep Marks In"]["enabled"].toBool(); }));
    m = menus(kelvo.state());
    EXPECT_TRUE(m["File"]["Keep Marks In"]["enabled"].toBool());
    EXPECT_TRUE(m["Photo"]["Photo Full Screen"]["enabled"].toBool());
    // What this build has no sheet or view for stays off, with photos too.
    for (const char* title : {"Import from Card or Folder…", "Contact Sheet (PDF)…", "Create Client Gallery…",
                              "Import Client Selection…", "Export Photos…", "Export List as CSV…"})
        EXPECT_TRUE(m["File"][title]["enabled"].toBool()) << title;
    EXPECT_TRUE(m["Photo"]["Auto Cull…"]["enabled"].toBool());
    EXPECT_TRUE(m["Photo"]["Match GPX Track…"]["enabled"].toBool());
    EXPECT_TRUE(m["Photo"]["Edit Metadata…"]["enabled"].toBool());
    EXPECT_TRUE(m["Photo"]["Compare"]["enabled"].toBool());
    EXPECT_TRUE(m["Photo"]["Camera Clocks…"]["enabled"].toBool());
    EXPECT_TRUE(m["File"]["Quit"]["enabled"].toBool());
    EXPECT_EQ(m["File"]["Quit"]["shortcut"].toString(), "Ctrl+Q");
    EXPECT_FALSE(m["File"]["Write XMP Sidecars"]["enabled"].toBool());
    EXPECT_FALSE(m["Photo"]["Slideshow of Picks"]["enabled"].toBool());
}
