#include "model/ImageProperties.h"

#include "model/XMP.h"
#include "platform/FileReader.h"

#include <QFile>
#include <QStringDecoder>
#include <QVariantList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <libheif/heif.h>

namespace ImageProperties {

namespace {

// The XMP toolkit registers namespaces it meets in packets in one global
// table; exiv2 serialises that through this lock.
std::recursive_mutex xmpRegistryLock;

void lockXmpRegistry(void* data, bool lock) {
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// Camera texts are meant to be ASCII; some firmware writes UTF-8, older
// software Latin-1.
QString decodeText(const std::string& bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(view);
    if (utf8.hasError())
        text = QString::fromLatin1(view);
    // Fixed-size text fields are padded with NULs.
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

bool isRational(Exiv2::TypeId t) {
    return t == Exiv2::unsignedRational || t == Exiv2::signedRational;
}

bool isInteger(Exiv2::TypeId t) {
    return t == Exiv2::unsignedByte || t == Exiv2::unsignedShort || t == Exiv2::unsignedLong ||
           t == Exiv2::signedByte || t == Exiv2::signedShort || t == Exiv2::signedLong;
}

bool isFloat(Exiv2::TypeId t) {
    return t == Exiv2::tiffFloat || t == Exiv2::tiffDouble;
}

// Component i of a numeric value; absent for a zero denominator or another type.
std::optional<double> numberAt(const Exiv2::Exifdatum& d, long i) {
    if (i >= d.count())
        return std::nullopt;
    const Exiv2::TypeId t = d.typeId();
    double v;
    if (isRational(t)) {
        const Exiv2::Rational r = d.toRational(i);
        if (r.second == 0)
            return std::nullopt;
        // exiv2 hands unsigned rationals out as signed pairs.
        v = t == Exiv2::unsignedRational ? double(uint32_t(r.first)) / double(uint32_t(r.second))
                                         : double(r.first) / double(r.second);
    } else if (isInteger(t)) {
        v = double(d.toLong(i));
    } else if (isFloat(t)) {
        v = double(d.toFloat(i));
    } else {
        return std::nullopt;
    }
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// A key as the numbers exiv2 keeps with every datum: its IFD and tag.
struct KeyCode {
    int ifd = -1;
    uint16_t tag = 0;
    quint64 value() const { return (quint64(uint32_t(ifd)) << 16) | tag; }
};

KeyCode codeOf(const char* key) {
    // Making a key from its text walks exiv2's tag tables, so the texts used
    // here are looked up once per process.
    static const std::unordered_map<std::string_view, KeyCode> known = [] {
        std::unordered_map<std::string_view, KeyCode> table;
        for (const char* k : {"Exif.Image.Make",
                              "Exif.Image.Model",
                              "Exif.Image.DateTimeOriginal",
                              "Exif.Image.ISOSpeedRatings",
                              "Exif.Image.FNumber",
                              "Exif.Image.ExposureTime",
                              "Exif.Image.FocalLength",
                              "Exif.Image.CameraSerialNumber",
                              "Exif.Photo.DateTimeOriginal",
                              "Exif.Photo.DateTimeDigitized",
                              "Exif.Photo.SubSecTimeOriginal",
                              "Exif.Photo.BodySerialNumber",
                              "Exif.Photo.LensModel",
                              "Exif.Photo.ISOSpeedRatings",
                              "Exif.Photo.FNumber",
                              "Exif.Photo.ExposureTime",
                              "Exif.Photo.FocalLength",
                              "Exif.Photo.MakerNote",
                              "Exif.MakerNote.Offset",
                              "Exif.Canon.LensModel",
                              "Exif.Canon.SerialNumber",
                              "Exif.OlympusEq.LensModel",
                              "Exif.OlympusEq.SerialNumber",
                              "Exif.Nikon3.SerialNumber",
                              "Exif.Nikon3.SerialNO",
                              "Exif.Sigma.SerialNumber",
                              "Exif.GPSInfo.GPSLatitude",
                              "Exif.GPSInfo.GPSLongitude",
                              "Exif.GPSInfo.GPSLatitudeRef",
                              "Exif.GPSInfo.GPSLongitudeRef"}) {
            try {
                const Exiv2::ExifKey parsed(k);
                table.emplace(k, KeyCode{parsed.ifdId(), parsed.tag()});
            } catch (...) {
            }
        }
        return table;
    }();
    if (const auto it = known.find(key); it != known.end())
        return it->second;
    try {
        const Exiv2::ExifKey parsed(key);
        return {parsed.ifdId(), parsed.tag()};
    } catch (...) {
        return {};
    }
}

// exiv2's own findKey builds the key text of every datum it passes, for
// every lookup; the datums are sorted by their numbers once instead.
class ExifIndex {
public:
    explicit ExifIndex(const Exiv2::ExifData& data) {
        entries.reserve(size_t(data.count()));
        for (const Exiv2::Exifdatum& d : data)
            entries.push_back({KeyCode{d.ifdId(), d.tag()}.value(), &d});
        // Stable: the first datum of a key comes first, as exiv2 finds it.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.code < b.code; });
    }

    const Exiv2::Exifdatum* find(const char* key) const {
        const KeyCode code = codeOf(key);
        if (code.ifd < 0)
            return nullptr;
        const auto it = std::lower_bound(entries.begin(), entries.end(), code.value(),
                                         [](const Entry& e, quint64 c) { return e.code < c; });
        return it != entries.end() && it->code == code.value() ? it->datum : nullptr;
    }

    // Whether any datum belongs to the IFD of the key's group.
    bool hasGroupOf(const char* key) const {
        const KeyCode code = codeOf(key);
        return std::any_of(entries.begin(), entries.end(),
                           [&](const Entry& e) { return int(e.code >> 16) == code.ifd; });
    }

private:
    struct Entry {
        quint64 code;
        const Exiv2::Exifdatum* datum;
    };
    std::vector<Entry> entries;
};

const Exiv2::Exifdatum* findExif(const ExifIndex& data, const char* key) {
    return data.find(key);
}

std::optional<QString> exifText(const ExifIndex& data, const char* key) {
    const Exiv2::Exifdatum* d = findExif(data, key);
    if (!d || d->typeId() != Exiv2::asciiString)
        return std::nullopt;
    return decodeText(d->toString());
}

// The two auxiliary texts taken from an XMP packet.
struct XmpAux {
    std::optional<QString> lens;
    std::optional<QString> serial;
};

XmpAux auxFromXmpData(const Exiv2::XmpData& data) {
    auto text = [&](const char* key) -> std::optional<QString> {
        try {
            const auto it = data.findKey(Exiv2::XmpKey(key));
            if (it == data.end() || it->typeId() != Exiv2::xmpText)
                return std::nullopt;
            return decodeText(it->toString());
        } catch (...) {
            return std::nullopt;
        }
    };
    return {text("Xmp.aux.Lens"), text("Xmp.aux.SerialNumber")};
}

// An XML value's text: the five named entities and character references
// (other tools write "&#39;" and the like) are decoded, anything else kept.
QString xmlText(QStringView raw) {
    if (!raw.contains(u'&'))
        return raw.toString();
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const qsizetype end = raw[i] == u'&' ? raw.indexOf(u';', i) : -1;
        if (end < 0 || end - i > 12) {
            out += raw[i];
            continue;
        }
        const QStringView name = raw.mid(i + 1, end - i - 1);
        static const std::pair<const char16_t*, char16_t> named[] = {
            {u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"quot", u'"'}, {u"apos", u'\''}};
        bool done = false;
        for (const auto& [entity, c] : named) {
            if (name == QStringView(entity)) {
                out += QChar(c);
                done = true;
            }
        }
        if (!done && name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.startsWith(u"#x") || name.startsWith(u"#X") ? name.mid(2).toUInt(&ok, 16)
                                                                               : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff)) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
                done = true;
            }
        }
        if (!done) {
            out += raw[i];
            continue;
        }
        i = end;
    }
    return out;
}

// The packet's text is searched for the two properties by their usual
// prefixed names, as sidecars are read; the XMP toolkit is not asked.
XmpAux auxFromPacket(const QByteArray& packet) {
    XmpAux aux;
    if (packet.isEmpty())
        return aux;
    const QString text = QString::fromUtf8(packet);
    if (!text.contains(QLatin1String("aux:")))
        return aux;
    if (auto v = XMP::value(text, u"aux:Lens"))
        aux.lens = xmlText(*v);
    if (auto v = XMP::value(text, u"aux:SerialNumber"))
        aux.serial = xmlText(*v);
    return aux;
}

// The first of the keys that is present (a camera's TIFF/EP tags sit in IFD0,
// the standard place is the Exif IFD).
const Exiv2::Exifdatum* findFirst(const ExifIndex& data, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (const Exiv2::Exifdatum* d = findExif(data, key))
            return d;
    return nullptr;
}

void putText(QVariantMap& table, const char* name, const ExifIndex& data, std::initializer_list<const char*> keys) {
    const Exiv2::Exifdatum* d = findFirst(data, keys);
    if (d && d->typeId() == Exiv2::asciiString)
        table.insert(QLatin1String(name), decodeText(d->toString()));
}

void putNumber(QVariantMap& table, const char* name, const ExifIndex& data, std::initializer_list<const char*> keys) {
    if (const Exiv2::Exifdatum* d = findFirst(data, keys))
        if (const auto v = numberAt(*d, 0))
            table.insert(QLatin1String(name), *v);
}

void putNumberList(QVariantMap& table, const char* name, const ExifIndex& data,
                   std::initializer_list<const char*> keys) {
    const Exiv2::Exifdatum* d = findFirst(data, keys);
    if (!d)
        return;
    QVariantList list;
    for (long i = 0; i < d->count(); ++i)
        if (const auto v = numberAt(*d, i))
            list.append(*v);
    if (!list.isEmpty())
        table.insert(QLatin1String(name), list);
}

// Degrees, minutes, seconds as stored in the GPS IFD, as one number.
std::optional<double> gpsDegrees(const ExifIndex& data, const char* key) {
    const Exiv2::Exifdatum* d = findExif(data, key);
    if (!d || d->count() < 1)
        return std::nullopt;
    double value = 0;
    const double scale[] = {1, 60, 3600};
    for (long i = 0; i < std::min<long>(d->count(), 3); ++i) {
        const auto part = numberAt(*d, i);
        if (!part)
            return std::nullopt;
        value += *part / scale[i];
    }
    return value;
}

// ---------------------------------------------------------------- Canon maker notes

// Software that rewrites a Canon JPEG can move the maker notes without
// fixing their offsets; exiv2 then decodes none of them. The notes' values
// follow their directory directly, so the first value's offset shows how far
// they moved.
struct CanonNotes {
    std::optional<QString> lens;
    std::optional<quint32> serial;
};

int tiffTypeSize(int type) {
    static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type >= 1 && type <= 12 ? sizes[type] : 0;
}

CanonNotes displacedCanonNotes(const ExifIndex& exif) {
    CanonNotes notes;
    const Exiv2::Exifdatum* note = findExif(exif, "Exif.Photo.MakerNote");
    const Exiv2::Exifdatum* at = findExif(exif, "Exif.MakerNote.Offset");
    const auto make = exifText(exif, "Exif.Image.Make");
    if (!note || !at || !make || !make->startsWith(QLatin1String("Canon")) || at->count() < 1)
        return notes;
    if (exif.hasGroupOf("Exif.Canon.SerialNumber"))
        return notes;  // decoded where they are
    const long size = note->size();
    if (size < 2 || size > (1 << 20))
        return notes;
    std::vector<Exiv2::byte> bytes(static_cast<size_t>(size));
    note->copy(bytes.data(), Exiv2::littleEndian);
    const qint64 noteOffset = at->toLong(0);

    // The directory's entry count tells its byte order.
    auto u16 = [&](long i, bool le) { return le ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1]; };
    auto u32 = [&](long i, bool le) {
        return le ? quint32(u16(i, le)) | quint32(u16(i + 2, le)) << 16
                  : quint32(u16(i, le)) << 16 | quint32(u16(i + 2, le));
    };
    bool le = true;
    long count = u16(0, true);
    if (count == 0 || 2 + 12 * count > size) {
        le = false;
        count = u16(0, false);
    }
    if (count == 0 || 2 + 12 * count > size)
        return notes;

