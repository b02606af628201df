/*
 * Turns a clip's details into the texts and records that photos use, and holds the state shared by
 * clip reading. The text functions work only on the values given, whereas meta calls details,
 * which looks in the cache and reads the file on a miss. The cache is a map by path behind a
 * mutex, and the read deadline is an atomic, so both can be used from several threads.
 */
#include "imaging/VideoFile.h"

#include "imaging/PhotoInfo.h"

#include "model/Model.h"

#include <QHash>
#include <mutex>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace VideoFile {

// ---------------------------------------------------------------- texts

std::optional<QString> camera(const VideoDetails& d) {
    // A make without a model gives nothing.
    if (!d.model)
        return std::nullopt;
    if (!d.make)
        return d.model;
    // Split at every single space, so a make that begins with one has an
    // empty first word (and then every model "begins" with it).
    const QString firstWord = d.make->toLower().split(QLatin1Char(' ')).first();
    // Avoids repeating the brand: "NIKON CORPORATION" with "NIKON Z 6" gives just the model, while
    // "Apple" with "iPhone 15" gives "Apple iPhone 15".
    if (d.model->toLower().startsWith(firstWord))
        return d.model;
    return *d.make + QLatin1Char(' ') + *d.model;
}

// Expects the first character in the top byte, so 0x61766331 reads as "avc1". Callers holding
// FFmpeg's tag must swap its bytes first.
QString codecName(uint32_t code) {
    QString text;
    bool ascii = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xff);
        // One byte outside ASCII discards the whole code, which then ends as "Unknown".
        if (byte > 0x7f) {
            ascii = false;
            break;
        }
        text.append(QChar(byte));
    }
    if (!ascii)
        text.clear();
    // Short codes are padded with spaces, so "raw " becomes "raw". Spaces inside a code stay.
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    text = text.mid(from, to - from);

    struct Row {
        std::initializer_list<const char*> codes;
        const char* name;
    };
    static const Row table[] = {
        {{"avc1", "avc3"}, "H.264"},
        {{"hvc1", "hev1", "dvh1", "dvhe"}, "HEVC"},
        {{"apch"}, "ProRes 422 HQ"},
        {{"apcn"}, "ProRes 422"},
        {{"apcs"}, "ProRes 422 LT"},
        {{"apco"}, "ProRes 422 Proxy"},
        {{"ap4h"}, "ProRes 4444"},
        {{"ap4x"}, "ProRes 4444 XQ"},
        {{"aprn", "aprh"}, "ProRes RAW"},
        {{"av01"}, "AV1"},
        {{"jpeg", "mjpa", "mjpb"}, "Motion JPEG"},
        {{"mp4v"}, "MPEG-4"},
    };
    // The match is exact and case-sensitive; a code without a row is shown as it stands.
    for (const Row& row : table)
        for (const char* c : row.codes)
            if (text == QLatin1String(c))
                return QString::fromLatin1(row.name);
    return text.isEmpty() ? QStringLiteral("Unknown") : text;
}

