// GPS into a classic TIFF structure by appending only: every offset any
// existing entry holds (sub-IFDs, Exif, maker note, private DNG data,
// strips) stays valid without being understood.

#include "location/FileGPS.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One directory entry, carried in the file's own byte order so that it can be copied without
// understanding its type or value. The tag is decoded just for searching and sorting; raw must be
// exactly 12 bytes, or the entries after it would be misread.
struct Entry {
    quint16 tag = 0;
    QByteArray raw;  // the 12 bytes as written
};

constexpr quint16 gpsPointer = 34853;
// Classic TIFF offsets have 32 bits, so nothing may be placed beyond this position.
constexpr qint64 largest = 0xFFFFFFFFll;

void put16(QByteArray& out, quint16 v, bool little) {
    const char b[2] = {char(little ? v & 0xff : v >> 8), char(little ? v >> 8 : v & 0xff)};
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v, bool little) {
    char b[4];
    // Takes the value's bytes from the lowest up: 0x0102 is written 02 01 00 00 little-endian and
    // 00 00 01 02 big-endian.
    for (int i = 0; i < 4; ++i)
        b[little ? i : 3 - i] = char((v >> (8 * i)) & 0xff);
    out.append(b, 4);
}

// Grows 10 bytes to 12 and leaves 12 as they are, so appended blocks start on a multiple of four.
void pad4(QByteArray& out) {
    while (out.size() % 4 != 0)
        out.append('\0');
}

QByteArray refEntry(quint16 tag, char letter, bool little) {
    // ASCII, 2 characters: the letter and its zero, then two pad bytes.
    QByteArray raw;
    put16(raw, tag, little);
    put16(raw, 2, little);
    put32(raw, 2, little);
    // A value of up to four bytes sits in the entry itself, with no offset.
    raw.append(letter);
    raw.append(3, '\0');
    return raw;
}

// TIFF wants a directory's entries in ascending tag order; entries with equal tags keep theirs.
void sortByTag(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
}

}  // namespace

namespace TIFFGPS {

// Does not check the range: callers compare with the file size first. The cast to quint8 keeps
// bytes from 0x80 up from turning negative where char is signed.
quint16 u16(const QByteArray& b, qint64 at, bool little) {
    const auto c = [&](qint64 i) { return quint16(quint8(b[qsizetype(at + i)])); };
    return little ? quint16(c(0) | (c(1) << 8)) : quint16((c(0) << 8) | c(1));
}

quint32 u32(const QByteArray& b, qint64 at, bool little) {
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) {
        const quint32 byte = quint8(b[qsizetype(at + i)]);
        v |= byte << (8 * (little ? i : 3 - i));
    }
    return v;
}

// Degrees, minutes and seconds as three fractions, 24 bytes in all, for a coordinate without its
// sign. 48.5125 becomes 48/1, 30/1 and 450000/10000, which is 45 seconds.
QByteArray rationals(double x, bool little) {
    const double d = std::floor(x);
    const double r = (x - d) * 60;
    const double m = std::floor(r);
    const double s = std::round((r - m) * 60 * 10000);
    QByteArray out;
    put32(out, quint32(d), little);
    put32(out, 1, little);
    put32(out, quint32(m), little);
    put32(out, 1, little);
    put32(out, quint32(s), little);
    put32(out, 10000, little);
    return out;
}

// The value is a 32-bit number or an offset; a shorter type would need its own placing within the
// four bytes in big-endian files.
QByteArray entry(quint16 tag, quint16 type, quint32 count, quint32 value, bool little) {
    QByteArray out;
    put16(out, tag, little);
    put16(out, type, little);
    put32(out, count, little);
    put32(out, value, little);
    return out;
}