    qint64 firstValue = -1;
    for (long e = 0; e < count; ++e) {
        const long p = 2 + 12 * e;
        const qint64 bytesOfValue = qint64(tiffTypeSize(u16(p + 2, le))) * u32(p + 4, le);
        if (bytesOfValue > 4 && (firstValue < 0 || u32(p + 8, le) < firstValue))
            firstValue = u32(p + 8, le);
    }
    // Where the first value would sit had nothing moved (after the next-IFD link).
    const qint64 shift = firstValue < 0 ? 0 : firstValue - (noteOffset + 2 + 12 * count + 4);
    for (long e = 0; e < count; ++e) {
        const long p = 2 + 12 * e;
        const int tag = u16(p, le), type = u16(p + 2, le);
        const quint32 n = u32(p + 4, le);
        if (tag == 0x000c && type == 4 && n == 1)
            notes.serial = u32(p + 8, le);
        if (tag == 0x0095 && type == 2 && n > 4 && n < 4096) {
            const qint64 start = qint64(u32(p + 8, le)) - shift - noteOffset;
            if (start >= 0 && start + n <= size)
                notes.lens = decodeText(std::string(reinterpret_cast<const char*>(bytes.data()) + start, n));
        }
    }
    return notes;
}

// The auxiliary lens text: XMP's aux namespace, else the maker notes that
// carry it as text.
std::optional<QString> auxLens(const ExifIndex& exif, const XmpAux& xmp, const CanonNotes& displaced) {
    if (xmp.lens)
        return xmp.lens;
    for (const char* key : {"Exif.Canon.LensModel", "Exif.OlympusEq.LensModel"})
        if (auto t = exifText(exif, key))
            return t;
    return displaced.lens;
}

