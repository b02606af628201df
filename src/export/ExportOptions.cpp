/*
 * Maps the export enums to the names they are stored under and back, and works out the base name
 * of an output file. The toString overloads hold the names: the parsers search them in reverse,
 * and title and typeIdentifier are built from them, so changing a stored format name reaches all
 * of these. The file extension has its own table, because "jpg" and "tif" differ from the stored
 * names.
 */
#include "export/ExportOptions.h"

#include "export/ExportSettings.h"
#include "model/Model.h"
#include "platform/FileNames.h"

#include <algorithm>

namespace {

// Compares the text with the name of each listed value, so a new enum value can be read back only
// once it stands in its allExport array as well as in toString. The match is exact: "JPEG" gives
// nothing.
template <typename E, size_t N>
std::optional<E> fromString(const QString& text, const E (&all)[N]) {
    for (E e : all)
        if (toString(e) == text)
            return e;
    return std::nullopt;
}

}  // namespace

QString toString(ExportFormat format) {
    switch (format) {
        case ExportFormat::jpeg:
            return QStringLiteral("jpeg");
        case ExportFormat::heic:
            return QStringLiteral("heic");
        case ExportFormat::png:
            return QStringLiteral("png");
        case ExportFormat::tiff:
            return QStringLiteral("tiff");
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn about an
    // enumerator left out.
    return {};
}

QString toString(ExportResize resize) {
    switch (resize) {
        case ExportResize::original:
            return QStringLiteral("original");
        case ExportResize::longEdge:
            return QStringLiteral("longEdge");
        case ExportResize::percent:
            return QStringLiteral("percent");
    }
    return {};
}

QString toString(ExportMetadata metadata) {
    switch (metadata) {
        case ExportMetadata::all:
            return QStringLiteral("all");
        case ExportMetadata::noLocation:
            return QStringLiteral("noLocation");
        case ExportMetadata::none:
            return QStringLiteral("none");
    }
    return {};
}

QString toString(ExportConflict conflict) {
    switch (conflict) {
        case ExportConflict::number:
            return QStringLiteral("number");
        case ExportConflict::replace:
            return QStringLiteral("replace");
        case ExportConflict::skip:
            return QStringLiteral("skip");
    }
    return {};
}

std::optional<ExportFormat> exportFormatFromString(const QString& text) {
    return fromString(text, allExportFormats);
}
std::optional<ExportResize> exportResizeFromString(const QString& text) {
    return fromString(text, allExportResizes);
}
std::optional<ExportMetadata> exportMetadataFromString(const QString& text) {
    return fromString(text, allExportMetadata);
}
std::optional<ExportConflict> exportConflictFromString(const QString& text) {
    return fromString(text, allExportConflicts);
}

namespace ExportFormats {

QString title(ExportFormat format) {
    return toString(format).toUpper();
}

QString fileExtension(ExportFormat format) {
    switch (format) {
        case ExportFormat::jpeg:
            return QStringLiteral("jpg");
        case ExportFormat::heic:
            return QStringLiteral("heic");
        case ExportFormat::png:
            return QStringLiteral("png");
        case ExportFormat::tiff:
            return QStringLiteral("tif");
    }
    return {};
}

QString typeIdentifier(ExportFormat format) {
    return QStringLiteral("public.") + toString(format);
}

bool isLossy(ExportFormat format) {
    return format == ExportFormat::jpeg || format == ExportFormat::heic;
}

}  // namespace ExportFormats

QString ExportOptions::baseName(const Photo& photo, int index, int count) const {
    const QString own = removingExtension(photo.name);
    if (!renamePrefix)
        return own;
    QString prefix = *renamePrefix;
    // Spaces and tabs only: a line break in a prefix is the user's to keep.
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // A prefix of blanks alone ends with from == to and falls back to the photo's own name.
    qsizetype from = 0, to = prefix.size();
    while (from < to && isBlank(prefix[from]))
        ++from;
    while (to > from && isBlank(prefix[to - 1]))
        --to;
    prefix = prefix.mid(from, to - from);
    if (prefix.isEmpty())
        return own;
    // The width comes from the run's highest number, so its numbers line up and sort in order.
    // Start 995 with 10 photos ends at 1004: width 4, and index 0 gives "0995". qint64 keeps a
    // start number near the int limit from overflowing.
    const qint64 highest = qint64(startNumber) + std::max(count, 1) - 1;
    const int width = std::max(3, int(QString::number(highest).size()));
    const QString number = QString::number(qint64(startNumber) + index).rightJustified(width, QLatin1Char('0'));
    return ExportSettings::sanitize(prefix) + QLatin1Char('-') + number;
}
