/*
 * Creates, locks, renames and clears away hidden temporary files. make draws a random name,
 * creates the file exclusively and returns a Held that owns the locked descriptor and the path. A
 * successful moveTo or replace sets moved_; without that, the Held unlinks the file when it goes.
 * Cleaning runs from the other side: removeStale passes names to removeOne, which unlinks a file
 * only after taking its lock. The patterns nameFor produces and isTemporaryName accepts must stay
 * in step, or leftovers would never be recognised.
 */
#include "platform/Temporaries.h"

#include <QFile>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

namespace Temporaries {

namespace {

constexpr char writePrefix[] = ".kelvo-";
// Begins with writePrefix too, so one test for writePrefix lets all three kinds through.
constexpr char copyPrefix[] = ".kelvo-copy-";
// Files of Kelvo's that look like a write temporary and are not one.
constexpr const char* reservedNames[] = {".kelvo-export", ".kelvo-check"};

// A temporary is made under its name first and held a moment later; one
// changed this recently may be in that moment, so it is left for next time.
constexpr time_t youngSeconds = 2;

// Plain ASCII ranges, so the answer does not change with the locale as that of isalnum can.
bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isLowerAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

template <typename Pred>
bool run(const QByteArray& name, qsizetype from, qsizetype count, Pred pred) {
    // A name too short for the stretch fails here, before any byte past its end is read.
    if (name.size() < from + count)
        return false;
    for (qsizetype i = from; i < from + count; ++i)
        if (!pred(name[i]))
            return false;
    return true;
}

QByteArray randomLetters(const char* letters, int count) {
    QByteArray out;
    const int n = int(std::strlen(letters));
    for (int i = 0; i < count; ++i)
        out += letters[QRandomGenerator::global()->bounded(n)];
    return out;
}

// Only an edit name uses the tail; the other kinds ignore it. A changed alphabet or length here
// needs the same change in isTemporaryName.
QByteArray nameFor(Kind kind, const QString& tail) {
    switch (kind) {
        case Kind::write:
            return writePrefix + randomLetters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 6);
        case Kind::copy:
            return copyPrefix + randomLetters("abcdefghijklmnopqrstuvwxyz0123456789", 8);
        case Kind::edit:
            return writePrefix + randomLetters("0123456789ABCDEF", 6) + '-' + QFile::encodeName(tail);
    }
    return {};
}

bool isReserved(const QByteArray& name) {
    for (const char* reserved : reservedNames)
        if (name == reserved)
            return true;
    return false;
}

}  // namespace

// The prefixes are 7 and 12 bytes long, so a write name has exactly 13 bytes and a copy name
// exactly 20. ".kelvo-export" also has 13 and would pass as a write name, hence the reserved check
// first.
bool isTemporaryName(const QByteArray& name) {
    if (!name.startsWith(writePrefix) || isReserved(name))
        return false;
    const qsizetype w = qsizetype(std::strlen(writePrefix));
    const qsizetype c = qsizetype(std::strlen(copyPrefix));
    if (name.size() == w + 6 && run(name, w, 6, isAlnum))
        return true;
    if (name.startsWith(copyPrefix) && name.size() == c + 8 && run(name, c, 8, isLowerAlnum))
        return true;
    // At least one byte must follow the dash: 7 + 6 + 1 = 14 bytes is still refused, 15 is
    // accepted.
    return name.size() > w + 7 && run(name, w, 6, isUpperHex) && name[w + 6] == '-';
}

// ---------------------------------------------------------------- held

Held::Held(Held&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), moved_(other.moved_) {}

// What this object held is removed first, unless it was moved into place. Without the self check,
// assigning an object to itself would delete its own file.
Held& Held::operator=(Held&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        moved_ = other.moved_;
    }
    return *this;
}

Held::~Held() {
    discard();
}

QString Held::name() const {
    const qsizetype slash = path_.lastIndexOf('/');
    return QFile::decodeName(slash < 0 ? path_ : path_.mid(slash + 1));
}

// Leaves the object empty, so a second call, or the destructor after it, does nothing.
void Held::discard() {
    // Removed while still held, so no cleaner can take the name meanwhile.
    if (!moved_ && !path_.isEmpty())
        ::unlink(path_.constData());
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
    moved_ = false;
}

