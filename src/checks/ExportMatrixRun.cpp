// The --exportmatrix mode: real photos of every kind a folder offers, each
// exported through the engine in every format, size, metadata choice, size
// limit, RAW development and naming rule, every file judged by what a reader
// finds in it and listed in report.csv. All it writes stays in the output
// folder for a person to look at.

#include "checks/ExportEdgeTest.h"
#include "checks/ExportMatrix.h"
#include "checks/OwnFolders.h"
#include "export/ExportSettings.h"
#include "export/PhotoExporter.h"
#include "imaging/ImageDecoding.h"
#include "model/Model.h"
#include "model/PhotoScanner.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QLocale>
#include <QUuid>

#include <cmath>
#include <cstdio>
#include <functional>

namespace ExportMatrix {

namespace {

// Flushing after each line keeps the output in step with the work when stdout is a pipe or a file,
// so a run that stops midway still shows the last finished check.
void print(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

IPTCMeta testIPTC() {
    IPTCMeta m;
    m.title = QStringLiteral("Matrix title");
    m.caption = QStringLiteral("Matrix caption");
    m.keywords = {QStringLiteral("kelvo"), QStringLiteral("export")};
    m.creator = QStringLiteral("Test Creator");
    m.copyright = QStringLiteral("© Test");
    m.city = QStringLiteral("Ljubljana");
    m.country = QStringLiteral("Slovenia");
    return m;
}

// Handed to the exporter as the photo's location for the full-size files and the two metadata
// cases. jpegMetadata repeats the latitude as a literal.
const GeoPoint testLocation{46.0569, 14.5058};

// The starting point of every case: each one copies this and changes just the fields it is about.
// ExportConflict::number matters to namingCases, which relies on it for the second file of the
// same name.
ExportOptions baseOptions() {
    ExportOptions o;
    o.format = ExportFormat::jpeg;
    o.quality = 0.88;
    o.resize = ExportResize::original;
    o.longEdge = 3000;
    o.percent = 50;
    o.metadata = ExportMetadata::all;
    o.startNumber = 1;
    o.developRAW = false;
    o.ifExists = ExportConflict::number;
    return o;
}

// A missing sub-table comes back as an empty map, so callers can look up or test keys without
// first asking whether the table exists.
QVariantMap table(const QVariantMap& p, const char* name) {
    return p.value(QLatin1String(name)).toMap();
}

// Only a value held as a string counts. A number or a list under the key gives an empty string, so
// a field stored with the wrong type fails the comparison instead of being converted into a match.
QString textOf(const QVariantMap& t, const char* key) {
    const QVariant v = t.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The longer edge is the same before and after turning, so the stored size will do here without
// looking at the orientation. A file without properties gives 0.
int pixelLongEdge(const QVariantMap& p) {
    return std::max(p.value(QStringLiteral("PixelWidth")).toInt(), p.value(QStringLiteral("PixelHeight")).toInt());
}

// A table as one line: "{Artist = Test Creator; Make = NIKON}".
QString describe(const QVariantMap& t) {
    QStringList parts;
    for (auto it = t.cbegin(); it != t.cend(); ++it) {
        const QVariant& v = it.value();
        // A QVariant holding a string list converts to a plain string only when the list has
        // exactly one entry, so lists are joined by hand.
        const QString text =
            v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1String(", ")) : v.toString();
        parts << it.key() + QStringLiteral(" = ") + text;
    }
    return QLatin1Char('{') + parts.join(QLatin1String("; ")) + QLatin1Char('}');
}

// Turns a sample's label into its subfolder name: "RAW+JPEG" becomes "RAW_JPEG" and "RAW NEF"
// becomes "RAW_NEF".
QString labelFolder(const QString& label) {
    QString name = label;
    name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('+'), QLatin1Char('_'));
    return name;
}

struct Sample {
    QString label;
    Photo photo;
};

// Holds the chosen samples, the tallies and the report rows for the whole run, plus the state of
// the sample being worked on. The order is choose, runSample for each sample, storedSettings, then
// writeReport. The private case methods read label_, photo_, folder_, source1_, source2_, native_
// and portrait_, so they make sense only when called from runSample.
class Matrix {
public:
    // The header goes in as the first row, so writeReport has only to join the rows.
    Matrix(QString output) : output_(std::move(output)) { report_ << QString::fromLatin1(reportHeader); }

