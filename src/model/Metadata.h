#pragma once
// A photo's IPTC values and the pure operations the metadata features share:
// keyword lists for XMP, the keyword text of the sheet, backslash text codes,
// "{name}" variables, merging, recent keywords and saved templates.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Settings;

// ---------------------------------------------------------------- IPTCField

enum class IPTCField { title, caption, keywords, creator, copyright, city, country };

inline constexpr IPTCField allIPTCFields[] = {IPTCField::title,   IPTCField::caption,   IPTCField::keywords,
                                              IPTCField::creator, IPTCField::copyright, IPTCField::city,
                                              IPTCField::country};

QString toString(IPTCField field);  // "title", "caption", …
std::optional<IPTCField> iptcFieldFromString(const QString& text);
QString label(IPTCField field);  // "Title", "Caption", …

// ---------------------------------------------------------------- IPTCMeta

struct IPTCMeta {
    QString title;
    QString caption;
    QStringList keywords;  // a hierarchical keyword joins its levels with "|"
    QString creator;
    QString copyright;
    QString city;
    QString country;

    bool isEmpty() const;
    bool operator==(const IPTCMeta&) const = default;

    // All seven keys, always.
    QJsonObject toJson() const;
    // Strict: every key present with its type, else absent. Unknown keys are ignored.
    static std::optional<IPTCMeta> fromJson(const QJsonValue& value);

    // (label, value) rows of the metadata section, empty values left out.
    QList<QPair<QString, QString>> summaryRows() const;
    // Every level of every keyword, once ignoring case, first spelling kept.
    QStringList flatKeywords() const;
    // The keywords that hold a "|", unchanged.
    QStringList hierarchicalKeywords() const;

    // "Places > Slovenia > Bled, dog"
    static QString keywordText(const QStringList& keywords);
    // The inverse of keywordText; also takes the stored "|" form.
    static QStringList parseKeywords(const QString& text);

    // Every field with its backslash codes replaced.
    IPTCMeta expanded(const QHash<QString, QString>& codes) const;
    // Every field with its "{name}" variables replaced. One pass: a value that
    // itself holds "{other}" is not expanded again.
    IPTCMeta substituting(const QHash<QString, QString>& variables) const;
    // Takes the chosen fields from `incoming`; keywords are appended (case-
    // insensitively unique) instead of replaced when addKeywords is set.
    void merge(const IPTCMeta& incoming, const QSet<IPTCField>& fields, bool addKeywords);
};

// ---------------------------------------------------------------- persisted lists

// Settings keys of the metadata features.
namespace MetadataKeys {
inline constexpr char codeReplacements[] = "codeReplacements";
inline constexpr char recentKeywords[] = "recentKeywords";
inline constexpr char metadataTemplates[] = "metadataTemplates";
}  // namespace MetadataKeys

namespace CodeReplacements {
// Code (lower-case, no backslashes) to replacement text; empty when the stored
// value is missing or holds anything but strings.
QHash<QString, QString> load(Settings& settings);
QHash<QString, QString> load();
// Replaces each "\code\" found in the codes; unknown codes stay as typed.
QString expand(const QString& text, const QHash<QString, QString>& codes);
}  // namespace CodeReplacements

namespace RecentKeywords {
inline constexpr int limit = 40;
QStringList load(Settings& settings);
// Puts the keywords first (newest first), dropping stored duplicates ignoring case.
void add(const QStringList& keywords, Settings& settings);
void add(const QStringList& keywords);
}  // namespace RecentKeywords

namespace MetadataTemplates {
// The store has no binary kind, so the compact JSON document is kept as text.
// One template that does not decode spoils the whole list.
QMap<QString, IPTCMeta> load(Settings& settings);
QMap<QString, IPTCMeta> load();
void save(const QMap<QString, IPTCMeta>& templates, Settings& settings);
void save(const QMap<QString, IPTCMeta>& templates);
}  // namespace MetadataTemplates
