/*
 * Turns a photo's IPTC values into the forms other code needs (JSON, display rows, keyword lists,
 * editable text) and rewrites them through text codes, variables and merging. The transforming
 * methods work on a copy and return it; merge alone changes its own object. Keywords travel as
 * strings whose levels are joined by "|", and the keyword methods convert between that form and
 * the " > " text. The namespaces at the end keep codes, recent keywords and templates in Settings,
 * with templates passing through the same strict JSON conversion as a single value set.
 */
#include "model/Metadata.h"

#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

// ---------------------------------------------------------------- IPTCField

QString toString(IPTCField field) {
    switch (field) {
        case IPTCField::title:
            return QStringLiteral("title");
        case IPTCField::caption:
            return QStringLiteral("caption");
        case IPTCField::keywords:
            return QStringLiteral("keywords");
        case IPTCField::creator:
            return QStringLiteral("creator");
        case IPTCField::copyright:
            return QStringLiteral("copyright");
        case IPTCField::city:
            return QStringLiteral("city");
        case IPTCField::country:
            return QStringLiteral("country");
    }
    return {};
}

// Compares with the exact text toString gives, so "title" is found while "Title", the form label
// returns, is not.
std::optional<IPTCField> iptcFieldFromString(const QString& text) {
    for (IPTCField f : allIPTCFields)
        if (toString(f) == text)
            return f;
    return std::nullopt;
}

QString label(IPTCField field) {
    QString s = toString(field);
    // Indexing the first character needs a non-empty text, which toString gives for every
    // enumerator; a new field needs its case there first.
    s[0] = s[0].toUpper();
    return s;
}

// ---------------------------------------------------------------- IPTCMeta

namespace {

// The six text fields, for operations that treat them alike.
template <typename Meta, typename F>
void forEachText(Meta& m, F&& f) {
    // Keywords are left out because they are a list, so callers that change every field loop over
    // them separately. Meta is a template parameter so that f receives a reference it can write
    // through.
    f(m.title);
    f(m.caption);
    f(m.creator);
    f(m.copyright);
    f(m.city);
    f(m.country);
}

bool containsIgnoringCase(const QStringList& list, const QString& s) {
    return list.contains(s, Qt::CaseInsensitive);
}

// White space other than line breaks (a carriage return is kept too).
bool isLevelSpace(QChar c) {
    // The category test also takes in spaces such as the no-break space, not just the ASCII one.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedLevel(QStringView s) {
    qsizetype b = 0, e = s.size();
    // On an all-blank level this loop runs b up to e, the second loop then stops at once, and the
    // result is empty. parseKeywords relies on that to drop the level.
    while (b < e && isLevelSpace(s[b]))
        ++b;
    while (e > b && isLevelSpace(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

}  // namespace

bool IPTCMeta::isEmpty() const {
    return title.isEmpty() && caption.isEmpty() && keywords.isEmpty() && creator.isEmpty() && copyright.isEmpty() &&
           city.isEmpty() && country.isEmpty();
}

QJsonObject IPTCMeta::toJson() const {
    return QJsonObject{
        {QStringLiteral("title"), title},
        {QStringLiteral("caption"), caption},
        {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)},
        {QStringLiteral("creator"), creator},
        {QStringLiteral("copyright"), copyright},
        {QStringLiteral("city"), city},
        {QStringLiteral("country"), country},
    };
}

std::optional<IPTCMeta> IPTCMeta::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    IPTCMeta m;
    // The lambda cannot return from fromJson, so a bad text field is only noted here. The check
    // after the keywords discards the half-filled result.
    bool ok = true;
    auto text = [&](const char* key, QString& into) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            ok = false;
        else
            into = v.toString();
    };
    text("title", m.title);
    text("caption", m.caption);
    text("creator", m.creator);
    text("copyright", m.copyright);
    text("city", m.city);
    text("country", m.country);
    const QJsonValue k = o.value(QLatin1String("keywords"));
    // A missing key yields an undefined value, which is no array, so absent keywords fail just as
    // mistyped ones do. An empty array is accepted.
    if (!k.isArray())
        return std::nullopt;
    for (const QJsonValue& item : k.toArray()) {
        if (!item.isString())
            return std::nullopt;
        m.keywords.append(item.toString());
    }
    if (!ok)
        return std::nullopt;
    return m;
}