std::optional<QString> auxSerial(const ExifIndex& exif, const XmpAux& xmp, const CanonNotes& displaced) {
    if (xmp.serial)
        return xmp.serial;
    for (const char* key : {"Exif.Image.CameraSerialNumber", "Exif.Nikon3.SerialNumber", "Exif.Nikon3.SerialNO",
                            "Exif.OlympusEq.SerialNumber", "Exif.Sigma.SerialNumber"})
        if (auto t = exifText(exif, key))
            return t;
    // Canon keeps the body number as an integer.
    if (const Exiv2::Exifdatum* d = findExif(exif, "Exif.Canon.SerialNumber"))
        if (isInteger(d->typeId()) && d->count() >= 1)
            return QString::number(qulonglong(uint32_t(d->toLong(0))));
    if (displaced.serial)
        return QString::number(*displaced.serial);
    return std::nullopt;
}

QVariantMap toProperties(const Exiv2::ExifData& exifData, const XmpAux& xmp) {
    const ExifIndex exif(exifData);
    QVariantMap tiff;
    putText(tiff, make, exif, {"Exif.Image.Make"});
    putText(tiff, model, exif, {"Exif.Image.Model"});

    QVariantMap e;
    putText(e, dateTimeOriginal, exif, {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTimeOriginal"});
    putText(e, dateTimeDigitized, exif, {"Exif.Photo.DateTimeDigitized"});
    putText(e, subsecTimeOriginal, exif, {"Exif.Photo.SubSecTimeOriginal"});
    putText(e, bodySerialNumber, exif, {"Exif.Photo.BodySerialNumber"});
    putText(e, lensModel, exif, {"Exif.Photo.LensModel"});
    putNumberList(e, isoSpeedRatings, exif, {"Exif.Photo.ISOSpeedRatings", "Exif.Image.ISOSpeedRatings"});
    putNumber(e, fNumber, exif, {"Exif.Photo.FNumber", "Exif.Image.FNumber"});
    putNumber(e, exposureTime, exif, {"Exif.Photo.ExposureTime", "Exif.Image.ExposureTime"});
    putNumber(e, focalLength, exif, {"Exif.Photo.FocalLength", "Exif.Image.FocalLength"});

    QVariantMap aux;
    const CanonNotes displaced = displacedCanonNotes(exif);
    if (auto lens = auxLens(exif, xmp, displaced))
        aux.insert(QLatin1String(lensModel), *lens);
    if (auto serial = auxSerial(exif, xmp, displaced))
        aux.insert(QLatin1String(serialNumber), *serial);

    QVariantMap gps;
    if (auto lat = gpsDegrees(exif, "Exif.GPSInfo.GPSLatitude"))
        gps.insert(QLatin1String(latitude), *lat);
    if (auto lon = gpsDegrees(exif, "Exif.GPSInfo.GPSLongitude"))
        gps.insert(QLatin1String(longitude), *lon);
    if (auto ref = exifText(exif, "Exif.GPSInfo.GPSLatitudeRef"))
        gps.insert(QLatin1String(latitudeRef), *ref);
    if (auto ref = exifText(exif, "Exif.GPSInfo.GPSLongitudeRef"))
        gps.insert(QLatin1String(longitudeRef), *ref);

    QVariantMap properties;
    if (!tiff.isEmpty())
        properties.insert(QLatin1String(tiffTable), tiff);
    if (!e.isEmpty())
        properties.insert(QLatin1String(exifTable), e);
    if (!aux.isEmpty())
        properties.insert(QLatin1String(auxTable), aux);
    if (!gps.isEmpty())
        properties.insert(QLatin1String(gpsTable), gps);
    return properties;
}

// ---------------------------------------------------------------- JPEG

// exiv2's JPEG reader also hands the XMP packet to the XMP toolkit, which
// takes one process-wide lock for each call: files read on several threads
// would queue there, and a Lightroom packet costs more than all the Exif.
// So the segments before the image data are walked here, the Exif block goes
// to exiv2's Exif parser and the packet is searched as text.
struct JpegBlocks {
    QByteArray exif;  // the TIFF structure behind "Exif\0\0"
    QByteArray xmp;   // the standard packet
};

bool readJpegBlocks(QFile& file, JpegBlocks& blocks) {
    static const QByteArray exifId("Exif\0\0", 6);
    static const QByteArray xmpId("http://ns.adobe.com/xap/1.0/\0", 29);
    const qint64 size = file.size();
    if (file.read(2) != QByteArray("\xff\xd8", 2))
        return false;
    qint64 pos = 2;
    for (int segments = 0; segments < 4096 && pos + 4 <= size; ++segments) {
        if (!file.seek(pos))
            return false;
        const QByteArray head = file.read(4);
        if (head.size() < 4 || uchar(head[0]) != 0xff)
            return false;
        const uchar marker = uchar(head[1]);
        if (marker == 0xff) {  // fill byte
            pos += 1;
            continue;
        }
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
            pos += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)  // end of image, start of scan: no metadata after
            break;
        const qint64 length = (qint64(uchar(head[2])) << 8) | uchar(head[3]);
        if (length < 2 || pos + 2 + length > size)
            return false;
        if (marker == 0xe1 && (blocks.exif.isEmpty() || blocks.xmp.isEmpty())) {
            const QByteArray payload = file.read(length - 2);
            if (payload.size() != length - 2)
                return false;
            if (blocks.exif.isEmpty() && payload.startsWith(exifId))
                blocks.exif = payload.mid(exifId.size());
            else if (blocks.xmp.isEmpty() && payload.startsWith(xmpId))
                blocks.xmp = payload.mid(xmpId.size());
        }
        pos += 2 + length;
    }
    return !blocks.exif.isEmpty();
}

// Properties of a JPEG file with an Exif block; absent for anything else.
std::optional<QVariantMap> readJpeg(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    JpegBlocks blocks;
    if (!readJpegBlocks(file, blocks) || blocks.exif.size() < 8)
        return std::nullopt;
    Exiv2::ExifData exif;
    const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
        exif, reinterpret_cast<const Exiv2::byte*>(blocks.exif.constData()), uint32_t(blocks.exif.size()));
    if (order == Exiv2::invalidByteOrder)
        exif.clear();
    return toProperties(exif, auxFromPacket(blocks.xmp));
}

