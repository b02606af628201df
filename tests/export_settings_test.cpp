/*
 * Writes raw values under the export keys of a temporary settings file and checks the
 * ExportOptions, destination and summary text read back from them. Each test starts with an empty
 * store, so values not set in it show the defaults. Damaged or unknown values are expected to turn
 * into usable ones, not into errors. File names, folder names and the frame style are checked as
 * well, and no picture is exported.
 */
#include "export/ExportSettings.h"
#include "model/Model.h"
#include "platform/Settings.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The order of the members matters: settings takes its path from dir, so dir must be constructed
// first and destroyed last.
struct Store {
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.json")};
    void set(const char* key, const QJsonValue& value) { settings.set(QLatin1String(key), value); }
};

// The paths need not exist, because these tests only work with the name.
Photo photoNamed(const QString& name) {
    Photo p;
    p.name = name;
    p.displayURL = "/shoot/" + name;
    p.files = {p.displayURL};
    return p;
}

}  // namespace

TEST(ExportSettings, NothingStoredGivesTheDefaults) {
    Store s;
    const ExportOptions o = ExportSettings::options("Shoot", s.settings);
    // The comparison alone would still pass if a default changed in ExportOptions itself, so the
    // lines after it pin the actual values.
    EXPECT_EQ(o, ExportOptions{});
    EXPECT_EQ(o.format, ExportFormat::jpeg);
    EXPECT_DOUBLE_EQ(o.quality, 0.88);
    EXPECT_EQ(o.resize, ExportResize::original);
    EXPECT_EQ(o.longEdge, 3000);
    EXPECT_EQ(o.percent, 50);
    EXPECT_EQ(o.metadata, ExportMetadata::all);
    EXPECT_FALSE(o.renamePrefix);
    EXPECT_EQ(o.startNumber, 1);
    EXPECT_FALSE(o.developRAW);
    EXPECT_FALSE(o.maxBytes);
    EXPECT_EQ(o.ifExists, ExportConflict::number);
    EXPECT_FALSE(o.frame);
    // With false and nothing stored there is no fixed folder, and the summary speaks of a folder
    // next to the originals. With true a folder under the home directory is returned.
    EXPECT_FALSE(ExportSettings::destination(false, s.settings));
    EXPECT_EQ(ExportSettings::destination(true, s.settings), QDir::homePath() + "/Pictures/Kelvo Export");
    EXPECT_EQ(ExportSettings::summary(false, s.settings),
              QString::fromUtf8("JPEG · original size · to “Export” next to the originals"));
}

TEST(ExportSettings, StoredValuesAreTaken) {
    Store s;
    const bool heic = ExportFormats::isAvailable(ExportFormat::heic);
    s.set(ExportKeys::format, "heic");
    s.set(ExportKeys::resize, "longEdge");
    s.set(ExportKeys::longEdge, 1234);
    s.set(ExportKeys::developRAW, true);
    s.set(ExportKeys::limitSize, true);
    s.set(ExportKeys::maxMB, 1.5);
    s.set(ExportKeys::metadata, "noLocation");
    s.set(ExportKeys::nextToOriginals, false);
    s.set(ExportKeys::folder, "/tmp/x");
    s.set(ExportKeys::ifExists, "skip");
    const ExportOptions o = ExportSettings::options("Shoot", s.settings);
    // Falls back to JPEG where HEIC is not available. The size limit below holds either way, as it
    // applies to both formats.
    EXPECT_EQ(o.format, heic ? ExportFormat::heic : ExportFormat::jpeg);
    EXPECT_EQ(o.resize, ExportResize::longEdge);
    EXPECT_EQ(o.longEdge, 1234);
    EXPECT_TRUE(o.developRAW);
    // A megabyte is counted as 1,000,000 bytes here, so 1.5 gives 1,500,000.
    EXPECT_EQ(o.maxBytes, 1'500'000);
    EXPECT_EQ(o.metadata, ExportMetadata::noLocation);
    EXPECT_EQ(o.ifExists, ExportConflict::skip);
    EXPECT_EQ(ExportSettings::destination(false, s.settings), "/tmp/x");
}