    // Raised in three places: check, verifyFile, and exportAs when an export fails. The run
    // succeeds when failed is still 0 at the end.
    int passed = 0, failed = 0;

    // For findings that are not the verdict on one file. They are printed and counted but get no
    // row in report.csv; only verifyFile adds rows.
    void check(const QString& name, bool pass, const QString& detail) {
        QString line = (pass ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name;
        if (!detail.isEmpty())
            line += QStringLiteral("  (") + detail + QLatin1Char(')');
        print(line);
        ++(pass ? passed : failed);
    }

    // Samples ------------------------------------------------------------

    void add(const QString& label, const std::optional<Photo>& photo) {
        // A kind the folder does not offer is left out without counting as a failure.
        if (!photo)
            return;
        // A photo already taken under another label is not exported a second time; the first label
        // keeps it.
        for (const Sample& s : samples_)
            if (s.photo.key() == photo->key())
                return;
        samples_.append({label, *photo});
    }

    bool chosen(const Photo& photo) const {
        return std::any_of(samples_.cbegin(), samples_.cend(),
                           [&](const Sample& s) { return s.photo.key() == photo.key(); });
    }

    // Picks at most one photo for each kind, the first that fits in the order of the list. The
    // calls to add run in order of precedence, because a photo claimed by an earlier kind is
    // refused for a later one.
    void choose(const QList<Photo>& stills) {
        const auto ext = [](const QString& file) { return QFileInfo(file).suffix().toLower(); };
        const auto first = [&](const std::function<bool(const Photo&)>& fits) -> std::optional<Photo> {
            for (const Photo& p : stills)
                if (fits(p))
                    return p;
            return std::nullopt;
        };
        const auto plainJPEG = [&](const Photo& p) {
            return !p.rawURL &&
                   (ext(p.displayURL) == QLatin1String("jpg") || ext(p.displayURL) == QLatin1String("jpeg"));
        };
        // A JPEG with a capture date is preferred because jpegMetadata can check that the date
        // survives only if the source has one. plainJPEG is tested first, so the properties of
        // other files are not read.
        auto jpeg = first([&](const Photo& p) {
            return plainJPEG(p) && table(props(p.displayURL), "{Exif}").contains(QStringLiteral("DateTimeOriginal"));
        });
        // Without a dated JPEG any plain one will do; the capture date check is then passed over
        // for that sample.
        if (!jpeg)
            jpeg = first(plainJPEG);
        add(QStringLiteral("JPEG"), jpeg);
        add(QStringLiteral("HEIC"),
            first([&](const Photo& p) { return !p.rawURL && ext(p.displayURL) == QLatin1String("heic"); }));
        add(QStringLiteral("PNG"),
            first([&](const Photo& p) { return !p.rawURL && ext(p.displayURL) == QLatin1String("png"); }));
        // A RAW address that differs from the displayed file marks a pair; in the loop below,
        // equal addresses mark a RAW standing alone.
        add(QStringLiteral("RAW+JPEG"), first([](const Photo& p) { return p.rawURL && *p.rawURL != p.displayURL; }));
        QStringList rawKinds;
        // One sample for each RAW suffix, compared in upper case. Files a.nef, b.NEF and c.dng
        // give two samples, "RAW NEF" from a.nef and "RAW DNG" from c.dng.
        for (const Photo& p : stills) {
            if (!p.rawURL || *p.rawURL != p.displayURL)
                continue;
            const QString kind = QFileInfo(*p.rawURL).suffix().toUpper();
            if (rawKinds.contains(kind))
                continue;
            rawKinds << kind;
            add(QStringLiteral("RAW ") + kind, p);
        }
        // Has to come last, since chosen looks at the samples picked so far. Skipping those here
        // lets the search go on to another upright photo; without it, add would drop the first
        // match as a duplicate and there would be no portrait sample.
        add(QStringLiteral("portrait"), first([&](const Photo& p) {
                const QSizeF s = orientedSize(p.displayURL);
                return s.width() < s.height() && !chosen(p);
            }));
        QStringList names;
        for (const Sample& s : samples_)
            names << s.label + QLatin1Char(' ') + s.photo.name;
        print(QStringLiteral("Samples: ") + names.join(QLatin1String(", ")));
    }

    const QList<Sample>& samples() const { return samples_; }

    // One sample ---------------------------------------------------------

    void runSample(const Sample& sample) {
        // Everything the case methods share is set from here down to portrait_, before the first
        // of them runs.
        label_ = sample.label;
        photo_ = sample.photo;
        folder_ = output_ + QLatin1Char('/') + labelFolder(label_);
        QDir().mkpath(folder_);
        source1_ = referenceThumbnail(photo_.displayURL);
        // The full decode below may fail, and then source2_ must stay empty. Without the reset
        // this sample's files would be compared with the previous sample's picture.
        source2_.reset();
        // The size comes from the file the exporter reads under the base options, which do not
        // develop RAW. It decides portrait_ and stands in for native_ when the decode fails.
        const QSizeF size = orientedSize(PhotoExporter::sourceURL(photo_, baseOptions()));
        const auto decoded = Decode::fullResolution(photo_.displayURL);
        QString look = QStringLiteral("none");
        if (decoded && !decoded->image.isNull()) {
            source2_ = thumbnail(decoded->image);
            // The long edge of what was actually decoded, which can differ from the size the file
            // states. The expected sizes of the format, metadata and replace cases are worked out
            // from it.
            native_ = std::max(decoded->image.width(), decoded->image.height());
            look = QStringLiteral("%1x%2 (%3)")
                       .arg(decoded->image.width())
                       .arg(decoded->image.height())
                       .arg(toString(decoded->source));
        } else {
            native_ = int(std::max(size.width(), size.height()));
        }
        print(QStringLiteral("  %1: %2, oriented %3x%4, camera-look source %5")
                  .arg(label_, photo_.name)
                  .arg(int(size.width()))
                  .arg(int(size.height()))
                  .arg(look));
        portrait_ = size.width() < size.height();

        // Runs before rawCases, which reads the jpg-2048.jpg written here.
        formatCases();
        metadataCases();
        sizeLimitCases();
        // rawCases dereferences rawURL without testing it, so this condition is its precondition.
        if (photo_.rawURL)
            rawCases();
        namingCases();
    }

    // Stored settings ----------------------------------------------------

    void storedSettings() {
        // Writes known values to the settings store, checks what ExportSettings makes of them,
        // then puts the old values back. It needs the separate store that run sets up before
        // calling it.
        struct Key {
            const char* name;
            QJsonValue value;
        };
        const QList<Key> keys = {
            {ExportKeys::format, QStringLiteral("heic")},
            {ExportKeys::resize, QStringLiteral("longEdge")},
            {ExportKeys::longEdge, 1234},
            {ExportKeys::developRAW, true},
            {ExportKeys::limitSize, true},
            {ExportKeys::maxMB, 1.5},
            {ExportKeys::metadata, QStringLiteral("noLocation")},
            {ExportKeys::nextToOriginals, false},
            {ExportKeys::folder, QStringLiteral("/tmp/x")},
        };
        Settings& settings = Settings::shared();
        // An empty entry means the key was not set at all, which the restoring loop must tell
        // apart from a stored value.
        QList<std::optional<QJsonValue>> saved;
        for (const Key& k : keys)
            saved << settings.value(QLatin1String(k.name));
        for (const Key& k : keys)
            settings.set(QLatin1String(k.name), k.value);

        const ExportOptions o = ExportSettings::options(QStringLiteral("F"));
        const auto folder = ExportSettings::destination(false);
        // Where HEIC cannot be written, the format read back is not judged, since the stored
        // choice cannot be honoured there.
        const bool heicOK = !ExportFormats::isAvailable(ExportFormat::heic) || o.format == ExportFormat::heic;
        // The limit is expected in decimal megabytes: the stored 1.5 must come back as 1,500,000
        // bytes.
        check(QStringLiteral("Finish reads the export settings"),
              heicOK && o.resize == ExportResize::longEdge && o.longEdge == 1234 && o.developRAW &&
                  o.maxBytes == qint64(1'500'000) && o.metadata == ExportMetadata::noLocation && folder &&
                  *folder == QLatin1String("/tmp/x"),
              ExportSettings::summary(false));

        // With this setting on, destination(false) must name no folder while destination(true)
        // must still give one. The folder key set above is still in place at this point.
        settings.set(QLatin1String(ExportKeys::nextToOriginals), true);
        check(QStringLiteral("memory card forces a folder"),
              !ExportSettings::destination(false) && ExportSettings::destination(true).has_value(), QString());

        // Keys that were absent are removed rather than written back, so the store ends with the
        // same set of keys it began with.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (saved[i])
                settings.set(QLatin1String(keys[i].name), *saved[i]);
            else
                settings.remove(QLatin1String(keys[i].name));
        }
        settings.flush();
    }

