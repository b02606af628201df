/*
 * Turns a hash of photo analyses into one flat byte string and back. The encoder appends the
 * magic, the version and a count, then passes each key and analysis to writeEntry; the decoder
 * walks the same bytes through readEntry. Nothing in the bytes names a field, so both sides must
 * handle the same fields in the same order, and a changed layout needs a new version number.
 * Reader remembers a failure, which lets readEntry read on and test for it at a few points.
 */
#include "assist/SavedAnalysis.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace SavedAnalysis {

namespace {

// Entry flags.
constexpr quint8 hasExposure = 1u << 0;
constexpr quint8 hasPrint = 1u << 1;
// Readers refuse a bit outside this mask, so a new flag has to be added here as well.
constexpr quint8 entryFlags = hasExposure | hasPrint;
// Face flags.
constexpr quint8 hasLeftEye = 1u << 0;
constexpr quint8 hasRightEye = 1u << 1;
constexpr quint8 hasOpenness = 1u << 2;
constexpr quint8 hasQuality = 1u << 3;
constexpr quint8 faceFlags = hasLeftEye | hasRightEye | hasOpenness | hasQuality;

// The fewest bytes each repeated item can take, so that a stated count is
// checked against the bytes left before anything is reserved for it.
constexpr qsizetype minEntryBytes = 4 + 8 + 8 + 4 + 1 + 4 + 4 + 4;
// The rectangle, the flags byte and the sharpness, 41 bytes; the eyes, openness and quality are
// optional and so not counted.
constexpr qsizetype minFaceBytes = 4 * 8 + 1 + 8;
constexpr qsizetype minLabelBytes = 4 + 8;
// An empty string still takes its four length bytes.
constexpr qsizetype minTextBytes = 4;

// Leaves out the terminating NUL of the literal: 9 - 1 = 8 bytes.
constexpr qsizetype magicBytes = sizeof(magic) - 1;

class Writer {
public:
    void bytes(const char* data, qsizetype n) { out_.append(data, n); }
    void u8(quint8 v) { out_.append(char(v)); }
    void u32(quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        bytes(b, 4);
    }
    void i32(qint32 v) { u32(quint32(v)); }
    // The bits are copied unchanged, so a finite value reads back exactly equal.
    void f64(double v) {
        char b[8];
        qToLittleEndian(std::bit_cast<quint64>(v), b);
        bytes(b, 8);
    }
    void f32(float v) { u32(std::bit_cast<quint32>(v)); }
    // The length is in UTF-8 bytes, not characters: "é" is stored with length 2.
    void str(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        u32(quint32(utf8.size()));
        out_.append(utf8);
    }
    // Moves the buffer out, so this is the last call on a writer.
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

// A strict UTF-8 check: no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(const unsigned char* s, qsizetype n) {
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        unsigned int cp = 0;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
        // 0x80. That is why two-byte forms need no range check further down.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs more + 1 bytes. With E2 82 at the very end, n - i is 2 and more is 2,
        // so it is refused before the loop could read past the data.
        if (n - i <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The range can only be judged once the value is whole: E0 80 80 gives 0, which is
        // overlong, and ED A0 80 gives 0xD800, a surrogate.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += more + 1;
    }
    return true;
}

// Reads forward over bytes it does not own, so they must outlive it. Once ok_ is false it stays
// false and take hands out nothing more; integer reads then give 0.
class Reader {
public:
    explicit Reader(QByteArrayView data) : p_(reinterpret_cast<const unsigned char*>(data.data())), n_(data.size()) {}

    bool ok() const { return ok_; }
    qsizetype left() const { return n_ - at_; }
    bool atEnd() const { return at_ == n_; }

