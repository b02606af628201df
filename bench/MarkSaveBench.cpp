// How soon a mark reaches the disk. Marks BURST photos of a folder one after
// the other (each with the event loop run in between, as key presses come) in
// sidecar storage, and times for each mark the way from the key to the
// rename of its sidecar (seen with inotify); then XMP::write alone and its
// steps done bare (read, write of a temporary, fsync, rename): what a mark
// waits beyond its own write is the writes queued before it. Then the kill
// rounds: a child
// process marks BURST photos and is sent SIGKILL as soon as its last mark
// returned, ROUNDS times; counts the marks found on disk afterwards.
//
//   mark_save_bench [BURST=20] [ROUNDS=40]
//
// Run it on the disk the photos live on: fsync's cost is the disk's.

#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "model/XMP.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Runs in two roles: the measuring process, and the process that the kill rounds start from the
// same program and then kill. main() starts the shared clock_ first, since nowMs() takes the
// latency figures from it, and picks the role by the arguments. latency() and child() both drive a
// real Library through markBurst(). latency() learns of finished writes from the kernel, while
// kills() talks to its child over pipes: "ready" comes back, one byte goes in, "marked" comes
// back, then the signal follows.
QElapsedTimer clock_;

double nowMs() {
    return double(clock_.nsecsElapsed()) / 1e6;
}

// Takes a copy, so sorting leaves the caller's samples in the order of the marks. With an even
// count it gives the upper of the two middle values: of 100 latencies the 51st smallest.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double largest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The files hold one byte and are no real pictures. The number is padded to four digits because
// latency() cuts it out of the sidecar's name again, and kills() builds the same names.
void makeFolder(const QString& root, int photos) {
    QDir().mkpath(root);
    for (int i = 0; i < photos; ++i) {
        QFile file(QStringLiteral("%1/IMG_%2.JPG").arg(root).arg(i, 4, 10, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write("x", 1);
    }
}

// Asks done() before looking at the time, so a condition that already holds succeeds at once.
// processEvents() returns as soon as nothing is pending, so this polls without sleeping, which
// keeps the moment of noticing a rename close to the rename.
bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Marks `burst` photos in turn with `stars`; calls `marked` after each.
void markBurst(Library& lib, int burst, int stars, const std::function<void(int)>& marked) {
    // The callback runs after setStars() returned and before the event loop turns, so a time taken
    // in it leaves out the call itself but includes whatever the loop still has to do for the
    // mark.
    for (int i = 0; i < burst; ++i) {
        lib.select(i);
        lib.marks().setStars(stars);
        marked(i);
        QCoreApplication::processEvents();
    }
}

// Does not return after the burst: it stays in its event loop until the parent's signal, so no
// orderly shutdown can finish writes that were still open.
int child(const QString& folder, int burst, int stars) {
    // Lies beside the photo folder, inside the parent's temporary folder, and so disappears with
    // the round.
    Settings settings(QDir(folder).filePath(QStringLiteral("../settings.json")));
    settings.set(QStringLiteral("storage.folders"), QStringLiteral("sidecars"));
    Library lib(settings);
    // markBurst() selects every photo by its index, so the selection must not move on by itself.
    lib.setAutoAdvance(false);
    lib.open(folder);
    runUntil([&] { return !lib.folder().isLoading(); }, 60000);
    std::fputs("ready\n", stdout);
    // Standard output is a pipe here and therefore buffered in blocks; without the flush the
    // parent would wait for a line that never left.
    std::fflush(stdout);
    // Waits for the go, so that the parent's kill follows the burst at once.
    char go = 0;
    if (::read(0, &go, 1) != 1)
        return 1;
    markBurst(lib, burst, stars, [](int) {});
    std::fputs("marked\n", stdout);
    std::fflush(stdout);
    for (;;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void latency(int burst) {
    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("shoot"));
    makeFolder(root, burst);
    Settings settings(scratch.filePath(QStringLiteral("settings.json")));
    settings.set(QStringLiteral("storage.folders"), QStringLiteral("sidecars"));
    Library lib(settings);
    lib.setAutoAdvance(false);
    lib.open(root);
    runUntil([&] { return !lib.folder().isLoading(); }, 60000);

    // Set up after loading and before the first mark, so no rename of a burst is missed.
    // Non-blocking, because drain() reads until nothing is left and must then return to the event
    // loop.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, QFile::encodeName(root).constData(), IN_MOVED_TO);
    std::vector<double> keyAt(size_t(burst), 0), renamedAt(size_t(burst), 0);
    const auto drain = [&] {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0)
                return;
            // One time for all events of this read: it is when the rename was seen, so its
            // precision depends on how often drain() is called.
            const double at = nowMs();
            for (ssize_t p = 0; p < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + p);
                const QString name = QString::fromUtf8(e->name);
                if (name.endsWith(QStringLiteral(".xmp"))) {
                    // "IMG_0007.xmp" gives "0007" and so index 7. Only the first rename of a photo
                    // in a round counts; later ones leave its time alone.
                    const int i = name.mid(4, 4).toInt();
                    if (i >= 0 && i < burst && renamedAt[size_t(i)] == 0)
                        renamedAt[size_t(i)] = at;
                }
                // Records vary in length: len counts the name with its padding, and the next
                // record starts right behind it.
                p += qsizetype(sizeof(inotify_event) + e->len);
            }
        }
    };
    std::vector<double> rounds;
    std::vector<double> latencies, lastLatencies;
    for (int round = 0; round < 5; ++round) {
        // Zero stands for "not seen yet", which works because clock_ has been running since main()
        // began.
        std::fill(keyAt.begin(), keyAt.end(), 0);
        std::fill(renamedAt.begin(), renamedAt.end(), 0);
        // The stars go from 1 to 5 over the five rounds, so each round sets a value other than the
        // one before. Draining after every mark catches renames that happen while the burst is
        // still going on.
        markBurst(lib, burst, 1 + round % 5, [&](int i) {
            keyAt[size_t(i)] = nowMs();
            drain();
        });
        runUntil(
            [&] {
                drain();
                return std::all_of(renamedAt.begin(), renamedAt.end(), [](double t) { return t > 0; });
            },
            10000);
        for (int i = 0; i < burst; ++i)
            latencies.push_back(renamedAt[size_t(i)] - keyAt[size_t(i)]);
        lastLatencies.push_back(renamedAt[size_t(burst - 1)] - keyAt[size_t(burst - 1)]);
        rounds.push_back(renamedAt[size_t(burst - 1)] - keyAt[0]);
    }
    ::close(watch);
    std::printf(
        "key to rename, %d marks in a row, 5 rounds: median %.2f ms, longest %.2f ms; the last mark of a "
        "burst %.2f ms (median); first key to last rename %.2f ms\n",
        burst, median(latencies), largest(latencies), median(lastLatencies), median(rounds));

    // The write's own steps, bare, on the same disk.
    std::vector<double> whole, readMs, writeMs, syncMs, renameMs;
    // Already there from the bursts above, so both the whole write and the bare steps work on an
    // existing sidecar.
    const QString sidecar = QDir(root).filePath(QStringLiteral("IMG_0000.xmp"));
    for (int i = 0; i < 40; ++i) {
        double t = nowMs();
        (void)XMP::write(Mark{.stars = 1 + i % 5}, sidecar);
        whole.push_back(nowMs() - t);
        t = nowMs();
        QFile in(sidecar);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        in.close();
        readMs.push_back(nowMs() - t);
        // In the sidecar's own folder, since rename() works only within one file system.
        const QByteArray temp = QFile::encodeName(QDir(root).filePath(QStringLiteral(".bench-temp")));
        t = nowMs();
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        (void)!::write(fd, bytes.constData(), size_t(bytes.size()));
        // Includes opening and truncating the temporary; the close further down is in none of the
        // figures.
        writeMs.push_back(nowMs() - t);
        t = nowMs();
        ::fsync(fd);
        syncMs.push_back(nowMs() - t);
        ::close(fd);
        t = nowMs();
        ::rename(temp.constData(), QFile::encodeName(sidecar).constData());
        renameMs.push_back(nowMs() - t);
    }
    std::printf(
        "XMP::write alone %.2f ms (median of 40, longest %.2f); bare steps: read %.3f ms, write of the "
        "temporary %.3f ms, fsync %.2f ms (longest %.2f), rename %.3f ms\n",
        median(whole), largest(whole), median(readMs), median(writeMs), median(syncMs), largest(syncMs),
        median(renameMs));
}

