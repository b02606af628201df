#pragma once
// LibRaw reading a RAW file through Kelvo's own stream, and the rule for when
// its unpacking counts: only when LibRaw read all the sensor data the picture
// needs. A file whose image data is missing or cut short would otherwise
// develop into whatever the memory held before, pixels of an earlier photo
// among them.

#include "platform/Bytes.h"

#include <QString>

#include <memory>

class LibRaw;

namespace RawReading {

struct Closer {
    void operator()(LibRaw* raw) const;
};
using Reader = std::unique_ptr<LibRaw, Closer>;

// LibRaw with the file identified (open_datastream done); none when it does
// not know the file. The bytes must outlive the reader.
Reader open(Bytes bytes);
// The same for a file by path; the reader keeps the file's bytes.
Reader open(const QString& path);

// What LibRaw's unpacking gave, judged from what it read.
struct Unpacked {
    bool ok = false;
    int dataErrors = 0;       // LibRaw's own count of data it could not decode
    long long missing = 0;    // bytes asked for beyond the end of the file
    long long delivered = 0;  // bytes the stream gave while unpacking
};
// Unpacks a reader made by open(); ok only when LibRaw met no data error,
// asked for nothing beyond a few bytes past the end of the file (its bit
// readers look ahead), and was given at least one byte per 128 sensor
// pixels (no lossless or lossy coding of a real frame comes near that).
Unpacked unpackChecked(LibRaw& raw);
inline bool unpack(LibRaw& raw) {
    return unpackChecked(raw).ok;
}

}  // namespace RawReading
