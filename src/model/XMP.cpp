#include "model/XMP.h"

#include "model/PhotoScanner.h"
#include "platform/FileReader.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"

#include <QFile>
#include <QMutex>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

namespace XMP {

namespace {

// White space as a regular expression's \s sees it in XMP text.
bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\v' || u == '\f';
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// One attribute-form occurrence: `name=` then a quoted value (either quote;
// other tools write both). valueEnd is the index of the closing quote.
struct Attribute {
    qsizetype nameAt = -1;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
};

// The first `name="…"` or `name='…'` at or after `from`; with spaceBefore,
// only one directly preceded by white space.
std::optional<Attribute> findAttribute(QStringView text, QStringView name, bool spaceBefore) {
    const qsizetype n = name.size();
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        if (spaceBefore && (at == 0 || !isSpace(text[at - 1])))
            continue;
        const qsizetype eq = at + n;
        if (eq + 1 >= text.size() || text[eq] != u'=' || !isQuote(text[eq + 1]))
            continue;
        const qsizetype close = text.indexOf(text[eq + 1], eq + 2);
        if (close < 0)
            continue;  // an attribute in the other quote style may still follow
        return Attribute{at, eq + 2, close};
    }
    return std::nullopt;
}

// A simple element `<name>text</name>` whose text holds no "<".
struct Element {
    qsizetype start = -1;  // index of "<name>"
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;  // index of "</name>"
    qsizetype end = 0;         // one past "</name>"
};

std::optional<Element> findSimpleElement(QStringView text, QStringView name) {
    const QString open = u'<' + name.toString() + u'>';
    const QString close = QStringLiteral("</") + name.toString() + u'>';
    for (qsizetype at = text.indexOf(open); at >= 0; at = text.indexOf(open, at + 1)) {
        const qsizetype contentStart = at + open.size();
        const qsizetype lt = text.indexOf(u'<', contentStart);
        if (lt < 0)
            return std::nullopt;  // no closing tag can follow anywhere
        if (text.mid(lt).startsWith(close))
            return Element{at, contentStart, lt, lt + close.size()};
    }
    return std::nullopt;
}

QString attributeText(QStringView name, const QString& value) {
    return u' ' + name.toString() + QStringLiteral("=\"") + value + u'"';
}

QString ratingValue(const Mark& mark) {
    return mark.flag == Flag::reject ? QStringLiteral("-1") : QString::number(mark.stars);
}

QString capitalised(LabelColor color) {
    QString s = toString(color);
    s[0] = s[0].toUpper();
    return s;
}

// Swift-style trimming of "spaces and tabs": tab and the space separators,
// never line breaks.
QStringView trimmedSpacesAndTabs(QStringView s) {
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// A whole decimal integer: optional sign and ASCII digits, fitting 64 bits.
std::optional<qint64> wholeNumber(QStringView s) {
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == s.size())
        return std::nullopt;
    // Accumulate negatively so that the most negative value fits too.
    qint64 value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value < (LLONG_MIN + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == LLONG_MIN)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// A sidecar's bytes; why it could not be read goes to the log, since most
// readers go on without it.
Result<QByteArray> readSidecar(const QString& path) {
    Result<QByteArray> bytes = readWhole(path, maxSidecarBytes);
    if (bytes.ok() || bytes.error().errnum == ENOENT)
        return bytes;
    const int err = bytes.error().errnum;
    const QString why = readRefusal(bytes.error(), maxSidecarBytes);
    qCDebug(lcSidecar).noquote() << "skipped sidecar" << path << "-" << why;
    // The system's words say nothing useful for these ("Invalid argument").
    if (err == EINVAL || err == EFBIG || err == EISDIR)
        return Error{why, err};
    return bytes;
}

}  // namespace

// ---------------------------------------------------------------- text editing

qsizetype findDescription(QStringView text) {
    static const QLatin1String tag(descriptionTag);
    // Markup whose content is not elements: text in it that looks like a tag
    // is not one.
    struct Skipped {
        QLatin1String open, close;
    };
    static const Skipped skipped[] = {{QLatin1String("<!--"), QLatin1String("-->")},
                                      {QLatin1String("<![CDATA["), QLatin1String("]]>")},
                                      {QLatin1String("<?"), QLatin1String("?>")},
                                      {QLatin1String("<!"), QLatin1String(">")}};
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        const QStringView rest = text.mid(at);
        bool inside = false;
        for (const Skipped& s : skipped) {
            if (!rest.startsWith(s.open))
                continue;
            const qsizetype close = text.indexOf(s.close, at + s.open.size());
            if (close < 0)
                return -1;  // unterminated: nothing after it is markup
            at = close + s.close.size() - 1;
            inside = true;
            break;
        }
        if (inside || !rest.startsWith(tag))
            continue;
        // The whole element name: "<rdf:DescriptionX" is another element.
        if (rest.size() == tag.size())
            return -1;
        const QChar next = rest[tag.size()];
        if (isSpace(next) || next == u'>' || next == u'/')
            return at;
    }
    return -1;
}

