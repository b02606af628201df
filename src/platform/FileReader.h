#pragma once
// Photo files are read with pread into memory of our own, never mapped: a
// mapped file that shrinks while it is read, or whose memory card is pulled,
// ends the process with SIGBUS on the next touch. A read just comes back
// short, and the file then counts as unreadable.

#include "platform/Bytes.h"
#include "platform/Result.h"

#include <QIODevice>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// An open regular file and its size as it was when opened.
class FileReader {
public:
    // Only regular files are opened, and a FIFO named like a photo cannot
    // block the open.
    explicit FileReader(const QString& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool isOpen() const { return fd >= 0; }
    // Why the file is not open: the errno of the open, EISDIR for a folder,
    // EINVAL for anything else that is not a regular file.
    int openError() const { return error; }
    std::int64_t size() const { return fileSize; }

    // Reads exactly length bytes at offset, resuming after signals and
    // partial reads; false when the file ends before them (errno EIO) or a
    // read fails (its errno).
    bool readAt(std::int64_t offset, void* into, std::size_t length) const;
    // 1 when there is a byte at offset, 0 when the file ends before it, -1
    // when the read fails (errno says why).
    int probeAt(std::int64_t offset) const;
    // Up to length bytes at offset (fewer at the end of the file); empty on an error.
    QByteArray read(std::int64_t offset, std::int64_t length) const;

private:
    int fd = -1;
    int error = 0;
    std::int64_t fileSize = 0;
};

// The whole of a small file (a sidecar, the mark store). Refused, with the
// errno, when it is missing or unreadable, is no regular file (a FIFO named
// like one cannot block the read), holds more than maxBytes (EFBIG, before
// anything is read), or does not hold what its size said when opened (EIO:
// it shrank or grew while read).
Result<QByteArray> readWhole(const QString& path, std::int64_t maxBytes);
// The same for a file already open.
Result<QByteArray> readWhole(const FileReader& file, std::int64_t maxBytes);
// Why readWhole refused a file, in words that follow "skipped NAME: "
// ("it is not a regular file", "it is larger than 16 MB").
QString readRefusal(const Error& error, std::int64_t maxBytes);

// Memory that one thread reuses for the files it reads one after the other,
// so that reading many files does not give memory back to the system (and
// stall the other threads) once per file. Used by one FileBytes at a time.
class FileMemory {
public:
    FileMemory() = default;
    ~FileMemory();
    FileMemory(const FileMemory&) = delete;
    FileMemory& operator=(const FileMemory&) = delete;

private:
    friend class FileBytes;
    std::uint8_t* base = nullptr;
    std::size_t capacity = 0;
    std::vector<bool> dirty;  // blocks an earlier file wrote to
    bool inUse = false;
};

// A whole file in memory of our own, read block by block as its bytes are
// first asked for (Bytes::load, or any byte read through bytes()). Bytes
// that were never loaded read as 0. Safe for use on several threads.
class FileBytes final : public ByteLoader {
public:
    // Null when the file cannot be opened, is no regular file or is empty.
    static std::shared_ptr<FileBytes> open(const QString& path, FileMemory* memory = nullptr);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::int64_t size() const { return fileSize; }
    Bytes bytes() const;
    // The same memory, for a reader that edits its private copy in place.
    std::uint8_t* writableData() const { return memory; }

    bool load(std::int64_t start, std::int64_t length) const override;
    // Whether a read came back short or failed: the file changed or its
    // medium went away, and no result made from it can be trusted.
    bool failed() const { return hasFailed.load(std::memory_order_acquire); }
    // Zeroes what an earlier file left in reused memory where this file was
    // not loaded, so that nothing reads another file's bytes.
    void clearUnloaded() const;
    // How many bytes have been read from the file so far.
    std::int64_t bytesLoaded() const;

    static constexpr std::int64_t blockSize = 64 * 1024;

private:
    FileBytes(const QString& path, FileMemory* memory);

    FileReader file;
    std::int64_t fileSize = 0;
    FileMemory* reused = nullptr;
    std::uint8_t* memory = nullptr;
    std::size_t reserved = 0;  // bytes mapped for this file alone
    std::unique_ptr<std::atomic<bool>[]> loaded;
    mutable std::mutex lock;
    mutable std::atomic<bool> hasFailed{false};
};

// A file as a seekable device for Qt's image readers. Qt's TIFF reader maps
// any QFile it is given; through this device it reads.
class FileReaderDevice final : public QIODevice {
public:
    explicit FileReaderDevice(const QString& path);
    // The file beneath, for its size and why it did not open.
    const FileReader& reader() const { return file; }
    bool open(OpenMode mode) override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return file.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    FileReader file;
};