// ---------------------------------------------------------------- TIFF

// exiv2 parses TIFF-based files (DNG, NEF, ARW, CR2 ...) over the whole file
// in memory. The file is read with pread into memory of our own rather than
// mapped (a mapped file that shrinks, or whose card goes away, ends the
// process with SIGBUS), and only its metadata is read: the image data the
// IFDs point to (strips, tiles, JPEG streams) stays unread and reads as 0,
// which exiv2 never looks into. So a 25 MB RAW file costs a few blocks.
// - Inside a batch (beginBatch ... endBatch) a thread reuses one memory for
//   all its files: giving memory back to the system once per file made the
//   kernel interrupt every other reading thread each time.
// - An XMP packet in IFD0 would go to the XMP toolkit, which takes one
//   process-wide lock per call. Its entry is renamed in our copy (the file
//   itself is never written) and the packet searched as text.

thread_local FileMemory* batchMemory = nullptr;

// Reads of TIFF values in the file's byte order; 0 past the end.
struct TiffView {
    Bytes data;
    bool little = true;

    quint32 u16(quint64 at) const {
        if (at + 2 > data.size())
            return 0;
        const quint32 a = data[at], b = data[at + 1];
        return little ? a | b << 8 : a << 8 | b;
    }
    quint32 u32(quint64 at) const {
        if (at + 4 > data.size())
            return 0;
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    }
    // Value k of a SHORT or LONG entry.
    quint32 value(quint64 entry, quint32 k) const {
        const quint32 type = u16(entry + 2), count = u32(entry + 4);
        const quint64 width = type == 3 ? 2 : 4;
        const quint64 at = count * width <= 4 ? entry + 8 : u32(entry + 8);
        return type == 3 ? u16(at + width * k) : u32(at + width * k);
    }
};