    void writeReport() const {
        (void)FileSystem::writeAtomically(output_ + QStringLiteral("/report.csv"),
                                          report_.join(QLatin1Char('\n')).toUtf8());
    }

private:
    // overLimit is carried along because a file can be written and still exceed the size limit;
    // sizeLimitCases turns it into a check.
    struct Written {
        QString url;
        bool overLimit = false;
    };

    // Exports the current sample into its own folder. An empty result means there is no file to
    // judge, and callers simply move on: a failure has already been printed and counted here, so
    // counting it again would tally it twice.
    std::optional<Written> exportAs(const QString& base, const ExportOptions& options,
                                    const std::optional<IPTCMeta>& iptc, const std::optional<GeoPoint>& location) {
        const ExportResult r = PhotoExporter::exportPhoto(photo_, folder_, base, options, iptc, location, {});
        if (!r.ok()) {
            QString line = QStringLiteral("FAIL ") + label_ + QLatin1Char(' ') + base + QStringLiteral(" written");
            if (!r.error().text.isEmpty())
                line += QStringLiteral("  (") + r.error().text + QLatin1Char(')');
            print(line);
            ++failed;
            return std::nullopt;
        }
        // A skipped export counts as neither passed nor failed.
        if (r.value().kind == ExportOutcome::Kind::skipped)
            return std::nullopt;
        return Written{r.value().url, r.value().overLimit};
    }

