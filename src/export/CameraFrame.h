#pragma once
// The camera-detail frame: the value table of a photo's placeholders, the
// filling of a line template from it, and the drawing of a photo on a larger
// canvas with borders and a band of up to four lines of text. Stateless; any
// thread (the export draws in its background work, the settings on the main
// thread). Text is drawn only where a GUI application object exists; without
// one the frame comes without its lines.

#include "export/FrameStyle.h"
#include "model/Meta.h"
#include "model/Metadata.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace CameraFrame {

// Placeholder name (lower case, no braces) to text; a missing name is empty.
using Values = QHash<QString, QString>;

// The sixteen placeholder names, in the order the settings list them.
const QStringList& placeholderNames();

// The camera fields of the metadata: camera, model, lens, focal, aperture,
// shutter and iso (empty when unknown), date and year (only when known).
Values details(const PhotoMeta& meta);
// The full table of a photo: the camera fields of `file` (of `fallback` when
// `file` names no camera), the make and model the file itself states, the
// IPTC fields when given and the file name (`name`, else the file's own).
// Reads at most two files; unreadable files give fewer values.
Values details(const QString& file, const std::optional<QString>& fallback, const std::optional<IPTCMeta>& iptc,
               const std::optional<QString>& name);
// The template with its placeholders replaced; separators next to a missing
// value go with it, and the result is trimmed.
QString fill(const QString& line, const Values& values);
// The fixed values of the settings preview.
const Values& sample();

// The photo on its frame, in 8-bit sRGB without alpha; absent when no canvas
// can be made. The photo is drawn at its own size.
std::optional<QImage> render(const QImage& photo, const Values& values, const FrameStyle& style);
// A gradient sky over a dark hill, 8-bit sRGB; absent for an empty size.
std::optional<QImage> samplePhoto(int width, int height);

// The typeface of a style's font at a size in pixels: semibold for the first
// lines, regular for the second.
QFont font(FrameStyle::Font design, double pixels, bool bold);
// The name the settings show for a font.
QString fontTitle(FrameStyle::Font design);

}  // namespace CameraFrame