// Builds the new file in memory: the old bytes, then the coordinates, a new GPS directory and a
// new IFD0. Apart from the header's IFD0 offset no existing byte changes. Without a point the
// position tags are dropped, and the GPS directory goes too if nothing else is left in it.
Result<QByteArray> rewrite(const QByteArray& file, const std::optional<GeoPoint>& point, const QString& name,
                           bool ownVersion) {
    const auto fail = [](const QString& text) -> Result<QByteArray> { return Error{text}; };
    if (point && (!std::isfinite(point->latitude) || !std::isfinite(point->longitude) ||
                  std::abs(point->latitude) > 90 || std::abs(point->longitude) > 180))
        return fail(name + QStringLiteral(": the location is not a position on earth"));
    const qint64 size = file.size();
    if (size <= 16)
        return fail(name + QStringLiteral(" is too short"));
    bool little;
    if (file[0] == 'I' && file[1] == 'I')
        little = true;
    else if (file[0] == 'M' && file[1] == 'M')
        little = false;
    else
        return fail(name + QStringLiteral(" is not a TIFF/DNG file"));
    if (u16(file, 2, little) != 42)
        return fail(name + QStringLiteral(": unsupported TIFF variant"));
    // Held in 64 bits, so the sums in the range checks below cannot overflow.
    const qint64 ifd0 = u32(file, 4, little);
    if (size < ifd0 + 2)
        return fail(name + QStringLiteral(": broken header"));
    const qint64 n = u16(file, ifd0, little);
    // Two bytes of count, 12 per entry and four for the next directory's offset: ten entries at
    // offset 8 need 134 bytes.
    if (size < ifd0 + 2 + 12 * n + 4)
        return fail(name + QStringLiteral(": broken IFD0"));

    std::vector<Entry> ifd;
    ifd.reserve(size_t(n) + 1);
    for (qint64 i = 0; i < n; ++i) {
        const qint64 at = ifd0 + 2 + 12 * i;
        ifd.push_back({u16(file, at, little), file.mid(qsizetype(at), 12)});
    }
    // Carried over unchanged, so directories chained after IFD0 are still reached from the new
    // one.
    const QByteArray next = file.mid(qsizetype(ifd0 + 2 + 12 * n), 4);

    std::vector<Entry> gps;
    const auto pointer = std::find_if(ifd.begin(), ifd.end(), [](const Entry& e) { return e.tag == gpsPointer; });
    // A GPS directory that does not fit in the file is passed over without an error, and its
    // entries are not carried over.
    if (pointer != ifd.end()) {
        const qint64 at = u32(pointer->raw, 8, little);
        if (size >= at + 2) {
            const qint64 m = u16(file, at, little);
            if (size >= at + 2 + 12 * m) {
                for (qint64 i = 0; i < m; ++i) {
                    const qint64 e = at + 2 + 12 * i;
                    const quint16 tag = u16(file, e, little);
                    // Tags 1 to 4 hold the position and its hemispheres and are dropped. Later
                    // ones, such as altitude, stay, and their offsets still hold because the old
                    // data has not moved.
                    if (tag >= 5 || (tag == 0 && !ownVersion))
                        gps.push_back({tag, file.mid(qsizetype(e), 12)});
                }
            }
        }
    }

    QByteArray out = file;
    pad4(out);
    if (point) {
        const qint64 latAt = out.size();
        out += rationals(std::abs(point->latitude), little);
        const qint64 lonAt = out.size();
        out += rationals(std::abs(point->longitude), little);
        if (lonAt + 24 > largest)
            return fail(name + QStringLiteral(" is too large"));
        if (ownVersion) {
            QByteArray version;
            put16(version, 0, little);
            put16(version, 1, little);
            put32(version, 4, little);
            version.append("\x02\x03\x00\x00", 4);
            gps.push_back({0, version});
        }
        gps.push_back({1, refEntry(1, point->latitude >= 0 ? 'N' : 'S', little)});
        // Type 5 is a fraction of eight bytes; three of them do not fit in the entry, so it holds
        // their offset.
        gps.push_back({2, entry(2, 5, 3, quint32(latAt), little)});
        gps.push_back({3, refEntry(3, point->longitude >= 0 ? 'E' : 'W', little)});
        gps.push_back({4, entry(4, 5, 3, quint32(lonAt), little)});
    }
    sortByTag(gps);
    // Removes every GPS pointer, so the one added below is the single one.
    ifd.erase(std::remove_if(ifd.begin(), ifd.end(), [](const Entry& e) { return e.tag == gpsPointer; }), ifd.end());
    if (!gps.empty()) {
        pad4(out);
        const qint64 gpsAt = out.size();
        if (gpsAt >= largest || gps.size() > 0xFFFF)
            return fail(name + QStringLiteral(" is too large"));
        put16(out, quint16(gps.size()), little);
        for (const Entry& e : gps)
            out += e.raw;
        put32(out, 0, little);
        ifd.push_back({gpsPointer, entry(gpsPointer, 4, 1, quint32(gpsAt), little)});
        sortByTag(ifd);
    }
    pad4(out);
    // The old IFD0 stays behind as unused bytes, so each rewrite makes the file longer.
    const qint64 newIfd0 = out.size();
    if (newIfd0 >= largest)
        return fail(name + QStringLiteral(" is too large"));
    // The count has 16 bits: with 65535 entries and no GPS pointer before, adding one goes over.
    if (ifd.size() > 0xFFFF)
        return fail(name + QStringLiteral(": IFD0 has too many entries to add a location"));
    put16(out, quint16(ifd.size()), little);
    for (const Entry& e : ifd)
        out += e.raw;
    out += next;
    if (out.size() > largest)
        return fail(name + QStringLiteral(" is too large"));
    QByteArray offset;
    put32(offset, quint32(newIfd0), little);
    // Four bytes for four, so nothing shifts; this is what makes readers find the new directory.
    out.replace(4, 4, offset);
    return out;
}

Result<void> write(const std::optional<GeoPoint>& point, const QString& from, const QString& to) {
    // Read, not mapped: a file cut short by someone else while it is read
    // must give an error, not a crash.
    const Result<QByteArray> read = FileGPS::readPhoto(from);
    if (!read.ok())
        return read.error();
    const Result<QByteArray> result = rewrite(read.value(), point, QFileInfo(from).fileName());
    if (!result.ok())
        return result.error();
    // The target is opened after the rewrite has succeeded, so a refused file leaves it untouched.
    // flush() brings out errors of buffered writes while they can still be reported.
    const QByteArray& bytes = result.value();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush())
        return Error{out.errorString()};
    return {};
}

}  // namespace TIFFGPS