QList<QPair<QString, QString>> IPTCMeta::summaryRows() const {
    QList<QPair<QString, QString>> rows;
    auto row = [&](const QString& label, const QString& value) {
        if (!value.isEmpty())
            rows.append({label, value});
    };
    row(QStringLiteral("Title"), title);
    row(QStringLiteral("Caption"), caption);
    row(QStringLiteral("Keywords"), keywordText(keywords));
    row(QStringLiteral("Creator"), creator);
    row(QStringLiteral("Copyright"), copyright);
    // Joining only the non-empty parts avoids a stray comma: a country alone gives "Slovenia", and
    // with neither set the text is empty and row skips it.
    QStringList place;
    if (!city.isEmpty())
        place.append(city);
    if (!country.isEmpty())
        place.append(country);
    row(QStringLiteral("Place"), place.join(QStringLiteral(", ")));
    return rows;
}

QStringList IPTCMeta::flatKeywords() const {
    QStringList out;
    for (const QString& k : keywords)
        for (QStringView piece : QStringView(k).split(u'|', Qt::SkipEmptyParts))
            if (const QString p = piece.toString(); !containsIgnoringCase(out, p))
                out.append(p);
    return out;
}

QStringList IPTCMeta::hierarchicalKeywords() const {
    QStringList out;
    for (const QString& k : keywords)
        if (k.contains(u'|'))
            out.append(k);
    return out;
}

QString IPTCMeta::keywordText(const QStringList& keywords) {
    QStringList shown;
    // Taken by value because replace edits the string in place; the caller's list must keep its
    // "|" form.
    for (QString k : keywords)
        shown.append(k.replace(u'|', QStringLiteral(" > ")));
    return shown.join(QStringLiteral(", "));
}

QStringList IPTCMeta::parseKeywords(const QString& text) {
    // Commas, semicolons and line breaks separate keywords, while ">" and "|" separate levels
    // within one. "Places > Slovenia > Bled, dog" thus becomes "Places|Slovenia|Bled" and "dog".
    static const QRegularExpression pieces(QStringLiteral("[,;\\n]"));
    static const QRegularExpression levels(QStringLiteral("[>|]"));
    QStringList out;
    for (const QString& piece : text.split(pieces)) {
        // Blank levels vanish instead of leaving empty ones, so "a > > b" gives "a|b". A piece
        // with no level left, as between two commas, adds no keyword.
        QStringList kept;
        for (const QString& level : piece.split(levels))
            if (QString t = trimmedLevel(level); !t.isEmpty())
                kept.append(t);
        if (!kept.isEmpty())
            out.append(kept.join(u'|'));
    }
    return out;
}

IPTCMeta IPTCMeta::expanded(const QHash<QString, QString>& codes) const {
    if (codes.isEmpty())
        return *this;
    IPTCMeta m = *this;
    forEachText(m, [&](QString& s) { s = CodeReplacements::expand(s, codes); });
    // Each keyword is expanded on its own, so a replacement text that holds a comma stays within
    // one keyword; it is not split again.
    for (QString& k : m.keywords)
        k = CodeReplacements::expand(k, codes);
    return m;
}

namespace {

// Copies text to the output from left to right, swapping in the value wherever a brace pair
// encloses a known name. The scan reads only the original text, so inserted values are never
// looked at again.
QString substitute(const QString& text, const QHash<QString, QString>& variables) {
    if (!text.contains(u'{'))
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            // With no closing brace ahead, no later variable can be complete either. Leaving i at
            // the brace lets the append after the loop copy the rest unchanged.
            if (close < 0)
                break;
            const auto it = variables.constFind(text.mid(i + 1, close - i - 1));
            if (it != variables.constEnd()) {
                out += *it;
                i = close + 1;
                continue;
            }
        }
        // An unknown name loses nothing: only its opening brace is copied and the scan resumes
        // just after it. In "{x {title}" the first lookup, "x {title", fails, yet "{title}" is
        // still found later.
        out += text[i];
        ++i;
    }
    out += QStringView(text).mid(i);
    return out;
}

}  // namespace

IPTCMeta IPTCMeta::substituting(const QHash<QString, QString>& variables) const {
    IPTCMeta m = *this;
    forEachText(m, [&](QString& s) { s = substitute(s, variables); });
    for (QString& k : m.keywords)
        k = substitute(k, variables);
    return m;
}