std::optional<QString> value(QStringView text, QStringView name) {
    if (name.isEmpty())
        return std::nullopt;
    if (const auto a = findAttribute(text, name, false))
        return text.mid(a->valueStart, a->valueEnd - a->valueStart).toString();
    if (const auto e = findSimpleElement(text, name))
        return text.mid(e->contentStart, e->contentEnd - e->contentStart).toString();
    return std::nullopt;
}

QString set(const QString& text, QStringView name, const std::optional<QString>& newValue) {
    if (name.isEmpty())
        return text;
    if (const auto a = findAttribute(text, name, true)) {
        const qsizetype from = a->nameAt - 1;  // the white space before it goes too
        QString out = text;
        out.replace(from, a->valueEnd + 1 - from, newValue ? attributeText(name, *newValue) : QString());
        return out;
    }
    if (const auto e = findSimpleElement(text, name)) {
        QString out = text;
        const QString replacement =
            newValue ? u'<' + name.toString() + u'>' + *newValue + QStringLiteral("</") + name.toString() + u'>'
                     : QString();
        out.replace(e->start, e->end - e->start, replacement);
        return out;
    }
    if (!newValue)
        return text;
    const qsizetype at = findDescription(text);
    if (at < 0)
        return text;
    QString out = text;
    out.insert(at + qsizetype(sizeof descriptionTag - 1), attributeText(name, *newValue));
    return out;
}

