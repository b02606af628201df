#pragma once
// What one export run produces: format and quality, size rule, metadata
// share, naming, size limit, RAW development, the rule for existing files and
// the optional frame. A plain value copied into the background run.

#include "export/FrameStyle.h"

#include <QString>

#include <optional>

struct Photo;

enum class ExportFormat { jpeg, heic, png, tiff };
enum class ExportResize { original, longEdge, percent };
enum class ExportMetadata { all, noLocation, none };
enum class ExportConflict { number, replace, skip };

inline constexpr ExportFormat allExportFormats[] = {ExportFormat::jpeg, ExportFormat::heic, ExportFormat::png,
                                                    ExportFormat::tiff};
inline constexpr ExportResize allExportResizes[] = {ExportResize::original, ExportResize::longEdge,
                                                    ExportResize::percent};
inline constexpr ExportMetadata allExportMetadata[] = {ExportMetadata::all, ExportMetadata::noLocation,
                                                       ExportMetadata::none};
inline constexpr ExportConflict allExportConflicts[] = {ExportConflict::number, ExportConflict::replace,
                                                        ExportConflict::skip};

// The stored names ("jpeg", "longEdge", "noLocation", "skip"); an unknown name gives nothing.
QString toString(ExportFormat format);
QString toString(ExportResize resize);
QString toString(ExportMetadata metadata);
QString toString(ExportConflict conflict);
std::optional<ExportFormat> exportFormatFromString(const QString& text);
std::optional<ExportResize> exportResizeFromString(const QString& text);
std::optional<ExportMetadata> exportMetadataFromString(const QString& text);
std::optional<ExportConflict> exportConflictFromString(const QString& text);

namespace ExportFormats {
QString title(ExportFormat format);           // "JPEG", "HEIC", "PNG", "TIFF"
QString fileExtension(ExportFormat format);   // "jpg", "heic", "png", "tif"
QString typeIdentifier(ExportFormat format);  // "public.jpeg", …
// JPEG and HEIC take a quality and a size limit.
bool isLossy(ExportFormat format);
// Whether this system has a writer for the format; asked afresh on every call
// (HEIC needs an HEVC encoder in the HEIF library).
bool isAvailable(ExportFormat format);
}  // namespace ExportFormats

struct ExportOptions {
    ExportFormat format = ExportFormat::jpeg;
    double quality = 0.88;  // 0…1, JPEG and HEIC only
    ExportResize resize = ExportResize::original;
    int longEdge = 3000;
    int percent = 50;
    ExportMetadata metadata = ExportMetadata::all;
    std::optional<QString> renamePrefix;  // absent: every file keeps its photo's name
    int startNumber = 1;
    bool developRAW = false;
    std::optional<qint64> maxBytes;  // absent: no size limit
    ExportConflict ifExists = ExportConflict::number;
    std::optional<FrameStyle> frame;  // absent: no frame

    bool operator==(const ExportOptions&) const = default;

    // The file name without extension for the photo at `index` of `count`:
    // its own name, or the cleaned prefix, "-" and a zero-padded number
    // ("Wedding-001"; wider when the highest number needs it).
    QString baseName(const Photo& photo, int index, int count) const;
};

// What a photo to be developed from its RAW file was exported from instead,
// when LibRaw could not develop the RAW file.
enum class RawFallback {
    none,
    rawPreview,  // the picture the RAW file holds (its preview)
    cameraJPEG,  // the camera JPEG beside it
};