// What the IFDs of a TIFF structure point to: where its image data lies (the
// strips, tiles and JPEG streams of IFD0, the IFDs chained to it and their
// sub-IFDs), and where the last thing any entry points to ends.
struct TiffLayout {
    std::vector<std::pair<quint64, quint64>> imageData;
    quint64 extent = 0;
};

TiffLayout tiffLayout(const TiffView& t) {
    constexpr int maxIFDs = 256, maxEntries = 4096;
    constexpr quint32 maxValues = 1 << 20;
    static const quint16 pairs[3][2] = {{273, 279}, {324, 325}, {513, 514}};
    const quint64 size = t.data.size();
    TiffLayout layout;
    layout.extent = std::min<quint64>(size, 8);
    std::vector<quint64> stack{t.u32(4)};
    std::vector<quint64> visited;
    while (!stack.empty() && int(visited.size()) < maxIFDs) {
        const quint64 ifd = stack.back();
        stack.pop_back();
        if (ifd < 8 || ifd + 2 > size || std::find(visited.begin(), visited.end(), ifd) != visited.end())
            continue;
        visited.push_back(ifd);
        const quint32 n = t.u16(ifd);
        if (n == 0 || n > maxEntries)
            continue;
        layout.extent = std::max(layout.extent, std::min(size, ifd + 2 + 12 * quint64(n) + 4));
        quint64 entryOf[3][2] = {};
        for (quint32 i = 0; i < n; ++i) {
            const quint64 entry = ifd + 2 + 12 * quint64(i);
            const quint32 tag = t.u16(entry), type = t.u16(entry + 2), count = t.u32(entry + 4);
            const quint64 bytes = quint64(count) * quint64(std::max(tiffTypeSize(int(type)), type == 13 ? 4 : 1));
            if (bytes > 4 && t.u32(entry + 8) + bytes <= size)
                layout.extent = std::max(layout.extent, t.u32(entry + 8) + bytes);
            // Sub-IFDs, and the Exif, GPS and interoperability IFDs.
            if ((tag == 330 && (type == 4 || type == 13)) || tag == 34665 || tag == 34853 || tag == 40965)
                for (quint32 k = 0; k < std::min<quint32>(count, 64); ++k)
                    stack.push_back(t.value(entry, k));
            for (int p = 0; p < 3; ++p)
                for (int side = 0; side < 2; ++side)
                    if (tag == pairs[p][side])
                        entryOf[p][side] = entry;
        }
        for (const auto& [offsets, lengths] : entryOf) {
            if (!offsets || !lengths)
                continue;
            const quint32 count = std::min({t.u32(offsets + 4), t.u32(lengths + 4), maxValues});
            for (quint32 k = 0; k < count; ++k) {
                const quint64 from = t.value(offsets, k), length = t.value(lengths, k);
                if (from > 0 && length > 0 && from < size) {
                    const quint64 to = std::min(from + length, size);
                    layout.imageData.emplace_back(from, to);
                    layout.extent = std::max(layout.extent, to);
                }
            }
        }
        stack.push_back(t.u32(ifd + 2 + 12 * quint64(n)));
    }
    return layout;
}

