#include "imaging/RawReader.h"

#include "platform/FileReader.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// LibRaw reads the file through this stream, so it too reads only the parts
// it needs, and a file that shrinks makes its reads fail instead of faulting.
// It behaves as LibRaw's own stream over a memory buffer. It reads the
// bytes of a FileBytes.
class FileBytesStream final : public LibRaw_abstract_datastream {
public:
    explicit FileBytesStream(Bytes bytes) : data(bytes), total(INT64(bytes.size())) {}

    int valid() override { return 1; }
    int read(void* out, size_t size, size_t count) override {
        if (size == 0 || count == 0)
            return 0;
        const INT64 asked = INT64(size * count);
        // What lies beyond the end reads as zeros, never as what the
        // caller's memory held before.
        const INT64 n = std::clamp<INT64>(total - at, 0, asked);
        if (n < asked) {
            std::memset(static_cast<char*>(out) + n, 0, size_t(asked - n));
            missing += asked - n;
        }
        if (n == 0)
            return 0;
        if (!data.load(size_t(at), size_t(n))) {
            std::memset(out, 0, size_t(n));
            missing += n;
            return 0;
        }
        std::memcpy(out, data.data() + at, size_t(n));
        at += n;
        delivered += n;
        return int((size_t(n) + size - 1) / size);
    }
    int seek(INT64 offset, int whence) override {
        const INT64 from = whence == SEEK_CUR ? at : whence == SEEK_END ? total : 0;
        at = std::clamp<INT64>(from + offset, 0, total);
        return 0;
    }
    INT64 tell() override { return at; }
    INT64 size() override { return total; }
    // Some of LibRaw's decoders read the sensor data a byte at a time: the
    // block last made readable is remembered, so that costs no load per byte.
    int get_char() override {
        if (at >= total) {
            ++missing;
            return -1;
        }
        if (at < readyFrom || at >= readyTo) {
            if (!data.load(size_t(at), 1)) {
                ++missing;
                return -1;
            }
            readyFrom = at / FileBytes::blockSize * FileBytes::blockSize;
            readyTo = std::min(readyFrom + FileBytes::blockSize, total);
        }
        ++delivered;
        return data.data()[at++];
    }
    char* gets(char* out, int size) override {
        if (size <= 0 || at >= total)
            return nullptr;
        const size_t n = size_t(std::min<INT64>(size - 1, total - at));
        if (!data.load(size_t(at), n))
            return nullptr;
        const std::uint8_t* from = data.data() + at;
        size_t i = 0;
        while (i < n && from[i] != '\n')
            ++i;
        const size_t taken = i < n ? i + 1 : n;  // the line break is kept
        std::memcpy(out, from, taken);
        out[taken] = 0;
        at += INT64(taken);
        delivered += INT64(taken);
        return out;
    }
    int scanf_one(const char* format, void* value) override {
        // A number is read from at most the next 24 characters, as LibRaw's own streams do.
        char text[32] = {};
        const size_t n = size_t(std::min<INT64>(24, total - at));
        if (at >= total || !data.load(size_t(at), n))
            return 0;
        std::memcpy(text, data.data() + at, n);
        const int result = std::sscanf(text, format, value);
        if (result > 0) {
            size_t skipped = 0;
            do
                ++skipped;
            while (skipped < n && skipped <= 24 && text[skipped] != 0 && text[skipped] != ' ' &&
                   text[skipped] != '\t' && text[skipped] != '\n');
            at += INT64(skipped);
        }
        return result;
    }
    int eof() override { return at >= total; }
    void* make_jas_stream() override { return nullptr; }

    // Counted from a fresh start, so that what identifying the file read
    // (it probes past the end at times) does not count.
    void startCounting() { missing = delivered = 0; }
    INT64 missing = 0;
    INT64 delivered = 0;

private:
    Bytes data;
    INT64 total = 0;
    INT64 at = 0;
    INT64 readyFrom = 0, readyTo = 0;  // loaded whole, as FileBytes loads blocks
};

struct RawStream {
    explicit RawStream(Bytes bytes) : stream(bytes) {}
    FileBytesStream stream;
};

// A LibRaw object with the stream it reads, which outlives it, and the
// file's bytes when it was opened by path.
class RawReader : public RawStream, public LibRaw {
public:
    explicit RawReader(Bytes bytes, std::shared_ptr<FileBytes> file = nullptr)
        : RawStream(bytes),
          LibRaw(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK),
          file(std::move(file)) {}
    bool open() { return open_datastream(&stream) == LIBRAW_SUCCESS; }

private:
    std::shared_ptr<FileBytes> file;
};

}  // namespace

namespace RawReading {

void Closer::operator()(LibRaw* raw) const {
    delete static_cast<RawReader*>(raw);
}

Reader open(Bytes bytes) {
    Reader raw(new RawReader(bytes));
    if (!static_cast<RawReader*>(raw.get())->open())
        return nullptr;
    return raw;
}

Reader open(const QString& path) {
    auto file = FileBytes::open(path);
    if (!file)
        return nullptr;
    const Bytes bytes = file->bytes();
    Reader raw(new RawReader(bytes, std::move(file)));
    if (!static_cast<RawReader*>(raw.get())->open())
        return nullptr;
    return raw;
}

Unpacked unpackChecked(LibRaw& raw) {
    auto& reader = static_cast<RawReader&>(raw);  // every Reader is one
    reader.stream.startCounting();
    Unpacked u;
    const bool unpacked = raw.unpack() == LIBRAW_SUCCESS;
    u.dataErrors = raw.error_count();
    u.missing = reader.stream.missing;
    u.delivered = reader.stream.delivered;
    const auto& s = raw.imgdata.sizes;
    const long long pixels = (long long)s.raw_width * s.raw_height;
    constexpr long long lookAhead = 16;
    constexpr long long pixelsPerByte = 128;
    u.ok =
        unpacked && u.dataErrors == 0 && u.missing <= lookAhead && pixels > 0 && u.delivered * pixelsPerByte >= pixels;
    return u;
}

}  // namespace RawReading