// If the name cannot be opened, the old hold stays as it was.
void Held::rehold() {
    if (path_.isEmpty() || moved_)
        return;
    const int fd = ::open(path_.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // The comparison has to come before the lock: flock belongs to the open description, so
    // locking the same file through a second descriptor would wait forever for fd_.
    struct stat now, old;
    if (fd_ >= 0 && ::fstat(fd, &now) == 0 && ::fstat(fd_, &old) == 0 && now.st_dev == old.st_dev &&
        now.st_ino == old.st_ino) {
        ::close(fd);  // the same file: held already
        return;
    }
    ::flock(fd, LOCK_EX);
    if (fd_ >= 0)
        ::close(fd_);
    // The new file is locked before the old descriptor is closed, so there is no gap with neither
    // held.
    fd_ = fd;
}

Result<void> Held::moveTo(const QByteArray& target) {
    if (const int err = renameNoReplace(path_, target))
        return Error::fromErrno(err);
    // Set only on success; after a failure the temporary is still owned and discard removes it.
    // path_ keeps the old name, and the descriptor stays open and locked until discard.
    moved_ = true;
    return {};
}

Result<void> Held::replace(const QByteArray& target) {
    if (::rename(path_.constData(), target.constData()) != 0)
        return Error::fromErrno();
    moved_ = true;
    return {};
}

Result<Held> make(const QByteArray& folder, Kind kind, const QString& tail, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = nameFor(kind, tail);
        // Six random letters can spell "export"; such a draw is thrown away and counts as an
        // attempt.
        if (isReserved(name))
            continue;
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            // Only a taken name is worth another draw; other errors, such as a missing folder,
            // would just repeat.
            return Error::fromErrno();
        }
        ::flock(fd, LOCK_EX);  // new, so nobody else holds it: this never waits
        Held held;
        held.fd_ = fd;
        held.path_ = path;
        return held;
    }
    return Error::fromErrno(EEXIST);
}

int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    // EINVAL means the file system lacks the flag, ENOSYS that the kernel lacks the call. Other
    // errors, EEXIST among them, are real answers and go back to the caller.
    if (err != EINVAL && err != ENOSYS)
        return err;
    // No such rename here: a hard link fails as well when the name is taken.
    err = ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
    if (err == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (err != EPERM && err != EOPNOTSUPP)
        return err;
    // Nor links (FAT): the best left is a look just before the rename.
    struct stat st;
    // lstat, so that even a link pointing nowhere counts as an item at the target.
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------- cleaning

namespace {

// Removes one candidate when it is stale; true when it went.
bool removeOne(int dirFd, const QByteArray& name, time_t now) {
    if (!isTemporaryName(name))
        return false;
    struct stat before;
    if (::fstatat(dirFd, name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
        before.st_uid != ::geteuid())
        return false;
    // The name may have changed since the look above: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a pipe from stalling the open.
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat held;
    // The age is counted from the last inode change, which writing also renews. With a change at
    // second 100 the file stays at 102, since 102 < 102 is false, and can go at 103. The lock is
    // tried without waiting, so a held file is skipped at once.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_dev == before.st_dev &&
        held.st_ino == before.st_ino && held.st_ctim.tv_sec + youngSeconds < now &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it. The name must still be this file: a writer that
        // was just renaming or removing it leaves the name to someone else.
        struct stat again;
        if (::fstatat(dirFd, name.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == held.st_dev &&
            again.st_ino == held.st_ino)
            removed = ::unlinkat(dirFd, name.constData(), 0) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

// Names are resolved against the open folder, so they keep meaning the same folder even if its
// path is renamed meanwhile. The time is read once; during a long run files can only seem younger
// than they are, which errs towards keeping them.
QStringList removeStale(const QString& folder, const QList<QByteArray>& names) {
    QStringList removed;
    if (names.isEmpty())
        return removed;
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return removed;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    for (const QByteArray& name : names)
        if (removeOne(dirFd, name, now.tv_sec))
            removed << QFile::decodeName(name);
    ::close(dirFd);
    return removed;
}

// The listing is finished and closed before anything is removed, so removals cannot disturb
// readdir. A folder that cannot be opened gives an empty list and so an empty result.
QStringList removeStale(const QString& folder) {
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const struct dirent* ent = ::readdir(dir)) {
            const QByteArray name(ent->d_name);
            // Some file systems report no type; those entries are kept as candidates and removeOne
            // settles it with fstatat.
            if ((ent->d_type == DT_REG || ent->d_type == DT_UNKNOWN) && isTemporaryName(name))
                names << name;
        }
        ::closedir(dir);
    }
    return removeStale(folder, names);
}

}  // namespace Temporaries