    // Judges one written file against the options it was made with and the current sample's
    // fingerprints. However many problems are found, the file adds one to the tally and one row to
    // the report. Callers pass no expectLong where the resulting size cannot be told beforehand,
    // as under a size limit.
    void verifyFile(const QString& caseName, const QString& url, const ExportOptions& options,
                    std::optional<int> expectLong, double maxDiff) {
        const FileFacts facts = readFacts(url);
        Expectation e;
        e.extension = ExportFormats::fileExtension(options.format);
        e.formatTitle = ExportFormats::title(options.format);
        e.metadata = toString(options.metadata);
        e.expectLong = expectLong;
        e.maxDiff = maxDiff;
        e.maxBytes = options.maxBytes;
        e.portrait = portrait_;
        e.source1 = source1_;
        e.source2 = source2_;
        const Verdict v = ExportMatrix::verify(facts, e);
        print(v.line(label_, caseName, facts));
        ++(v.passed() ? passed : failed);
        report_ << v.reportRow(caseName, photo_.name, facts, e);
    }

    QString named(const QString& text) const { return label_ + QLatin1Char(' ') + text; }

    // Writes three files for each available format: full size, long edge 2048 and 50%. Only the
    // full-size one gets the test location, and the JPEG among those is also read field by field
    // by jpegMetadata.
    void formatCases() {
        for (const ExportFormat format : allExportFormats) {
            if (!ExportFormats::isAvailable(format))
                continue;
            const QString title = ExportFormats::title(format);
            const QString ext = ExportFormats::fileExtension(format);
            ExportOptions full = baseOptions();
            full.format = format;
            if (const auto f1 = exportAs(ext + QStringLiteral("-full"), full, testIPTC(), testLocation)) {
                verifyFile(title + QStringLiteral(" full size"), f1->url, full, native_, 20);
                if (format == ExportFormat::jpeg)
                    jpegMetadata(f1->url, full);
            }
            ExportOptions edge = full;
            edge.resize = ExportResize::longEdge;
            edge.longEdge = 2048;
            // A photo smaller than the target is expected to keep its size: a long edge of 4000
            // should give 2048, one of 1600 should stay 1600.
            if (const auto f3 = exportAs(ext + QStringLiteral("-2048"), edge, testIPTC(), std::nullopt))
                verifyFile(title + QStringLiteral(" long edge 2048"), f3->url, edge, std::min(native_, 2048), 20);
            ExportOptions half = full;
            half.resize = ExportResize::percent;
            half.percent = 50;
            // Integer division rounds down, so a long edge of 4033 is expected to become 2016.
            if (const auto f4 = exportAs(ext + QStringLiteral("-50pct"), half, testIPTC(), std::nullopt))
                verifyFile(title + QStringLiteral(" 50%"), f4->url, half, native_ / 2, 20);
        }
    }

