// The checked copy. It is written under a hidden name and takes its own
// only when whole (and, with verify, read back equal). Reading, hashing and
// writing overlap: a reader thread fills a small ring of 4 MiB blocks, a
// hasher thread digests them while the calling thread writes them and
// starts their write-back at once, so the disk is busy while the next block
// is read. The read-back for the check overlaps reading with hashing the
// same way.

#include "ingest/Ingester.h"

#include "platform/ParallelFor.h"
#include "platform/Temporaries.h"

#include <QFileInfo>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr size_t blockSize = 4 * 1024 * 1024;
constexpr int ringSize = 4;

QString systemText(int err) {
    return Error::systemText(err);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and gives the close's errno (0 when it worked).
    int close() {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void add(const char* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
    QByteArray finish() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, out, &n);
        return QByteArray(reinterpret_cast<const char*>(out), int(n));
    }

private:
    EVP_MD_CTX* ctx_;
};

// A ring of blocks passed from one reader to a number of consumers, each of
// which sees every block in order. A block is refilled once all consumers
// let it go. Any side may stop the whole ring with an errno.
class Ring {
public:
    explicit Ring(int consumers) : consumers_(consumers) {
        for (auto& slot : slots_)
            slot.data = std::make_unique<char[]>(blockSize);
    }

    // Reads the fd to its end into the ring; the errno of a failed read,
    // else 0. Runs on the reader thread.
    int fill(int fd) {
        for (long long seq = 0;; ++seq) {
            Slot& slot = slots_[seq % ringSize];
            {
                std::unique_lock l(mutex_);
                cv_.wait(l, [&] { return stopped_ || slot.holders == 0; });
                if (stopped_)
                    return 0;
            }
            size_t got = 0;
            int err = 0;
            while (got < blockSize) {
                const ssize_t n = ::read(fd, slot.data.get() + got, blockSize - got);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    err = errno;
                    break;
                }
                if (n == 0)
                    break;
                got += size_t(n);
            }
            std::unique_lock l(mutex_);
            if (err) {
                stopLocked(err);
                return err;
            }
            slot.size = got;
            slot.last = got < blockSize;
            slot.holders = consumers_;
            filled_ = seq + 1;
            cv_.notify_all();
            if (slot.last)
                return 0;
        }
    }

    // Hands each block in order to the consumer; false from it stops the
    // ring. Returns false when the ring was stopped.
    template <typename Fn>
    bool consume(Fn&& fn) {
        for (long long seq = 0;; ++seq) {
            Slot& slot = slots_[seq % ringSize];
            {
                std::unique_lock l(mutex_);
                cv_.wait(l, [&] { return stopped_ || filled_ > seq; });
                if (stopped_)
                    return false;
            }
            const int err = fn(slot.data.get(), slot.size);
            std::unique_lock l(mutex_);
            if (err) {
                stopLocked(err);
                return false;
            }
            const bool last = slot.last;
            if (--slot.holders == 0)
                cv_.notify_all();
            if (last)
                return true;
        }
    }

    void stop(int err) {
        std::unique_lock l(mutex_);
        stopLocked(err);
    }
    int error() {
        std::unique_lock l(mutex_);
        return error_;
    }

private:
    struct Slot {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        bool last = false;
        int holders = 0;
    };
    void stopLocked(int err) {
        if (!error_)
            error_ = err;
        stopped_ = true;
        cv_.notify_all();
    }

    const int consumers_;
    std::array<Slot, ringSize> slots_;
    std::mutex mutex_;
    std::condition_variable cv_;
    long long filled_ = 0;
    bool stopped_ = false;
    int error_ = 0;
};

int writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += w;
        n -= size_t(w);
    }
    return 0;
}

// Digest of an open file read from where it stands, a reader thread ahead of
// the hashing; none with the errno when a read fails.
std::optional<QByteArray> digestOf(int fd, int* err) {
    Ring ring(1);
    Sha256 digest;
    int readErr = 0;
    bool whole = false;
    parallelTasks(2, [&](size_t task) {
        if (task == 1) {
            readErr = ring.fill(fd);
            return;
        }
        whole = ring.consume([&](const char* data, size_t n) {
            digest.add(data, n);
            return 0;
        });
    });
    if (!whole || readErr) {
        *err = readErr ? readErr : ring.error();
        return std::nullopt;
    }
    return digest.finish();
}

