#pragma once
// One photo to one exported file: a fitting, unique name that never lands
// on a file of the shoot, the decode (or a RAW development), the resize, the
// conversion to 8-bit sRGB, the metadata share, the encoding within an
// optional size limit and one atomic write. Stateless; any thread.

#include "export/ExportOptions.h"
#include "model/GeoPoint.h"
#include "model/Metadata.h"
#include "platform/Result.h"

#include <QImage>
#include <QSet>
#include <QString>

#include <optional>

struct Photo;

struct ExportOutcome {
    enum class Kind { written, skipped };
    Kind kind = Kind::written;
    QString url;             // the file written, or the existing file that was skipped
    bool overLimit = false;  // written, but still larger than the size limit
    RawFallback fallback = RawFallback::none;
    bool operator==(const ExportOutcome&) const = default;
};

// Why one photo's export failed; the message names the photo or file.
enum class ExportErrorCode {
    unreadable = 1,  // the photo could not be decoded
    noWriter,        // this system has no writer for the format
    notWritten,      // encoding or writing the file failed
    notConverted,    // the picture could not be brought to sRGB
};
using ExportError = CodedError<ExportErrorCode>;
using ExportResult = Result<ExportOutcome, ExportError>;

// One Exif entry as copied from a source: exiv2's key ("Exif.Photo.FNumber"),
// its type number and its value in exiv2's text form ("28/10").
struct ExportExifEntry {
    QString key;
    int type = 0;
    QString value;
    bool operator==(const ExportExifEntry&) const = default;
};

// What goes into an exported file besides its pixels, already filtered by the
// metadata policy.
struct ExportProperties {
    int orientation = 1;
    std::optional<double> quality;     // JPEG and HEIC
    bool lzw = false;                  // TIFF
    QList<ExportExifEntry> exif;       // Exif.Photo.* and the six Exif.Image.* entries, in order
    QList<ExportExifEntry> gps;        // Exif.GPSInfo.* entries
    std::optional<GeoPoint> location;  // replaces gps when set
    // IPTC, present fields only.
    QString title, caption, creator, copyright, city, country;
    QStringList keywords;
    bool hasIPTC() const;
};

namespace PhotoExporter {

// Exports the photo into `folder` (which must exist). `baseName` absent: the
// photo's name without its extension. `protectedPaths` holds standardized,
// lower-cased paths no export may replace (see protectedKey).
ExportResult exportPhoto(const Photo& photo, const QString& folder, const std::optional<QString>& baseName,
                         const ExportOptions& options, const std::optional<IPTCMeta>& iptc,
                         const std::optional<GeoPoint>& location, const QSet<QString>& protectedPaths);

// The form paths take in a protected set: "." and ".." resolved, lower case.
QString protectedKey(const QString& path);

// The first free name: the path itself, else "-2" … "-9999" before the
// extension, else a random six-character suffix that is also checked.
QString uniqueURL(const QString& path);
// The same for a folder, whose name has no extension: the number goes at the
// very end, also when the name holds a dot ("Trip 2.0 gallery-2").
QString uniqueFolderURL(const QString& path);
// The base name cut on whole characters so that it, a dot, the extension and
// the longest suffix uniqueURL adds fit the file system's 255-byte names;
// "photo" when empty.
QString fittingName(const QString& name, const QString& ext);
// The file an export decodes and reads metadata from.
QString sourceURL(const Photo& photo, const ExportOptions& options);
// The RAW file developed upright into 8-bit Display P3, at 1.25 times the
// target size when the options ask for a smaller picture; absent on failure.
std::optional<QImage> developRAW(const QString& rawFile, const std::optional<ExportOptions>& options);
// The long edge an export of a picture with long edge n aims at (never larger than n).
int targetLongEdge(int n, const ExportOptions& options);

// The picture scaled to the long edge (never enlarged) and converted to 8-bit
// sRGB from its own colour space, in linear light. With transparency kept
// (only when asked and the picture has some): RGBA8888; otherwise RGBX8888
// composed on white. Absent when the picture cannot be converted.
std::optional<QImage> sRGB(const QImage& picture, int longEdge, bool keepAlpha);

// The metadata share for the source file under the options' policy.
ExportProperties properties(const QString& source, const ExportOptions& options, const std::optional<IPTCMeta>& iptc,
                            const std::optional<GeoPoint>& location);

struct Encoded {
    QByteArray data;
    bool fits = true;
    int encodes = 1;  // how many encodes the search took
};
// Fails with noWriter or notWritten.
Result<QByteArray, ExportError> encode(const QImage& picture, const ExportProperties& props, ExportFormat format);
// The wanted quality, else the highest quality found whose data fits (at
// least as high as six halvings between 0.3 and the wanted one would find),
// else the data at 0.3, which does not fit.
Result<Encoded, ExportError> encodeFittingQuality(const QImage& picture, const ExportProperties& props,
                                                  ExportFormat format, double quality, qint64 maxBytes);

}  // namespace PhotoExporter