void kills(int burst, int rounds, const char* self) {
    int kept = 0;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir scratch;
        const QString root = scratch.filePath(QStringLiteral("shoot"));
        makeFolder(root, burst);
        // Changes from round to round, and a mark counts as kept only with exactly this value.
        const int stars = 1 + round % 5;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QString::fromLocal8Bit(self),
                {QStringLiteral("--child"), root, QString::number(burst), QString::number(stars)});
        QByteArray said;
        // Output is gathered in said because a chunk may end in the middle of a line. The 30
        // seconds apply to each wait for more output, not to the whole loop.
        while (!said.contains("ready\n") && p.waitForReadyRead(30000))
            said += p.readAllStandardOutput();
        p.write("g");
        p.waitForBytesWritten(1000);
        while (!said.contains("marked\n") && p.waitForReadyRead(30000))
            said += p.readAllStandardOutput();
        ::kill(pid_t(p.processId()), SIGKILL);
        // The child must be gone before its folder is read, or the count could run alongside its
        // writes.
        p.waitForFinished(10000);
        for (int i = 0; i < burst; ++i) {
            const QString sidecar = QStringLiteral("%1/IMG_%2.xmp").arg(root).arg(i, 4, 10, QLatin1Char('0'));
            QFile f(sidecar);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // A sidecar that is missing, cannot be read as a mark or carries other stars counts as
            // lost.
            const auto mark = XMP::read(QString::fromUtf8(f.readAll()));
            if (mark && mark->stars == stars)
                ++kept;
        }
    }
    std::printf("SIGKILL right after a burst of %d marks, %d rounds: %d of %d marks on disk\n", burst, rounds, kept,
                burst * rounds);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    clock_.start();
    // The child leaves here, before the data folder is redirected below; kills() has already set
    // that variable in its environment.
    if (argc == 5 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    // atoi() gives 0 for text that is no number, which becomes the minimum: 2 marks, or 1 round
    // for the next argument.
    const int burst = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    latency(burst);
    kills(burst, rounds, argv[0]);
    Background::waitForAll(5000);
    return 0;
}
