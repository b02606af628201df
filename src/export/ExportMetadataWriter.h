#pragma once
// Putting an export's metadata share into encoded files with exiv2: Exif
// (with the output's pixel size and orientation 1), GPS, IPTC and the sRGB
// profile for JPEG, PNG and TIFF; an Exif block and an XMP packet for HEIC,
// whose container has no IPTC block.

#include "export/PhotoExporter.h"

#include <QByteArray>
#include <QSize>

#include <optional>

namespace ExportMetadataWriter {

// The ICC profile every export carries.
const QByteArray& sRGBProfile();

// The encoded JPEG, PNG or TIFF data with the metadata written in; absent
// when exiv2 cannot write into it.
std::optional<QByteArray> embed(const QByteArray& encoded, const ExportProperties& props, QSize size);

// For HEIC: the Exif block (TIFF header first) and the XMP packet holding the
// IPTC values; empty when there is nothing to write.
QByteArray exifBlob(const ExportProperties& props, QSize size);
QByteArray xmpPacket(const ExportProperties& props);

}  // namespace ExportMetadataWriter
