#pragma once
// A read-only view of bytes: plain memory, or a whole file whose bytes are
// read into memory of our own the first time they are needed (FileBytes).
// A file is never mapped: a mapped file that shrinks or whose card goes away
// kills the process on the next touch, while a read just comes back short.
//
// Plain C++ (no Qt), so the fuzz target builds the scanners that use it alone.

#include <cstddef>
#include <cstdint>

// Where a view's bytes come from when they are read on demand.
class ByteLoader {
public:
    // Makes bytes [start, start + length) readable in the memory the views
    // point into; false when the source cannot give them (a short read: the
    // file shrank, or its medium is gone). They then read as 0.
    virtual bool load(std::int64_t start, std::int64_t length) const = 0;

protected:
    ~ByteLoader() = default;
};

class Bytes {
public:
    constexpr Bytes() = default;
    constexpr Bytes(const std::uint8_t* data, std::size_t size) : p(data), n(size) {}
    // A view whose bytes `loader` fills in, `base` being the offset of data in it.
    constexpr Bytes(const std::uint8_t* data, std::size_t size, const ByteLoader* loader, std::int64_t base = 0)
        : p(data), n(size), loader(loader), base(base) {}

    const std::uint8_t* data() const { return p; }
    std::size_t size() const { return n; }
    bool empty() const { return n == 0; }

    // The byte at i (which the caller keeps below size()); 0 when it cannot be read.
    std::uint8_t operator[](std::size_t i) const {
        return !loader || loader->load(base + std::int64_t(i), 1) ? p[i] : 0;
    }

    // Makes [offset, offset + count) readable through data(); false when the
    // range lies outside the view or its source cannot give it. Raw pointers
    // into the view (for a decoder) are only valid after this.
    bool load(std::size_t offset, std::size_t count) const {
        if (offset > n || count > n - offset)
            return false;
        return !loader || count == 0 || loader->load(base + std::int64_t(offset), std::int64_t(count));
    }
    bool loadAll() const { return load(0, n); }

    // The part [offset, offset + count), which reads from the same source.
    Bytes subspan(std::size_t offset, std::size_t count) const {
        if (offset > n)
            offset = n;
        if (count > n - offset)
            count = n - offset;
        return Bytes(p + offset, count, loader, base + std::int64_t(offset));
    }

private:
    const std::uint8_t* p = nullptr;
    std::size_t n = 0;
    const ByteLoader* loader = nullptr;
    std::int64_t base = 0;
};