TEST(ExportSettings, UnknownNamesFallBackToTheFirstChoice) {
    Store s;
    s.set(ExportKeys::format, "webp");
    s.set(ExportKeys::resize, "huge");
    // A number where a name belongs is treated like an unknown name.
    s.set(ExportKeys::metadata, 3);
    s.set(ExportKeys::ifExists, "overwrite");
    const ExportOptions o = ExportSettings::options("", s.settings);
    EXPECT_EQ(o.format, ExportFormat::jpeg);
    EXPECT_EQ(o.resize, ExportResize::original);
    EXPECT_EQ(o.metadata, ExportMetadata::all);
    EXPECT_EQ(o.ifExists, ExportConflict::number);
}

TEST(ExportSettings, SizeLimitOnlyForLossyFormatsAndPositiveValues) {
    struct Case {
        const char* format;
        QJsonValue mb;
        std::optional<qint64> expected;
    };
    // PNG and TIFF drop the limit, and so do zero and negative values. Text is converted, so "2"
    // gives 2,000,000. The value 1e300 does not fit into 64 bits and ends at the largest qint64.
    const Case cases[] = {
        {"jpeg", 1.5, 1'500'000},
        {"png", 1.5, std::nullopt},
        {"tiff", 2, std::nullopt},
        {"jpeg", 0, std::nullopt},
        {"jpeg", -3, std::nullopt},
        {"jpeg", "2", 2'000'000},
        {"jpeg", 1e300, std::numeric_limits<qint64>::max()},
    };
    for (const Case& c : cases) {
        Store s;
        s.set(ExportKeys::format, c.format);
        s.set(ExportKeys::limitSize, true);
        s.set(ExportKeys::maxMB, c.mb);
        EXPECT_EQ(ExportSettings::options("", s.settings).maxBytes, c.expected) << c.format;
    }
    // A stored size has no effect as long as the limit itself is not switched on.
    Store off;
    off.set(ExportKeys::maxMB, 1.5);
    EXPECT_FALSE(ExportSettings::options("", off.settings).maxBytes);
}

// Values of another JSON kind are converted, not dropped: 1 and "YES" count as true, 2048.9 loses
// its fraction, "75" becomes a number and true becomes 1.0. As no prefix is stored, the name
// passed in is used.
TEST(ExportSettings, FlagsAndNumbersStoredAsOtherKindsAreConverted) {
    Store s;
    s.set(ExportKeys::developRAW, 1);
    s.set(ExportKeys::rename, "YES");
    s.set(ExportKeys::longEdge, 2048.9);
    s.set(ExportKeys::percent, "75");
    s.set(ExportKeys::quality, true);
    const ExportOptions o = ExportSettings::options("Shoot", s.settings);
    EXPECT_TRUE(o.developRAW);
    EXPECT_EQ(o.renamePrefix, "Shoot");
    EXPECT_EQ(o.longEdge, 2048);
    EXPECT_EQ(o.percent, 75);
    EXPECT_DOUBLE_EQ(o.quality, 1.0);
}

TEST(ExportSettings, RenamePrefixFallbackAndBaseNames) {
    Store s;
    s.set(ExportKeys::rename, true);
    EXPECT_EQ(ExportSettings::options("Shoot", s.settings).renamePrefix, "Shoot");
    s.set(ExportKeys::prefix, "  ");
    // A stored prefix of spaces is handed on unchanged. It is baseName that trims it and, finding
    // nothing left, falls back to the photo's own name.
    EXPECT_EQ(ExportSettings::options("Shoot", s.settings).renamePrefix, "  ");

    struct Case {
        std::optional<QString> prefix;
        int index, count;
        QString expected;
    };
    // The number is the index plus the start number 1, padded to at least three digits and to more
    // when the count needs them: index 11 of 1200 gives 0012. A slash in the prefix becomes a
    // hyphen, and outer white space is removed.
    const Case cases[] = {
        {"Wedding", 0, 12, "Wedding-001"}, {"Wedding", 11, 1200, "Wedding-0012"},
        {"Wedding", 0, 1, "Wedding-001"},  {"Wedding", 0, 0, "Wedding-001"},
        {"  ", 4, 10, "IMG_0001"},         {"a/b", 0, 5, "a-b-001"},
        {std::nullopt, 3, 9, "IMG_0001"},  {"\tX ", 999, 1000, "X-1000"},
    };
    for (const Case& c : cases) {
        ExportOptions o;
        o.renamePrefix = c.prefix;
        EXPECT_EQ(o.baseName(photoNamed("IMG_0001.JPG"), c.index, c.count), c.expected) << c.expected.toStdString();
    }
}

