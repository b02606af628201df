/*
 * Exports generated pictures and fixture photos through PhotoExporter and judges the written files
 * from outside: exiftool reads the tags, QImageReader the size and QImage the pixels. Helpers
 * build a source with known contents, exportTo runs the export into a temporary folder, and each
 * result is compared with the options that were asked for. Some tests call a single stage directly
 * instead, such as the encoder, the quality search, the RAW development or the sRGB conversion.
 * The tag checks need exiftool to be installed, and HEIC is checked where its encoder is
 * available.
 */
#include "checks/ExportEdgeTest.h"
#include "export/PhotoExporter.h"
#include "model/Model.h"
#include "support/TestSupport.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lcms2.h>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace {

// The one path serves both as the file to display and as the photo's sole file. rawURL stays
// unset, so tests that develop a RAW set it themselves.
Photo photoOf(const QString& file) {
    Photo p;
    p.displayURL = file;
    p.files = {file};
    p.name = QFileInfo(file).fileName();
    return p;
}

// What exiftool reads from a file, keyed "Group:Tag" (-G1), numbers as numbers.
QJsonObject exiftool(const QString& file) {
    QProcess p;
    // The group prefix in each key, together with -a, keeps a tag that occurs in several groups as
    // separate entries instead of letting one hide the others.
    p.start("exiftool", {"-j", "-n", "-G1", "-a", file});
    p.waitForFinished(60000);
    const auto doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    // exiftool prints an array with one object per file. If it cannot be started there is nothing
    // to parse and the caller gets an empty object, in which every tag looks absent; tests that
    // look for missing tags can assert first that the object is not empty.
    return doc.isArray() && !doc.array().isEmpty() ? doc.array().first().toObject() : QJsonObject();
}

// The first value whose tag name (after the group) is `tag`.
QJsonValue tagValue(const QJsonObject& o, const QString& tag) {
    // QJsonObject iterates in sorted key order, so when a tag occurs in several groups, the group
    // whose name sorts first wins. A key without a colon is compared whole.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key().section(':', -1) == tag)
            return it.value();
    // A tag that is not there comes back as a null value, which text() turns into an empty string
    // and toInt() into 0. The ExtraSamples check relies on isNull() being true for it.
    return {};
}

// The match is a plain prefix. With the colon, as in "IFD1:", it means exactly that group; without
// it, longer group names that start the same way are caught too.
bool hasGroup(const QJsonObject& o, const QString& prefix) {
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key().startsWith(prefix))
            return true;
    return false;
}

// exiftool writes a tag with several values as a JSON array and one with a single value as a
// scalar. Both end as one string here, so four keywords read "Places, Slovenia, Bled, lake" and an
// absent tag reads as empty.
QString text(const QJsonValue& v) {
    if (v.isArray()) {
        QStringList parts;
        for (const auto& e : v.toArray())
            parts << e.toVariant().toString();
        return parts.join(", ");
    }
    return v.toVariant().toString();
}

// Runs the complete export of a one-file photo. IPTC data and location are left out unless a test
// passes them, and the result is returned unchecked, so callers must test ok() before they use
// value().
ExportResult exportTo(const QString& source, const QString& folder, const ExportOptions& options,
                      const std::optional<IPTCMeta>& iptc = std::nullopt,
                      const std::optional<GeoPoint>& location = std::nullopt) {
    return PhotoExporter::exportPhoto(photoOf(source), folder, std::nullopt, options, iptc, location, {});
}

