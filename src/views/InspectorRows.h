#pragma once
// What the inspector says about the current photo, as plain rows and texts:
// the capture or clip facts, the file facts, the clipping figures and the
// footer's status lines. Kept apart from the widgets so that every wording
// rule can be checked without a window.

#include "imaging/ImageDecoding.h"
#include "imaging/PhotoInfo.h"
#include "model/Model.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

enum class MarkStorage;

namespace InspectorRows {

// One label and its value; a missing value is shown as "—".
using Row = QPair<QString, std::optional<QString>>;
using Rows = QList<Row>;

inline const QString missing = QStringLiteral("—");
// The value as shown: an empty text counts as missing.
inline QString shown(const std::optional<QString>& value) {
    return value && !value->isEmpty() ? *value : missing;
}

// The capture section of a still (also without a current photo).
Rows capture(const PhotoInfo& info);
// The clip section; the clip facts may not be read yet.
Rows video(const PhotoInfo& info);
// The file section; `folderLabel` is the library's label of the photo's folder.
Rows file(const std::optional<Photo>& photo, const QString& folderLabel, const PhotoInfo& info);

// "12.3 MB": decimal units, as file managers count.
QString byteCountText(qint64 bytes);
// A share of pixels: "0%", "<0.1%", else one decimal ("1.2%").
QString percentText(double share);
inline constexpr double highlightsWarning = 0.005;
inline constexpr double shadowsWarning = 0.02;
inline const QColor highlightsRed{255, 107, 107};
inline const QColor shadowsBlue{110, 168, 255};
// The colours of the two figures: warning colours from the thresholds on.
QColor highlightsColor(double share);
QColor shadowsColor(double share);
// The clipping line's tooltip for the key bound to the clipping overlay.
QString clippingHelp(const QString& key);

// "Last decode": "—" without a time, else "12 ms · embedded".
QString decodeText(const std::optional<double>& ms, DecodeSource source);

// The storage name of the "Marks" row and the tooltip of its label.
QString storageName(MarkStorage storage);
QString storageHelp(MarkStorage storage);
// The note after the storage name when store entries have no sidecar yet.
inline const QString unwrittenHelp = QStringLiteral(
    "File › Write XMP Sidecars puts them into .xmp files for Lightroom. Import and Finish do it for the photos they "
    "copy.");

}  // namespace InspectorRows
