// The IPTC block of a sidecar: title, caption, keywords, creator, copyright,
// city and country in the properties other photo tools read.

#include "model/XMLScan.h"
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

using XMLScan::Index;
using XMLScan::Tag;

// Compared as a literal prefixed name, like the properties: items written under another prefix for
// the RDF namespace are not found.
const QStringView itemName(u"rdf:li");

// Deletes every element of that name (empty-element tag or with content,
// nested ones with it) together with the white space before it.
QString removeAll(const QString& text, QStringView name) {
    // Spares building an index when the name occurs nowhere. A hit proves little, since the name
    // may stand in plain text or be part of a longer one; the loop below then finds no tag and the
    // text comes back unchanged.
    if (!text.contains(name))
        return text;
    const Index index(text);
    const std::vector<Tag>& tags = index.tags();
    QString out;
    // End of the last removed element in the input. The input itself is never altered, so the
    // index's offsets stay right while the kept stretches are gathered in out.
    qsizetype copied = 0;
    for (qsizetype i = 0; i < qsizetype(tags.size()); ++i) {
        const Tag& tag = tags[size_t(i)];
        if (tag.kind != Tag::Kind::start || tag.name(text) != name)
            continue;
        const qsizetype end = index.closing(i);
        // An element that is never closed has no known extent: it and all that follows are kept,
        // while removals made before it stand.
        if (end < 0)
            break;
        qsizetype start = tag.at;
        // Stopping at copied keeps the walk out of an element already removed. In "<a>\n
        // <dc:title>x</dc:title>\n</a>" the white space before the title goes with it, leaving
        // "<a>\n</a>".
        while (start > copied && XMLScan::isSpace(text[start - 1]))
            --start;
        out += QStringView(text).mid(copied, start - copied);
        copied = tags[size_t(end)].close + 1;
        // Goes on after the end tag, so nested elements of the same name, already gone with the
        // outer one, are not cut a second time.
        i = end;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

// The first element of that name that has content (start tag and its end
// tag, by index in the list of tags).
std::optional<std::pair<qsizetype, qsizetype>> element(const Index& index, QStringView name) {
    const QStringView text = index.text();
    const std::vector<Tag>& tags = index.tags();
    for (qsizetype i = 0; i < qsizetype(tags.size()); ++i) {
        const Tag& tag = tags[size_t(i)];
        // An empty-element tag is passed over, so that "<dc:title/>" does not hide a filled
        // dc:title further on.
        if (tag.kind != Tag::Kind::start || tag.selfClosing || tag.name(text) != name)
            continue;
        const qsizetype end = index.closing(i);
        if (end < 0)
            return std::nullopt;
        return std::pair(i, end);
    }
    return std::nullopt;
}

// The raw contents of the rdf:li items inside an element, in order.
QList<QStringView> items(const Index& index, std::pair<qsizetype, qsizetype> element, bool firstOnly) {
    // The returned views point into the index's text and must not outlive it. The container
    // (rdf:Alt, rdf:Bag or rdf:Seq) is not checked; its tags are simply passed over.
    const QStringView text = index.text();
    const std::vector<Tag>& tags = index.tags();
    QList<QStringView> found;
    for (qsizetype i = element.first + 1; i < element.second; ++i) {
        const Tag& tag = tags[size_t(i)];
        if (tag.kind != Tag::Kind::start || tag.name(text) != itemName)
            continue;
        const qsizetype end = index.closing(i);
        // An item whose end tag is missing or lies beyond the enclosing element ends the list, so
        // no text from outside the property is taken in.
        if (end < 0 || end > element.second)
            break;
        const qsizetype from = tag.close + 1;
        // For "<rdf:li/>" closing() gives the tag itself; there is no content to cut out, and the
        // item counts as an empty one.
        found.append(end == i ? QStringView() : text.mid(from, tags[size_t(end)].at - from));
        if (firstOnly)
            break;
        // Skips to the item's end tag, so an rdf:li nested inside it is not listed as an item of
        // its own.
        i = end;
    }
    return found;
}

// A language alternative or a simple property; the first item whatever its language.
std::optional<QString> alt(const Index& index, QStringView name) {
    // The simple form is tried first and wins over a structured element. An empty value, or one
    // that holds markup, falls through to the search for items.
    if (const auto v = value(index, name); v && !v->isEmpty() && !v->contains(u'<'))
        return unescape(*v);
    const auto e = element(index, name);
    if (!e)
        return std::nullopt;
    const auto first = items(index, *e, true);
    if (first.isEmpty())
        return std::nullopt;
    return unescape(first.front().toString());
}

// The items of an array property; a simple value counts as one item.
QStringList list(const Index& index, QStringView name) {
    QStringList out;
    if (const auto e = element(index, name)) {
        // Emptiness is tested after decoding, and empty items are dropped, so callers never see
        // blank keywords or creators.
        for (QStringView item : items(index, *e, false))
            if (QString s = unescape(item.toString()); !s.isEmpty())
                out.append(s);
        return out;
    }
    if (const auto v = value(index, name); v && !v->isEmpty())
        out.append(unescape(*v));
    return out;
}

// Starts with a line break and ends without one, as array() and simple() do, so the pieces can be
// joined in any order. Its single item is the one alt() reads back.
QString languageAlternative(QStringView name, const QString& text) {
    const QString n = name.toString();
    return QStringLiteral("\n   <") + n + u'>' + QStringLiteral("\n    <rdf:Alt>") +
           QStringLiteral("\n     <rdf:li xml:lang=\"x-default\">") + escape(text) + QStringLiteral("</rdf:li>") +
           QStringLiteral("\n    </rdf:Alt>") + QStringLiteral("\n   </") + n + u'>';
}

// The kind is the RDF container: rdf:Bag for keywords, whose order means nothing, rdf:Seq where
// order counts. Callers pass at least one value, so no empty container is written.
QString array(QStringView name, QStringView kind, const QStringList& values) {
    const QString n = name.toString(), k = kind.toString();
    QString s = QStringLiteral("\n   <") + n + u'>' + QStringLiteral("\n    <") + k + u'>';
    for (const QString& v : values)
        s += QStringLiteral("\n     <rdf:li>") + escape(v) + QStringLiteral("</rdf:li>");
    return s + QStringLiteral("\n    </") + k + u'>' + QStringLiteral("\n   </") + n + u'>';
}

// The text stays on one line with its tags, since white space inside the element would become part
// of the value.
QString simple(QStringView name, const QString& text) {
    const QString n = name.toString();
    return QStringLiteral("\n   <") + n + u'>' + escape(text) + QStringLiteral("</") + n + u'>';
}

// Empty fields are left out, and a wholly empty meta gives an empty string, which writeIPTC takes
// as nothing to insert.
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
    // One item whatever the field holds: creators "A" and "B" are read as "A, B" and written back
    // as the single item "A, B".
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
    // Must come first, or the ampersands of the entities added below would be escaped again: "<"
    // would end as "&amp;lt;".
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
            // A missing ";" gives -1 and "&#;" gives from itself; both fail the test below and the
            // characters are copied as they stand.
            const qsizetype end = text.indexOf(u';', from);
            // At most 8 digits: anything longer is no character.
            if (end > from && end - from <= 8) {
                bool digitsOnly = true;
                // toUInt alone would also accept surrounding white space, so each character is
                // checked first. The c < 128 test keeps the argument of isxdigit in its valid
                // range.
                for (qsizetype k = from; k < end; ++k) {
                    const char16_t c = text[k].unicode();
                    digitsOnly = digitsOnly && c < 128 && (hex ? std::isxdigit(c) != 0 : (c >= u'0' && c <= u'9'));
                }
                bool ok = false;
                const uint code = digitsOnly ? text.mid(from, end - from).toUInt(&ok, hex ? 16 : 10) : 0;
                // XML's character range: most control characters, the surrogates D800 to DFFF, and
                // FFFE and FFFF are left undecoded.
                const bool allowed =
                    ok && (code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF));
                if (allowed) {
                    const char32_t c = code;
                    // A code above FFFF becomes two UTF-16 units, as "&#x1F600;" does.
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
    // Last, so that "&amp;lt;" comes out as the text "&lt;" and not as "<"; this makes unescape()
    // undo escape().
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QString insertIntoDescription(const QString& text, const QString& block) {
    const qsizetype end = descriptionTagEnd(text);
    if (end < 0)
        return text;
    QString out = text;
    // Turns the "/>" of a self-closing tag into ">", the block and an end tag; otherwise the block
    // goes right behind the ">". The index end - 1 is valid because the tag's name comes before
    // it.
    if (text[end - 1] == u'/')
        out.replace(end - 1, 2, u'>' + block + QStringLiteral("</rdf:Description>"));
    else
        out.insert(end + 1, block);
    return out;
}

std::optional<IPTCMeta> readIPTC(QStringView text) {
    if (!text.contains(u"dc:") && !text.contains(u"photoshop:") && !text.contains(u"lr:hierarchicalSubject"))
        return std::nullopt;
    return readIPTC(Index(text));
}

std::optional<IPTCMeta> readIPTC(const Index& text) {
    IPTCMeta meta;
    meta.title = alt(text, u"dc:title").value_or(QString());
    meta.caption = alt(text, u"dc:description").value_or(QString());
    meta.copyright = alt(text, u"dc:rights").value_or(QString());

    const QStringList hierarchical = list(text, u"lr:hierarchicalSubject");
    // Lower-cased levels of the hierarchical keywords. "Places|Rome" covers "places" and "rome",
    // so a flat "Rome" is not added again, while a flat "Beach" is.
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

// All edits are made on a string in memory and the file is written once at the end, so an early
// return leaves it untouched. An empty meta still edits an existing sidecar, clearing the eight
// properties.
Result<void> writeIPTC(const IPTCMeta& meta, const QString& path) {
    const Loaded sidecar = load(path);
    QString text;
    switch (sidecar.state) {
        case Loaded::State::refused:
            return Error{sidecar.error};
        case Loaded::State::missing:
            if (meta.isEmpty())
                return {};
            text = barePacket();
            break;
        case Loaded::State::editable:
            text = sidecar.text;
            break;
    }
    // The prefixes are declared on the first description, the element that will hold the block;
    // without them its names would be unbound.
    text = declare(text, u"dc", QLatin1String(dcNamespace));
    text = declare(text, u"photoshop", QLatin1String(photoshopNamespace));
    if (!meta.hierarchicalKeywords().isEmpty())
        text = declare(text, u"lr", QLatin1String(lightroomNamespace));

    for (const char16_t* property : iptcProperties) {
        const QStringView name(property);
        // set() takes away the attribute form, which removeAll() does not see. If it stayed, alt()
        // would read the old attribute ahead of the new element.
        text = set(text, name, std::nullopt);
        text = removeAll(text, name);
    }

    // The line break and indent at the end put whatever follows the block on a line of its own.
    if (QString b = block(meta); !b.isEmpty())
        text = insertIntoDescription(text, b + QStringLiteral("\n  "));
    return writeText(path, text);
}

}  // namespace XMP