// A camera JPEG with make, model, lens, capture date and a GPS position.
QString cameraSource(const QString& folder) {
    const QString file = folder + "/camera.jpg";
    // The values are chosen to differ from what the tests pass to the export: another artist than
    // the IPTC creator, and a position at 10 degrees north, 20 degrees east, while the known
    // location lies west. A value left over from the source is thus recognisable.
    const QByteArray data = ExportEdgeTest::encodeJPEG(ExportEdgeTest::quadrants(1200, 800), 92,
                                                       {{"Exif.Image.Make", "TESTCAM"},
                                                        {"Exif.Image.Model", "Model 9"},
                                                        {"Exif.Image.Artist", "Someone Else"},
                                                        {"Exif.Image.Orientation", "1"},
                                                        {"Exif.Photo.DateTimeOriginal", "2026:12:07 11:45:25"},
                                                        {"Exif.Photo.LensModel", "Test 35mm F2"},
                                                        {"Exif.Photo.FNumber", "2/1"},
                                                        {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                                                        {"Exif.GPSInfo.GPSLatitude", "10/1 0/1 0/1"},
                                                        {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                                                        {"Exif.GPSInfo.GPSLongitude", "20/1 0/1 0/1"}});
    QFile f(file);
    // An ASSERT cannot be used in a function that returns a value, so a failed write is reported
    // here and the path is returned all the same. The file is closed, and so flushed, when f goes
    // out of scope, before the caller opens it.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    return file;
}

// A printing profile whose inks give 90 % of the plain conversion's red,
// 80 % of its green and all of its blue, so a conversion through it can be
// told from the arithmetic one.
QByteArray tintedCMYKProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Gives the Lab colour for an RGB triple of doubles from 0 to 1. The table below needs it
    // because a profile describes its inks by the Lab colour they produce.
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    // Device class, ink space and Lab as connection space together tell the library how to read
    // the AToB0 table written below, which leads from four inks to three Lab values.
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // Five grid points for each of four inks make 5 x 5 x 5 x 5 = 625 nodes; ink values between
    // them are interpolated.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    // The library calls the sampler for each node and stores what it puts in out. The lambda must
    // convert to a plain C function pointer, so it captures nothing and receives the transform
    // through cargo.
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            // Inks arrive as 0 to 65535 and become 0 to 1, where 1 is full ink. Full magenta and
            // yellow without cyan or black give an RGB of (0.9, 0, 0), and 0.9 x 255 is the red of
            // about 230 that the CMYK test expects.
            const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
            const double rgb[3] = {0.9 * (1 - c) * (1 - k), 0.8 * (1 - m) * (1 - k), (1 - y) * (1 - k)};
            cmsCIELab lab;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &lab, 1);
            // Writes Lab in the 16-bit encoding of version 4 profiles, which fits the version set
            // above.
            cmsFloat2LabEncoded(out, &lab);
            // A zero here would stop the sampling and leave the remaining nodes unfilled.
            return 1;
        },
        toLab, 0);
    // The stored form wants curves on both sides of the table.
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[4] = {identity, identity, identity, identity};
    // Stages run in the order they are added: curves for four inks, the table, then curves for
    // three Lab channels. The pipeline takes over each stage, so clut is released with the
    // pipeline and must not be freed separately.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, curves));
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    // The curve stages hold copies of the curves, so the one identity curve that fills all the
    // slots can be freed here, once.
    cmsFreeToneCurve(identity);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", "Tinted inks");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, desc);
    cmsUInt32Number size = 0;
    // Called without a buffer, the library only reports how many bytes the profile needs. The
    // second call then writes into an array of just that size.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray out(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsMLUfree(desc);
    cmsPipelineFree(pipeline);
    cmsCloseProfile(profile);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return out;
}

void embedProfile(const QString& file, const QByteArray& icc) {
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
    // Must come before writeMetadata, which writes the metadata held in memory: without this read
    // the file's existing tags would be lost. The CMYK test depends on the orientation surviving
    // the added profile.
    image->readMetadata();
    Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()), long(icc.size()));
    // The false switches off Exiv2's own check of the profile data.
    image->setIccProfile(profile, false);
    image->writeMetadata();
}

// The first keyword is a path of three levels. An export is expected to write each level as a
// keyword of its own, so these two entries become four.
IPTCMeta sampleIPTC() {
    IPTCMeta m;
    m.title = "Bled at dawn";
    m.keywords = {"Places|Slovenia|Bled", "lake"};
    m.creator = "Ana Novak";
    m.copyright = "© Ana Novak";
    m.city = "Bled";
    m.country = "Slovenia";
    return m;
}

}  // namespace

