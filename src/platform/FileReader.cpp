/*
 * Bulk reads go through FileReader::readAt, which delivers every byte asked for or fails.
 * readWhole takes a file in one go and then probes one byte past its end. FileBytes instead splits
 * a file into 64 KiB blocks with one flag each: load() reads missing blocks under a lock, then
 * raises their flags, which later calls check without the lock. A FileBytes working in a
 * FileMemory records there, when destroyed, which blocks it filled, so the next file can wipe what
 * it does not load itself. FileReaderDevice offers the same reads to QIODevice users.
 */
#include "platform/FileReader.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

// ---------------------------------------------------------------- FileReader

FileReader::FileReader(const QString& path) {
    const int f = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f < 0) {
        error = errno;
        return;
    }
    // The descriptor is examined, not the path, so the type and size belong to the very file that
    // was opened even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(f, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (error) {
        ::close(f);
        return;
    }
    // The open did not wait; the reads may (a slow disk is no FIFO).
    if (const int flags = ::fcntl(f, F_GETFL); flags >= 0)
        ::fcntl(f, F_SETFL, flags & ~O_NONBLOCK);
    // Set only once every check has passed: isOpen() and the destructor both go by fd, and the
    // refused file's descriptor is already closed.
    fd = f;
    fileSize = std::int64_t(st.st_size);
}

FileReader::~FileReader() {
    if (fd >= 0)
        ::close(fd);
}

bool FileReader::readAt(std::int64_t offset, void* into, std::size_t length) const {
    if (fd < 0 || offset < 0)
        return false;
    auto* out = static_cast<char*>(into);
    while (length > 0) {
        // pread takes its own offset and leaves the descriptor's position alone, so concurrent
        // calls on one reader do not disturb each other.
        const ssize_t n = ::pread(fd, out, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;  // the file ends early: it shrank
        if (n <= 0)
            return false;
        out += n;
        offset += n;
        length -= size_t(n);
    }
    return true;
}

int FileReader::probeAt(std::int64_t offset) const {
    if (fd < 0 || offset < 0) {
        errno = EBADF;
        return -1;
    }
    char byte = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, &byte, 1, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : int(n);
    }
}

QByteArray FileReader::read(std::int64_t offset, std::int64_t length) const {
    if (offset < 0 || length <= 0 || offset >= fileSize)
        return {};
    // Clamped to the size seen at opening: 100 bytes asked at offset 950 of a 1000-byte file
    // become 50. If the file has shrunk since, readAt fails and the result is empty, not partial.
    length = std::min(length, fileSize - offset);
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    return readAt(offset, out.data(), size_t(length)) ? out : QByteArray();
}

// ---------------------------------------------------------------- readWhole

Result<QByteArray> readWhole(const QString& path, std::int64_t maxBytes) {
    const FileReader file(path);
    if (!file.isOpen())
        return Error::fromErrno(file.openError());
    return readWhole(file, maxBytes);
}

Result<QByteArray> readWhole(const FileReader& file, std::int64_t maxBytes) {
    if (!file.isOpen())
        return Error::fromErrno(file.openError());
    if (file.size() > maxBytes)
        return Error::fromErrno(EFBIG);
    // A size of 0 gives an empty array and a readAt that succeeds without reading; the probe at
    // offset 0 then tells a truly empty file from one that merely reports no size.
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    if (!file.readAt(0, bytes.data(), std::size_t(bytes.size())))
        return Error::fromErrno();
    // A byte past the size means the file grew while read, or is one whose
    // size says nothing (a /proc file): what was read is not the whole.
    switch (file.probeAt(file.size())) {
        case 0:
            return bytes;
        case 1:
            return Error::fromErrno(EIO);
        default:
            return Error::fromErrno();
    }
}

QString readRefusal(const Error& error, std::int64_t maxBytes) {
    switch (error.errnum) {
        case EFBIG:
            // The shift rounds down to whole MB, so 16777216 gives 16; limits below 1 MB are given
            // in bytes, as they would otherwise read as 0 MB.
            return maxBytes >= (std::int64_t(1) << 20) ? QStringLiteral("it is larger than %1 MB").arg(maxBytes >> 20)
                                                       : QStringLiteral("it is larger than %1 bytes").arg(maxBytes);
        case EINVAL:
            return QStringLiteral("it is not a regular file");
        case EISDIR:
            return QStringLiteral("it is a folder");
        case EIO:
            return QStringLiteral("it changed while it was read");
        default:
            return QStringLiteral("it cannot be read: ") + error.text;
    }
}