    void jpegMetadata(const QString& url, const ExportOptions& options) {
        const QVariantMap p = props(url);
        const QVariantMap gps = table(p, "{GPS}");
        const bool hasLat = gps.contains(QStringLiteral("Latitude"));
        // A missing latitude becomes 0, which is 46.0569 away from the expected value and so fails
        // the 0.001 tolerance.
        const double lat = hasLat ? gps.value(QStringLiteral("Latitude")).toDouble() : 0;
        check(named(QStringLiteral("GPS from Kelvo written")), std::abs(lat - 46.0569) < 0.001,
              QStringLiteral("lat ") +
                  (hasLat ? QString::number(lat, 'g', QLocale::FloatingPointShortest) : QStringLiteral("0.0")));

        const QVariantMap iptc = table(p, "{IPTC}");
        // The list comparisons are exact: the keywords must come back in the order given, with
        // none added from the source photo, and the creator must be the only byline.
        check(named(QStringLiteral("IPTC title/keywords/creator/copyright/city")),
              p.contains(QStringLiteral("{IPTC}")) && textOf(iptc, "ObjectName") == QLatin1String("Matrix title") &&
                  iptc.value(QStringLiteral("Keywords")).toStringList() ==
                      QStringList{QStringLiteral("kelvo"), QStringLiteral("export")} &&
                  iptc.value(QStringLiteral("Byline")).toStringList() == QStringList{QStringLiteral("Test Creator")} &&
                  textOf(iptc, "CopyrightNotice") == QStringLiteral("© Test") &&
                  textOf(iptc, "City") == QLatin1String("Ljubljana"),
              QString());

        const QVariantMap tiff = table(p, "{TIFF}");
        check(named(QStringLiteral("TIFF Artist/Copyright are Kelvo's, no RAW-only TIFF tags")),
              p.contains(QStringLiteral("{TIFF}")) && textOf(tiff, "Artist") == QLatin1String("Test Creator") &&
                  textOf(tiff, "Copyright") == QStringLiteral("© Test") &&
                  !tiff.contains(QStringLiteral("PhotometricInterpretation")) &&
                  !tiff.contains(QStringLiteral("Compression")),
              describe(tiff));

        // The date is taken from the file the exporter used as its source, and a source without
        // one leaves nothing to compare, so no check is counted.
        const QString sourceDate =
            textOf(table(props(PhotoExporter::sourceURL(photo_, options)), "{Exif}"), "DateTimeOriginal");
        if (!sourceDate.isEmpty())
            check(named(QStringLiteral("capture date kept")),
                  textOf(table(p, "{Exif}"), "DateTimeOriginal") == sourceDate, sourceDate);
    }