TEST(ExportSettings, FolderNamesAndSanitizing) {
    // Spaces and dots are stripped from both ends, and a name with nothing left becomes "Export".
    // Inner spaces stay, while a slash or colon turns into a hyphen.
    const std::pair<QString, QString> cases[] = {
        {"..", "Export"}, {" a/b ", "a-b"}, {"Client: Name", "Client- Name"}, {"", "Export"}, {". .x. .", "x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ExportSettings::safeFolderName(in), out) << in.toStdString();
    EXPECT_EQ(ExportSettings::sanitize(" a?b%c*d|e\"f<g>h\\i "), "a-b-c-d-e-f-g-h-i");
}

TEST(ExportSettings, SummaryNamesEveryChoice) {
    Store s;
    const QString out = QDir::homePath() + "/Desktop/Out";
    s.set(ExportKeys::format, "png");
    s.set(ExportKeys::resize, "longEdge");
    s.set(ExportKeys::longEdge, 2048);
    s.set(ExportKeys::developRAW, true);
    s.set(ExportKeys::frameOn, true);
    s.set(ExportKeys::metadata, "none");
    s.set(ExportKeys::nextToOriginals, false);
    s.set(ExportKeys::folder, out);
    EXPECT_EQ(ExportSettings::summary(false, s.settings),
              QString::fromUtf8("PNG · 2048 px · developed from RAW · frame with camera details · no metadata · to "
                                "~/Desktop/Out"));
    // The same store is used again, so what is not overwritten remains. The long edge of 2048 is
    // still stored but no longer shown, because resize now selects the percentage, which has its
    // default of 50.
    s.set(ExportKeys::format, "jpeg");
    s.set(ExportKeys::resize, "percent");
    s.set(ExportKeys::limitSize, true);
    s.set(ExportKeys::maxMB, 1.5);
    s.set(ExportKeys::developRAW, false);
    s.set(ExportKeys::frameOn, false);
    s.set(ExportKeys::metadata, "noLocation");
    // The home path is shortened to ~ only at the start of a folder. Here it follows /srv and must
    // be written out in full.
    s.set(ExportKeys::folder, "/srv" + QDir::homePath());
    EXPECT_EQ(ExportSettings::summary(false, s.settings),
              QString::fromUtf8("JPEG · 50 % · max 1.5 MB · no location · to /srv") + QDir::homePath());
}

TEST(ExportSettings, FrameStyleRoundTripsAndRejectsDamage) {
    Store s;
    FrameStyle style;
    style.background = FrameStyle::Background::custom;
    style.customColor = 0x203040;
    style.layout = FrameStyle::Layout::centered;
    style.topRight = "{focal} · {iso}";
    style.save(s.settings);
    EXPECT_EQ(FrameStyle::load(s.settings), style);
    s.set(ExportKeys::frameOn, true);
    // The style can be loaded without the frame flag, but it appears in the options only once
    // frameOn is set.
    EXPECT_EQ(ExportSettings::options("", s.settings).frame, style);

    // 2109504 is 0x203040 in decimal. With 1.5 in its place the text is still valid JSON, yet one
    // bad colour makes the whole style fall back to the defaults, including the fields that were
    // intact.
    QString damaged = QString::fromUtf8(style.toJson()).replace("2109504", "1.5");
    s.settings.set(FrameStyle::settingsKey, damaged);
    EXPECT_EQ(FrameStyle::load(s.settings), FrameStyle{});
    s.settings.set(FrameStyle::settingsKey, "{");
    EXPECT_EQ(FrameStyle::load(s.settings), FrameStyle{});
}