// ---------------------------------------------------------------- FileMemory

FileMemory::~FileMemory() {
    if (base)
        ::munmap(base, capacity);
}

// ---------------------------------------------------------------- FileBytes

namespace {

// Anonymous memory: pages cost nothing until written, read as 0 until then,
// and never fault the way a file's pages do.
std::uint8_t* reserve(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

// A long read goes into large pages: a 24 MP JPEG read whole then costs a
// few page faults instead of thousands (a third of the time of the read).
// Short reads keep small pages, so a thumbnail's few blocks stay cheap.
void preferLargePages(std::uint8_t* from, std::size_t length) {
    constexpr std::uintptr_t large = std::uintptr_t(2) << 20;
    // The start is rounded up and the end down to 2 MiB boundaries, so the advice stays inside the
    // range. With from 1 MiB past a boundary and a length of 6 MiB, the 4 MiB between offsets 2
    // and 6 qualify, just reaching the minimum of two large pages.
    const std::uintptr_t start = (std::uintptr_t(from) + large - 1) & ~(large - 1);
    const std::uintptr_t end = (std::uintptr_t(from) + length) & ~(large - 1);
    if (end > start && end - start >= 2 * large)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Rounds up, so a partly filled last block counts: 65536 bytes make one block, 65537 make two.
std::size_t blocksOf(std::int64_t size) {
    return std::size_t((size + FileBytes::blockSize - 1) / FileBytes::blockSize);
}

}  // namespace

std::shared_ptr<FileBytes> FileBytes::open(const QString& path, FileMemory* memory) {
    std::shared_ptr<FileBytes> bytes(new FileBytes(path, memory));
    return bytes->memory ? bytes : nullptr;
}

FileBytes::FileBytes(const QString& path, FileMemory* fileMemory) : file(path) {
    if (!file.isOpen() || file.size() <= 0 || std::uint64_t(file.size()) > SIZE_MAX / 2)
        return;
    fileSize = file.size();
    const std::size_t size = std::size_t(fileSize);
    if (fileMemory && !fileMemory->inUse) {
        // With a capacity of 30 MB, a 40 MB file reserves 60 MB and a 100 MB file exactly 100 MB.
        // The dirty flags go with the old mapping, since fresh pages read as 0. If reserving
        // fails, base is null and capacity 0, and the file falls back to a mapping of its own
        // below.
        if (fileMemory->capacity < size) {
            // Grown by doubling, so a folder of growing files re-reserves rarely.
            const std::size_t capacity = std::max(size, fileMemory->capacity * 2);
            if (fileMemory->base)
                ::munmap(fileMemory->base, fileMemory->capacity);
            fileMemory->base = reserve(capacity);
            fileMemory->capacity = fileMemory->base ? capacity : 0;
            fileMemory->dirty.clear();
        }
        if (fileMemory->base) {
            fileMemory->inUse = true;
            reused = fileMemory;
            memory = fileMemory->base;
        }
    }
    if (!memory) {
        memory = reserve(size);
        reserved = memory ? size : 0;
    }
    // The trailing parentheses start every flag at false; without them the flags could begin with
    // arbitrary values.
    if (memory)
        loaded.reset(new std::atomic<bool>[blocksOf(fileSize)]());
}

// The FileMemory must outlive this object, which writes to it here. Flags are only added: a block
// dirtied by an earlier file and neither loaded nor cleared by this one still holds old bytes.
FileBytes::~FileBytes() {
    if (reused) {
        std::vector<bool>& dirty = reused->dirty;
        const std::size_t blocks = blocksOf(fileSize);
        if (dirty.size() < blocks)
            dirty.resize(blocks, false);
        for (std::size_t b = 0; b < blocks; ++b)
            if (loaded[b].load(std::memory_order_relaxed))
                dirty[b] = true;
        reused->inUse = false;
    } else if (memory) {
        ::munmap(memory, reserved);
    }
}

Bytes FileBytes::bytes() const {
    return Bytes(memory, memory ? std::size_t(fileSize) : 0, this, 0);
}

bool FileBytes::load(std::int64_t start, std::int64_t length) const {
    if (length <= 0)
        return true;
    // Comparing length with what remains after start avoids the overflow that start + length could
    // run into.
    if (!memory || start < 0 || start >= fileSize || length > fileSize - start)
        return false;
    // Both ends are inclusive: 10 bytes from offset 65530 end at 65539 and so need blocks 0 and 1.
    const std::int64_t first = start / blockSize, last = (start + length - 1) / blockSize;
    std::int64_t b = first;
    // The acquire pairs with the release store made after a read, so a thread that sees a flag
    // raised also sees the block's bytes.
    while (b <= last && loaded[b].load(std::memory_order_acquire))
        ++b;
    if (b > last)
        return true;
    std::lock_guard<std::mutex> guard(lock);
    while (b <= last) {
        // Checked again because another thread may have loaded the block while this one waited.
        // Relaxed order is enough here, as flags are raised only under this lock.
        if (loaded[b].load(std::memory_order_relaxed)) {
            ++b;
            continue;
        }
        // The missing blocks in a row are read with one call.
        std::int64_t end = b + 1;
        while (end <= last && !loaded[end].load(std::memory_order_relaxed))
            ++end;
        const std::int64_t from = b * blockSize, to = std::min(end * blockSize, fileSize);
        preferLargePages(memory + from, std::size_t(to - from));
        if (!file.readAt(from, memory + from, std::size_t(to - from))) {
            // What a partial read left is no more trusted than the rest.
            std::memset(memory + from, 0, std::size_t(to - from));
            // The flags of this run stay down, so a later load tries it again, but hasFailed is
            // never reset: one failure marks the object for good.
            hasFailed.store(true, std::memory_order_release);
            return false;
        }
        for (; b < end; ++b)
            loaded[b].store(true, std::memory_order_release);
    }
    return true;
}

void FileBytes::clearUnloaded() const {
    // Memory reserved for this file alone already reads as 0 where nothing was loaded.
    if (!reused)
        return;
    std::vector<bool>& dirty = reused->dirty;
    const std::size_t blocks = std::min(blocksOf(fileSize), dirty.size());
    for (std::size_t b = 0; b < blocks; ++b)
        if (dirty[b] && !loaded[b].load(std::memory_order_acquire)) {
            const std::int64_t from = std::int64_t(b) * blockSize;
            std::memset(memory + from, 0, std::size_t(std::min(blockSize, fileSize - from)));
            // Lowered so that a second call does not wipe the block again; the destructor raises
            // it anew if the block is loaded later.
            dirty[b] = false;
        }
}

std::int64_t FileBytes::bytesLoaded() const {
    std::int64_t total = 0;
    for (std::size_t b = 0; b < blocksOf(fileSize); ++b)
        if (loaded[b].load(std::memory_order_relaxed))
            total += std::min(blockSize, fileSize - std::int64_t(b) * blockSize);
    return total;
}

// ---------------------------------------------------------------- FileReaderDevice

FileReaderDevice::FileReaderDevice(const QString& path) : file(path) {}

bool FileReaderDevice::open(OpenMode mode) {
    // The file itself was opened in the constructor, so this only checks that it succeeded and
    // refuses write, text and other modes.
    if (!file.isOpen() || (mode & ~(ReadOnly | Unbuffered)) != 0)
        return false;
    // Unbuffered, so pos() is where the next read starts.
    return QIODevice::open(mode | Unbuffered);
}

qint64 FileReaderDevice::readData(char* data, qint64 maxSize) {
    const qint64 at = pos();
    if (at >= file.size() || maxSize <= 0)
        return 0;
    // Cut to the bytes left, so a read near the end is short rather than failed; -1 then means a
    // real failure or a file that shrank.
    const qint64 n = std::min(maxSize, file.size() - at);
    return file.readAt(at, data, size_t(n)) ? n : -1;
}