qsizetype descriptionTagEnd(QStringView text) {
    const qsizetype at = findDescription(text);
    if (at < 0)
        return -1;
    QChar quote;
    for (qsizetype i = at + qsizetype(sizeof descriptionTag - 1); i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return -1;
}

bool declares(QStringView text, QStringView prefix) {
    const QString needle = QStringLiteral("xmlns:") + prefix.toString() + u'=';
    const qsizetype end = descriptionTagEnd(text);
    return (end < 0 ? text : text.left(end)).contains(needle);
}

QString basicPrefix(QStringView text) {
    static const QString canonical = QStringLiteral("xmp");
    if (text.contains(u"xmlns:xmp="))
        return canonical;
    const QLatin1String uri(xmpNamespace);
    for (qsizetype at = text.indexOf(uri); at >= 0; at = text.indexOf(uri, at + 1)) {
        // xmlns:P="uri" with either quote, closed right after the URI
        const qsizetype q = at - 1, close = at + uri.size();
        if (q < 1 || close >= text.size() || !isQuote(text[q]) || text[close] != text[q] || text[q - 1] != u'=')
            continue;
        qsizetype b = q - 1;
        while (b > 0 &&
               (text[b - 1].isLetterOrNumber() || text[b - 1] == u'_' || text[b - 1] == u'-' || text[b - 1] == u'.'))
            --b;
        if (b < q - 1 && text.left(b).endsWith(u"xmlns:"))
            return text.mid(b, q - 1 - b).toString();
    }
    return canonical;
}

QString declare(const QString& text, QStringView prefix, QLatin1String uri) {
    if (declares(text, prefix))
        return text;
    const qsizetype at = findDescription(text);
    if (at < 0)
        return text;
    QString out = text;
    out.insert(at + qsizetype(sizeof descriptionTag - 1),
               QStringLiteral(" xmlns:") + prefix.toString() + QStringLiteral("=\"") + QString(uri) + u'"');
    return out;
}

// ---------------------------------------------------------------- files

std::optional<QString> decodeUTF8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readText(const QString& path) {
    const Result<QByteArray> bytes = readSidecar(path);
    if (!bytes.ok())
        return std::nullopt;
    return decodeUTF8(bytes.value());
}

Loaded load(const QString& path) {
    Loaded l;
    const QString name = lastPathComponent(path);
    const Result<QByteArray> bytes = readSidecar(path);
    if (!bytes.ok() && bytes.error().errnum == ENOENT)
        return l;  // missing
    if (!bytes.ok()) {
        l.state = Loaded::State::refused;
        l.error = QStringLiteral("%1 could not be read: %2").arg(name, bytes.error().text);
        return l;
    }
    if (bytes.value().isEmpty())
        return l;  // an empty file simply receives a new packet
    auto text = decodeUTF8(bytes.value());
    if (!text) {
        l.state = Loaded::State::refused;
        l.error = QStringLiteral("%1 was left unchanged: it is not UTF-8 text").arg(name);
        return l;
    }
    if (findDescription(*text) < 0) {
        l.state = Loaded::State::refused;
        l.error = QStringLiteral("%1 was left unchanged: it holds no rdf:Description").arg(name);
        return l;
    }
    l.state = Loaded::State::editable;
    l.text = std::move(*text);
    return l;
}

// Flushed before the rename like every other write: a sidecar may hold
// another tool's work, and a power cut must never leave it empty.
Result<void> writeText(const QString& path, const QString& text) {
    return FileSystem::writeAtomically(path, text.toUtf8());
}

// ---------------------------------------------------------------- marks

namespace {

QString packetStart() {
    return QStringLiteral(
               "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Kelvo\">\n"
               " <rdf:RDF xmlns:rdf=\"%1\">\n")
        .arg(QLatin1String(rdfNamespace));
}

QString packetEnd() {
    return QStringLiteral(
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>\n");
}

}  // namespace

QString newPacket(const Mark& mark) {
    QStringList lines = {
        QStringLiteral("  <rdf:Description rdf:about=\"\""),
        QStringLiteral("    xmlns:xmp=\"%1\"").arg(QLatin1String(xmpNamespace)),
        QStringLiteral("    xmlns:kelvo=\"%1\"").arg(QLatin1String(kelvoNamespace)),
        QStringLiteral("    xmp:Rating=\"%1\"").arg(ratingValue(mark)),
    };
    if (mark.color)
        lines.append(QStringLiteral("    xmp:Label=\"%1\"").arg(capitalised(*mark.color)));
    if (mark.flag != Flag::none)
        lines.append(QStringLiteral("    kelvo:Flag=\"%1\"").arg(toString(mark.flag)));
    return packetStart() + lines.join(u'\n') + QStringLiteral("/>\n") + packetEnd();
}

QString barePacket() {
    return packetStart() + QStringLiteral("  <rdf:Description rdf:about=\"\"/>\n") + packetEnd();
}

std::optional<QString> write(const Mark& mark, const QString& path) {
    const Loaded sidecar = load(path);
    switch (sidecar.state) {
        case Loaded::State::refused:
            return sidecar.error;
        case Loaded::State::missing:
            return failureText(writeText(path, newPacket(mark)));
        case Loaded::State::editable:
            break;
    }
    const QString px = basicPrefix(sidecar.text);
    QString text = declare(sidecar.text, px, QLatin1String(xmpNamespace));
    text = declare(text, u"kelvo", QLatin1String(kelvoNamespace));
    text = set(text, QString(px + QStringLiteral(":Rating")), ratingValue(mark));
    // A label Kelvo reads as no colour ("Purple", or another tool's own
    // word) is that tool's: a mark without a colour leaves it as it is, so
    // only setting or clearing one of Kelvo's colours replaces a label.
    const QString label = px + QStringLiteral(":Label");
    if (mark.color) {
        text = set(text, label, capitalised(*mark.color));
    } else {
        const auto existing = value(text, label);
        if (existing && labelColorFromString(existing->toLower()))
            text = set(text, label, std::nullopt);
    }
    text = set(text, u"kelvo:Flag", mark.flag != Flag::none ? std::optional(toString(mark.flag)) : std::nullopt);
    return failureText(writeText(path, text));
}

std::optional<Mark> read(QStringView text) {
    Mark mark;
    const QString px = basicPrefix(text);
    if (const auto rating = value(text, QString(px + QStringLiteral(":Rating")))) {
        const QStringView trimmed = trimmedSpacesAndTabs(*rating);
        if (const auto n = trimmed.isEmpty() ? std::nullopt : wholeNumber(trimmed)) {
            mark.stars = int(std::clamp<qint64>(*n, 0, 5));
            mark.flag = *n < 0 ? Flag::reject : Flag::none;
        }
    }
    if (const auto label = value(text, QString(px + QStringLiteral(":Label"))))
        mark.color = labelColorFromString(label->toLower());
    if (const auto flag = value(text, u"kelvo:Flag"))
        if (const auto f = flagFromString(*flag))
            mark.flag = *f;
    if (mark.isEmpty())
        return std::nullopt;
    return mark;
}

// ---------------------------------------------------------------- reading a folder

int readWorkerCount(qsizetype sidecars) {
    return int(std::min<qsizetype>(sidecars, maxReadWorkers));
}

Sidecars readAll(const QHash<QString, QString>& sidecars, ScanProgress* progress) {
    Sidecars result;
    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(size_t(sidecars.size()));
    for (auto it = sidecars.cbegin(); it != sidecars.cend(); ++it)
        pairs.emplace_back(it.key(), it.value());
    if (pairs.empty())
        return result;

    const int n = readWorkerCount(qsizetype(pairs.size()));
    result.workers = n;
    QMutex merge;

    struct Found {
        const QString* key;
        std::optional<Mark> mark;
        std::optional<GeoPoint> location;
        std::optional<IPTCMeta> iptc;
    };
    auto worker = [&](int w) {
        std::vector<Found> kept;
        for (size_t i = size_t(w); i < pairs.size(); i += size_t(n)) {
            if (progress && progress->cancelled())
                break;
            const auto text = readText(pairs[i].second);
            if (!text)
                continue;
            kept.push_back({&pairs[i].first, read(*text), readLocation(*text), readIPTC(*text)});
        }
        QMutexLocker lock(&merge);
        for (Found& f : kept) {
            if (f.mark)
                result.marks.insert(*f.key, *f.mark);
            if (f.location)
                result.locations.insert(*f.key, *f.location);
            if (f.iptc)
                result.iptc.insert(*f.key, std::move(*f.iptc));
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(size_t(n - 1));
    for (int w = 1; w < n; ++w)
        threads.emplace_back(worker, w);
    worker(0);
    for (std::thread& t : threads)
        t.join();
    return result;
}

}  // namespace XMP