// One row per format and policy: what the exported file says about itself.
TEST(ExportEncode, MetadataByFormatAndPolicy) {
    QTemporaryDir dir;
    const QString source = cameraSource(dir.path());
    const GeoPoint known{46.3625, -14.0938};
    // Covers each available format with each metadata policy from the same source. At a long edge
    // of 600 the 1200 x 800 picture must come out at 600 x 400.
    for (ExportFormat format : allExportFormats) {
        if (!ExportFormats::isAvailable(format))
            continue;
        for (ExportMetadata policy : allExportMetadata) {
            const QString label = toString(format) + "/" + toString(policy);
            ExportOptions o;
            o.format = format;
            o.metadata = policy;
            o.resize = ExportResize::longEdge;
            o.longEdge = 600;
            const ExportResult r = exportTo(source, dir.path(), o, sampleIPTC(), known);
            ASSERT_TRUE(r.ok()) << label.toStdString() << " " << r.error().text.toStdString();
            const QJsonObject tags = exiftool(r.value().url);
            // Several checks below expect a tag to be missing, which an empty object would satisfy
            // without proving anything.
            ASSERT_FALSE(tags.isEmpty()) << label.toStdString();
            SCOPED_TRACE(label.toStdString());

            EXPECT_EQ(tagValue(tags, "ImageWidth").toInt(), 600);
            EXPECT_EQ(tagValue(tags, "ImageHeight").toInt(), 400);
            const QJsonValue orientation = tagValue(tags, "Orientation");
            EXPECT_TRUE(orientation.isUndefined() || orientation.toInt() == 1);
            EXPECT_TRUE(text(tagValue(tags, "ProfileDescription")).contains("sRGB"));
            EXPECT_FALSE(hasGroup(tags, "IFD1:"));  // no thumbnail of the original
            if (format == ExportFormat::tiff) {
                EXPECT_EQ(tagValue(tags, "Compression").toInt(), 5);
            }

            // The policies form steps. With none, camera, lens, date, title and keywords are all
            // gone; any other policy keeps them; and only all adds the place, meaning GPS
            // position, city and country.
            const bool some = policy != ExportMetadata::none;
            const bool all = policy == ExportMetadata::all;
            EXPECT_EQ(text(tagValue(tags, "Make")), some ? "TESTCAM" : "");
            EXPECT_EQ(text(tagValue(tags, "LensModel")), some ? "Test 35mm F2" : "");
            EXPECT_EQ(text(tagValue(tags, "DateTimeOriginal")), some ? "2026:12:07 11:45:25" : "");
            if (some) {
                // The Exif size tags have to follow the resized picture, not the 1200 x 800
                // source.
                EXPECT_EQ(tagValue(tags, "ExifImageWidth").toInt(), 600);
                EXPECT_EQ(tagValue(tags, "ExifImageHeight").toInt(), 400);
                EXPECT_EQ(text(tagValue(tags, "Artist")), "Ana Novak");
            }
            // The known location replaces the file's own.
            if (all) {
                // The GPS group stores a position without sign next to a letter for the
                // hemisphere, while exiftool's Composite value is signed. "Composite" sorts before
                // "GPS", so tagValue finds the signed one and the negative longitude can be
                // compared directly.
                EXPECT_NEAR(tagValue(tags, "GPSLatitude").toDouble(), 46.3625, 1e-4);
                EXPECT_NEAR(tagValue(tags, "GPSLongitude").toDouble(), -14.0938, 1e-4);
            } else {
                EXPECT_FALSE(hasGroup(tags, "GPS:"));
            }
            EXPECT_EQ(text(tagValue(tags, "City")), all ? "Bled" : "");
            // The same fact has different tag names in IPTC and in XMP. HEIC exports are looked up
            // by the XMP names, the other formats by the IPTC names.
            const QString country =
                text(tagValue(tags, format == ExportFormat::heic ? "Country" : "Country-PrimaryLocationName"));
            EXPECT_EQ(country, all ? "Slovenia" : "");
            const QString title = text(tagValue(tags, format == ExportFormat::heic ? "Title" : "ObjectName"));
            EXPECT_EQ(title, some ? "Bled at dawn" : "");
            const QString keywords = text(tagValue(tags, format == ExportFormat::heic ? "Subject" : "Keywords"));
            EXPECT_EQ(keywords, some ? "Places, Slovenia, Bled, lake" : "");
        }
    }
}

