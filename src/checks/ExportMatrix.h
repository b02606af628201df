#pragma once
// Reading back what an export wrote, the way the export checks judge a file.

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace ExportMatrix {

// The property table of a file's first image, keyed by the image-property
// names the checks compare: "PixelWidth", "PixelHeight" (as stored, before
// turning), "Orientation" (when the file states one), "ProfileName" (the
// embedded colour profile's description), "ColorModel" ("RGB", "Gray",
// "CMYK"), "Depth" (bits a channel), "HasAlpha", and the sub-tables
// "{Exif}", "{TIFF}", "{GPS}" (degrees as positive numbers with their
// references) and "{IPTC}" (from the IPTC block, else from the XMP packet).
// Empty for a file that does not exist or holds no image.
QVariantMap props(const QString& file);

// The description of an ICC profile (its "desc" tag, text or multi-language
// form); empty when the data is not a profile or has no readable description.
QString iccDescription(const QByteArray& profile);

// ------------------------------------------------------------ verification

// A 32 x 32 sRGB rendering, 4 bytes a pixel (red, green, blue, one unused),
// row after row: what two pictures are compared by.
using Fingerprint = QByteArray;
inline constexpr int fingerprintBytes = 32 * 32 * 4;

// The size as displayed, after the EXIF orientation.
QSizeF orientedSize(const QString& file);
// The size as displayed that a file's metadata gives (for a RAW file, also
// one no decoder can open): its largest image directory, after the EXIF
// orientation; empty when the metadata names none.
QSizeF metadataSize(const QString& file);
// The fingerprint of the file drawn upright from a thumbnail of at most 256 px.
std::optional<Fingerprint> referenceThumbnail(const QString& file);
// The fingerprint of a picture in memory, stretched to the square, not turned.
std::optional<Fingerprint> thumbnail(const QImage& image);
// Mean absolute difference per colour channel, 0 to 255; 255 when the first
// is empty or the lengths differ.
double meanDiff(const Fingerprint& a, const Fingerprint& b);

// What a written file is judged by.
struct FileFacts {
    QString name;       // last path component
    QString extension;  // as written, case kept
    int width = 0;      // stored size
    int height = 0;
    qint64 bytes = 0;
    QString profile = QStringLiteral("?");
    bool gps = false;
    QString exifDate;
    QString title;
    int orientationTag = 1;
    std::optional<Fingerprint> fingerprint;
};
FileFacts readFacts(const QString& file);

// What the file should be.
struct Expectation {
    QString extension;    // "jpg", "heic", "png", "tif"
    QString formatTitle;  // "JPEG", "HEIC", "PNG", "TIFF"
    QString metadata;     // "all", "noLocation", "none"
    std::optional<int> expectLong;
    double maxDiff = 20;
    std::optional<qint64> maxBytes;
    bool portrait = false;  // the sample is taller than wide
    std::optional<Fingerprint> source1, source2;
};

struct Verdict {
    QStringList problems;
    double diff = -1;  // -1: nothing to compare with
    bool passed() const { return problems.isEmpty(); }
    // "PASS label case  (detail)" / "FAIL label case  (problems)".
    QString line(const QString& label, const QString& caseName, const FileFacts& facts) const;
    // The report's 13 fields, each quoted as the CSV list quotes.
    QString reportRow(const QString& caseName, const QString& sourceName, const FileFacts& facts,
                      const Expectation& expected) const;
};

// The rules, in order, each adding at most one problem.
Verdict verify(const FileFacts& facts, const Expectation& expected);

// The --exportmatrix mode: one sample of each kind from a folder of photos,
// exported in every writable format, at several sizes, with each metadata
// choice, under size limits, developed from RAW and under the naming rules;
// every file judged and listed in report.csv in the output folder, which
// keeps everything written. True when no check failed.
bool run(const QStringList& arguments);

// The report's header line.
inline constexpr char reportHeader[] =
    "case,source,output,format,width,height,bytes,colour,gps,exif_date,iptc_title,diff,result";

}  // namespace ExportMatrix
