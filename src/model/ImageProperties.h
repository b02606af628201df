#pragma once
// What image 0 of a photo file says about itself: one table of sub-tables
// ("{Exif}", "{TIFF}", "{ExifAux}", "{GPS}") holding plain texts (QString),
// numbers (double) and lists of numbers. Camera details and GPS positions are
// taken from it; no pixel is ever decoded to build it.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace Exiv2 {
class ExifData;
}

namespace ImageProperties {

// Sub-tables.
inline constexpr char exifTable[] = "{Exif}";
inline constexpr char tiffTable[] = "{TIFF}";
inline constexpr char auxTable[] = "{ExifAux}";
inline constexpr char gpsTable[] = "{GPS}";

// Keys of "{Exif}".
inline constexpr char dateTimeOriginal[] = "DateTimeOriginal";
inline constexpr char dateTimeDigitized[] = "DateTimeDigitized";
inline constexpr char subsecTimeOriginal[] = "SubsecTimeOriginal";
inline constexpr char bodySerialNumber[] = "BodySerialNumber";
inline constexpr char lensModel[] = "LensModel";              // also in "{ExifAux}"
inline constexpr char isoSpeedRatings[] = "ISOSpeedRatings";  // list of numbers
inline constexpr char fNumber[] = "FNumber";
inline constexpr char exposureTime[] = "ExposureTime";
inline constexpr char focalLength[] = "FocalLength";
// Keys of "{TIFF}".
inline constexpr char make[] = "Make";
inline constexpr char model[] = "Model";
// Keys of "{ExifAux}".
inline constexpr char serialNumber[] = "SerialNumber";
// Keys of "{GPS}": degrees as positive numbers, references as text.
inline constexpr char latitude[] = "Latitude";
inline constexpr char longitude[] = "Longitude";
inline constexpr char latitudeRef[] = "LatitudeRef";
inline constexpr char longitudeRef[] = "LongitudeRef";

// Sets the metadata libraries up for the whole process (XMP toolkit with a
// lock for its namespace registry, ISO-BMFF support for HEIC and CR3, no log
// output). Call once at start, before any thread reads a file; later calls
// do nothing.
void initializeLibraries();

// Files read on the calling thread between these two calls are read into
// one memory that the thread reuses and gives back at endBatch: readers of
// many files on several threads call them around their work, so that giving
// memory back once per file does not hold up the other threads.
// A second beginBatch before endBatch does nothing, nor does endBatch alone.
void beginBatch();
void endBatch();

// The properties of image 0 of a regular file; absent when the file cannot be
// opened or holds no metadata block that can be read. Never throws.
std::optional<QVariantMap> read(const QString& path);

// The EXIF block of a HEIF or CR3 file taken from its own boxes, for a file
// that the metadata library gives up on as a whole (a HEIC with a colour
// profile it cannot parse, say). False when there is none. Never throws.
bool readContainerExif(const QString& path, Exiv2::ExifData& out);

// A property's value as a number when it is one and finite (rationals with a
// zero denominator come out infinite or NaN); absent otherwise.
std::optional<double> number(const QVariant& value);

}  // namespace ImageProperties