TEST(ExportEncode, CameraFilesLoseTheirMakerNotesAndThumbnails) {
    QTemporaryDir dir;
    const QString source = TestSupport::fixture("jpeg/camera/Canon EOS 5D.jpg");
    const QJsonObject original = exiftool(source);
    // Makes sure that the fixture has maker notes or a thumbnail to lose; otherwise the two checks
    // for their absence would pass on a file that never had either.
    ASSERT_TRUE(hasGroup(original, "Canon:") || hasGroup(original, "IFD1:"));
    ExportOptions o;
    o.resize = ExportResize::longEdge;
    o.longEdge = 500;
    const ExportResult r = exportTo(source, dir.path(), o);
    ASSERT_TRUE(r.ok());
    const QJsonObject tags = exiftool(r.value().url);
    EXPECT_FALSE(hasGroup(tags, "Canon"));
    EXPECT_FALSE(hasGroup(tags, "IFD1:"));
    EXPECT_EQ(text(tagValue(tags, "Model")), text(tagValue(original, "Model")));
    // Compares the size Exif claims with the real one, so a stale size copied from the camera file
    // would show.
    EXPECT_EQ(tagValue(tags, "ExifImageWidth").toInt(), tagValue(tags, "ImageWidth").toInt());
    EXPECT_EQ(std::max(tagValue(tags, "ImageWidth").toInt(), tagValue(tags, "ImageHeight").toInt()), 500);
}

// A HEIC whose colour profile the metadata library refuses still gives its
// exports its camera, capture date and picture, the picture's way round.
TEST(ExportEncode, HeicWithAnUnreadableProfileKeepsItsCameraDetails) {
    QTemporaryDir dir;
    const QString source = TestSupport::fixture("heic/Issue 437 (dotnet).heic");
    const QJsonObject original = exiftool(source);
    // If the source had no date, both sides of the comparison below would be empty strings and
    // match for no reason.
    ASSERT_FALSE(text(tagValue(original, "DateTimeOriginal")).isEmpty());
    ExportOptions o;
    o.resize = ExportResize::longEdge;
    o.longEdge = 500;
    const ExportResult r = exportTo(source, dir.path(), o);
    ASSERT_TRUE(r.ok());
    const QJsonObject tags = exiftool(r.value().url);
    EXPECT_EQ(text(tagValue(tags, "DateTimeOriginal")), text(tagValue(original, "DateTimeOriginal")));
    EXPECT_EQ(text(tagValue(tags, "Model")), text(tagValue(original, "Model")));
    const QJsonValue orientation = tagValue(tags, "Orientation");
    EXPECT_TRUE(orientation.isUndefined() || orientation.toInt() == 1);
}