    bool take(qsizetype n, const unsigned char*& out) {
        // Compares n with what is left rather than adding it to at_, so a huge length cannot
        // overflow the sum.
        if (!ok_ || n < 0 || n > left())
            return ok_ = false;
        out = p_ + at_;
        at_ += n;
        return true;
    }
    quint8 u8() {
        const unsigned char* b = nullptr;
        return take(1, b) ? *b : 0;
    }
    quint32 u32() {
        const unsigned char* b = nullptr;
        return take(4, b) ? qFromLittleEndian<quint32>(b) : 0;
    }
    double f64() {
        const unsigned char* b = nullptr;
        if (!take(8, b))
            return 0;
        const double v = std::bit_cast<double>(qFromLittleEndian<quint64>(b));
        // The position has already moved on, but the failure sticks and the value is dropped with
        // the whole result.
        if (!std::isfinite(v))
            ok_ = false;
        return v;
    }
    float f32() {
        const float v = std::bit_cast<float>(u32());
        if (!std::isfinite(v))
            ok_ = false;
        return v;
    }
    // A count of items each at least `itemBytes` long, which must fit in what is left.
    quint32 count(qsizetype itemBytes) {
        const quint32 c = u32();
        // Divides instead of multiplying, so a large count cannot overflow. With 100 bytes left
        // and 41 a face, at most 2 faces pass and a stated 3 fails.
        if (ok_ && qsizetype(c) > left() / itemBytes)
            ok_ = false;
        // Zero after a failure makes the caller's reserve and loop do nothing.
        return ok_ ? c : 0;
    }
    QString str() {
        const quint32 len = u32();
        const unsigned char* b = nullptr;
        if (!ok_ || !take(qsizetype(len), b))
            return {};
        // Checked first because fromUtf8 replaces bad sequences instead of reporting them, which
        // could make two different keys equal.
        if (!validUtf8(b, qsizetype(len))) {
            ok_ = false;
            return {};
        }
        return QString::fromUtf8(reinterpret_cast<const char*>(b), qsizetype(len));
    }
    void fail() { ok_ = false; }

private:
    const unsigned char* p_;
    qsizetype n_;
    qsizetype at_ = 0;
    bool ok_ = true;
};

// Any change to the order or the conditions here must be made in readEntry too.
void writeEntry(Writer& w, const QString& key, const PhotoAnalysis& a) {
    w.str(key);
    w.f64(a.sharpness);
    w.f64(a.highlightsClipped);
    // A negative edge is stored as 0, since readEntry refuses negative ones.
    w.i32(qint32(std::max(a.longEdge, 0)));
    // An empty print is written as no print, because readEntry fails on a print with no values.
    const bool print = a.featurePrint && !a.featurePrint->isEmpty();
    w.u8(quint8((a.exposure ? hasExposure : 0) | (print ? hasPrint : 0)));
    if (a.exposure) {
        w.f64(a.exposure->mean);
        w.f64(a.exposure->low);
        w.f64(a.exposure->high);
        w.f64(a.exposure->clipped);
    }
    w.u32(quint32(a.faces.size()));
    for (const FaceInfo& f : a.faces) {
        w.f64(f.rect.x());
        w.f64(f.rect.y());
        w.f64(f.rect.width());
        w.f64(f.rect.height());
        w.u8(quint8((f.leftEye ? hasLeftEye : 0) | (f.rightEye ? hasRightEye : 0) | (f.eyeOpenness ? hasOpenness : 0) |
                    (f.quality ? hasQuality : 0)));
        if (f.leftEye) {
            w.f64(f.leftEye->x());
            w.f64(f.leftEye->y());
        }
        if (f.rightEye) {
            w.f64(f.rightEye->x());
            w.f64(f.rightEye->y());
        }
        if (f.eyeOpenness)
            w.f64(*f.eyeOpenness);
        if (f.quality)
            w.f64(*f.quality);
        w.f64(f.sharpness);
    }
    w.u32(quint32(a.labels.size()));
    for (auto it = a.labels.cbegin(); it != a.labels.cend(); ++it) {
        w.str(it.key());
        w.f64(it.value());
    }
    w.u32(quint32(a.text.size()));
    for (const QString& t : a.text)
        w.str(t);
    // The values come last in the entry, though their flag stands near its start.
    if (print) {
        const std::vector<float>& values = a.featurePrint->values();
        w.u32(quint32(values.size()));
        for (float v : values)
            w.f32(v);
    }
}

// Builds the analysis in a local and adds it to the hash only when every read succeeded. False
// means the whole decode has to stop.
bool readEntry(Reader& r, Entries& into) {
    const QString key = r.str();
    PhotoAnalysis a;
    a.sharpness = r.f64();
    a.highlightsClipped = r.f64();
    // A stored value of 2^31 or more turns negative here and is refused.
    const qint32 longEdge = qint32(r.u32());
    if (longEdge < 0)
        r.fail();
    a.longEdge = longEdge;
    const quint8 flags = r.u8();
    if (flags & ~entryFlags)
        r.fail();
    // Stops before the flags decide which fields are read.
    if (!r.ok())
        return false;
    if (flags & hasExposure) {
        Exposure e;
        e.mean = r.f64();
        e.low = r.f64();
        e.high = r.f64();
        e.clipped = r.f64();
        a.exposure = e;
    }
    const quint32 faces = r.count(minFaceBytes);
    a.faces.reserve(qsizetype(faces));
    for (quint32 i = 0; i < faces && r.ok(); ++i) {
        FaceInfo f;
        const double x = r.f64(), y = r.f64(), w = r.f64(), h = r.f64();
        f.rect = QRectF(x, y, w, h);
        const quint8 ff = r.u8();
        if (ff & ~faceFlags)
            r.fail();
        if (ff & hasLeftEye) {
            // Read into a variable first: the order in which constructor arguments are evaluated
            // is not fixed, so two reads inside the call could swap x and y.
            const double ex = r.f64();
            f.leftEye = QPointF(ex, r.f64());
        }
        if (ff & hasRightEye) {
            const double ex = r.f64();
            f.rightEye = QPointF(ex, r.f64());
        }
        if (ff & hasOpenness)
            f.eyeOpenness = r.f64();
        if (ff & hasQuality)
            f.quality = r.f64();
        f.sharpness = r.f64();
        a.faces.append(f);
    }
    const quint32 labels = r.count(minLabelBytes);
    a.labels.reserve(qsizetype(labels));
    for (quint32 i = 0; i < labels && r.ok(); ++i) {
        const QString label = r.str();
        const double confidence = r.f64();
        // Inserting would silently replace the earlier confidence, so a repeated label fails
        // instead.
        if (a.labels.contains(label))
            r.fail();
        a.labels.insert(label, confidence);
    }
    const quint32 texts = r.count(minTextBytes);
    a.text.reserve(qsizetype(texts));
    for (quint32 i = 0; i < texts && r.ok(); ++i)
        a.text.append(r.str());
    if (flags & hasPrint) {
        // Each value is a four-byte float, so the vector below is no larger than the bytes left
        // can fill.
        const quint32 n = r.count(4);
        if (n == 0)
            r.fail();
        if (!r.ok())
            return false;
        std::vector<float> values(n);
        for (quint32 i = 0; i < n && r.ok(); ++i)
            values[i] = r.f32();
        a.featurePrint = FeaturePrint(std::move(values));
    }
    // Catches failures from any loop above, which end early without returning.
    if (!r.ok() || into.contains(key))
        return false;
    into.insert(key, std::move(a));
    return true;
}

}  // namespace

QByteArray encode(const Entries& entries) {
    Writer w;
    w.bytes(magic, magicBytes);
    w.u32(version);
    w.u32(quint32(entries.size()));
    // The hash's order is not fixed, so equal entries may give different bytes; decoding does not
    // depend on the order.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        writeEntry(w, it.key(), it.value());
    return w.take();
}

std::optional<Entries> decode(QByteArrayView data) {
    // The size is checked before memcmp, which would otherwise read past a short input.
    if (data.size() > maxFileBytes || data.size() < magicBytes ||
        std::memcmp(data.data(), magic, size_t(magicBytes)) != 0)
        return std::nullopt;
    Reader r(data.sliced(magicBytes));
    // A cut-off version reads as 0, which does not match either.
    if (r.u32() != version)
        return std::nullopt;
    const quint32 count = r.count(minEntryBytes);
    if (!r.ok())
        return std::nullopt;
    Entries entries;
    // Bounded by the count check: at 37 bytes an entry, 370 bytes left allow at most 10.
    entries.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
        if (!readEntry(r, entries))
            return std::nullopt;
    // Bytes after the last entry mean the count and the content disagree.
    if (!r.atEnd())
        return std::nullopt;
    return entries;
}

}  // namespace SavedAnalysis
