/*
 * Checks how a geographic point becomes XMP text and comes back, first as bare strings and then
 * inside sidecar files. A coordinate is written as whole degrees, a comma, decimal minutes and a
 * hemisphere letter, while the parser accepts several looser forms. Reading a location needs both
 * coordinates and a valid point, and writing one keeps the rest of the packet as it was. The
 * sidecar tests work in a temporary directory of their own and mostly compare the file's text, so
 * spacing and attribute order count.
 */
#include "model/GeoPoint.h"
#include "model/XMP.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A file that can't be opened gives the same empty text as an empty file, so tests that need to
// tell them apart ask QFile::exists().
QString textOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(GeoText, CoordinateTextAndDisplayText) {
    // For 46.051083 the fraction .051083 times 60 gives 3.064980 minutes. Just below 46 the
    // minutes round up to 60.000000 and are not carried into the degrees, so "45,60.000000N" is
    // the expected text. Negative zero takes the positive letter.
    struct Case {
        double value;
        const char* expected;
    } lat[] = {{46.051083, "46,3.064980N"},      {-22.951916, "22,57.114960S"}, {0.5, "0,30.000000N"},
               {45.9999999999, "45,60.000000N"}, {-0.0, "0,0.000000N"},         {90, "90,0.000000N"}},
      lon[] = {{14.505126, "14,30.307560E"}, {-43.210487, "43,12.629220W"}, {-180, "180,0.000000W"}};
    for (const Case& c : lat)
        EXPECT_EQ(GeoPoint::xmpString(c.value, "N", "S"), c.expected) << c.value;
    for (const Case& c : lon)
        EXPECT_EQ(GeoPoint::xmpString(c.value, "E", "W"), c.expected) << c.value;
    // Values that can't be a coordinate give an empty string instead of odd digits.
    for (double bad : {notANumber, inf, -inf, 1e300})
        EXPECT_EQ(GeoPoint::xmpString(bad, "N", "S"), "");

    // The display form rounds to five decimals and shows the sign as a letter, so 46.051083 reads
    // 46.05108. A negative zero again counts as north.
    EXPECT_EQ((GeoPoint{46.051083, 14.505126}.text()), "46.05108\u00B0 N, 14.50513\u00B0 E");
    EXPECT_EQ((GeoPoint{-22.951916, -43.210487}.text()), "22.95192\u00B0 S, 43.21049\u00B0 W");
    EXPECT_EQ((GeoPoint{-0.0, 0.00001}.text()), "0.00000\u00B0 N, 0.00001\u00B0 E");
    EXPECT_EQ((GeoPoint{0.00001, -0.00001}.text()), "0.00001\u00B0 N, 0.00001\u00B0 W");
}

TEST(GeoText, ParsingOneCoordinate) {
    // Parts are degrees, minutes and seconds: "46,3,3.9N" is 46 + 3/60 + 3.9/3600 = 46.0510833.
    // Empty parts are skipped and a fourth is ignored. A minus sign belongs to the degrees alone,
    // so "-46,30" is -46 + 0.5 = -45.5, while S and W in either case negate the whole. Blanks and
    // tabs around a part are dropped, but a line break makes the text invalid.
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"46,3,3.9N", 46.0510833},
        {"46.0511N", 46.0511},
        {"46.0511 n", 46.0511},
        {" 46 , 3.06498 N\t", 46.051083},
        {"46", 46},
        {"22,57.114960S", -22.951916},
        {"43,12.629220w", -43.210487},
        {"-46,30", -45.5},
        {",,46,,30,", 46.5},
        {"46,30,0,99", 46.5},
        {"+46,30E", 46.5},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {"N", std::nullopt},
        {"46\u00B03'N", std::nullopt},
        {"46 3", std::nullopt},
        {"N46,3", std::nullopt},
        {"46,3N\n", std::nullopt},
        {"46\n", std::nullopt},
        {"46,\n3", std::nullopt},
        {"46,3.x", std::nullopt},
        // Numbers that are not finite are no coordinate at all.
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999,0N", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto v = GeoPoint::parseXMP(QString::fromUtf8(c.text));
        // Fatal, so that below both optionals hold a value or neither does.
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.text;
        if (v) {
            // A millionth of a degree of latitude is about 11 centimetres on the ground.
            EXPECT_NEAR(*v, *c.expected, 1e-6) << c.text;
        }
    }
}

