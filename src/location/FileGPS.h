#pragma once
// Writing a location into photo files, or taking it out: always into a
// temporary sibling that is checked (image count, pixel size, the location
// read back) before it replaces the file, so a failed or interrupted write
// leaves the photo as it was.

#include "model/GeoPoint.h"
#include "model/Model.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace FileGPS {

// Lower-case extensions of the files that can take a location.
inline const QStringList embeddable{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("heic"),
                                    QStringLiteral("heif"), QStringLiteral("hif"),  QStringLiteral("dng")};

// The photo's files that take its location, in its file order; none when
// it has a RAW file that is not a DNG, or no such file at all.
std::optional<QStringList> files(const Photo& photo);

struct Summary {
    int images = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Summary&) const = default;
};
// Image count and the pixel size of the first image; zeros for a file
// that is no image. Nothing is decoded.
Summary summary(const QString& path);

// Writes the point into the file, or removes the position for none. The
// error names the file by its name; the file is unchanged on any error.
Result<void> write(const std::optional<GeoPoint>& point, const QString& path);

// The copies write() checks: a JPEG through exiv2, a HEIC by appending a new
// Exif item to its boxes. `to` is created or replaced.
Result<void> writeJPEG(const std::optional<GeoPoint>& point, const QString& from, const QString& to);
Result<void> writeHEIC(const std::optional<GeoPoint>& point, const QString& from, const QString& to);

// A photo read whole to be written again with its location. Larger than any
// camera's file (a 16-bit scan of 100 MP is 600 MB); a FIFO or device under a
// photo's name is refused with the reason.
inline constexpr qint64 maxPhotoBytes = qint64(4) << 30;
Result<QByteArray> readPhoto(const QString& path);

// Why an Exif block was not replaced: the file is laid out in a way the
// rewrite does not take, it has no Exif block, or the edit failed (the
// error's text is then the edit's own).
enum class ExifFailure { unsupported, noExif, edit };
using ExifResult = Result<QByteArray, CodedError<ExifFailure>>;
// Gives the new TIFF data for the old.
using ExifEdit = std::function<Result<QByteArray>(const QByteArray& tiff)>;

// The HEIC rewrite on bytes: the old Exif item's payload becomes the new
// one given by `edit` (the TIFF data after the header offset), appended in
// a box of its own, and the item's single extent points at it. Every other
// byte stays. A file without an Exif item gets one when `addWhenMissing`
// (`edit` then starts from an empty TIFF), else comes back unchanged.
ExifResult replaceHEICExif(const QByteArray& file, const ExifEdit& edit, bool addWhenMissing);

}  // namespace FileGPS

// GPS into a classic TIFF structure (DNG) without moving a byte: new values,
// a new GPS IFD and a new IFD0 are appended and the header's IFD0 offset is
// the only byte changed.
namespace TIFFGPS {

Result<void> write(const std::optional<GeoPoint>& point, const QString& from, const QString& to);
// The rewrite on bytes; `name` names the file in the errors. A DNG's own
// GPS version goes and comes with its location; the Exif block of a JPEG or
// HEIC keeps whatever version it has and gains none (`ownVersion` false).
Result<QByteArray> rewrite(const QByteArray& file, const std::optional<GeoPoint>& point, const QString& name,
                           bool ownVersion = true);

quint16 u16(const QByteArray& bytes, qint64 at, bool little);
quint32 u32(const QByteArray& bytes, qint64 at, bool little);
// Degrees as three RATIONALs (24 bytes): d/1, m/1, round(s * 10000)/10000.
QByteArray rationals(double degrees, bool little);
QByteArray entry(quint16 tag, quint16 type, quint32 count, quint32 value, bool little);

}  // namespace TIFFGPS