// A chosen field is taken even when the incoming value is empty, which clears the current one;
// fields not chosen stay untouched. addKeywords matters only when keywords are among the chosen
// fields.
void IPTCMeta::merge(const IPTCMeta& incoming, const QSet<IPTCField>& fields, bool addKeywords) {
    if (fields.contains(IPTCField::title))
        title = incoming.title;
    if (fields.contains(IPTCField::caption))
        caption = incoming.caption;
    if (fields.contains(IPTCField::creator))
        creator = incoming.creator;
    if (fields.contains(IPTCField::copyright))
        copyright = incoming.copyright;
    if (fields.contains(IPTCField::city))
        city = incoming.city;
    if (fields.contains(IPTCField::country))
        country = incoming.country;
    if (fields.contains(IPTCField::keywords)) {
        if (!addKeywords) {
            keywords = incoming.keywords;
        } else {
            for (const QString& k : incoming.keywords)
                if (!containsIgnoringCase(keywords, k))
                    keywords.append(k);
        }
    }
}

// ---------------------------------------------------------------- CodeReplacements

namespace CodeReplacements {

QHash<QString, QString> load(Settings& settings) {
    QHash<QString, QString> codes;
    const auto v = settings.value(QLatin1String(MetadataKeys::codeReplacements));
    if (!v || !v->isObject())
        return codes;
    const QJsonObject o = v->toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // One value that is not a string drops the codes gathered so far too, so callers get the
        // full table or an empty one.
        if (!it.value().isString())
            return {};
        codes.insert(it.key(), it.value().toString());
    }
    return codes;
}

QHash<QString, QString> load() {
    return load(Settings::shared());
}

QString expand(const QString& text, const QHash<QString, QString>& codes) {
    if (!text.contains(u'\\'))
        return text;
    // Unicode white space, as the user's typing may hold any kind.
    static const QRegularExpression code(QStringLiteral("\\\\([^\\\\\\s]+)\\\\"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    struct Hit {
        qsizetype start, length;
        QString code;
    };
    QList<Hit> hits;
    for (auto it = code.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        hits.append({m.capturedStart(), m.capturedLength(), m.captured(1)});
    }
    QString out = text;
    // Replacing from the last hit to the first keeps the recorded positions of the earlier hits
    // valid, although a replacement may differ in length from its code.
    for (auto h = hits.crbegin(); h != hits.crend(); ++h) {
        // The typed code is lowered before the lookup, so "\AB\" finds the key "ab"; a key holding
        // capitals would never match.
        const auto found = codes.constFind(h->code.toLower());
        if (found != codes.constEnd())
            out.replace(h->start, h->length, *found);
    }
    return out;
}

}  // namespace CodeReplacements

// ---------------------------------------------------------------- RecentKeywords

namespace RecentKeywords {

QStringList load(Settings& settings) {
    return settings.stringListValue(QLatin1String(MetadataKeys::recentKeywords)).value_or(QStringList());
}

void add(const QStringList& keywords, Settings& settings) {
    if (keywords.isEmpty())
        return;
    // The new keywords come first and stored ones follow unless they repeat a new one. The cut
    // then drops from the old end: 3 new ones, one of them among 40 stored, make 42, and the last
    // two go.
    QStringList list = keywords;
    for (const QString& old : load(settings))
        if (!containsIgnoringCase(keywords, old))
            list.append(old);
    settings.set(QLatin1String(MetadataKeys::recentKeywords), QJsonArray::fromStringList(list.mid(0, limit)));
}

void add(const QStringList& keywords) {
    add(keywords, Settings::shared());
}

}  // namespace RecentKeywords

// ---------------------------------------------------------------- MetadataTemplates

namespace MetadataTemplates {

QMap<QString, IPTCMeta> load(Settings& settings) {
    QMap<QString, IPTCMeta> templates;
    const auto stored = settings.stringValue(QLatin1String(MetadataKeys::metadataTemplates));
    if (!stored)
        return templates;
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    // Text that is not valid JSON parses to a null document, so it ends here as an empty map, the
    // same as when nothing is stored.
    if (!doc.isObject())
        return templates;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto meta = IPTCMeta::fromJson(it.value());
        if (!meta)
            return {};
        templates.insert(it.key(), *meta);
    }
    return templates;
}

QMap<QString, IPTCMeta> load() {
    return load(Settings::shared());
}

// Writes the given map as the complete set under one key. To change a single template, load the
// map, edit it and save it whole, or the others are lost.
void save(const QMap<QString, IPTCMeta>& templates, Settings& settings) {
    QJsonObject o;
    for (auto it = templates.begin(); it != templates.end(); ++it)
        o.insert(it.key(), it.value().toJson());
    settings.set(QLatin1String(MetadataKeys::metadataTemplates),
                 QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

void save(const QMap<QString, IPTCMeta>& templates) {
    save(templates, Settings::shared());
}

}  // namespace MetadataTemplates
