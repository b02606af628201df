#pragma once
// Synthetic pictures whose every pixel is known, writers that put them into
// files with chosen metadata, and probes that read back what an exported file
// shows. Shared by the export checks, the store check and the --v15test mode.

#include "platform/Result.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ExportEdgeTest {

// The --exportedge mode: synthetic sources, each made to hit one edge case of
// the export engine, exported and probed. Everything stays in the work folder
// for inspection; true when no check failed.
bool run(const QStringList& arguments);

// A work folder a check mode may empty and fill: absent, empty, or left by an
// earlier run of the same mode (it holds that mode's mark). Never the root,
// the home folder or a folder around it, and never one that is, holds or lies
// inside a folder of `keepOut` (a mode's photo folder). On success the folder
// exists, empty but for the mark, and its absolute path comes back; otherwise
// the reason.
Result<QString> claimWorkFolder(const QString& folder, const QString& mode, const QStringList& keepOut);
// The mark a check mode leaves in its work folder.
inline constexpr char workFolderMark[] = ".kelvo-check";

enum class ImageType { jpeg, png, tiff };

// Device CMYK has no in-memory image form in this Qt, so that one picture is
// held as raw ink values: C, M, Y, K bytes per pixel, 255 = full ink.
struct CmykPicture {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

struct RGB {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const RGB&) const = default;
};

struct Corners {
    RGB topLeft, topRight, bottomLeft, bottomRight;
};

struct Band {
    RGB edge;
    double inkFraction = 0;
};

// One EXIF entry: an exiv2 key and its value in exiv2's text form
// ("Exif.Photo.FNumber" = "28/10", "Exif.Photo.ISOSpeedRatings" = "400").
struct ExifEntry {
    QString key;
    QString value;
};

// sRGB, premultiplied alpha: top-left red, top-right green, bottom-left blue,
// bottom-right white; halves in floating point, so odd sizes blend the middle.
QImage quadrants(int width, int height);
// The pixels a file must hold so that, shown with the EXIF orientation
// applied, it looks exactly like the picture (values 2, 3, 6 and 8).
QImage store(const QImage& picture, int orientation);
// Writes the picture with the orientation tag and the capture date
// "2026:11:30 12:00:00" (JPEG at quality 0.95). Failures leave no file.
void write(const QImage& picture, const QString& file, ImageType type, int orientation);
// CMYK pictures go into JPEG and TIFF files only; PNG has no CMYK form.
void write(const CmykPicture& picture, const QString& file, ImageType type, int orientation);
// 400 x 300 pure printing red (cyan 0, magenta 1, yellow 1, black 0).
CmykPicture cmyk();
// 400 x 300 Display P3 green at 16 bits a channel, a colour outside sRGB.
QImage p3Wide16();
// Deterministic noise (xorshift from 0x92D68CA2), the worst case for a size limit.
QImage noise(int width, int height);
// A JPEG (quality 0.9) with the test camera's details and no orientation tag.
void writeWithCameraDetails(const QImage& picture, const QString& file);

// The centres of the four quadrants of a 64 px upright thumbnail drawn over
// white; all zeros for a file that cannot be read.
Corners corners(const QString& file);
// The embedded colour profile's name, "?" when there is none.
QString profile(const QString& file);
// The pixel near the bottom-left corner of the stored image and the share of
// the bottom band that differs from it (text in a frame's band).
Band bandPixels(const QString& file);

// A JPEG of the picture in memory with the given EXIF entries and the
// picture's colour profile; empty when encoding fails.
QByteArray encodeJPEG(const QImage& picture, int quality, const QList<ExifEntry>& exif);

}  // namespace ExportEdgeTest