TEST(GeoXmp, ReadingNeedsBothCoordinatesAndAValidPoint) {
    // Attributes in either kind of quote and child elements are all read; "52,1.2N" is 52 + 1.2/60
    // = 52.02. Zero for both coordinates counts as no location although it lies in range, and
    // "180,30E" fails because it means 180.5 degrees.
    struct Case {
        const char* text;
        std::optional<GeoPoint> expected;
    } cases[] = {
        {R"(<d exif:GPSLatitude="46,3.064980N" exif:GPSLongitude="14,30.307560E"/>)", GeoPoint{46.051083, 14.505126}},
        {R"(<exif:GPSLatitude>46,3.06498N</exif:GPSLatitude><exif:GPSLongitude>14,30.30756E</exif:GPSLongitude>)",
         GeoPoint{46.051083, 14.505126}},
        {R"(<d exif:GPSLatitude='52,1.2N' exif:GPSLongitude='12,1.2E'/>)", GeoPoint{52.02, 12.02}},
        {R"(<d exif:GPSLatitude="46,3.064980N"/>)", std::nullopt},
        {R"(<d exif:GPSLatitude="46,3.064980N" exif:GPSLongitude="east"/>)", std::nullopt},
        {R"(<d exif:GPSLatitude="0,0.000000N" exif:GPSLongitude="0,0.000000E"/>)", std::nullopt},
        {R"(<d exif:GPSLatitude="91,0N" exif:GPSLongitude="10,0E"/>)", std::nullopt},
        {R"(<d exif:GPSLatitude="10,0N" exif:GPSLongitude="180,30E"/>)", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto p = XMP::readLocation(QString(c.text));
        ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.text;
        if (p) {
            EXPECT_NEAR(p->latitude, c.expected->latitude, 1e-6) << c.text;
            EXPECT_NEAR(p->longitude, c.expected->longitude, 1e-6) << c.text;
        }
    }
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty
// directory.
class GeoSidecar : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + "/" + name; }
};

TEST_F(GeoSidecar, NewSidecarHoldsTheLocationOnTheBarePacket) {
    const QString file = path("IMG_1.xmp");
    ASSERT_TRUE(XMP::writeLocation(GeoPoint{46.051083, 14.505126}, file).ok());
    // The expected text is the bare packet with only its empty description element exchanged, so a
    // change anywhere else in the packet would fail. The namespace declaration has to come along,
    // as the new attributes use its prefix.
    const QString expected = XMP::barePacket().replace(
        "<rdf:Description rdf:about=\"\"/>",
        "<rdf:Description exif:GPSLongitude=\"14,30.307560E\" exif:GPSLatitude=\"46,3.064980N\" "
        "exif:GPSVersionID=\"2.2.0.0\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" rdf:about=\"\"/>");
    EXPECT_EQ(textOf(file), expected);
    // Reads the written text back, which ties the writer's format to the parser.
    const auto back = XMP::readLocation(textOf(file));
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->latitude, 46.051083, 1e-6);
    EXPECT_NEAR(back->longitude, 14.505126, 1e-6);

    // An empty file is treated as no sidecar.
    const QString empty = TestSupport::writeFile(dir.path(), "E.xmp", "");
    ASSERT_TRUE(XMP::writeLocation(GeoPoint{46.051083, 14.505126}, empty).ok());
    EXPECT_EQ(textOf(empty), expected);
}

