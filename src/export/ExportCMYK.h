#pragma once
// The decode of a CMYK JPEG that carries its own CMYK profile, converted
// through it to 16-bit sRGB and turned upright. Absent for every other file,
// which the ordinary decoders handle.

#include <QImage>
#include <QString>

#include <optional>

namespace ExportCMYK {

std::optional<QImage> decode(const QString& file);

}  // namespace ExportCMYK