// Reads every block of the file that holds anything but image data, up to
// the end of what its IFDs point to; false when the file could not give them all.
bool loadMetadata(const FileBytes& file, std::optional<bool> little) {
    const Bytes data = file.bytes();
    if (!data.load(0, std::min<size_t>(data.size(), 16)))
        return false;
    // The variants of the TIFF header (ORF, RW2) keep its byte order and IFD
    // offset; any other file is read whole.
    if (!little && data.size() >= 8 && data[0] == data[1] && (data[0] == 'I' || data[0] == 'M')) {
        const bool ii = data[0] == 'I';
        const quint32 magic = ii ? quint32(data[2] | data[3] << 8) : quint32(data[2] << 8 | data[3]);
        if (magic == 42 || magic == 0x55 || magic == 0x4f52 || magic == 0x5352)
            little = ii;
    }
    TiffLayout layout;
    layout.extent = data.size();
    if (little)
        layout = tiffLayout(TiffView{data, *little});
    std::vector<std::pair<quint64, quint64>>& skip = layout.imageData;
    // Nothing points past the extent (a sparse or padded file): it is not read.
    skip.emplace_back(layout.extent, data.size());
    std::sort(skip.begin(), skip.end());
    std::vector<std::pair<quint64, quint64>> merged;
    for (const auto& r : skip) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    const quint64 size = data.size(), block = quint64(FileBytes::blockSize);
    // A block is read unless image data covers it whole.
    auto covered = [&](quint64 from, quint64 to, size_t& next) {
        while (next < merged.size() && merged[next].second <= from)
            ++next;
        return next < merged.size() && merged[next].first <= from && merged[next].second >= to;
    };
    size_t next = 0;
    quint64 runStart = 0;
    bool inRun = false;
    for (quint64 at = 0; at < size; at += block) {
        const quint64 end = std::min(at + block, size);
        const bool read = !covered(at, end, next);
        if (read && !inRun) {
            runStart = at;
            inRun = true;
        } else if (!read && inRun) {
            if (!data.load(runStart, at - runStart))
                return false;
            inRun = false;
        }
    }
    if (inRun && !data.load(runStart, size - runStart))
        return false;
    file.clearUnloaded();
    return !file.failed();
}

// Where IFD0's packet entry sits: the entry's offset in the file, and the
// packet's offset and length.
struct PacketEntry {
    quint64 entry = 0, from = 0, length = 0;
};

struct TiffHead {
    bool little = true;
    std::optional<PacketEntry> packet;
};

// Whether the file begins with a standard TIFF header, and its packet entry.
std::optional<TiffHead> readTiffHead(Bytes data) {
    if (data.size() < 8 || !data.load(0, 8))
        return std::nullopt;
    TiffHead result;
    // Only the standard header: the other readers know the variants.
    const bool ii = std::memcmp(data.data(), "II*\0", 4) == 0, mm = std::memcmp(data.data(), "MM\0*", 4) == 0;
    if (!ii && !mm)
        return std::nullopt;
    result.little = ii;
    const TiffView t{data, ii};
    const quint64 ifd = t.u32(4);
    if (ifd + 2 > data.size())
        return result;
    const quint64 count = t.u16(ifd);
    for (quint64 e = 0; e < count && ifd + 2 + 12 * (e + 1) <= data.size(); ++e) {
        const quint64 entry = ifd + 2 + 12 * e;
        if (t.u16(entry) != 0x02bc)
            continue;
        const quint64 n = t.u32(entry + 4) * quint64(std::max(tiffTypeSize(int(t.u16(entry + 2))), 1));
        const quint64 from = n <= 4 ? entry + 8 : t.u32(entry + 8);
        if (n > 0 && from + n <= data.size())
            result.packet = PacketEntry{entry, from, n};
        break;
    }
    return result;
}