namespace {

// A decimal literal over the whole token, C locale: optional sign, digits
// with at most one point, at least one digit.
std::optional<double> parseDecimal(const QString& token) {
    QByteArray bytes;
    bool digit = false, point = false;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const QChar c = token[i];
        // A sign is accepted only in first place and falls through to the append below. "+48.85"
        // parses, while "+", "." and an empty token fail for want of a digit.
        if ((c == u'+' || c == u'-') && i == 0) {
        } else if (c == u'.' && !point) {
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            digit = true;
        } else {
            return std::nullopt;
        }
        bytes.append(char(c.unicode()));
    }
    if (!digit)
        return std::nullopt;
    bool ok = false;
    const double v = bytes.toDouble(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

}  // namespace

// A sign ends one number and starts the next: "+48.8577+002.2950+035/" gives 48.8577, 2.295 and
// 35, of which the first two are used as latitude and longitude. The flush at the first sign sees
// an empty token and adds nothing.
std::optional<GeoPoint> location(const QString& iso6709) {
    QList<double> numbers;
    QString token;
    auto flush = [&] {
        if (const auto v = parseDecimal(token))
            numbers.append(*v);
    };
    for (const QChar c : iso6709) {
        if (c == u'+' || c == u'-') {
            flush();
            token = QString(c);
        } else if (c.isNumber() || c == u'.') {
            token.append(c);
        } else {
            break;
        }
    }
    // The last number has no sign after it, so it is added here.
    flush();
    if (numbers.size() < 2)
        return std::nullopt;
    return GeoPoint::validated(numbers[0], numbers[1]);
}

QString timeText(double seconds) {
    if (!std::isfinite(seconds) || seconds < -0.5)
        return QStringLiteral("0:00");
    // Rounding comes before the split into units, so 59.6 gives "1:00" and never "0:60". The cap
    // keeps llround within its range.
    const long long s = std::llround(std::min(seconds, 1e15));
    // Reached for exactly -0.5, which llround takes away from zero to -1.
    if (s < 0)
        return QStringLiteral("0:00");
    if (s >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

PhotoInfo info(const VideoDetails& d) {
    PhotoInfo info;
    info.camera = camera(d);
    // The text is in the computer's time zone: 10:11:12 UTC reads 12:11:12 at UTC+2.
    if (d.created)
        info.taken = d.created->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Both sides must be known, and the two fields are set together to keep PhotoInfo's rule that
    // longEdge is present exactly when pixels is.
    if (d.width > 0 && d.height > 0) {
        info.pixels = PhotoInfo::pixelsText(d.width, d.height);
        info.longEdge = std::max(d.width, d.height);
    }
    info.location = d.location;
    info.video = d;
    return info;
}

// May block while the file is read. When the read fails, the details are empty and so is each
// field set here.
PhotoMeta::WithLocation meta(const QString& path) {
    const VideoDetails d = details(path);
    PhotoMeta m;
    m.captureDate = d.created;
    m.camera = camera(d);
    return {m, d.location};
}

// ---------------------------------------------------------------- cache

namespace {

struct Cache {
    std::mutex lock;
    QHash<QString, VideoDetails> map;
};

Cache& cache() {
    static Cache c;
    return c;
}

// In milliseconds.
std::atomic<long long> deadlineMs{15000};

}  // namespace

std::optional<VideoDetails> cachedDetails(const QString& path) {
    Cache& c = cache();
    std::lock_guard l(c.lock);
    const auto it = c.map.constFind(path);
    if (it == c.map.constEnd())
        return std::nullopt;
    // Copied while the lock is held, since another thread may clear or rehash the map right after.
    return *it;
}

void remember(const QString& path, const VideoDetails& details) {
    Cache& c = cache();
    std::lock_guard l(c.lock);
    // No order of use is kept, so a full map is emptied at once. The test runs before the insert,
    // so the map can reach 5001 entries, and the next call leaves just its own.
    if (c.map.size() > 5000)
        c.map.clear();
    c.map.insert(path, details);
}

qsizetype cacheCount() {
    Cache& c = cache();
    std::lock_guard l(c.lock);
    return c.map.size();
}

void clearCache() {
    Cache& c = cache();
    std::lock_guard l(c.lock);
    c.map.clear();
}

std::chrono::milliseconds readDeadline() {
    return std::chrono::milliseconds(deadlineMs.load());
}
void setReadDeadline(std::chrono::milliseconds deadline) {
    deadlineMs.store(deadline.count());
}

}  // namespace VideoFile

std::optional<QString> VideoDetails::fpsText() const {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!fps || !(*fps > 0) || !std::isfinite(*fps))
        return std::nullopt;
    // Rounds to hundredths before choosing the form: 23.999 becomes 24 and shows "24 fps", while
    // 29.97003 shows "29.97 fps". The 1e9 bound keeps the integer conversion in range.
    const double r = std::round(*fps * 100) / 100;
    if (r == std::floor(r) && r < 1e9)
        return QString::asprintf("%lld fps", static_cast<long long>(r));
    return QString::asprintf("%.2f fps", r);
}