    // Both exports are given the test location and the full IPTC set, so there is something to
    // take out in each.
    void metadataCases() {
        ExportOptions o = baseOptions();
        o.resize = ExportResize::longEdge;
        o.longEdge = 1600;
        const int expected = std::min(native_, 1600);

        ExportOptions noLocation = o;
        noLocation.metadata = ExportMetadata::noLocation;
        if (const auto m1 = exportAs(QStringLiteral("meta-nolocation"), noLocation, testIPTC(), testLocation)) {
            verifyFile(QStringLiteral("JPEG remove location"), m1->url, noLocation, expected, 20);
            const QVariantMap p = props(m1->url);
            const QVariantMap iptc = table(p, "{IPTC}");
            // Requiring the table and the title keeps a file that lost all its IPTC data from
            // passing just because the city is gone.
            check(named(QStringLiteral("remove location keeps title, drops city/country")),
                  p.contains(QStringLiteral("{IPTC}")) && textOf(iptc, "ObjectName") == QLatin1String("Matrix title") &&
                      !iptc.contains(QStringLiteral("City")) &&
                      !iptc.contains(QStringLiteral("Country/PrimaryLocationName")),
                  QString());
        }

        ExportOptions none = o;
        none.metadata = ExportMetadata::none;
        if (const auto m2 = exportAs(QStringLiteral("meta-none"), none, testIPTC(), testLocation)) {
            verifyFile(QStringLiteral("JPEG remove all"), m2->url, none, expected, 20);
            const QVariantMap p = props(m2->url);
            // A file with no TIFF or Exif table at all passes too, since table then returns an
            // empty map.
            check(named(QStringLiteral("remove all: no camera make/model/lens")),
                  !table(p, "{TIFF}").contains(QStringLiteral("Model")) &&
                      !table(p, "{Exif}").contains(QStringLiteral("LensModel")),
                  QString());
        }
    }

    void sizeLimitCases() {
        // Limits are in bytes and names in units of 1000, so 500'000 gives "jpg-max500k". JPEG
        // appears twice, and the number in the name keeps the two files apart.
        const struct {
            ExportFormat format;
            qint64 limit;
        } rows[] = {{ExportFormat::jpeg, 500'000}, {ExportFormat::heic, 300'000}, {ExportFormat::jpeg, 2'000'000}};
        for (const auto& row : rows) {
            if (!ExportFormats::isAvailable(row.format))
                continue;
            const QString title = ExportFormats::title(row.format);
            const qint64 k = row.limit / 1000;
            ExportOptions o = baseOptions();
            o.format = row.format;
            // Starting from the highest quality gives the limit something to do, as the file would
            // otherwise more often fit unaided.
            o.quality = 1.0;
            o.maxBytes = row.limit;
            const auto w = exportAs(ExportFormats::fileExtension(row.format) + QStringLiteral("-max%1k").arg(k), o,
                                    testIPTC(), std::nullopt);
            if (!w)
                continue;
            // Tests what the exporter itself reports; verifyFile below is handed the limit as well
            // and judges the file from its facts.
            check(named(QStringLiteral("%1 max %2 kB fits").arg(title).arg(k)), !w->overLimit, QString());
            const int m = pixelLongEdge(props(w->url));
            // Shrinking the picture to meet the limit is allowed, so it is printed as a note and
            // not counted. It is also why verifyFile gets no expected long edge here.
            if (m < native_)
                print(QStringLiteral("  note: %1 %2 %3 kB: made smaller, %4 → %5 px")
                          .arg(label_, title)
                          .arg(k)
                          .arg(native_)
                          .arg(m));
            verifyFile(QStringLiteral("%1 max %2 kB").arg(title).arg(k), w->url, o, std::nullopt, 22);
        }
    }