std::optional<QVariantMap> readTiff(const QString& path) {
    const auto file = FileBytes::open(path, batchMemory);
    if (!file || file->size() < 8 || file->size() >= (qint64(1) << 32))
        return std::nullopt;
    const Bytes data = file->bytes();
    const auto head = readTiffHead(data);
    if (!head || !loadMetadata(*file, head->little))
        return std::nullopt;
    unsigned char* d = file->writableData();
    QByteArray text;
    if (const auto& packet = head->packet) {
        text = QByteArray(reinterpret_cast<const char*>(d + packet->from), qsizetype(packet->length));
        // A tag exiv2 keeps as an unknown entry of IFD0 (0xfffe in either order).
        d[packet->entry] = head->little ? 0xfe : 0xff;
        d[packet->entry + 1] = head->little ? 0xff : 0xfe;
    }
    Exiv2::ExifData exif;
    if (Exiv2::ExifParser::decode(exif, d, uint32_t(data.size())) == Exiv2::invalidByteOrder)
        return std::nullopt;
    return toProperties(exif, auxFromPacket(text));
}

// exiv2's own file reader maps TIFF-like files (ORF, RW2 ...) whole; this
// one hands exiv2 the same bytes read as above instead. Everything else it
// reads with plain reads.
class ReadingFileIo final : public Exiv2::FileIo {
public:
    explicit ReadingFileIo(const QString& path) : Exiv2::FileIo(std::string(QFile::encodeName(path))), name(path) {}

    Exiv2::byte* mmap(bool) override {
        if (!file) {
            file = FileBytes::open(name);
            if (!file || !loadMetadata(*file, std::nullopt))
                throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
        }
        return file->writableData();
    }
    int munmap() override {
        file.reset();
        return 0;
    }
    // Parsers go by this size: while a copy is in use it is the copy's.
    size_t size() const override { return file ? size_t(file->size()) : Exiv2::FileIo::size(); }

private:
    QString name;
    std::shared_ptr<FileBytes> file;
};

// ---------------------------------------------------------------- Canon CR3

// CR3 files keep their metadata as four TIFF blocks (CMT1 = IFD0, CMT2 = Exif
// IFD, CMT3 = maker notes, CMT4 = GPS IFD) in a Canon box inside "moov".
// exiv2 0.27 refuses many real CR3 files (truncated ones included) as a
// whole, so these blocks are read here with every size checked.

quint32 be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint64 be64(const char* p) {
    return (quint64(be32(p)) << 32) | be32(p + 4);
}

struct BoxHeader {
    char type[4];
    quint64 headerSize = 0;
    quint64 size = 0;  // whole box, header included
};

// A box header at `pos` within `limit` bytes; false when it does not fit.
bool readBoxHeader(const char* data, quint64 limit, quint64 pos, BoxHeader& box) {
    if (pos > limit || limit - pos < 8)
        return false;
    const quint32 size32 = be32(data + pos);
    std::memcpy(box.type, data + pos + 4, 4);
    box.headerSize = 8;
    if (size32 == 1) {
        if (limit - pos < 16)
            return false;
        box.size = be64(data + pos + 8);
        box.headerSize = 16;
    } else if (size32 == 0) {
        box.size = limit - pos;
    } else {
        box.size = size32;
    }
    return box.size >= box.headerSize && box.size <= limit - pos;
}

bool isType(const BoxHeader& box, const char* type) {
    return std::memcmp(box.type, type, 4) == 0;
}

constexpr unsigned char canonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

// Copies every tag of a decoded block into `out` under the given group.
void addRegrouped(Exiv2::ExifData& out, const char* data, quint64 size, const char* group) {
    if (size < 8 || size > 0x7fffffff)
        return;
    Exiv2::ExifData block;
    Exiv2::ExifParser::decode(block, reinterpret_cast<const Exiv2::byte*>(data), uint32_t(size));
    for (const Exiv2::Exifdatum& d : block) {
        if (d.groupName() != "Image")
            continue;  // thumbnails and sub-IFDs of the block
        try {
            out.add(Exiv2::ExifKey(d.tag(), group), &d.value());
        } catch (...) {
        }
    }
}

bool readCanonBoxes(const QByteArray& moov, Exiv2::ExifData& out) {
    const char* data = moov.constData();
    const quint64 limit = quint64(moov.size());
    bool found = false;
    BoxHeader box;
    for (quint64 pos = 0; readBoxHeader(data, limit, pos, box); pos += box.size) {
        if (!isType(box, "uuid") || box.size < box.headerSize + 16 ||
            std::memcmp(data + pos + box.headerSize, canonUuid, 16) != 0)
            continue;
        const quint64 begin = pos + box.headerSize + 16, end = pos + box.size;
        BoxHeader inner;
        for (quint64 at = begin; readBoxHeader(data, end, at, inner); at += inner.size) {
            static const std::pair<const char*, const char*> blocks[] = {
                {"CMT1", "Image"}, {"CMT2", "Photo"}, {"CMT3", "Canon"}, {"CMT4", "GPSInfo"}};
            for (const auto& [type, group] : blocks) {
                if (!isType(inner, type))
                    continue;
                try {
                    addRegrouped(out, data + at + inner.headerSize, inner.size - inner.headerSize, group);
                    found = true;
                } catch (...) {
                }
            }
        }
    }
    return found;
}

