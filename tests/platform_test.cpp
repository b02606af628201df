/*
 * Exercises the platform layer against the real system: files, modes, extended attributes, links,
 * threads and the Qt event loop, with no mocks. The file tests each work in a temporary folder of
 * their own, act through the platform call, then check the outcome independently with stat, lstat
 * or a plain QFile. The threading tests record what ran and where in local variables, which are
 * read only after a drain, a join, a queue's destruction or a wait has ordered the writes before
 * the reads. Tests that post to the main thread build their own QCoreApplication and pump its
 * events by hand, so nothing posted runs until they do so.
 */
#include "platform/FileReader.h"
#include "platform/FileSystem.h"
#include "platform/MainThread.h"
#include "platform/ParallelFor.h"
#include "platform/Result.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"
#include "platform/WorkQueues.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

TEST(Settings, ValuesReadBackWithTheirKindOnly) {
    QTemporaryDir dir;
    // The config folder does not exist yet and nothing here makes it, so the flush has to create
    // the parent folder as well.
    const QString file = dir.path() + "/config/settings.json";
    {
        Settings s(file);
        s.set("autoAdvance", true);
        s.set("burstGap", 2.5);
        s.set("gridColumns", 5);
        s.set("storage:/media/u/CARD/DCIM", QStringLiteral("library"));
        s.set("recentFolders", QJsonArray{"/a", "/b"});
    }  // destruction flushes
    // A second object on the same path can only know the values from disk, so these checks cover
    // the file format and not just the memory of the first object.
    Settings s(file);
    EXPECT_EQ(s.boolValue("autoAdvance"), true);
    EXPECT_EQ(s.doubleValue("burstGap"), 2.5);
    EXPECT_EQ(s.intValue("gridColumns"), 5);
    // 2.5 has no exact integer form, so asking for an int yields nullopt rather than a rounded 2.
    EXPECT_EQ(s.intValue("burstGap"), std::nullopt);
    EXPECT_EQ(s.boolValue("burstGap"), std::nullopt);
    EXPECT_EQ(s.stringValue("storage:/media/u/CARD/DCIM"), "library");
    EXPECT_EQ(s.stringListValue("recentFolders"), (QStringList{"/a", "/b"}));
    EXPECT_EQ(s.stringValue("missing"), std::nullopt);
    s.remove("autoAdvance");
    // The next line reads the file through a new object while this one is still alive, so the
    // removal must be on disk by now and cannot wait for the destructor.
    s.flush();
    EXPECT_FALSE(Settings(file).contains("autoAdvance"));
}

