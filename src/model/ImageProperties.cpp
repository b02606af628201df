#include "model/ImageProperties.h"

#include "model/XMP.h"

#include <QFile>
#include <QStringDecoder>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool isFloat(Exiv2::TypeId t) { return t == Exiv2::tiffFloat || t == Exiv2::tiffDouble; }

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
        for (const char* k : {
                 "Exif.Image.Make", "Exif.Image.Model", "Exif.Image.DateTimeOriginal",
                 "Exif.Image.ISOSpeedRatings", "Exif.Image.FNumber", "Exif.Image.ExposureTime",
                 "Exif.Image.FocalLength", "Exif.Image.CameraSerialNumber", "Exif.Photo.DateTimeOriginal",
                 "Exif.Photo.DateTimeDigitized", "Exif.Photo.SubSecTimeOriginal", "Exif.Photo.BodySerialNumber",
                 "Exif.Photo.LensModel", "Exif.Photo.ISOSpeedRatings", "Exif.Photo.FNumber",
                 "Exif.Photo.ExposureTime", "Exif.Photo.FocalLength", "Exif.Photo.MakerNote",
                 "Exif.MakerNote.Offset", "Exif.Canon.LensModel", "Exif.Canon.SerialNumber",
                 "Exif.OlympusEq.LensModel", "Exif.OlympusEq.SerialNumber", "Exif.Nikon3.SerialNumber",
                 "Exif.Nikon3.SerialNO", "Exif.Sigma.SerialNumber", "Exif.GPSInfo.GPSLatitude",
                 "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLongitudeRef"}) {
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

const Exiv2::Exifdatum* findExif(const ExifIndex& data, const char* key) { return data.find(key); }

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

void putText(QVariantMap& table, const char* name, const ExifIndex& data,
             std::initializer_list<const char*> keys) {
    const Exiv2::Exifdatum* d = findFirst(data, keys);
    if (d && d->typeId() == Exiv2::asciiString)
        table.insert(QLatin1String(name), decodeText(d->toString()));
}

void putNumber(QVariantMap& table, const char* name, const ExifIndex& data,
               std::initializer_list<const char*> keys) {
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
    for (const char* key : {"Exif.Image.CameraSerialNumber", "Exif.Nikon3.SerialNumber",
                            "Exif.Nikon3.SerialNO", "Exif.OlympusEq.SerialNumber",
                            "Exif.Sigma.SerialNumber"})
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

// ---------------------------------------------------------------- TIFF with a packet

// TIFF-based files (DNG, NEF, ARW, CR2 ...) may carry an XMP packet in IFD0,
// which exiv2's TIFF reader would hand to the XMP toolkit too. Such a file is
// mapped copy-on-write, the packet's entry is renamed in that private copy
// (the file itself is never written), the rest goes to exiv2's TIFF parser
// and the packet is searched as text.
class PrivateMapping {
public:
    explicit PrivateMapping(const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 8 && st.st_size < (qint64(1) << 32)) {
            void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                bytes = static_cast<unsigned char*>(p);
                length = quint64(st.st_size);
            }
        }
        ::close(fd);
    }
    ~PrivateMapping() {
        if (bytes)
            ::munmap(bytes, size_t(length));
    }
    PrivateMapping(const PrivateMapping&) = delete;
    PrivateMapping& operator=(const PrivateMapping&) = delete;

    unsigned char* bytes = nullptr;
    quint64 length = 0;
};

// Where IFD0's packet entry sits: the entry's offset in the file, and the
// packet's offset and length. Absent for other files and when there is none.
struct PacketEntry {
    quint64 entry = 0, from = 0, length = 0;
};

std::optional<PacketEntry> findTiffPacket(QFile& file, bool& little) {
    const qint64 size = file.size();
    const QByteArray head = file.read(8);
    if (head.size() < 8)
        return std::nullopt;
    // Only the standard header: the other readers know the variants.
    little = head.startsWith(QByteArray("II*\0", 4));
    if (!little && !head.startsWith(QByteArray("MM\0*", 4)))
        return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
    auto u16 = [&](const unsigned char* p) { return little ? quint32(p[0] | p[1] << 8) : quint32(p[0] << 8 | p[1]); };
    auto u32 = [&](const unsigned char* p) {
        return little ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
    };
    const quint64 ifd = u32(h + 4);
    if (ifd + 2 > quint64(size) || !file.seek(qint64(ifd)))
        return std::nullopt;
    const QByteArray countBytes = file.read(2);
    if (countBytes.size() < 2)
        return std::nullopt;
    const quint64 count = u16(reinterpret_cast<const unsigned char*>(countBytes.constData()));
    const QByteArray entries = file.read(qint64(12 * count));
    if (quint64(entries.size()) < 12 * count)
        return std::nullopt;
    for (quint64 e = 0; e < count; ++e) {
        const auto* p = reinterpret_cast<const unsigned char*>(entries.constData()) + 12 * e;
        if (u16(p) != 0x02bc)
            continue;
        const quint64 n = u32(p + 4) * quint64(std::max(tiffTypeSize(int(u16(p + 2))), 1));
        const quint64 entry = ifd + 2 + 12 * e;
        const quint64 from = n <= 4 ? entry + 8 : u32(p + 8);
        if (n == 0 || from + n > quint64(size))
            return std::nullopt;
        return PacketEntry{entry, from, n};
    }
    return std::nullopt;
}

std::optional<QVariantMap> readTiffWithPacket(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool little = true;
    const auto packet = findTiffPacket(file, little);
    if (!packet)
        return std::nullopt;  // nothing for the toolkit: the general reader does
    file.close();

    PrivateMapping map(path);
    // The file may have changed between the two opens.
    if (!map.bytes || packet->from + packet->length > map.length || packet->entry + 12 > map.length)
        return std::nullopt;
    unsigned char* d = map.bytes;
    const QByteArray text(reinterpret_cast<const char*>(d + packet->from), qsizetype(packet->length));
    // A tag exiv2 keeps as an unknown entry of IFD0 (0xfffe in either order).
    d[packet->entry] = little ? 0xfe : 0xff;
    d[packet->entry + 1] = little ? 0xff : 0xfe;
    Exiv2::ExifData exif;
    if (Exiv2::ExifParser::decode(exif, d, uint32_t(map.length)) == Exiv2::invalidByteOrder)
        return std::nullopt;
    return toProperties(exif, auxFromPacket(text));
}

// ---------------------------------------------------------------- Canon CR3

// CR3 files keep their metadata as four TIFF blocks (CMT1 = IFD0, CMT2 = Exif
// IFD, CMT3 = maker notes, CMT4 = GPS IFD) in a Canon box inside "moov".
// exiv2 0.27 refuses many real CR3 files (truncated ones included) as a
// whole, so these blocks are read here with every size checked.

quint32 be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint64 be64(const char* p) { return (quint64(be32(p)) << 32) | be32(p + 4); }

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

bool isType(const BoxHeader& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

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
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code !=
        heif_error_Ok)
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

void initializeLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmpRegistry, &xmpRegistryLock);
        Exiv2::enableBMFF(true);
        heif_init(nullptr);
    });
}

std::optional<QVariantMap> read(const QString& path) {
    initializeLibraries();
    // A FIFO or device named like a photo must not block or be read.
    if (!isRegularFile(path))
        return std::nullopt;
    std::optional<QVariantMap> result;
    for (auto reader : {&readJpeg, &readTiffWithPacket}) {
        try {
            result = reader(path);
        } catch (...) {
            result.reset();
        }
        if (result && !result->isEmpty())
            return result;
    }
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path)), false);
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