// The major brand of an ISO-BMFF file ("crx " for Canon RAW, "heic" ...), or
// nothing for other files.
QByteArray bmffBrand(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(12);
    return head.size() == 12 && head.mid(4, 4) == "ftyp" ? head.mid(8, 4) : QByteArray();
}

bool readCR3(const QString& path, Exiv2::ExifData& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const quint64 fileSize = quint64(file.size());
    constexpr quint64 maxMoov = 64 << 20;
    quint64 pos = 0;
    for (int guard = 0; guard < 64 && pos + 8 <= fileSize; ++guard) {
        if (!file.seek(qint64(pos)))
            return false;
        const QByteArray head = file.read(16);
        BoxHeader box;
        // A truncated file may end inside a box: read what is there.
        const quint64 available = fileSize - pos;
        if (head.size() < 8)
            return false;
        const quint32 size32 = be32(head.constData());
        std::memcpy(box.type, head.constData() + 4, 4);
        box.headerSize = size32 == 1 ? 16 : 8;
        if (size32 == 1 && head.size() < 16)
            return false;
        box.size = size32 == 1 ? be64(head.constData() + 8) : size32 == 0 ? available : size32;
        if (box.size < box.headerSize)
            return false;
        if (isType(box, "moov")) {
            const quint64 take = std::min({box.size, available, maxMoov}) - box.headerSize;
            file.seek(qint64(pos + box.headerSize));
            return readCanonBoxes(file.read(qint64(take)), out);
        }
        if (box.size > available)
            return false;
        pos += box.size;
    }
    return false;
}

// ---------------------------------------------------------------- HEIF

// exiv2 0.27 gives up on a whole HEIF file for one bad box (a damaged colour
// profile, say); libheif finds the Exif item of the primary image on its own.
bool readHeifExif(const QString& path, Exiv2::ExifData& out) {
    constexpr size_t maxExif = 16 << 20;
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (!context)
        return false;
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return false;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw)
        return false;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, heif_image_handle_release);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return false;
    const size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    if (size < 4 + 8 || size > maxExif)
        return false;
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok)
        return false;
    // The item starts with the offset of the TIFF header behind these 4 bytes.
    const quint64 offset = be32(block.constData());
    if (offset > size - 4 - 8)
        return false;
    Exiv2::ExifParser::decode(out, reinterpret_cast<const Exiv2::byte*>(block.constData() + 4 + offset),
                              uint32_t(size - 4 - offset));
    return !out.empty();
}

bool isRegularFile(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool readContainerExif(const QString& path, Exiv2::ExifData& out) {
    const QByteArray brand = bmffBrand(path);
    if (brand.isEmpty())
        return false;
    try {
        return brand == "crx " ? readCR3(path, out) : readHeifExif(path, out);
    } catch (...) {
        out.clear();
        return false;
    }
}

void initializeLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmpRegistry, &xmpRegistryLock);
        Exiv2::enableBMFF(true);
        heif_init(nullptr);
    });
}

void beginBatch() {
    if (!batchMemory)
        batchMemory = new FileMemory;
}

void endBatch() {
    delete batchMemory;
    batchMemory = nullptr;
}

std::optional<QVariantMap> read(const QString& path) {
    initializeLibraries();
    // A FIFO or device named like a photo must not block or be read.
    if (!isRegularFile(path))
        return std::nullopt;
    std::optional<QVariantMap> result;
    for (auto reader : {&readJpeg, &readTiff}) {
        try {
            result = reader(path);
        } catch (...) {
            result.reset();
        }
        if (result && !result->isEmpty())
            return result;
    }
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(Exiv2::BasicIo::AutoPtr(new ReadingFileIo(path)));
        if (image.get()) {
            image->readMetadata();
            result = toProperties(image->exifData(), auxFromXmpData(image->xmpData()));
        }
    } catch (...) {
        result.reset();
    }
    if (!result || result->isEmpty()) {
        const QByteArray brand = bmffBrand(path);
        try {
            Exiv2::ExifData exif;
            if (!brand.isEmpty() && (brand == "crx " ? readCR3(path, exif) : readHeifExif(path, exif)))
                result = toProperties(exif, XmpAux());
        } catch (...) {
        }
    }
    return result;
}

}  // namespace ImageProperties

#pragma GCC diagnostic pop

std::optional<double> ImageProperties::number(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            const double d = v.toDouble();
            return std::isfinite(d) ? std::optional(d) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}