    // Exports the sample developed from its RAW, then checks that the result differs from the
    // camera-look export, resembles a separate develop, and is the right way up.
    void rawCases() {
        const QString raw = *photo_.rawURL;
        ExportOptions o = baseOptions();
        o.resize = ExportResize::longEdge;
        o.longEdge = 2048;
        o.developRAW = true;
        // Times the whole export, with scaling and writing, not the develop step alone.
        QElapsedTimer clock;
        clock.start();
        const auto w = exportAs(QStringLiteral("raw-developed"), o, testIPTC(), std::nullopt);
        if (!w)
            return;
        print(QString::asprintf("  %s developed from RAW in %.0f ms", label_.toUtf8().constData(),
                                double(clock.nsecsElapsed()) / 1e6));
        // The fingerprints come from the displayed file, whose rendering can differ a good deal
        // from a developed RAW, hence 60 instead of the usual 20. The closer comparison follows
        // below.
        verifyFile(QStringLiteral("develop from RAW"), w->url, o, std::nullopt, 60);

        // A RAW that no decoder opens still names its size in its metadata.
        QSizeF rawSize = orientedSize(raw);
        if (rawSize.isEmpty())
            rawSize = metadataSize(raw);
        const QVariantMap out = props(w->url);
        const int outW = out.value(QStringLiteral("PixelWidth")).toInt();
        const int outH = out.value(QStringLiteral("PixelHeight")).toInt();

        const auto bytes = [](const QString& file) -> std::optional<QByteArray> {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return std::nullopt;
            return f.readAll();
        };
        const auto developed = bytes(w->url);
        const auto look = bytes(folder_ + QStringLiteral("/jpg-2048.jpg"));
        // formatCases made jpg-2048.jpg with the same options, IPTC data and no location; only
        // developRAW differs. Identical bytes would mean that the choice had no effect.
        check(named(QStringLiteral("develop from RAW is not the camera-look file")), developed != look, QString());

        const auto a = referenceThumbnail(w->url);
        std::optional<Fingerprint> p;
        // A decode marked full is not a preview and would blur the comparison, so it is passed
        // over and the RAW's thumbnail is used instead.
        if (const auto preview = Decode::fullResolution(raw); preview && preview->source != DecodeSource::full)
            p = thumbnail(preview->image);
        if (!p)
            p = referenceThumbnail(raw);
        std::optional<Fingerprint> r;
        if (const auto full = PhotoExporter::developRAW(raw, std::nullopt))
            r = thumbnail(*full);
        // All three fingerprints are needed. If one is missing the check is left out, not failed.
        if (a && p && r) {
            const double d1 = meanDiff(*a, *r), d2 = meanDiff(*a, *p), d3 = meanDiff(*r, *p);
            // The export must lie within 4 of the develop and closer to it than to the preview.
            // When develop and preview are less than 4 apart, being closer proves nothing and is
            // not asked for. Distances 1.2, 9.0 and 8.5 pass; 2.0, 1.5 and 1.0 pass by the second
            // way; 3.9, 1.0 and 4.5 fail.
            check(named(QStringLiteral("develop from RAW matches a real develop")), d1 <= 4.0 && (d1 < d2 || d3 < 4.0),
                  QString::asprintf("to develop %.1f, to preview %.1f, develop vs preview %.1f", d1, d2, d3));
        }

        const int rawW = int(rawSize.width()), rawH = int(rawSize.height());
        // Compares only upright against wide, not the exact ratio, and a square on either side
        // passes. The output size is the stored one, so a RAW shown as 4000x6000 needs an output
        // whose own pixels are taller than wide, such as 1365x2048.
        check(named(QStringLiteral("develop from RAW keeps the RAW's shape")),
              rawW > 0 && rawH > 0 && (outW == outH || rawW == rawH || (rawW < rawH) == (outW < outH)),
              QStringLiteral("raw %1x%2, out %3x%4").arg(rawW).arg(rawH).arg(outW).arg(outH));
    }

    // The exports here build on each other: all use the same base name, so the numbering, skip and
    // replace cases need the first file to be there already.
    void namingCases() {
        ExportOptions o = baseOptions();
        o.resize = ExportResize::longEdge;
        o.longEdge = 800;
        const QString base = o.baseName(photo_, 0, 1);

        ExportOptions prefixed = o;
        prefixed.renamePrefix = QStringLiteral("Client");
        prefixed.startNumber = 1;
        // Index 4 counted from start number 1 is the fifth photo, and a total of 120 calls for
        // three digits, hence "Client-005".
        const QString client = prefixed.baseName(photo_, 4, 120);
        check(named(QStringLiteral("prefix name")), client == QLatin1String("Client-005"), client);

        const auto first = exportAs(base, o, testIPTC(), std::nullopt);
        const auto second = exportAs(base, o, testIPTC(), std::nullopt);
        const QString secondName = second ? QFileInfo(second->url).fileName() : QStringLiteral("-");
        check(named(QStringLiteral("existing file gets -2")),
              first && second && secondName == QFileInfo(first->url).completeBaseName() + QStringLiteral("-2.jpg"),
              secondName);

        ExportOptions skip = o;
        skip.ifExists = ExportConflict::skip;
        // Called directly because exportAs returns nothing for a skip and for a failure alike, and
        // this check has to tell them apart.
        const ExportResult skipped =
            PhotoExporter::exportPhoto(photo_, folder_, base, skip, std::nullopt, std::nullopt, {});
        check(named(QStringLiteral("skip existing")),
              skipped.ok() && skipped.value().kind == ExportOutcome::Kind::skipped, QString());

        ExportOptions replace = o;
        replace.ifExists = ExportConflict::replace;
        // A different size from the 800 used before shows that the content was replaced, while the
        // equal address shows that no new name was made. A photo with a long edge of 300 is
        // expected to stay at 300.
        replace.longEdge = 400;
        if (const auto third = exportAs(base, replace, testIPTC(), std::nullopt))
            check(named(QStringLiteral("replace existing")),
                  first && third->url == first->url && pixelLongEdge(props(third->url)) == std::min(400, native_),
                  QString());
    }

