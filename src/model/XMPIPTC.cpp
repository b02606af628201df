// The IPTC block of a sidecar: title, caption, keywords, creator, copyright,
// city and country in the properties other photo tools read.

#include "model/XMP.h"

#include <cctype>

#include <utility>
#include <vector>

namespace XMP {

namespace {

// The eight properties, in the order they are removed and written.
constexpr const char16_t* iptcProperties[] = {
    u"dc:title",   u"dc:description", u"dc:subject",     u"lr:hierarchicalSubject",
    u"dc:creator", u"dc:rights",      u"photoshop:City", u"photoshop:Country"};

bool isWordChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\v' || u == '\f';
}

// "<name" followed by a word boundary, at or after `from`.
qsizetype findStartTag(QStringView text, QStringView name, qsizetype from) {
    const QString open = u'<' + name.toString();
    for (qsizetype at = text.indexOf(open, from); at >= 0; at = text.indexOf(open, at + 1)) {
        const qsizetype after = at + open.size();
        if (after == text.size() || !isWordChar(text[after]))
            return at;
    }
    return -1;
}

// A whole element "<name …>content</name>" (content the shortest run); its
// start tag may carry attributes.
struct Span {
    qsizetype start = -1;
    qsizetype contentStart = 0;
    qsizetype contentEnd = 0;
    qsizetype end = 0;
};

enum class Shape { selfClosing, withContent };

// The first element of that shape at or after `from`, with the start tag
// ending at its first ">" as a pattern of the form <name\b[^>]*> sees it.
std::optional<Span> findElement(QStringView text, QStringView name, qsizetype from, Shape shape) {
    const QString close = QStringLiteral("</") + name.toString() + u'>';
    for (qsizetype at = findStartTag(text, name, from); at >= 0; at = findStartTag(text, name, at + 1)) {
        const qsizetype gt = text.indexOf(u'>', at);
        if (gt < 0)
            return std::nullopt;
        if (shape == Shape::selfClosing) {
            if (text[gt - 1] == u'/')
                return Span{at, gt, gt, gt + 1};
            continue;
        }
        const qsizetype c = text.indexOf(close, gt + 1);
        if (c < 0)
            return std::nullopt;
        return Span{at, gt + 1, c, c + close.size()};
    }
    return std::nullopt;
}

// Deletes every element of that shape together with the white space before it.
QString removeAll(const QString& text, QStringView name, Shape shape) {
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (const auto span = findElement(text, name, from, shape)) {
        qsizetype start = span->start;
        while (start > from && isSpace(text[start - 1]))
            --start;
        out += QStringView(text).mid(copied, start - copied);
        copied = span->end;
        from = span->end;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The raw content of the first element of that name.
std::optional<QStringView> element(QStringView text, QStringView name) {
    const auto span = findElement(text, name, 0, Shape::withContent);
    if (!span)
        return std::nullopt;
    return text.mid(span->contentStart, span->contentEnd - span->contentStart);
}

// The raw texts of the "<rdf:li …>…</rdf:li>" items, in order.
QList<QStringView> items(QStringView text, bool firstOnly) {
    QList<QStringView> found;
    static const QString open = QStringLiteral("<rdf:li"), close = QStringLiteral("</rdf:li>");
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(open, from);
        if (at < 0)
            break;
        const qsizetype gt = text.indexOf(u'>', at + open.size());
        if (gt < 0)
            break;
        const qsizetype c = text.indexOf(close, gt + 1);
        if (c < 0)
            break;
        found.append(text.mid(gt + 1, c - gt - 1));
        if (firstOnly)
            break;
        from = c + close.size();
    }
    return found;
}

// A language alternative or a simple property; the first item whatever its language.
std::optional<QString> alt(QStringView text, QStringView name) {
    if (const auto v = value(text, name); v && !v->isEmpty() && !v->contains(u'<'))
        return unescape(*v);
    const auto e = element(text, name);
    if (!e)
        return std::nullopt;
    const auto first = items(*e, true);
    if (first.isEmpty())
        return std::nullopt;
    return unescape(first.front().toString());
}

// The items of an array property; a simple value counts as one item.
QStringList list(QStringView text, QStringView name) {
    QStringList out;
    if (const auto e = element(text, name)) {
        for (QStringView item : items(*e, false))
            if (QString s = unescape(item.toString()); !s.isEmpty())
                out.append(s);
        return out;
    }
    if (const auto v = value(text, name); v && !v->isEmpty())
        out.append(unescape(*v));
    return out;
}

QString languageAlternative(QStringView name, const QString& text) {
    const QString n = name.toString();
    return QStringLiteral("\n   <") + n + u'>' + QStringLiteral("\n    <rdf:Alt>") +
           QStringLiteral("\n     <rdf:li xml:lang=\"x-default\">") + escape(text) + QStringLiteral("</rdf:li>") +
           QStringLiteral("\n    </rdf:Alt>") + QStringLiteral("\n   </") + n + u'>';
}

QString array(QStringView name, QStringView kind, const QStringList& values) {
    const QString n = name.toString(), k = kind.toString();
    QString s = QStringLiteral("\n   <") + n + u'>' + QStringLiteral("\n    <") + k + u'>';
    for (const QString& v : values)
        s += QStringLiteral("\n     <rdf:li>") + escape(v) + QStringLiteral("</rdf:li>");
    return s + QStringLiteral("\n    </") + k + u'>' + QStringLiteral("\n   </") + n + u'>';
}

QString simple(QStringView name, const QString& text) {
    const QString n = name.toString();
    return QStringLiteral("\n   <") + n + u'>' + escape(text) + QStringLiteral("</") + n + u'>';
}

QString block(const IPTCMeta& meta) {
    QString b;
    if (!meta.title.isEmpty())
        b += languageAlternative(u"dc:title", meta.title);
    if (!meta.caption.isEmpty())
        b += languageAlternative(u"dc:description", meta.caption);
    if (const QStringList flat = meta.flatKeywords(); !flat.isEmpty())
        b += array(u"dc:subject", u"rdf:Bag", flat);
    if (const QStringList hier = meta.hierarchicalKeywords(); !hier.isEmpty())
        b += array(u"lr:hierarchicalSubject", u"rdf:Bag", hier);
    if (!meta.creator.isEmpty())
        b += array(u"dc:creator", u"rdf:Seq", {meta.creator});
    if (!meta.copyright.isEmpty())
        b += languageAlternative(u"dc:rights", meta.copyright);
    if (!meta.city.isEmpty())
        b += simple(u"photoshop:City", meta.city);
    if (!meta.country.isEmpty())
        b += simple(u"photoshop:Country", meta.country);
    return b;
}

}  // namespace

QString escape(QString text) {
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    return text;
}

namespace {

// Other tools write apostrophes and line breaks as character references
// (exiftool: "&#39;"); left as they are they would show as code and be
// escaped again on the next write. Only characters XML allows are decoded.
QString decodeCharacterReferences(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'&' && i + 2 < text.size() && text[i + 1] == u'#') {
            const bool hex = text[i + 2] == u'x' || text[i + 2] == u'X';
            const qsizetype from = i + (hex ? 3 : 2);
            const qsizetype end = text.indexOf(u';', from);
            // At most 8 digits: anything longer is no character.
            if (end > from && end - from <= 8) {
                bool digitsOnly = true;
                for (qsizetype k = from; k < end; ++k) {
                    const char16_t c = text[k].unicode();
                    digitsOnly = digitsOnly && c < 128 && (hex ? std::isxdigit(c) != 0 : (c >= u'0' && c <= u'9'));
                }
                bool ok = false;
                const uint code = digitsOnly ? text.mid(from, end - from).toUInt(&ok, hex ? 16 : 10) : 0;
                const bool allowed =
                    ok && (code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF));
                if (allowed) {
                    const char32_t c = code;
                    out += QString::fromUcs4(&c, 1);
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

}  // namespace

QString unescape(QString text) {
    if (!text.contains(u'&'))
        return text;
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    // Before "&amp;", so that "&amp;#39;" stays the text "&#39;".
    text = decodeCharacterReferences(text);
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QString insertIntoDescription(const QString& text, const QString& block) {
    const qsizetype end = descriptionTagEnd(text);
    if (end < 0)
        return text;
    QString out = text;
    if (text[end - 1] == u'/')
        out.replace(end - 1, 2, u'>' + block + QStringLiteral("</rdf:Description>"));
    else
        out.insert(end + 1, block);
    return out;
}

std::optional<IPTCMeta> readIPTC(QStringView text) {
    if (!text.contains(u"dc:") && !text.contains(u"photoshop:") && !text.contains(u"lr:hierarchicalSubject"))
        return std::nullopt;
    IPTCMeta meta;
    meta.title = alt(text, u"dc:title").value_or(QString());
    meta.caption = alt(text, u"dc:description").value_or(QString());
    meta.copyright = alt(text, u"dc:rights").value_or(QString());

    const QStringList hierarchical = list(text, u"lr:hierarchicalSubject");
    QSet<QString> covered;
    for (const QString& k : hierarchical)
        for (QStringView level : QStringView(k).split(u'|', Qt::SkipEmptyParts))
            covered.insert(level.toString().toLower());
    meta.keywords = hierarchical;
    for (const QString& word : list(text, u"dc:subject"))
        if (!covered.contains(word.toLower()))
            meta.keywords.append(word);

    meta.creator = list(text, u"dc:creator").join(QStringLiteral(", "));
    meta.city = unescape(value(text, u"photoshop:City").value_or(QString()));
    meta.country = unescape(value(text, u"photoshop:Country").value_or(QString()));
    if (meta.isEmpty())
        return std::nullopt;
    return meta;
}

std::optional<QString> writeIPTC(const IPTCMeta& meta, const QString& path) {
    const Loaded sidecar = load(path);
    QString text;
    switch (sidecar.state) {
        case Loaded::State::refused:
            return sidecar.error;
        case Loaded::State::missing:
            if (meta.isEmpty())
                return std::nullopt;
            text = barePacket();
            break;
        case Loaded::State::editable:
            text = sidecar.text;
            break;
    }
    text = declare(text, u"dc", QLatin1String(dcNamespace));
    text = declare(text, u"photoshop", QLatin1String(photoshopNamespace));
    if (!meta.hierarchicalKeywords().isEmpty())
        text = declare(text, u"lr", QLatin1String(lightroomNamespace));

    for (const char16_t* property : iptcProperties) {
        const QStringView name(property);
        text = set(text, name, std::nullopt);
        text = removeAll(text, name, Shape::selfClosing);
        text = removeAll(text, name, Shape::withContent);
    }

    if (QString b = block(meta); !b.isEmpty())
        text = insertIntoDescription(text, b + QStringLiteral("\n  "));
    return failureText(writeText(path, text));
}

}  // namespace XMP