TEST(AtomicWrite, ReplacesContentKeepingModeAndAttributes) {
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path(), "IMG_1.xmp", "old");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    // File systems without user attributes refuse this call, and then the attribute check below is
    // skipped. The length 4 stores "Pick" without its terminating zero.
    const bool hasXattr = ::setxattr(QFile::encodeName(path).constData(), "user.xdg.tags", "Pick", 4, 0) == 0;

    ASSERT_TRUE(FileSystem::writeAtomically(path, "new content").ok());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new content");
    struct stat st;
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (hasXattr) {
        // The attribute comes back as 4 bytes with no terminator; the zeroed buffer supplies it
        // for the string comparison.
        char buf[16] = {};
        EXPECT_EQ(::getxattr(QFile::encodeName(path).constData(), "user.xdg.tags", buf, sizeof buf), 4);
        EXPECT_STREQ(buf, "Pick");
    }
    // No temporary files are left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicWrite, FailureLeavesTargetUntouched) {
    QTemporaryDir dir;
    // A folder in the file's place is refused.
    QDir(dir.path()).mkdir("taken.json");
    EXPECT_FALSE(FileSystem::writeAtomically(dir.path() + "/taken.json", "x").ok());
    // A folder that does not exist gives the system's text.
    const auto err = FileSystem::writeAtomically(dir.path() + "/no/such/file", "x");
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().text, FileSystem::errorText(ENOENT));
    EXPECT_EQ(err.error().errnum, ENOENT);
    // Root ignores permission bits, so the case means something only for an ordinary user. The
    // file itself stays writable; it is the 0555 folder that forbids making or renaming entries in
    // it.
    if (!TestSupport::runningAsRoot()) {
        const QString path = TestSupport::writeFile(dir.path(), "ro/a.xmp", "keep");
        ::chmod(QFile::encodeName(dir.path() + "/ro").constData(), 0555);
        EXPECT_FALSE(FileSystem::writeAtomically(path, "lost").ok());
        ::chmod(QFile::encodeName(dir.path() + "/ro").constData(), 0755);
        // The folder got its write permission back just above, since otherwise the temporary
        // directory could not delete the file inside it at the end of the test.
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), "keep");
    }
}

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so callers compare
// against non-empty text.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(AtomicWrite, RefusesAReadOnlyFileAndLeavesNoTemporary) {
    QTemporaryDir dir;
    // A rename over a 0444 file needs only write permission on the folder and would succeed, so
    // the refusal has to come from looking at the file's own mode. The test does not skip for
    // root, so it must hold there too.
    const QString path = TestSupport::writeFile(dir.path(), "IMG_1.xmp", "keep");
    ::chmod(QFile::encodeName(path).constData(), 0444);
    const auto error = FileSystem::writeAtomically(path, "lost");
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().text, "IMG_1.xmp was left unchanged: it is read-only");
    EXPECT_EQ(contentOf(path), "keep");
    struct stat st;
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicWrite, KeepsTheOwnerOrRefuses) {
    if (!TestSupport::runningAsRoot())
        GTEST_SKIP() << "making a file of another user needs root";
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    const QString path = TestSupport::writeFile(dir.path(), "IMG_1.xmp", "keep");
    const QByteArray encoded = QFile::encodeName(path);
    ::chmod(encoded.constData(), 0666);
    // The modes 0777 on the folder and 0666 on the file let the unprivileged child below write
    // both. Ownership is then the only thing left that can make its write fail.
    ASSERT_EQ(::chown(encoded.constData(), 65534, 65534), 0);
    // Root can keep the owner: the file is replaced and still belongs to nobody.
    ASSERT_TRUE(FileSystem::writeAtomically(path, "new").ok());
    struct stat st;
    ::stat(encoded.constData(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    // Another user who may write the file but cannot give it back to its
    // owner is refused, rather than taking the file over.
    ASSERT_EQ(::chown(encoded.constData(), 0, 0), 0);
    // Dropping root cannot be undone, so it happens in a child process. Test assertions made there
    // would not reach the parent, so the exit code carries the result: 0 for a refusal that
    // mentions the owner, 1 for any other outcome, 2 if the identity could not be changed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user id is no longer root, the process may not change its
        // group. Leaving through _exit skips destructors, so the child does not delete the
        // temporary folder the parent still uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const auto error = FileSystem::writeAtomically(path, "taken");
        ::_exit(!error.ok() && error.error().text.contains("owner") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The printed status is the raw wait value, so an exit code of 1 shows up as 256.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::stat(encoded.constData(), &st);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicWrite, WritesThroughASymbolicLink) {
    QTemporaryDir dir;
    const QString target = TestSupport::writeFile(dir.path(), "real/IMG_1.xmp", "old");
    QDir(dir.path()).mkdir("shoot");
    const QString link = dir.path() + "/shoot/IMG_1.xmp";
    // A relative link target is resolved from the link's own folder, so "../real" is seen from
    // shoot, not from the process's working directory.
    ASSERT_EQ(::symlink("../real/IMG_1.xmp", QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(FileSystem::writeAtomically(link, "new").ok());
    struct stat st;
    // lstat describes the link itself, where stat would follow it and report a regular file even
    // if the link had survived. A rename onto the link's path would have replaced it and failed
    // here.
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(contentOf(target), "new");
    // Nothing was left in either folder.
    EXPECT_EQ(QDir(dir.path() + "/real").entryList(QDir::Files | QDir::Hidden).size(), 1);
    // QDir::System makes the listing include broken links too, so such a leftover would also be
    // counted.
    EXPECT_EQ(QDir(dir.path() + "/shoot").entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    // A dangling link is refused and stays a link.
    const QString dangling = dir.path() + "/shoot/IMG_2.xmp";
    ASSERT_EQ(::symlink("../real/gone.xmp", QFile::encodeName(dangling).constData()), 0);
    const auto error = FileSystem::writeAtomically(dangling, "new");
    ASSERT_FALSE(error.ok());
    EXPECT_TRUE(error.error().text.contains("IMG_2.xmp"));
    EXPECT_EQ(error.error().errnum, ENOENT);
    ASSERT_EQ(::lstat(QFile::encodeName(dangling).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(AtomicWrite, SavesTheLongestNameTheFileSystemAllows) {
    QTemporaryDir dir;
    // 255 bytes is the usual limit for one name on Linux. A temporary name formed by appending to
    // the full final name would pass at 200 but overflow close to the limit.
    for (const int length : {200, 236, 250, 255}) {
        // The extension takes 4 of the characters, so length 255 means 251 letters plus ".xmp".
        const QString name = QString(length - 4, u'a') + ".xmp";
        const QString path = dir.path() + u'/' + name;
        ASSERT_TRUE(FileSystem::writeAtomically(path, "first").ok()) << length;
        // The first write creates the file and this one replaces it, so both paths run at each
        // length.
        ASSERT_TRUE(FileSystem::writeAtomically(path, "second").ok()) << length;
        EXPECT_EQ(contentOf(path), "second") << length;
    }
    // One file per length remains; a higher count would mean a leftover temporary.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST(SerialQueue, RunsJobsInOrderAndDrains) {
    std::vector<int> seen;
    std::mutex m;
    {
        SerialQueue q;
        // The index is captured by value because a job may run after the loop has moved on. In
        // order, the jobs leave 0 to 199 in the vector.
        for (int i = 0; i < 200; ++i)
            q.async([&, i] {
                std::lock_guard l(m);
                seen.push_back(i);
            });
        q.drain();
        std::lock_guard l(m);
        EXPECT_EQ(seen.size(), 200u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
    // Destruction runs what is still queued; a job may sync on its own queue.
    seen.clear();
    {
        SerialQueue q;
        // The inner sync has to run its job directly: waiting for the queue's only worker from
        // that same worker would never end. No lock is needed in this block, as the vector is read
        // only after the destructor has finished both jobs.
        q.async([&] { q.sync([&] { seen.push_back(1); }); });
        q.async([&] { seen.push_back(2); });
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// Tasks run each on a thread of its own, the caller's among them; per-item
// work is cut into chunks worth a thread, and stays on the caller when small.
TEST(ParallelFor, TasksGetThreadsOfTheirOwnAndSmallInputsStayOnTheCaller) {
    std::mutex m;
    std::set<std::thread::id> threads;
    const auto note = [&] {
        std::lock_guard l(m);
        threads.insert(std::this_thread::get_id());
    };
    std::vector<int> calls(4, 0);
    parallelTasks(4, [&](size_t k) {
        // The helper releases the mutex before returning, so it can be taken again on the next
        // line; holding it across the call would deadlock, since std::mutex is not recursive.
        note();
        std::lock_guard l(m);
        ++calls[k];
    });
    EXPECT_EQ(calls, std::vector<int>(4, 1));
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_TRUE(threads.contains(std::this_thread::get_id()));

    // The worker count is an upper bound. 100 items stay on 1 thread despite 8 workers, 10000
    // items fill all 4 workers, but with 16 allowed they use only 5, or 2000 items each on
    // average. With 0 items the body is not called, so no thread is recorded.
    const struct {
        size_t items;
        int workers;
        size_t threads;
    } cases[] = {{100, 8, 1}, {10000, 4, 4}, {10000, 16, 5}, {0, 4, 0}};
    for (const auto& c : cases) {
        threads.clear();
        // Neighbouring ints are separate memory locations, so threads may increment different
        // elements without a lock. A std::vector<bool> packs its elements into shared words and
        // would race.
        std::vector<int> seen(c.items, 0);
        parallelFor(c.items, c.workers, [&](size_t i) {
            note();
            ++seen[i];  // each item by one thread only
        });
        EXPECT_EQ(seen, std::vector<int>(c.items, 1)) << c.items;
        EXPECT_EQ(threads.size(), c.threads) << c.items << " items on " << c.workers;
    }
}

// Every queue has a name of its own, and the process's queues run their work
// on threads that carry that name, counted until it is done.
TEST(WorkQueues, NamedQueuesRunTheirWorkOnThreadsOfTheirName) {
    QSet<QString> labels;
    // This covers every queue only as long as release stays the last enumerator and the values run
    // from 0 without gaps.
    constexpr int count = int(WorkQueue::release) + 1;
    for (int q = 0; q < count; ++q) {
        const WorkQueueSpec spec = WorkQueues::spec(WorkQueue(q));
        EXPECT_TRUE(spec.label.startsWith(QLatin1String("kelvo."))) << qPrintable(spec.label);
        EXPECT_GE(spec.width, 1) << qPrintable(spec.label);
        // Linux keeps 16 bytes for a thread name including the terminator. The required prefix
        // takes 6 of the 15 usable characters, so labels must differ within the next 9.
        labels.insert(spec.label.left(15));  // the length a thread's name keeps
    }
    EXPECT_EQ(labels.size(), count);
    for (WorkQueue q : {WorkQueue::exports, WorkQueue::reading, WorkQueue::release}) {
        std::string name;
        bool current = false;
        Background::run(q, [&, q] {
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
            current = WorkQueues::shared(q).isCurrent();
        });
        // The job writes to locals of this loop pass by reference, so it must be finished before
        // they are read and go out of scope.
        ASSERT_TRUE(Background::waitForAll(10000));
        EXPECT_EQ(QString::fromStdString(name), WorkQueues::spec(q).label.left(15));
        EXPECT_TRUE(current);
    }
    // The test's own thread is not running work of that queue, so the check must be false here.
    EXPECT_FALSE(WorkQueues::shared(WorkQueue::exports).isCurrent());
}

TEST(DelayedWork, DebouncesAndCancels) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    DelayedWork work;
    int runs = 0;
    // Each call replaces the pending one, so five calls in a row end in a single run.
    for (int i = 0; i < 5; ++i)
        work.schedule(20, [&] { ++runs; });
    DelayedWork cancelled;
    bool ran = false;
    cancelled.schedule(10, [&] { ran = true; });
    cancelled.cancel();
    bool posted = false;
    // The post comes from another thread. The join only guarantees that it has been made; the
    // callback itself waits for the event loop below.
    std::thread([&] { MainThread::post([&] { posted = true; }); }).join();
    QElapsedTimer t;
    t.start();
    // The loop runs its full 200 ms instead of stopping at the first callback, so that a repeated
    // or cancelled run would still have time to show up.
    while (t.elapsed() < 200)
        app.processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(posted);
}

// ---------------------------------------------------------------- Result

TEST(Result, HoldsAValueOrAnErrorWithItsErrno) {
    const Result<int> value = 7;
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value.value(), 7);

    const Result<int> failed = Error::fromErrno(ENOENT);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().errnum, ENOENT);
    EXPECT_EQ(failed.error().text, QString::fromLocal8Bit(std::strerror(ENOENT)));

    // The call without an argument picks up the current errno, so nothing that could overwrite it
    // may come between these two lines.
    errno = EACCES;
    const Result<void> denied = Error::fromErrno();
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error(), (Error{FileSystem::errorText(EACCES), EACCES}));
    EXPECT_EQ(failureText(denied), FileSystem::errorText(EACCES));

    const Result<void> done;
    EXPECT_TRUE(done.ok());
    // Success is the empty optional, which keeps it distinct from a failure whose text happens to
    // be empty.
    EXPECT_EQ(failureText(done), std::nullopt);
    // A text of Kelvo's own carries no errno.
    const Result<QString> refused = Error{"A.xmp was left unchanged: it is read-only"};
    // Zero is not a system error number, so it tells a refusal by the application from a failed
    // system call.
    EXPECT_EQ(refused.error().errnum, 0);
    EXPECT_EQ(refused.error().text, "A.xmp was left unchanged: it is read-only");
}

// ---------------------------------------------------------------- readWhole

TEST(ReadWhole, ReadsOnlyARegularFileThatHoldsWhatItsSizeSays) {
    QTemporaryDir dir;
    const QString base = dir.path();
    struct Case {
        const char* what;
        // Run only when the case's turn comes, so each file is created just before it is read.
        std::function<QString()> make;                  // the path to read
        // When set, the file is opened first, changed by this, and then read through the reader
        // that is already open. When empty, the read goes by path.
        std::function<void(const QString&)> meanwhile;  // between open and read
        std::int64_t maxBytes;
        int errnum;  // 0: read whole
        QByteArray bytes;
    };
    const auto file = [&](const char* name, const QByteArray& content) {
        // The returned lambda outlives this call, so name and content are copied into it; base
        // belongs to the test and can be held by reference.
        return [&base, name, content] { return TestSupport::writeFile(base, name, content); };
    };
    const auto resize = [](qint64 size) {
        // A failed assertion in here leaves only the lambda, not the test, but it still marks the
        // test as failed.
        return [size](const QString& path) { ASSERT_TRUE(QFile::resize(path, size)); };
    };
    const Case cases[] = {
        {"regular file", file("a.xmp", "<x:xmpmeta/>"), {}, 64, 0, "<x:xmpmeta/>"},
        {"empty file", file("e.xmp", ""), {}, 64, 0, ""},
        {"exactly the limit", file("l.xmp", QByteArray(64, 'x')), {}, 64, 0, QByteArray(64, 'x')},
        {"one byte too big", file("b.xmp", QByteArray(65, 'x')), {}, 64, EFBIG, {}},
        {"FIFO",
         [&] {
             // Nobody opens the writing end, and a plain blocking open for reading would wait for
             // a writer forever. Opening therefore must not block for the EINVAL to be reached.
             const QString p = base + "/f.xmp";
             ::mkfifo(QFile::encodeName(p).constData(), 0600);
             return p;
         },
         {},
         64,
         EINVAL,
         {}},
        // A character device has no size to trust: its read would never end.
        {"link to /dev/zero",
         [&] {
             const QString p = base + "/z.xmp";
             ::symlink("/dev/zero", QFile::encodeName(p).constData());
             return p;
         },
         {},
         64,
         EINVAL,
         {}},
        {"folder",
         [&] {
             QDir(base).mkdir("d.xmp");
             return base + "/d.xmp";
         },
         {},
         64,
         EISDIR,
         {}},
        {"missing", [&] { return base + "/gone.xmp"; }, {}, 64, ENOENT, {}},
        {"shrinks while read", file("s.xmp", QByteArray(40, 'x')), resize(10), 64, EIO, {}},
        {"grows while read", file("g.xmp", QByteArray(40, 'x')), resize(50), 64, EIO, {}},
        // Its size is 0 whatever it holds.
        {"a /proc file", [] { return QStringLiteral("/proc/self/status"); }, {}, 64, EIO, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.make();
        // Built for every case, even for paths that cannot be opened, so construction must survive
        // a failure. For the resize cases the expected EIO relies on the size seen at opening: 40
        // bytes expected, then 10 or 50 found. A size taken after the change would match the
        // content and the read would pass.
        const FileReader reader(path);
        if (c.meanwhile)
            c.meanwhile(path);
        const Result<QByteArray> r = c.meanwhile ? readWhole(reader, c.maxBytes) : readWhole(path, c.maxBytes);
        if (c.errnum == 0) {
            ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
            EXPECT_EQ(r.value(), c.bytes);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().errnum, c.errnum);
            EXPECT_EQ(r.error().text, FileSystem::errorText(c.errnum));
        }
    }
}

TEST(ReadWhole, AFileTheUserMayNotReadIsRefusedWithTheSystemsReason) {
    if (TestSupport::runningAsRoot())
        GTEST_SKIP() << "root reads any file";
    QTemporaryDir dir;
    // The mode set below is 0, which denies reading even to the file's owner.
    const QString path = TestSupport::writeFile(dir.path(), "u.xmp", "x");
    ::chmod(QFile::encodeName(path).constData(), 0);
    const auto r = readWhole(path, 64);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().errnum, EACCES);
}

// Posted work runs on the main thread in the order it was posted; guarded
// work only while its guard lives, and a guarded post made before the
// application object exists waits for its loop.
TEST(MainThread, PostsRunInOrderAndGuardedOnesWhileTheGuardLives) {
    QObject guard;
    std::vector<int> seen;
    MainThread::post(&guard, [&] { seen.push_back(0); });
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    // Allocated on the heap so that it can be destroyed at a chosen moment: after the post guarded
    // by it is queued, but before the loop gets to run it.
    auto* gone = new QObject;
    std::thread([&] {
        for (int i = 1; i <= 3; ++i)
            MainThread::post([&seen, i] { seen.push_back(i); });
        // This sits between 3 and 4, so if it ran despite its dead guard, -1 would appear ahead of
        // the 4.
        MainThread::post(gone, [&] { seen.push_back(-1); });
        MainThread::post(&guard, [&] { seen.push_back(4); });
    }).join();
    delete gone;
    QElapsedTimer t;
    t.start();
    // Stops once the five expected entries are in, with the time limit ending the wait if one is
    // lost. The vector needs no lock because the callbacks, which alone write to it, run on this
    // thread.
    while (seen.size() < 5 && t.elapsed() < 15000)
        app.processEvents(QEventLoop::AllEvents, 10);
    // One more pass gives a surplus callback the chance to run and spoil the comparison.
    app.processEvents();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}