    QString output_;
    QStringList report_;
    QList<Sample> samples_;

    QString label_;
    Photo photo_;
    QString folder_;
    // Two views of the displayed file, one from its thumbnail and one from the full decode. Either
    // may be empty when the file yields none.
    std::optional<Fingerprint> source1_, source2_;
    int native_ = 0;
    bool portrait_ = false;
};

}  // namespace

bool run(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--exportmatrix"));
    // Two arguments must follow the flag. With the flag at index 1 and a single folder the list
    // has 3 entries, 1 + 2 reaches that size, and the usage line is printed.
    if (at < 0 || at + 2 >= arguments.size()) {
        print(QStringLiteral("usage: Kelvo --exportmatrix <photo folder> <output folder>"));
        return false;
    }
    // Both paths are made absolute and standardised so that the check of the output folder against
    // the photo folder compares like with like.
    const QString photos = Paths::standardized(QFileInfo(arguments[at + 1]).absoluteFilePath());
    const QString output = Paths::standardized(QFileInfo(arguments[at + 2]).absoluteFilePath());

    Matrix matrix(output);
    // The common end of the run. The early exits pass false, so no report is written to a folder
    // that could not be claimed; they have already counted a failure through check, so the result
    // is false.
    const auto finish = [&](bool wroteReport) {
        if (wroteReport)
            matrix.writeReport();
        print(QStringLiteral("\n%1 passed, %2 failed · files and report.csv in %3")
                  .arg(matrix.passed)
                  .arg(matrix.failed)
                  .arg(output));
        return matrix.failed == 0;
    };

    // Cleared only when empty or left by an earlier run of this mode, and
    // never the photo folder, one around it or inside it, or the home folder.
    if (const Result<QString> claimed =
            ExportEdgeTest::claimWorkFolder(output, QStringLiteral("--exportmatrix"), {photos});
        !claimed.ok()) {
        matrix.check(QStringLiteral("output folder can be cleared"), false, claimed.error().text);
        return finish(false);
    }
    // The stored export settings the last checks change are the mode's own,
    // in a folder of its own that it removes again.
    const QString own =
        QDir::tempPath() + QStringLiteral("/kelvo-exportmatrix-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(own);
    // Has to happen before anything opens the settings, as storedSettings later writes to
    // whichever store is in use.
    if (!CheckSupport::useOwnFolders(own)) {
        matrix.check(QStringLiteral("own settings store"), false,
                     QStringLiteral("the user's settings were opened before the mode began"));
        // This exit comes after the folder was created, so it has to remove it as the normal end
        // does.
        QDir(own).removeRecursively();
        return finish(false);
    }

    QList<Photo> stills;
    for (const Photo& p : PhotoScanner::scan(photos).photos)
        if (!p.isVideo)
            stills << p;
    matrix.choose(stills);
    for (const Sample& s : matrix.samples())
        matrix.runSample(s);
    // Runs once, independent of the samples, and before finish so that its two checks are in the
    // tally.
    matrix.storedSettings();

    // The result is kept so that the temporary folder is removed whether or not a check failed.
    const bool ok = finish(true);
    QDir(own).removeRecursively();
    return ok;
}

}  // namespace ExportMatrix
