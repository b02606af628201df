/*
 * Turns stored export keys into values an export can use, and cleans folder names. The typed
 * readers each fetch one key and give the caller's fallback when the store has no value for it.
 * options() and destination() build on these readers, and summary() calls both, so its line shows
 * the choices after their fallbacks. The overloads without a Settings argument pass on the shared
 * one. Settings are read here and left unchanged, and no folder is created.
 */
#include "export/ExportSettings.h"

#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QDir>
#include <QLocale>

#include <cmath>
#include <limits>

namespace ExportSettings {

namespace {

// A settings database reads "YES", "true" or a non-zero number as on.
std::optional<double> numberOf(const QJsonValue& v) {
    if (v.isDouble())
        return v.toDouble();
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    if (v.isString()) {
        // Text is trimmed and matched in any letter case, so " Yes " gives 1. Other text must
        // parse as a number as a whole: "12" gives 12, while "12px" and "nan" give 0.
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1.0;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0.0;
    }
    return 0.0;
}

QString sizeLimitText(qint64 maxBytes) {
    // Divides by the same 1'000'000 that options() multiplies by, so 2'500'000 bytes shows as
    // "2.5". The C locale keeps the decimal point whatever the user's region.
    return QLocale::c().toString(double(maxBytes) / 1'000'000.0, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// The fallback covers a missing key. A stored value is on when it converts to anything but 0, so
// 1, -1 and "true" are on, while "off" is off even with a fallback of true.
bool flag(const Settings& settings, const char* key, bool fallback) {
    const auto v = settings.value(QLatin1String(key));
    if (!v)
        return fallback;
    return numberOf(*v).value_or(0) != 0;
}

double number(const Settings& settings, const char* key, double fallback) {
    const auto v = settings.value(QLatin1String(key));
    if (!v)
        return fallback;
    return numberOf(*v).value_or(0);
}

int integer(const Settings& settings, const char* key, int fallback) {
    const auto v = settings.value(QLatin1String(key));
    if (!v)
        return fallback;
    const double d = numberOf(*v).value_or(0);
    // Truncated like an integer read of a stored fraction, saturated at the ends.
    if (d >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (d <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // Both ends are handled first because casting a double beyond int's range is undefined in C++.
    // 2999.9 gives 2999 and -2.7 gives -2.
    return int(d);
}

QString text(const Settings& settings, const char* key, const QString& fallback) {
    const auto v = settings.stringValue(QLatin1String(key));
    return v ? *v : fallback;
}

ExportOptions options(const QString& prefixFallback, const Settings& settings) {
    ExportOptions o;
    // The stored format is kept apart from the one used, since the size limit further down asks
    // about the stored one: a HEIC choice that falls back to JPEG keeps its limit.
    const ExportFormat stored =
        exportFormatFromString(text(settings, ExportKeys::format, {})).value_or(ExportFormat::jpeg);
    o.format = ExportFormats::isAvailable(stored) ? stored : ExportFormat::jpeg;
    o.quality = number(settings, ExportKeys::quality, 0.88);
    o.resize = exportResizeFromString(text(settings, ExportKeys::resize, {})).value_or(ExportResize::original);
    o.longEdge = integer(settings, ExportKeys::longEdge, 3000);
    o.percent = integer(settings, ExportKeys::percent, 50);
    o.metadata = exportMetadataFromString(text(settings, ExportKeys::metadata, {})).value_or(ExportMetadata::all);
    // An empty stored prefix gives way to the caller's. With renaming off, renamePrefix is not
    // touched.
    if (flag(settings, ExportKeys::rename, false)) {
        const QString prefix = text(settings, ExportKeys::prefix, {});
        o.renamePrefix = prefix.isEmpty() ? prefixFallback : prefix;
    }
    o.startNumber = 1;
    o.developRAW = flag(settings, ExportKeys::developRAW, false);
    if (ExportFormats::isLossy(stored) && flag(settings, ExportKeys::limitSize, false)) {
        const double mb = number(settings, ExportKeys::maxMB, 2);
        if (std::isfinite(mb) && mb > 0) {
            // 1.5 MB becomes 1'500'000 bytes. A tiny value such as 0.0000001 MB truncates to 0 and
            // is raised to 1, so a limit that is on stays positive. As a double the largest qint64
            // rounds up to 2^63, hence >= and not >: a value equal to it would no longer fit the
            // cast.
            const double bytes = std::trunc(mb * 1'000'000.0);
            constexpr double most = double(std::numeric_limits<qint64>::max());
            o.maxBytes = bytes >= most ? std::numeric_limits<qint64>::max() : std::max<qint64>(qint64(bytes), 1);
        }
    }
    o.ifExists = exportConflictFromString(text(settings, ExportKeys::ifExists, {})).value_or(ExportConflict::number);
    if (flag(settings, ExportKeys::frameOn, false))
        o.frame = FrameStyle::load(settings);
    return o;
}

ExportOptions options(const QString& prefixFallback) {
    return options(prefixFallback, Settings::shared());
}

QString defaultFolder() {
    return QDir::homePath() + QStringLiteral("/Pictures/Kelvo Export");
}

// An absent result is what the export run takes as "a sub-folder next to each photo". That needs
// both the stored choice, which is on by default, and photos that are not on a card.
std::optional<QString> destination(bool onCard, const Settings& settings) {
    if (flag(settings, ExportKeys::nextToOriginals, true) && !onCard)
        return std::nullopt;
    const QString folder = text(settings, ExportKeys::folder, {});
    return folder.isEmpty() ? defaultFolder() : folder;
}

std::optional<QString> destination(bool onCard) {
    return destination(onCard, Settings::shared());
}

// The rename prefix does not appear in the line, so options() gets an empty fallback. Format, size
// and target are shown in every case; the other clauses appear only when their setting is in
// force.
QString summary(bool onCard, const Settings& settings) {
    const ExportOptions o = options(QString(), settings);
    QStringList clauses{ExportFormats::title(o.format)};
    switch (o.resize) {
        case ExportResize::original:
            clauses << QStringLiteral("original size");
            break;
        case ExportResize::longEdge:
            clauses << QString::number(o.longEdge) + QStringLiteral(" px");
            break;
        case ExportResize::percent:
            clauses << QString::number(o.percent) + QStringLiteral(" %");
            break;
    }
    if (o.maxBytes)
        clauses << QStringLiteral("max ") + sizeLimitText(*o.maxBytes) + QStringLiteral(" MB");
    if (o.developRAW)
        clauses << QStringLiteral("developed from RAW");
    if (o.frame)
        clauses << QStringLiteral("frame with camera details");
    if (o.metadata == ExportMetadata::noLocation)
        clauses << QStringLiteral("no location");
    else if (o.metadata == ExportMetadata::none)
        clauses << QStringLiteral("no metadata");
    if (const auto folder = destination(onCard, settings)) {
        // Only a leading home folder becomes "~": the same letters deeper in
        // the path are a folder of the user's own naming.
        QString shown = *folder;
        const QString home = QDir::homePath();
        // The cut counts characters of the standardized home path, so the shown path is
        // standardized too before it is cut. With the home /home/me, /home/me/Out becomes ~/Out
        // and the home folder itself becomes ~.
        if (Paths::isSameOrInside(shown, home))
            shown = QStringLiteral("~") + Paths::standardized(shown).mid(Paths::standardized(home).size());
        clauses << QStringLiteral("to ") + shown;
    } else {
        clauses << QStringLiteral("to \u201C") + text(settings, ExportKeys::folderName, QStringLiteral("Export")) +
                       QStringLiteral("\u201D next to the originals");
    }
    return clauses.join(QStringLiteral(" \u00B7 "));
}

QString summary(bool onCard) {
    return summary(onCard, Settings::shared());
}

// Each forbidden character is swapped for one dash, so " a/b: c " becomes "a-b- c". A name of
// blanks alone comes back empty; callers that need a name must handle that, as safeFolderName
// does.
QString sanitize(const QString& name) {
    QString out = name;
    for (QChar& c : out)
        if (QStringView(u"/:\\?%*|\"<>").contains(c))
            c = QLatin1Char('-');
    qsizetype from = 0, to = out.size();
    auto blank = [&](qsizetype i) { return out[i] == QLatin1Char(' ') || out[i] == QLatin1Char('\t'); };
    while (from < to && blank(from))
        ++from;
    while (to > from && blank(to - 1))
        --to;
    return out.mid(from, to - from);
}

// Dots and spaces go from both ends after the replacement, so the result can be neither "." nor
// ".." and cannot lead out of the parent folder: "../x" turns into "..-x" and then "-x", while
// ".." leaves nothing and becomes "Export".
QString safeFolderName(const QString& name) {
    QString out = sanitize(name);
    qsizetype from = 0, to = out.size();
    auto trimmed = [&](qsizetype i) { return out[i] == QLatin1Char('.') || out[i] == QLatin1Char(' '); };
    while (from < to && trimmed(from))
        ++from;
    while (to > from && trimmed(to - 1))
        --to;
    out = out.mid(from, to - from);
    return out.isEmpty() ? QStringLiteral("Export") : out;
}

// An absent folder means next to the originals and counts as not on a card, without looking at the
// list.
bool isOnCard(const std::optional<QString>& folder, const QStringList& cards) {
    if (!folder)
        return false;
    for (const QString& card : cards)
        if (Paths::isSameOrInside(*folder, card))
            return true;
    return false;
}

}  // namespace ExportSettings
