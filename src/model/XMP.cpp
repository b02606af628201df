#include "model/XMP.h"

#include "model/PhotoScanner.h"
#include "model/XMLScan.h"
#include "platform/FileReader.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"
#include "platform/ParallelFor.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

namespace XMP {

namespace {

using XMLScan::Attribute;
using XMLScan::Index;
using XMLScan::Tag;

const QStringView descriptionName(u"rdf:Description");

// A simple element `<name>text</name>`: no attributes, only text inside.
struct SimpleElement {
    qsizetype start = -1;  // index of "<name>"
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;  // index of "</name>"
    qsizetype end = 0;         // one past "</name>"
};

// Where a property stands: its first attribute on a start tag, else (when
// no start tag carries it) its first simple element. Only real markup is
// looked at; a comment or a quoted value that holds the name is text.
struct Occurrence {
    std::optional<Attribute> attribute;
    std::optional<SimpleElement> simple;
};

Occurrence locate(const Index& index, QStringView name) {
    Occurrence found;
    if (name.isEmpty())
        return found;
    const QStringView text = index.text();
    const std::vector<Tag>& tags = index.tags();
    // An attribute anywhere comes first.
    for (const Tag& tag : tags)
        if (tag.kind == Tag::Kind::start)
            if (const Attribute* a = tag.find(text, name)) {
                found.attribute = *a;
                return found;
            }
    for (size_t i = 0; i + 1 < tags.size(); ++i) {
        const Tag& tag = tags[i];
        if (tag.kind != Tag::Kind::start || tag.selfClosing || tag.hasAttributes || tag.name(text) != name)
            continue;
        const Tag& end = tags[i + 1];
        const qsizetype contentStart = tag.close + 1;
        if (end.kind != Tag::Kind::end || !end.readable || end.name(text) != name ||
            text.mid(contentStart, end.at - contentStart).contains(u'<'))
            continue;  // not text alone inside (a comment, a CDATA section)
        found.simple = SimpleElement{tag.at, contentStart, end.at, end.close + 1};
        break;
    }
    return found;
}

// The start tag of the first rdf:Description element, by index.
qsizetype descriptionStart(const Index& index) {
    const std::vector<Tag>& tags = index.tags();
    for (size_t i = 0; i < tags.size(); ++i)
        if (tags[i].kind == Tag::Kind::start && tags[i].name(index.text()) == descriptionName)
            return qsizetype(i);
    return -1;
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
    if (!text.contains(QLatin1String(descriptionTag)))
        return -1;
    const Index index(text);
    const qsizetype i = descriptionStart(index);
    return i < 0 ? -1 : index.tags()[size_t(i)].at;
}

std::optional<QString> value(const Index& index, QStringView name) {
    const Occurrence o = locate(index, name);
    const QStringView text = index.text();
    if (o.attribute)
        return o.attribute->value(text).toString();
    if (o.simple)
        return text.mid(o.simple->contentStart, o.simple->contentEnd - o.simple->contentStart).toString();
    return std::nullopt;
}

std::optional<QString> value(QStringView text, QStringView name) {
    if (name.isEmpty() || !text.contains(name))
        return std::nullopt;  // the common case, known without a walk
    return value(Index(text), name);
}

QString set(const QString& text, QStringView name, const std::optional<QString>& newValue) {
    if (name.isEmpty())
        return text;
    const Index index(text);
    const Occurrence o = locate(index, name);
    if (o.attribute) {
        // The white space character before it goes with it; an attribute
        // written straight after another's value gets a space of its own.
        const Attribute& a = *o.attribute;
        const qsizetype from = a.spaceBefore ? a.at - 1 : a.at;
        QString out = text;
        out.replace(from, a.valueEnd + 1 - from, newValue ? attributeText(name, *newValue) : QString());
        return out;
    }
    if (o.simple) {
        const SimpleElement& e = *o.simple;
        QString out = text;
        const QString replacement =
            newValue ? u'<' + name.toString() + u'>' + *newValue + QStringLiteral("</") + name.toString() + u'>'
                     : QString();
        out.replace(e.start, e.end - e.start, replacement);
        return out;
    }
    if (!newValue)
        return text;
    const qsizetype i = descriptionStart(index);
    if (i < 0)
        return text;
    QString out = text;
    out.insert(index.tags()[size_t(i)].at + qsizetype(sizeof descriptionTag - 1), attributeText(name, *newValue));
    return out;
}

qsizetype descriptionTagEnd(QStringView text) {
    if (!text.contains(QLatin1String(descriptionTag)))
        return -1;
    const Index index(text);
    const qsizetype i = descriptionStart(index);
    return i < 0 ? -1 : index.tags()[size_t(i)].close;
}

bool declares(QStringView text, QStringView prefix) {
    const QString needle = QStringLiteral("xmlns:") + prefix.toString();
    if (!text.contains(needle))
        return false;
    // Declarations in scope at the first description: on its own start tag
    // and on the elements still open around it.
    const Index index(text);
    std::vector<bool> open;
    for (qsizetype i = 0; i < qsizetype(index.tags().size()); ++i) {
        const Tag& tag = index.tags()[size_t(i)];
        if (tag.kind == Tag::Kind::end) {
            if (!open.empty())
                open.pop_back();
            continue;
        }
        const bool here = tag.find(text, needle) != nullptr;
        if (tag.name(text) == descriptionName)
            return here || std::find(open.begin(), open.end(), true) != open.end();
        if (!tag.selfClosing)
            open.push_back(here);
    }
    return false;
}

QString basicPrefix(const Index& index) {
    static const QString canonical = QStringLiteral("xmp");
    static const QLatin1String declaration("xmlns:"), own("xmlns:xmp");
    const QLatin1String uri(xmpNamespace);
    const QStringView text = index.text();
    QString other;
    for (const Tag& tag : index.tags()) {
        for (const Attribute& a : tag.attributes) {
            const QStringView name = a.name(text);
            if (name.size() <= declaration.size() || !name.startsWith(declaration))
                continue;
            if (name == own)
                return canonical;
            if (other.isEmpty() && a.value(text) == uri)
                other = name.mid(declaration.size()).toString();
        }
    }
    return other.isEmpty() ? canonical : other;
}

QString basicPrefix(QStringView text) {
    if (!text.contains(QLatin1String(xmpNamespace)))
        return QStringLiteral("xmp");
    return basicPrefix(Index(text));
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
    const Index index(*text);
    const qsizetype description = descriptionStart(index);
    if (description < 0) {
        l.state = Loaded::State::refused;
        l.error = QStringLiteral("%1 was left unchanged: it holds no rdf:Description").arg(name);
        return l;
    }
    if (!index.tags()[size_t(description)].readable) {
        // Its attributes cannot be told apart, so an edit could double one
        // (or land inside a value); another tool may still read the file.
        l.state = Loaded::State::refused;
        l.error = QStringLiteral("%1 was left unchanged: its rdf:Description tag cannot be read").arg(name);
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

Result<void> write(const Mark& mark, const QString& path) {
    const Loaded sidecar = load(path);
    switch (sidecar.state) {
        case Loaded::State::refused:
            return Error{sidecar.error};
        case Loaded::State::missing:
            return writeText(path, newPacket(mark));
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
    return writeText(path, text);
}

std::optional<Mark> read(QStringView text) {
    return read(Index(text));
}

std::optional<Mark> read(const Index& text) {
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
    std::mutex merge;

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
            const Index index(*text);  // one walk over the text for all three
            kept.push_back({&pairs[i].first, read(index), readLocation(index), readIPTC(index)});
        }
        std::lock_guard lock(merge);
        for (Found& f : kept) {
            if (f.mark)
                result.marks.insert(*f.key, *f.mark);
            if (f.location)
                result.locations.insert(*f.key, *f.location);
            if (f.iptc)
                result.iptc.insert(*f.key, std::move(*f.iptc));
        }
    };

    parallelTasks(n, [&](size_t w) { worker(int(w)); });
    return result;
}

}  // namespace XMP