TEST(ExportEncode, SizeLimitIsMetOrReported) {
    QTemporaryDir dir;
    const QString noisy = dir.filePath("noise.png");
    // Noise compresses badly, so the 2,000-byte limit stays out of reach even for a reduced
    // picture, while 150,000 bytes can still be met.
    ExportEdgeTest::write(ExportEdgeTest::noise(2000, 1500), noisy, ExportEdgeTest::ImageType::png, 1);
    struct Case {
        ExportFormat format;
        qint64 maxBytes;
        bool fits;
    };
    const Case cases[] = {
        {ExportFormat::jpeg, 150'000, true},
        {ExportFormat::jpeg, 2'000, false},
        {ExportFormat::jpeg, 100'000'000, true},
    };
    for (const Case& c : cases) {
        ExportOptions o;
        o.format = c.format;
        o.maxBytes = c.maxBytes;
        const ExportResult r = exportTo(noisy, dir.path(), o);
        ASSERT_TRUE(r.ok());
        const qint64 size = QFileInfo(r.value().url).size();
        const QSize pixels = QImageReader(r.value().url).size();
        // A limit that cannot be met is not an error: the export succeeds, writes its file and
        // sets overLimit.
        EXPECT_EQ(r.value().overLimit, !c.fits) << c.maxBytes;
        if (c.fits) {
            EXPECT_LE(size, c.maxBytes);
        } else {
            EXPECT_GT(size, c.maxBytes);
            // Quality alone cannot meet the limit, so the picture has been shrunk as well, here
            // from 2000 x 1500 to a long edge of 400, and it is still too large.
            EXPECT_EQ(std::max(pixels.width(), pixels.height()), 400);
        }
        if (c.maxBytes == 100'000'000) {
            // A limit met at the wanted quality changes nothing.
            ExportOptions plain = o;
            plain.maxBytes.reset();
            const ExportResult unlimited = exportTo(noisy, dir.path(), plain);
            ASSERT_TRUE(unlimited.ok());
            EXPECT_EQ(TestSupport::readAll(unlimited.value().url), TestSupport::readAll(r.value().url));
        }
    }
}

TEST(ExportEncode, HeicSizeLimitIsMet) {
    QTemporaryDir dir;
    // Without a HEIC encoder this test passes and checks nothing.
    if (ExportFormats::isAvailable(ExportFormat::heic)) {
        const QString smaller = dir.filePath("noise-small.png");
        ExportEdgeTest::write(ExportEdgeTest::noise(1000, 750), smaller, ExportEdgeTest::ImageType::png, 1);
        ExportOptions o;
        o.format = ExportFormat::heic;
        o.maxBytes = 100'000;
        const ExportResult r = exportTo(smaller, dir.path(), o);
        ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
        EXPECT_FALSE(r.value().overLimit);
        EXPECT_LE(QFileInfo(r.value().url).size(), 100'000);
    }
}

TEST(ExportEncode, QualitySearchKeepsTheBestFit) {
    const QImage picture = ExportEdgeTest::noise(800, 600).convertToFormat(QImage::Format_RGBX8888);
    ExportProperties props;
    // The lambda leaves its last quality in props, which the search also receives. The highest
    // quality allowed is therefore handed to the search as an argument of its own.
    auto at = [&](double q) {
        props.quality = q;
        return PhotoExporter::encode(picture, props, ExportFormat::jpeg).value().size();
    };
    const qint64 low = at(0.3), high = at(0.9);
    // Halfway between both sizes, the limit rules out quality 0.9 but leaves room above 0.3, so
    // the search really has to look in between.
    const qint64 limit = (low + high) / 2;
    const auto result = PhotoExporter::encodeFittingQuality(picture, props, ExportFormat::jpeg, 0.9, limit);
    ASSERT_TRUE(result.ok()) << result.error().text.toStdString();
    const auto& encoded = result.value();
    EXPECT_TRUE(encoded.fits);
    EXPECT_LE(encoded.data.size(), limit);
    // Falling back to the lowest quality would also fit; being larger than that size shows that
    // the search used the room it had.
    EXPECT_GT(encoded.data.size(), low);
}

// The search interpolates where halving blindly took up to eight encodes: on
// real photos and limits across the range it must land as high as six
// halvings would, or within a few per cent of the limit, in a few encodes.
TEST(ExportEncode, QualitySearchNeedsFewEncodes) {
    struct Case {
        const char* photo;
        ExportFormat format;
    };
    const Case cases[] = {
        {"jpeg/camera/Nikon D70.jpg", ExportFormat::jpeg},
        {"jpeg/camera/Olympus PEN E-P3.jpg", ExportFormat::jpeg},
        {"jpeg/camera/Canon EOS 7D.jpg", ExportFormat::heic},
    };
    // Totals over all photos and limits, because the last check bounds the average while single
    // searches may take more.
    int searches = 0, encodes = 0;
    for (const Case& c : cases) {
        if (c.format == ExportFormat::heic && !ExportFormats::isAvailable(c.format))
            continue;
        QImageReader reader(TestSupport::fixture(c.photo));
        const QImage picture = reader.read().convertToFormat(QImage::Format_RGBX8888);
        ASSERT_FALSE(picture.isNull()) << c.photo;
        ExportProperties props;
        auto sizeAt = [&](double q) {
            props.quality = q;
            return PhotoExporter::encode(picture, props, c.format).value().size();
        };
        const qint64 high = sizeAt(0.88), low = sizeAt(0.3);
        for (const double share : {0.25, 0.5, 0.8}) {
            // Places the limit inside the range of sizes. With 100,000 bytes at the low end,
            // 500,000 at the high end and a share of 0.25, it is 200,000.
            const qint64 limit = low + qint64((high - low) * share);
            // What six halvings between 0.3 and 0.88 keep.
            double lo = 0.3, hi = 0.88;
            qint64 bisected = low;
            // lo stays at a quality that fits and hi at one that does not, so bisected holds the
            // size at the best fitting quality so far. Six rounds narrow the range from 0.58 to
            // about 0.009.
            for (int i = 0; i < 6; ++i) {
                const double mid = (lo + hi) / 2;
                const qint64 size = sizeAt(mid);
                if (size <= limit) {
                    bisected = size;
                    lo = mid;
                } else {
                    hi = mid;
                }
            }
            const auto found = PhotoExporter::encodeFittingQuality(picture, props, c.format, 0.88, limit);
            ASSERT_TRUE(found.ok()) << c.photo;
            const auto& e = found.value();
            EXPECT_TRUE(e.fits) << c.photo << " " << share;
            EXPECT_LE(e.data.size(), limit) << c.photo << " " << share;
            // Landing below the halving result is accepted within 8 per cent of the limit: for a
            // limit of 200,000 bytes, from 184,000 up.
            EXPECT_TRUE(e.data.size() >= bisected || e.data.size() >= limit * 0.92)
                << c.photo << " " << share << ": " << e.data.size() << " bytes, halving kept " << bisected << ", limit "
                << limit;
            EXPECT_LE(e.encodes, 6) << c.photo << " " << share;
            ++searches;
            encodes += e.encodes;
        }
    }
    // Two JPEG photos with three limits make six searches and allow 24 encodes; with HEIC
    // available it is nine searches and 36.
    EXPECT_LE(encodes, searches * 4) << "encodes per search on average";
}

TEST(ExportEncode, ColoursEndAsEightBitSRGB) {
    QTemporaryDir dir;
    // A 16-bit Display P3 TIFF of a colour inside sRGB, and an Adobe RGB JPEG.
    QImage p3(64, 48, QImage::Format_RGBA64);
    p3.fill(QColor::fromRgbF(0.55f, 0.35f, 0.25f));
    // Setting the colour space labels the pixels without converting them, so the numbers filled in
    // above now count as Display P3 values. The same holds for the Adobe RGB picture below.
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QString p3File = dir.filePath("p3.tif");
    ASSERT_TRUE(p3.save(p3File, "TIFF"));
    QImage adobe(64, 48, QImage::Format_RGB32);
    adobe.fill(QColor(40, 160, 90));
    adobe.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QString adobeFile = dir.filePath("adobe.jpg");
    ExportEdgeTest::write(adobe, adobeFile, ExportEdgeTest::ImageType::jpeg, 1);
    const QString cmykFile = dir.filePath("cmyk.jpg");
    ExportEdgeTest::write(ExportEdgeTest::cmyk(), cmykFile, ExportEdgeTest::ImageType::jpeg, 1);
    // Carries no colour space, so its value of 128 is expected to come through as it is.
    QImage grey(64, 48, QImage::Format_Grayscale8);
    grey.fill(128);
    const QString greyFile = dir.filePath("grey.png");
    ASSERT_TRUE(grey.save(greyFile));

    const std::pair<QString, QImage> cases[] = {{p3File, p3}, {adobeFile, adobe}, {greyFile, grey}};
    for (ExportFormat format : {ExportFormat::png, ExportFormat::jpeg}) {
        for (const auto& [file, picture] : cases) {
            ExportOptions o;
            o.format = format;
            // Full quality keeps the JPEG loss inside the tolerance of 3 used below.
            o.quality = 1.0;
            const ExportResult r = exportTo(file, dir.path(), o);
            ASSERT_TRUE(r.ok()) << file.toStdString();
            QImage out(r.value().url);
            ASSERT_FALSE(out.isNull());
            // 32 bits per pixel leave at most 8 for each of four channels; the 16-bit source would
            // read as 64 if its depth were kept.
            EXPECT_LE(out.depth(), 32);
            // Qt's own conversion of the picture in memory serves as the reference. The pictures
            // are of one colour, so it does not matter that the two sides are sampled at different
            // points.
            const QColor want = picture.colorSpace().isValid()
                                    ? picture.convertedToColorSpace(QColorSpace(QColorSpace::SRgb)).pixelColor(5, 5)
                                    : picture.pixelColor(5, 5);
            const QColor got = out.pixelColor(32, 24);
            EXPECT_NEAR(got.red(), want.red(), 3) << file.toStdString();
            EXPECT_NEAR(got.green(), want.green(), 3) << file.toStdString();
            EXPECT_NEAR(got.blue(), want.blue(), 3) << file.toStdString();
        }
        ExportOptions o;
        o.format = format;
        const ExportResult r = exportTo(cmykFile, dir.path(), o);
        ASSERT_TRUE(r.ok());
        // The ink picture has no profile here, so its red is checked by loose bounds rather than
        // by an exact value.
        const QColor got = QImage(r.value().url).pixelColor(200, 150);
        EXPECT_GT(got.red(), 180);
        EXPECT_LT(got.green(), 80);
        EXPECT_LT(got.blue(), 90);
        EXPECT_EQ(ExportEdgeTest::profile(r.value().url).contains("sRGB"), true);
    }
}

TEST(ExportEncode, CMYKGoesThroughItsOwnProfile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("inks.jpg");
    ExportEdgeTest::write(ExportEdgeTest::cmyk(), file, ExportEdgeTest::ImageType::jpeg, 6);
    // Added after the file is written, since the profile goes into the finished JPEG next to the
    // orientation it already has.
    embedProfile(file, tintedCMYKProfile());
    ExportOptions o;
    // PNG is lossless, so a difference in colour comes from the conversion and not from
    // compression.
    o.format = ExportFormat::png;
    const ExportResult r = exportTo(file, dir.path(), o);
    ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
    const QImage out(r.value().url);
    EXPECT_EQ(out.size(), QSize(300, 400));  // turned upright by its orientation
    const QColor got = out.pixelColor(150, 200);
    EXPECT_NEAR(got.red(), 230, 4);  // 0.9 of full red through the profile; 255 without it
    EXPECT_LT(got.green(), 10);
    EXPECT_LT(got.blue(), 10);
}

TEST(ExportEncode, TransparencyIsKeptOrComposedOnWhite) {
    QTemporaryDir dir;
    QImage clear(80, 60, QImage::Format_ARGB32);
    // Starts wholly transparent; the loop then makes the upper 30 rows opaque red. Below, y = 50
    // therefore samples the clear part and y = 10 the opaque one.
    clear.fill(Qt::transparent);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            clear.setPixelColor(x, y, QColor(200, 20, 20));
    const QString source = dir.filePath("clear.png");
    ASSERT_TRUE(clear.save(source));
    QImage opaque(80, 60, QImage::Format_RGB32);
    opaque.fill(Qt::darkGreen);
    const QString opaqueSource = dir.filePath("opaque.png");
    ASSERT_TRUE(opaque.save(opaqueSource));

    for (ExportFormat format : allExportFormats) {
        if (!ExportFormats::isAvailable(format))
            continue;
        ExportOptions o;
        o.format = format;
        const ExportResult r = exportTo(source, dir.path(), o);
        ASSERT_TRUE(r.ok());
        const QJsonObject tags = exiftool(r.value().url);
        QImage out(r.value().url);
        if (format == ExportFormat::jpeg) {
            // JPEG has no alpha, and the clear pixels are stored as black, so white can only come
            // from composing the picture on a white ground.
            EXPECT_EQ(out.pixelColor(40, 50), QColor(255, 255, 255));
        } else if (format == ExportFormat::heic) {
            // Qt reads HEIC only with a plugin for it, so an image that does not load is accepted
            // here.
            EXPECT_TRUE(out.isNull() || out.hasAlphaChannel());
        } else {
            ASSERT_TRUE(out.hasAlphaChannel()) << toString(format).toStdString();
            EXPECT_EQ(out.pixelColor(40, 50).alpha(), 0);
            EXPECT_EQ(out.pixelColor(40, 10).alpha(), 255);
        }
    }
    ExportOptions o;
    o.format = ExportFormat::png;
    const ExportResult r = exportTo(opaqueSource, dir.path(), o);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(tagValue(exiftool(r.value().url), "ColorType").toInt(), 2);  // RGB, no alpha
}

// A picture whose every pixel is opaque is written without an alpha channel,
// also when it arrives in a format that has one: a RAW developed by LibRaw, a
// PNG saved with an alpha channel all at 255.
TEST(ExportEncode, OpaquePicturesHaveNoAlphaChannel) {
    QTemporaryDir dir;
    QImage opaque(80, 60, QImage::Format_ARGB32);
    opaque.fill(QColor(20, 120, 40, 255));
    const QString opaqueWithAlpha = dir.filePath("opaque-rgba.png");
    ASSERT_TRUE(opaque.save(opaqueWithAlpha));
    // Should the source be saved without alpha, the export would have nothing to drop and the test
    // would prove nothing.
    ASSERT_EQ(tagValue(exiftool(opaqueWithAlpha), "ColorType").toInt(), 6) << "the source has an alpha channel";
    struct Case {
        QString source;
        bool developRAW;
    };
    const Case cases[] = {{opaqueWithAlpha, false}, {TestSupport::fixture("raw/dng/colorchart.dng"), true}};
    for (const Case& c : cases) {
        for (ExportFormat format : {ExportFormat::png, ExportFormat::tiff, ExportFormat::heic}) {
            if (!ExportFormats::isAvailable(format))
                continue;
            SCOPED_TRACE((QFileInfo(c.source).fileName() + " as " + toString(format)).toStdString());
            ExportOptions o;
            o.format = format;
            o.developRAW = c.developRAW;
            // Each source and format gets a folder of its own, so the exports cannot meet under
            // one name.
            const QString out = dir.filePath(toString(format) + (c.developRAW ? "-raw" : "-png"));
            QDir().mkpath(out);
            Photo photo = photoOf(c.source);
            if (c.developRAW)
                photo.rawURL = c.source;
            // Calls the exporter directly because exportTo builds its own Photo, in which rawURL
            // cannot be set.
            const ExportResult r =
                PhotoExporter::exportPhoto(photo, out, std::nullopt, o, std::nullopt, std::nullopt, {});
            ASSERT_TRUE(r.ok()) << r.error().text.toStdString();
            const QJsonObject tags = exiftool(r.value().url);
            if (format == ExportFormat::png) {
                EXPECT_EQ(tagValue(tags, "ColorType").toInt(), 2);  // RGB, no alpha
            } else if (format == ExportFormat::tiff) {
                EXPECT_EQ(tagValue(tags, "SamplesPerPixel").toInt(), 3);
                EXPECT_TRUE(tagValue(tags, "ExtraSamples").isNull());  // none
            } else {
                // HEIF keeps alpha as an auxiliary image of its own.
                const QString all = QString::fromUtf8(QJsonDocument(tags).toJson());
                // Searches the whole exiftool output as text, since an alpha image could show in a
                // tag name or in a value.
                EXPECT_FALSE(all.contains("auxid:1")) << all.toStdString();
                EXPECT_FALSE(all.contains("alpha", Qt::CaseInsensitive)) << all.toStdString();
            }
        }
    }
}

TEST(ExportEncode, RawFilesDevelopUprightNearTheTargetSize) {
    const QString raw = TestSupport::fixture("raw/dng/colorchart.dng");
    ExportOptions o;
    o.developRAW = true;
    o.resize = ExportResize::longEdge;
    o.longEdge = 300;
    const auto developed = PhotoExporter::developRAW(raw, o);
    ASSERT_TRUE(developed);
    // Development may come out larger than asked but not smaller, because the later resize never
    // enlarges. The full export below then has to reach exactly 300.
    EXPECT_GE(std::max(developed->width(), developed->height()), 300);
    // At this stage the picture is still in a wide colour space; the conversion to sRGB comes
    // later in the export.
    EXPECT_EQ(developed->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    QTemporaryDir dir;
    Photo photo = photoOf(raw);
    photo.rawURL = raw;
    const ExportResult r =
        PhotoExporter::exportPhoto(photo, dir.path(), std::nullopt, o, std::nullopt, std::nullopt, {});
    ASSERT_TRUE(r.ok());
    const QSize size = QImageReader(r.value().url).size();
    EXPECT_EQ(std::max(size.width(), size.height()), 300);
}

TEST(ExportEncode, DownscalingAveragesInLinearLight) {
    // Black and white pixels in a checker average to half the light, which
    // sRGB writes as 188, not the 128 of averaging the stored values.
    QImage checker(400, 400, QImage::Format_RGB32);
    // White falls where x + y is odd, so each block of 2 x 2 pixels holds two white and two black
    // ones and becomes one pixel at half size.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            checker.setPixel(x, y, (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000);
    const auto half = PhotoExporter::sRGB(checker, 200, false);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), QSize(200, 200));
    // Counts the wrong pixels instead of asserting on each, so a failure gives one number and not
    // up to 40,000 messages. One step either side of 188 is allowed for rounding.
    int off = 0;
    for (int y = 0; y < 200; ++y)  // every band of rows, seams included
        for (int x = 0; x < 200; ++x)
            off += std::abs(qRed(half->pixel(x, y)) - 188) > 1;
    EXPECT_EQ(off, 0);
    // Sizes round half away from zero and never grow.
    EXPECT_EQ(PhotoExporter::sRGB(QImage(3, 2, QImage::Format_RGB32), 2, false)->size(), QSize(2, 1));
    // Only sizes matter in these two checks; the pixels of a newly made QImage are uninitialised.
    EXPECT_EQ(PhotoExporter::sRGB(QImage(30, 20, QImage::Format_RGB32), 900, false)->size(), QSize(30, 20));
}