TEST_F(GeoSidecar, RemovingTouchesOnlyTheThreeProperties) {
    // Removing a location from a sidecar that doesn't exist succeeds and must not create one.
    const QString none = path("none.xmp");
    ASSERT_TRUE(XMP::writeLocation(std::nullopt, none).ok());
    EXPECT_FALSE(QFile::exists(none));
    const QString empty = TestSupport::writeFile(dir.path(), "empty.xmp", "");
    ASSERT_TRUE(XMP::writeLocation(std::nullopt, empty).ok());
    EXPECT_EQ(textOf(empty), "");

    // digiKam's sidecar holds GPS attributes among many others.
    const QString file = path("D.xmp");
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("xmp/digikam/digikam-example.xmp"), file));
    // QFile::copy carries the permissions over, so a copy of a read-only fixture couldn't be
    // written without this.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    const QString before = textOf(file);
    // Makes sure that there is a location to remove; otherwise the checks below could pass with
    // nothing done.
    ASSERT_TRUE(XMP::readLocation(before));
    ASSERT_TRUE(XMP::writeLocation(std::nullopt, file).ok());
    QString expected = before;
    // Each attribute goes together with one blank before it. The line break and two of the three
    // blanks of its indent stay, which is what the replacement spells out.
    for (const char* attribute : {"\n   exif:GPSVersionID=\"2.3.0.0\"", "\n   exif:GPSLatitude=\"53,7.9535400N\"",
                                  "\n   exif:GPSLongitude=\"8,43.1517600E\""})
        expected.replace(QString(attribute), "\n  ");
    EXPECT_EQ(textOf(file), expected);
    EXPECT_FALSE(XMP::readLocation(textOf(file)));
    // The namespace declaration is not one of the three properties and is kept.
    EXPECT_TRUE(textOf(file).contains("xmlns:exif="));
}

TEST_F(GeoSidecar, ExistingFormsAreReplacedInPlace) {
    const QString file = TestSupport::writeFile(
        dir.path(), "A.xmp",
        "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">\n"
        "   <exif:GPSLatitude>10,0.000000N</exif:GPSLatitude>\n"
        "   <exif:GPSLongitude>20,0.000000E</exif:GPSLongitude>\n"
        "  </rdf:Description></rdf:RDF></x:xmpmeta>");
    ASSERT_TRUE(XMP::writeLocation(GeoPoint{-22.951916, -43.210487}, file).ok());
    const QString text = textOf(file);
    // The line breaks and indents are part of the search, which shows that the element kept its
    // place and only its value changed.
    EXPECT_TRUE(text.contains("\n   <exif:GPSLatitude>22,57.114960S</exif:GPSLatitude>\n"));
    EXPECT_TRUE(text.contains("\n   <exif:GPSLongitude>43,12.629220W</exif:GPSLongitude>\n"));
    // The sidecar had no version, so this one is added as an attribute although the coordinates
    // are elements.
    EXPECT_TRUE(text.contains("<rdf:Description exif:GPSVersionID=\"2.2.0.0\" rdf:about"));
    // The description element already declares the prefix, and a second declaration on it would
    // make the XML malformed.
    EXPECT_EQ(text.count("xmlns:exif="), 1);
}

TEST_F(GeoSidecar, PointsThatAreNotValidAreRefused) {
    const QString existing = TestSupport::writeFile(dir.path(), "A.xmp", XMP::barePacket().toUtf8());
    // One point for each ground of refusal: not a number, infinite, latitude past 90, longitude
    // past 180, absurdly large, and zero for both.
    for (const GeoPoint& p : {GeoPoint{notANumber, 10}, GeoPoint{10, inf}, GeoPoint{91, 0}, GeoPoint{0, -180.5},
                              GeoPoint{1e300, 1e300}, GeoPoint{0, 0}}) {
        EXPECT_FALSE(XMP::writeLocation(p, path("new.xmp")).ok()) << p.latitude << "," << p.longitude;
        EXPECT_FALSE(XMP::writeLocation(p, existing).ok());
    }
    // A refused write leaves no trace: no new file appears, and the existing sidecar keeps its
    // text.
    EXPECT_FALSE(QFile::exists(path("new.xmp")));
    EXPECT_EQ(textOf(existing), XMP::barePacket());
}