Ingester::CopyError systemError(int err) {
    return Ingester::CopyError{.code = 0, .text = systemText(err)};
}

}  // namespace

namespace Ingester {

QString mismatchText() {
    return QStringLiteral("The copy does not match the original (checksum)");
}

std::optional<QByteArray> hashFile(const QString& path) {
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    int err = 0;
    return digestOf(fd.get(), &err);
}

std::optional<CopyError> copy(const QString& source, const QString& target, bool verify,
                              const BeforeVerify& beforeVerify) {
    const QByteArray targetName = QFile::encodeName(target);
    const auto cannotCreate = [&] {
        return CopyError{.code = cannotCreateCode,
                         .text = QStringLiteral("Cannot create ") + QFileInfo(target).fileName()};
    };
    // An item at the target, even one that appeared a moment ago, is never
    // written over; looked at first so that no copy is made in vain.
    struct stat there {};
    if (::lstat(targetName.constData(), &there) == 0)
        return cannotCreate();
    // Written under a hidden name beside the target and given the target's
    // name only once whole and checked: a kill at any moment leaves either
    // the whole copy or no file of that name (the hidden one is removed the
    // next time the folder is opened).
    const qsizetype slash = targetName.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("") : targetName.left(slash);
    Result<Temporaries::Held> made = Temporaries::make(folder, Temporaries::Kind::copy);
    if (!made.ok())
        return cannotCreate();
    Temporaries::Held& temp = made.value();
    const int out = temp.fd();

    Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return systemError(errno);
    struct stat sourceStat {};
    const bool haveStat = ::fstat(in.get(), &sourceStat) == 0;
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    if (haveStat && sourceStat.st_size > 0)
        // Less fragmentation where the file system can reserve the space; never
        // the C library's stand-in, which would write every block twice.
        ::fallocate(out, 0, 0, sourceStat.st_size);

    // Reader, hasher and writer: the ring hands every block to both.
    Ring ring(2);
    Sha256 digest;
    int readErr = 0;
    off_t written = 0;
    bool whole = false;
    parallelTasks(3, [&](size_t task) {
        if (task == 1) {
            readErr = ring.fill(in.get());
        } else if (task == 2) {
            ring.consume([&](const char* data, size_t n) {
                digest.add(data, n);
                return 0;
            });
        } else {
            whole = ring.consume([&](const char* data, size_t n) {
                if (const int err = writeAll(out, data, n))
                    return err;
                // Start the write-back of this block now, so that the flush at
                // the end waits only for the last blocks.
                if (n > 0)
                    ::sync_file_range(out, written, off_t(n), SYNC_FILE_RANGE_WRITE);
                written += off_t(n);
                return 0;
            });
        }
    });
    if (!whole || readErr)
        return systemError(readErr ? readErr : ring.error());
    in.close();
    if (haveStat && written < sourceStat.st_size)
        ::ftruncate(out, written);  // the source shrank while read: keep exactly what was read

    if (::fdatasync(out) != 0)
        return systemError(errno);
    if (haveStat) {
        const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
        ::futimens(out, times);  // dates are no failure
    }

    if (verify) {
        const QByteArray written256 = digest.finish();
        if (beforeVerify)
            beforeVerify(QFile::decodeName(temp.path()), target);
        Fd back(::open(temp.path().constData(), O_RDONLY | O_CLOEXEC));
        if (back.get() < 0)
            return systemError(errno);
        // The copy was flushed, so its pages are clean and dropping them works:
        // the read below comes from the disk, not from what was just written.
        ::fdatasync(back.get());
        ::posix_fadvise(back.get(), 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(back.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        int err = 0;
        const auto read256 = digestOf(back.get(), &err);
        // Nor does the check leave the copy in the cache, where it would crowd
        // out what the user works with.
        ::posix_fadvise(back.get(), 0, 0, POSIX_FADV_DONTNEED);
        if (!read256)
            return systemError(err);
        if (*read256 != written256)
            return CopyError{.code = mismatchCode, .text = mismatchText()};
    }

    if (const Result<void> moved = temp.moveTo(targetName); !moved.ok())
        return moved.error().errnum == EEXIST ? cannotCreate() : systemError(moved.error().errnum);
    return std::nullopt;
}

}  // namespace Ingester
