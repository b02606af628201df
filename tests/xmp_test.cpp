/*
 * Checks how photo marks, places and captions are stored in XMP sidecars, from single string edits
 * up to reading a whole folder. The tests on plain strings compare the property scanner with
 * literal results and with a second, regular-expression form of the same rules. The file tests
 * write through XMP into a temporary folder, read the raw bytes back, and then parse them, so both
 * the exact text and its meaning are held. Most rules protect what other tools wrote: an edit may
 * change only the properties it owns, and a sidecar that cannot be edited must be reported and
 * left as it was.
 */
#include "model/XMP.h"
#include "checks/LightroomSidecar.h"
#include "model/PhotoScanner.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringConverter>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Readable failure output.

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Comparisons with
// non-empty expected bytes therefore fail visibly when the file is absent.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString textOf(const QString& path) {
    return QString::fromUtf8(bytesOf(path));
}

// Directory iteration has no promised order, so the paths are sorted to keep test runs and the
// numbered copies made from this list repeatable.
QStringList fixtureSidecars() {
    QStringList files;
    QDirIterator it(TestSupport::fixture("xmp"), {"*.xmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// The find and replace rules written as the regular expressions they stand
// for (double- or single-quoted attributes, white space allowed around "="),
// to hold the scanner to them on files without markup that only looks like
// a property (no comment, CDATA section or quoted value holds one).
std::optional<QString> regexValue(const QString& text, const QString& name) {
    // Escaping matters for names with a dot: unescaped, "a.b" would match other characters in the
    // dot's place.
    const QString n = QRegularExpression::escape(name);
    const QRegularExpression attr(n + R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
    // Only one of the two groups takes part in a match, and the other has start -1. Testing the
    // start rather than the text keeps an empty double-quoted value apart from a single-quoted
    // one: for xmp:Rating="" group 1 starts at a real offset and gives "", while for
    // xmp:Rating='4' it is -1 and group 2 gives "4".
    if (const auto m = attr.match(text); m.hasMatch())
        return m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2);
    // The start tag must be bare and the content free of "<", so an element with attributes or
    // child elements has no simple value and yields nullopt.
    const QRegularExpression elem("<" + n + ">([^<]*)</" + n + ">");
    if (const auto m = elem.match(text); m.hasMatch())
        return m.captured(1);
    return std::nullopt;
}

// Works on its own copy of the text and tries three steps in order: the attribute form, the
// element form, then insertion. A nullopt value means removal, which never reaches the insertion.
// The order matters, because inserting before looking for an element would leave the property in
// the packet twice.
QString regexSet(QString text, const QString& name, const std::optional<QString>& value) {
    const QString n = QRegularExpression::escape(name);
    // The leading \s keeps the name from matching as the tail of a longer one. It also takes
    // exactly one white space character into the match, which is why a replacement starts with a
    // space. Removing an attribute indented by a newline and three spaces thus leaves the newline
    // and two spaces.
    const QRegularExpression attr(R"(\s)" + n + R"re(\s*=\s*(?:"[^"]*"|'[^']*'))re");
    if (const auto m = attr.match(text); m.hasMatch())
        return text.replace(m.capturedStart(), m.capturedLength(), value ? " " + name + "=\"" + *value + "\"" : "");
    const QRegularExpression elem("<" + n + ">[^<]*</" + n + ">");
    if (const auto m = elem.match(text); m.hasMatch())
        return text.replace(m.capturedStart(), m.capturedLength(),
                            value ? "<" + name + ">" + *value + "</" + name + ">" : "");
    const qsizetype at = text.indexOf("<rdf:Description");
    if (!value || at < 0)
        return text;
    // 16 is the length of "<rdf:Description", so the new attribute lands directly behind the
    // element name and ahead of the existing ones.
    return text.insert(at + 16, " " + name + "=\"" + *value + "\"");
}

// Gives each test its own temporary folder, which is deleted with the fixture object, so file
// names need to be unique only within one test.
class SidecarFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // QFile::copy does not overwrite an existing file, so every call in a test needs a new name.
    // The copy takes over the source's permissions, and making it writable lets the tests run from
    // a read-only source tree.
    QString copyFixture(const QString& fixture, const QString& name) {
        const QString to = path(name);
        QFile::copy(fixture, to);
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }
};

// Sets flag, stars and colour all at once, so writing it touches every property a mark can have.
const Mark pick4red{Flag::pick, 4, LabelColor::red};

}  // namespace

// ---------------------------------------------------------------- finding and editing

TEST(XmpText, ValueTakesAttributeFormFirstThenSimpleElements) {
    // Values are raw text: "a&amp;b" comes back with its entity undecoded. In the third case the
    // element stands first in the text, yet the attribute's 2 wins over the element's 5, so the
    // form decides and not the position. Names are case-sensitive, and a value whose closing quote
    // is missing counts as absent.
    struct Case {
        const char* text;
        const char* name;
        std::optional<QString> expected;
    } cases[] = {
        {R"(<rdf:Description xmp:Rating="3"/>)", "xmp:Rating", "3"},
        {R"(<xmp:Rating>3</xmp:Rating>)", "xmp:Rating", "3"},
        {R"(<xmp:Rating>5</xmp:Rating> <d xmp:Rating="2"/>)", "xmp:Rating", "2"},
        {R"(<xmp:Rating a="1">3</xmp:Rating>)", "xmp:Rating", std::nullopt},
        {R"(<xmp:Rating><b/>3</xmp:Rating>)", "xmp:Rating", std::nullopt},
        {R"(<d xmp:Rating='4'/>)", "xmp:Rating", "4"},
        {R"(<d dc:x="a&amp;b"/>)", "dc:x", "a&amp;b"},
        {R"(<d XMP:Rating="3"/>)", "xmp:Rating", std::nullopt},
        {R"(<d xmp:Rating = "3"/>)", "xmp:Rating", "3"},  // XML allows white space around "="
        {R"(<d xmp:Rating="">)", "xmp:Rating", ""},
        {R"(<d exif:GPSLatitudeRef="N" exif:GPSLatitude="1,2N"/>)", "exif:GPSLatitude", "1,2N"},
        {R"(<d a.b="x" ab="y"/>)", "a.b", "x"},
        {R"(<d xmp:Rating="open)", "xmp:Rating", std::nullopt},
    };
    for (const Case& c : cases) {
        // The literal result pins the scanner. The next check pins regexValue to the same table,
        // so the larger comparison over the fixture files rests on an expression that has itself
        // been tested.
        EXPECT_EQ(XMP::value(QString(c.text), QString(c.name)), c.expected) << c.text;
        EXPECT_EQ(XMP::value(QString(c.text), QString(c.name)), regexValue(c.text, c.name)) << c.text;
    }
}

TEST(XmpText, SetReplacesInPlaceRemovesOrInsertsFirst) {
    // One input runs through replacing, removing or inserting. The expected strings spell out the
    // white space, because set() must not reformat: after a removal one space of the indentation
    // is gone and the line break stays.
    struct Case {
        const char* text;
        std::optional<QString> value;
        const char* expected;
    } cases[] = {
        // attribute form, value and quotes replaced, neighbours untouched
        {"<rdf:Description a=\"1\"\n   xmp:Rating=\"2\"\n   b=\"3\"/>", "5",
         "<rdf:Description a=\"1\"\n   xmp:Rating=\"5\"\n   b=\"3\"/>"},
        {"<rdf:Description a=\"1\"\n   xmp:Rating='2' b=\"3\"/>", "5",
         "<rdf:Description a=\"1\"\n   xmp:Rating=\"5\" b=\"3\"/>"},
        {"<rdf:Description a=\"1\"\n   xmp:Rating=\"2\"\n   b=\"3\"/>", std::nullopt,
         "<rdf:Description a=\"1\"\n  \n   b=\"3\"/>"},
        // element form keeps its form and the white space around it
        {"<rdf:Description>\n <xmp:Rating>3</xmp:Rating>\n</rdf:Description>", "4",
         "<rdf:Description>\n <xmp:Rating>4</xmp:Rating>\n</rdf:Description>"},
        {"<rdf:Description>\n <xmp:Rating>3</xmp:Rating>\n</rdf:Description>", std::nullopt,
         "<rdf:Description>\n \n</rdf:Description>"},
        // insertion as the first attribute of the first description
        {"<rdf:Description rdf:about=\"\"/><rdf:Description/>", "1",
         "<rdf:Description xmp:Rating=\"1\" rdf:about=\"\"/><rdf:Description/>"},
        // nothing to remove, nowhere to insert
        {"<rdf:Description rdf:about=\"\"/>", std::nullopt, "<rdf:Description rdf:about=\"\"/>"},
        {"<x:xmpmeta/>", "1", "<x:xmpmeta/>"},
        // white space around "=" is the attribute's own and goes with it
        {"<rdf:Description a=\"1\" xmp:Rating =\n '2'/>", "5", "<rdf:Description a=\"1\" xmp:Rating=\"5\"/>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XMP::set(c.text, u"xmp:Rating", c.value), QString(c.expected)) << c.text;
        EXPECT_EQ(XMP::set(c.text, u"xmp:Rating", c.value), regexSet(c.text, "xmp:Rating", c.value)) << c.text;
    }
    // An attribute written straight after another's value (which XML does
    // not allow) is still that attribute: it is replaced, never doubled.
    EXPECT_EQ(XMP::set(QString("<rdf:Description a=\"1\"xmp:Rating=\"2\"/>"), u"xmp:Rating", QString("5")),
              "<rdf:Description a=\"1\" xmp:Rating=\"5\"/>");
    // Here no white space precedes the attribute, so removal takes the attribute alone, while a
    // replacement adds the missing space. regexSet is not consulted for these two inputs: its
    // pattern requires white space in front, so it would miss the attribute and insert a second
    // one.
    EXPECT_EQ(XMP::set(QString("<rdf:Description a=\"1\"xmp:Rating=\"2\"/>"), u"xmp:Rating", std::nullopt),
              "<rdf:Description a=\"1\"/>");
}

TEST(XmpText, FinderAgreesWithTheRuleOnOtherToolsSidecars) {
    const QStringList names = {"xmp:Rating",        "xmp:Label",         "xap:Rating",      "exif:GPSLatitude",
                               "exif:GPSLongitude", "photoshop:City",    "photoshop:State", "dc:format",
                               "crs:Exposure2012",  "tiff:Make",         "rdf:about",       "darktable:history_end",
                               "xmp:CreatorTool",   "exif:GPSVersionID", "x:xmptk",         "dc:title"};
    const QStringList files = fixtureSidecars();
    // Without this guard a missing or empty fixture folder would let the loop run zero times and
    // the test pass without checking anything.
    ASSERT_GE(files.size(), 12);
    for (const QString& file : files) {
        const auto text = XMP::readText(file);
        ASSERT_TRUE(text) << qPrintable(file);
        for (const QString& name : names) {
            EXPECT_EQ(XMP::value(*text, name), regexValue(*text, name)) << qPrintable(file + " " + name);
            // nullopt exercises removal and "7" exercises replacement or insertion, depending on
            // whether the name occurs in the file. The whole resulting text is compared, so a
            // stray change anywhere else in the packet shows up too.
            for (const auto& v : {std::optional<QString>(), std::optional<QString>("7")})
                EXPECT_EQ(XMP::set(*text, name, v), regexSet(*text, name, v)) << qPrintable(file + " " + name);
        }
    }
}

TEST(XmpText, DeclarationsCountOnlyWhereInsertionsGo) {
    // exif is declared only on the second description. Attributes are inserted into the first one,
    // where that declaration is out of scope, so declares() must answer no and declare() must add
    // another on the first.
    const QString later = R"(<x:xmpmeta><rdf:RDF xmlns:rdf="r"><rdf:Description rdf:about="" xmlns:dc="d"/>)"
                          R"(<rdf:Description xmlns:exif='e'/></rdf:RDF></x:xmpmeta>)";
    EXPECT_TRUE(XMP::declares(later, u"rdf"));
    EXPECT_TRUE(XMP::declares(later, u"dc"));
    EXPECT_FALSE(XMP::declares(later, u"exif"));
    // Declaring a prefix already in scope returns the text unchanged. A repeated declaration on
    // one element would be a duplicate attribute, which makes XML ill-formed.
    EXPECT_EQ(XMP::declare(later, u"dc", QLatin1String("d")), later);
    EXPECT_TRUE(XMP::declare(later, u"exif", QLatin1String("e"))
                    .startsWith(R"(<x:xmpmeta><rdf:RDF xmlns:rdf="r"><rdf:Description xmlns:exif="e" rdf:about="")"));
    // A ">" inside a quoted value does not end the start tag.
    EXPECT_TRUE(XMP::declares(QString(R"(<rdf:Description a="x>y" xmlns:q="1">)"), u"q"));
}

// ---------------------------------------------------------------- marks

TEST_F(SidecarFiles, NewPacketIsExact) {
    const QString a = path("IMG_1.xmp");
    ASSERT_TRUE(XMP::write(pick4red, a).ok());
    // Compared as bytes, so the UTF-8 byte order mark inside the begin value, the indentation and
    // the attribute order are all part of the format being held. Changing the packet layout means
    // changing this text.
    const QByteArray expected =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Kelvo\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:kelvo=\"http://ns.kelvo.org/kelvo/1.0/\"\n"
        "    xmp:Rating=\"4\"\n"
        "    xmp:Label=\"Red\"\n"
        "    kelvo:Flag=\"pick\"/>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>\n";
    EXPECT_EQ(bytesOf(a), expected);
    EXPECT_EQ(XMP::read(textOf(a)), pick4red);

    // The empty mark still gets a packet, holding only the rating 0.
    const QString e = path("IMG_2.xmp");
    ASSERT_TRUE(XMP::write(Mark{}, e).ok());
    EXPECT_TRUE(textOf(e).contains("    xmp:Rating=\"0\"/>\n </rdf:RDF>"));
    // A rating of 0 without label or flag says nothing, so it reads back as no mark rather than as
    // an empty one.
    EXPECT_FALSE(XMP::read(textOf(e)));
    // The bare packet declares neither xmp nor kelvo. It holds just the description that later
    // edits need as their place of insertion.
    EXPECT_EQ(XMP::barePacket().toUtf8(),
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Kelvo\">\n"
              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "  <rdf:Description rdf:about=\"\"/>\n"
              " </rdf:RDF>\n"
              "</x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>\n");
}

// Each write starts from the text the previous one left, so the steps depend on their order: the
// reject has to clear the label from the first write, and the last pick has to undo the rating of
// the reject.
TEST_F(SidecarFiles, WritingSequenceEditsInPlace) {
    const QString a = path("A.xmp");
    ASSERT_TRUE(XMP::write(pick4red, a).ok());
    // A reject keeps no stars and loses its label.
    ASSERT_TRUE(XMP::write(Mark{Flag::reject, 3, std::nullopt}, a).ok());
    QString text = textOf(a);
    // A reject is stored as rating -1, which leaves no room for the three stars given. They are
    // lost on purpose and read back as 0.
    EXPECT_EQ(XMP::value(text, u"xmp:Rating"), "-1");
    EXPECT_EQ(XMP::value(text, u"xmp:Label"), std::nullopt);
    EXPECT_EQ(XMP::value(text, u"kelvo:Flag"), "reject");
    EXPECT_EQ(XMP::read(text), (Mark{Flag::reject, 0, std::nullopt}));
    // A pick with no stars survives as a pick.
    ASSERT_TRUE(XMP::write(Mark{Flag::pick, 0, std::nullopt}, a).ok());
    text = textOf(a);
    // The rating alone cannot tell an unstarred pick from an unmarked photo, since both are 0. The
    // kelvo:Flag attribute carries the difference.
    EXPECT_EQ(XMP::value(text, u"xmp:Rating"), "0");
    EXPECT_EQ(XMP::read(text), (Mark{Flag::pick, 0, std::nullopt}));
    // Duplicates are counted in the raw text, because a lookup returns a single value and would
    // hide a second copy.
    EXPECT_EQ(text.count("xmlns:kelvo="), 1);
    EXPECT_EQ(text.count("xmp:Rating="), 1);
}

TEST_F(SidecarFiles, ElementFormRatingStaysAnElement) {
    const QString a =
        TestSupport::writeFile(dir.path(), "E.xmp",
                               "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"\" "
                               "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
                               "   <xmp:Rating>3</xmp:Rating>\n  </rdf:Description></rdf:RDF></x:xmpmeta>");
    EXPECT_EQ(XMP::read(textOf(a)), (Mark{Flag::none, 3, std::nullopt}));
    // The rating exists as an element and has to be edited there. Adding an attribute instead
    // would leave two ratings that disagree, 3 in the element and 5 in the attribute.
    ASSERT_TRUE(XMP::write(Mark{Flag::none, 5, LabelColor::blue}, a).ok());
    const QString text = textOf(a);
    EXPECT_TRUE(text.contains("\n   <xmp:Rating>5</xmp:Rating>\n"));
    EXPECT_EQ(text.count("xmp:Rating"), 2);  // start and end tag only
    EXPECT_EQ(XMP::read(text), (Mark{Flag::none, 5, LabelColor::blue}));
}

// Ratings are whole numbers with spaces and tabs around them allowed, but no line break, whether
// literal or as a character reference. Above 5 they are cut to 5, so 7 gives 5, and below 0 they
// mean reject, down to the smallest 64-bit value. A number too large for 64 bits is ignored like
// any other unreadable text.
TEST(XmpMarks, ReadingRules) {
    struct Case {
        const char* attributes;
        // nullopt means that nothing usable was found. Labels match without regard to case but not
        // with spaces around them, while the flag must match exactly, so "Pick" is ignored. An
        // explicit flag outranks the rating: -5 together with flag "none" is no reject, and with
        // no stars left there is no mark.
        std::optional<Mark> expected;
    } cases[] = {
        {R"(xmp:Rating=" 4	")", Mark{Flag::none, 4, std::nullopt}},
        {R"(xmp:Rating="7")", Mark{Flag::none, 5, std::nullopt}},
        {R"(xmp:Rating="+3")", Mark{Flag::none, 3, std::nullopt}},
        {R"(xmp:Rating="-1")", Mark{Flag::reject, 0, std::nullopt}},
        {R"(xmp:Rating="-5" kelvo:Flag="none")", std::nullopt},
        {R"(xmp:Rating="3.0")", std::nullopt},
        {R"(xmp:Rating="three")", std::nullopt},
        {R"(xmp:Rating="&#xA;4")", std::nullopt},
        {"xmp:Rating=\"\n4\"", std::nullopt},
        {R"(xmp:Rating="99999999999999999999")", std::nullopt},
        {R"(xmp:Rating="-9223372036854775808")", Mark{Flag::reject, 0, std::nullopt}},
        {R"(xmp:Rating="0")", std::nullopt},
        {R"(xmp:Rating="0" xmp:Label="GREEN")", Mark{Flag::none, 0, LabelColor::green}},
        {R"(xmp:Label="purple")", std::nullopt},
        {R"(xmp:Label=" red")", std::nullopt},
        {R"(kelvo:Flag="Pick")", std::nullopt},
        {R"(xmp:Rating="2" kelvo:Flag="pick")", Mark{Flag::pick, 2, std::nullopt}},
        {R"(xmp:Rating='1' xmp:Label='Yellow')", Mark{Flag::none, 1, LabelColor::yellow}},
    };
    for (const Case& c : cases) {
        const QString text = QString("<rdf:Description xmlns:xmp=\"u\" %1/>").arg(c.attributes);
        EXPECT_EQ(XMP::read(text), c.expected) << c.attributes;
    }
}

// Everything another tool wrote stays byte for byte: only Kelvo's own
// attributes (and a declaration it needed) differ.
TEST_F(SidecarFiles, OtherToolsContentSurvivesByteForByte) {
    // The pattern takes one white space character along with the attribute, as set() does.
    // Stripping it from both texts therefore leaves the same remainder whether the attribute was
    // replaced, removed or newly inserted.
    const QRegularExpression owned(
        R"re(\s(?:xmlns:kelvo|kelvo:Flag|xmp:Rating|xmp:Label|xap:Rating|xap:Label)=(?:"[^"]*"|'[^']*'))re");
    int n = 0;
    for (const QString& fixture : fixtureSidecars()) {
        const QString file = copyFixture(fixture, QString("S%1.xmp").arg(n++));
        // Taken once, before the three marks are written one after another. The later writes are
        // still compared with the original bytes, so small changes cannot pile up unseen from
        // write to write.
        const QString before = textOf(file);
        // The last mark has neither flag nor colour, so it also shows that what the two earlier
        // writes added is taken out again.
        for (const Mark& m : {pick4red, Mark{Flag::reject, 2, LabelColor::blue}, Mark{Flag::none, 1, std::nullopt}}) {
            ASSERT_TRUE(XMP::write(m, file).ok()) << qPrintable(fixture);
            const QString after = textOf(file);
            const Mark expected{m.flag, m.flag == Flag::reject ? 0 : m.stars, m.color};
            EXPECT_EQ(XMP::read(after), expected) << qPrintable(fixture);
            QString a = after, b = before;
            a.remove(owned);
            b.remove(owned);
            // If the fixture did not declare the basic namespace, the write had to add a
            // declaration. That text is removed before comparing, but only when the original
            // lacked it, so a lost original declaration would still be noticed.
            if (const QString px = XMP::basicPrefix(before); !XMP::declares(before, px))
                a.remove(" xmlns:" + px + "=\"http://ns.adobe.com/xap/1.0/\"");
            EXPECT_EQ(a, b) << qPrintable(fixture);
            EXPECT_EQ(after.count(QRegularExpression(R"(\s(?:xmp|xap):Rating=)")), 1) << qPrintable(fixture);
        }
    }
    // An exact count, unlike the lower bound used in the string test: adding or removing a fixture
    // sidecar means changing this number.
    EXPECT_EQ(n, 12);
}

TEST_F(SidecarFiles, LightroomSampleKeepsItsOrderAndGainsOnlyKelvoBits) {
    const QString b = path("B.xmp");
    // Pins the sample's length, so an accidental change to the shared text is reported here
    // instead of as a puzzling mismatch further down.
    ASSERT_EQ(QByteArray(StoreTest::lightroomSidecar).size(), 396);
    TestSupport::writeFile(dir.path(), "B.xmp", StoreTest::lightroomSidecar);
    ASSERT_TRUE(XMP::write(Mark{Flag::pick, 5, LabelColor::green}, b).ok());
    // Every insertion goes in as the first attribute, so the new ones stand in reverse order of
    // writing: the kelvo declaration went in first, then the label, then the flag. The rating
    // already existed and changes from 2 to 5 where it stands.
    QString expected = QString(StoreTest::lightroomSidecar)
                           .replace("<rdf:Description rdf:about",
                                    "<rdf:Description kelvo:Flag=\"pick\" xmp:Label=\"Green\" "
                                    "xmlns:kelvo=\"http://ns.kelvo.org/kelvo/1.0/\" rdf:about")
                           .replace("xmp:Rating=\"2\"", "xmp:Rating=\"5\"");
    EXPECT_EQ(textOf(b), expected);
}

TEST_F(SidecarFiles, OlderXapPrefixIsEditedNotDuplicated) {
    const QString file = copyFixture(TestSupport::fixture("xmp/other/XMP.xmp"), "X.xmp");
    EXPECT_EQ(XMP::basicPrefix(textOf(file)), "xap");
    EXPECT_EQ(XMP::read(textOf(file)), (Mark{Flag::none, 1, std::nullopt}));
    ASSERT_TRUE(XMP::write(pick4red, file).ok());
    const QString text = textOf(file);
    EXPECT_EQ(XMP::value(text, u"xap:Rating"), "4");
    EXPECT_EQ(XMP::value(text, u"xap:Label"), "Red");
    // Both prefixes name the same namespace, so an xmp:Rating beside the xap:Rating would be the
    // same property twice. The existing prefix has to be reused for the label as well as the
    // rating.
    EXPECT_FALSE(text.contains("xmp:Rating") || text.contains("xmlns:xmp="));
    EXPECT_EQ(XMP::read(text), pick4red);
}

// Another tool's label word survives every change that is not a colour;
// only setting or clearing one of Kelvo's colours replaces it.
TEST_F(SidecarFiles, ForeignLabelSurvivesChangesThatDoNotTouchTheLabel) {
    // A mark without a colour can mean two things. If the file holds a label that is not one of
    // the known colours, reading gave no colour in the first place and the label must stay. If it
    // holds "Red", a mark without colour clears it. So "Purple" survives a new rating but not a
    // change to green.
    struct Case {
        const char* attribute;  // the label as the other tool wrote it
        Mark mark;              // what Kelvo writes (read: no colour + a change)
        bool kept;
    };
    const Case cases[] = {
        {R"(xap:Label="label")", Mark{Flag::pick, 0, std::nullopt}, true},
        {R"(xap:Label="Purple")", Mark{Flag::none, 3, std::nullopt}, true},
        {R"(xap:Label="Purple")", Mark{Flag::reject, 0, std::nullopt}, true},
        {R"(xap:Label='To Do')", Mark{}, true},
        {R"(xap:Label="Purple")", Mark{Flag::none, 0, LabelColor::green}, false},
        {R"(xap:Label="Red")", Mark{Flag::pick, 0, std::nullopt}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The label gets a line of its own, so the check further down can compare that whole line,
        // indentation and quote style included.
        const QString before = QStringLiteral(
                                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\">\n"
                                   " <rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\"\n"
                                   "   xap:Rating=\"0\"\n   %1\n   crs:Exposure=\"+0.5\"/>\n</rdf:RDF></x:xmpmeta>\n")
                                   .arg(QLatin1String(c.attribute));
        const QString file = TestSupport::writeFile(dir.path(), QString("L%1.xmp").arg(n++), before.toUtf8());
        ASSERT_TRUE(XMP::write(c.mark, file).ok()) << c.attribute;
        const QString after = textOf(file);
        EXPECT_EQ(after.contains(QLatin1String(c.attribute)), c.kept) << c.attribute << after.toStdString();
        if (c.kept) {
            // The label's line is byte for byte what it was.
            EXPECT_TRUE(after.contains(QStringLiteral("\n   %1\n").arg(QLatin1String(c.attribute)))) << c.attribute;
            // For the 'To Do' case read() finds nothing at all, as the rating is 0 and the label
            // is unknown. value_or turns that into the empty mark that was written.
            EXPECT_EQ(XMP::read(after).value_or(Mark{}), c.mark) << c.attribute;
        } else {
            EXPECT_EQ(XMP::read(after).value_or(Mark{}), c.mark) << c.attribute;
        }
        EXPECT_TRUE(after.contains("crs:Exposure=\"+0.5\""));
    }
}

// Markup whose text only looks like a description is passed over.
TEST(XmpText, DescriptionInsideCommentsCdataAndInstructionsIsNotOne) {
    const QString real = R"(<rdf:Description rdf:about="" xmp:Rating="1"/>)";
    // The first three decoys sit where markup is not interpreted. The last is a real element whose
    // name merely begins with rdf:Description, so the finder must check that the name ends there.
    const QStringList decoys = {
        R"(<!-- <rdf:Description rdf:about=""/> -->)",
        R"(<![CDATA[ <rdf:Description a="x"> ]]>)",
        R"(<?note <rdf:Description ?>)",
        R"(<rdf:DescriptionList/>)",
    };
    for (const QString& decoy : decoys) {
        const QString text = "<x:xmpmeta><rdf:RDF>" + decoy + real + "</rdf:RDF></x:xmpmeta>";
        const qsizetype at = text.indexOf(real);
        EXPECT_EQ(XMP::findDescription(text), at) << decoy.toStdString();
        const QString edited = XMP::set(text, u"xmp:Label", QString("Red"));
        EXPECT_TRUE(edited.contains(decoy)) << decoy.toStdString();
        EXPECT_TRUE(edited.contains(R"(<rdf:Description xmp:Label="Red" rdf:about="")")) << edited.toStdString();
        // The result is the index of the closing ">" itself, not the position after it. The real
        // description is a single tag, so that is its last character.
        EXPECT_EQ(XMP::descriptionTagEnd(text), at + real.size() - 1) << decoy.toStdString();
        // With nothing but the decoy there is nowhere to write.
        const QString only = "<x:xmpmeta><rdf:RDF>" + decoy + "</rdf:RDF></x:xmpmeta>";
        EXPECT_EQ(XMP::findDescription(only), -1) << decoy.toStdString();
        EXPECT_EQ(XMP::set(only, u"xmp:Label", QString("Red")), only);
    }
    // An unterminated comment hides everything after it.
    EXPECT_EQ(XMP::findDescription(QString("<!-- " + real)), -1);
}

// Text that only looks like a property or a declaration, wherever it
// stands, is neither read nor edited: the real attribute or element is.
TEST(XmpText, OnlyRealMarkupIsReadAndEdited) {
    // The two expectations belong together. Where value() finds a real property, set() changes it
    // in place; where it finds nothing, set() inserts a new first attribute and leaves the
    // lookalike as it was.
    struct Case {
        const char* text;
        const char* name;
        std::optional<QString> value;  // what value() finds
        const char* afterSet;          // the text once set(name, "9")
    } cases[] = {
        {R"(<rdf:Description a=" xmp:Rating='5' " xmp:Rating="2"/>)", "xmp:Rating", "2",
         R"(<rdf:Description a=" xmp:Rating='5' " xmp:Rating="9"/>)"},
        {R"(<rdf:Description a=' xmp:Rating="5" '/>)", "xmp:Rating", std::nullopt,
         R"(<rdf:Description xmp:Rating="9" a=' xmp:Rating="5" '/>)"},
        {R"(<!-- xmp:Rating="5" --><rdf:Description xmp:Rating="2"/>)", "xmp:Rating", "2",
         R"(<!-- xmp:Rating="5" --><rdf:Description xmp:Rating="9"/>)"},
        {R"(<rdf:Description><!-- <xmp:Rating>5</xmp:Rating> --><xmp:Rating>2</xmp:Rating></rdf:Description>)",
         "xmp:Rating", "2",
         R"(<rdf:Description><!-- <xmp:Rating>5</xmp:Rating> --><xmp:Rating>9</xmp:Rating></rdf:Description>)"},
        {R"(<rdf:Description><x><![CDATA[ <xmp:Rating>5</xmp:Rating> xmp:Label="Red" ]]></x></rdf:Description>)",
         "xmp:Label", std::nullopt,
         R"(<rdf:Description xmp:Label="9"><x><![CDATA[ <xmp:Rating>5</xmp:Rating> xmp:Label="Red" ]]></x></rdf:Description>)"},
        {R"(<?p xmp:Label="Red"?><rdf:Description><x>xmp:Label="Red"</x></rdf:Description>)", "xmp:Label", std::nullopt,
         R"(<?p xmp:Label="Red"?><rdf:Description xmp:Label="9"><x>xmp:Label="Red"</x></rdf:Description>)"},
        {R"(<!DOCTYPE x [ <!ENTITY e "xmp:Label='Red'"> <!-- > --> ]><rdf:Description/>)", "xmp:Label", std::nullopt,
         R"(<!DOCTYPE x [ <!ENTITY e "xmp:Label='Red'"> <!-- > --> ]><rdf:Description xmp:Label="9"/>)"},
        // a "<" that starts no markup is text; an unclosed comment hides the rest
        {R"(<rdf:Description a="1 < 2" xmp:Rating="2"/> 1 < 2)", "xmp:Rating", "2",
         R"(<rdf:Description a="1 < 2" xmp:Rating="9"/> 1 < 2)"},
        {R"(<rdf:Description/><!-- xmp:Rating="5")", "xmp:Rating", std::nullopt,
         R"(<rdf:Description xmp:Rating="9"/><!-- xmp:Rating="5")"},
        // a start tag that is no attribute list is never edited inside
        {R"(<rdf:Description junk xmp:Rating="5"/>)", "xmp:Rating", std::nullopt,
         R"(<rdf:Description xmp:Rating="9" junk xmp:Rating="5"/>)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XMP::value(QString(c.text), QString(c.name)), c.value) << c.text;
        EXPECT_EQ(XMP::set(QString(c.text), QString(c.name), QString("9")), QString(c.afterSet)) << c.text;
    }
    // Declarations: only real ones, and only those in scope at the first
    // description (on it, or on an element still open around it).
    const QString commented = R"(<!-- xmlns:kelvo="k" --><r xmlns:dc="d"><e xmlns:exif="e"/>)"
                              R"(<rdf:Description a=' xmlns:lr="l" ' xmlns:photoshop="p"/></r>)";
    EXPECT_FALSE(XMP::declares(commented, u"kelvo"));
    EXPECT_TRUE(XMP::declares(commented, u"dc"));
    EXPECT_FALSE(XMP::declares(commented, u"exif"));
    EXPECT_FALSE(XMP::declares(commented, u"lr"));
    EXPECT_TRUE(XMP::declares(commented, u"photoshop"));
    EXPECT_TRUE(
        XMP::declare(commented, u"kelvo", QLatin1String("k")).contains(R"(<rdf:Description xmlns:kelvo="k" a=)"));
    // The basic namespace's prefix is taken from a real declaration only.
    const QString uri = QLatin1String(XMP::xmpNamespace);
    // QString::arg replaces every %1, so the decoy and the real declaration carry the same URI and
    // only their place in the markup tells them apart.
    EXPECT_EQ(XMP::basicPrefix(QString(R"(<!-- xmlns:xmp="%1" --><d xmlns:xap="%1"/>)").arg(uri)), "xap");
    EXPECT_EQ(XMP::basicPrefix(QString(R"(<d a=' xmlns:old="%1" ' xmlns:xap="%1"/>)").arg(uri)), "xap");
    // When both prefixes are bound to the namespace, xmp is chosen even though xap is declared
    // first.
    EXPECT_EQ(XMP::basicPrefix(QString(R"(<d xmlns:xap="%1" xmlns:xmp="%1"/>)").arg(uri)), "xmp");
}

TEST_F(SidecarFiles, CommentHoldingADescriptionGetsNoMark) {
    const QString file =
        TestSupport::writeFile(dir.path(), "C.xmp",
                               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- was <rdf:Description rdf:about=\"\"/> -->\n"
                               "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                               " <rdf:Description rdf:about=\"\"/>\n</rdf:RDF></x:xmpmeta>\n");
    ASSERT_TRUE(XMP::write(pick4red, file).ok());
    const QString text = textOf(file);
    EXPECT_TRUE(text.contains("<!-- was <rdf:Description rdf:about=\"\"/> -->"));
    EXPECT_TRUE(text.contains(" <rdf:Description kelvo:Flag=\"pick\""));
    // A file whose only description is in a comment is not edited.
    const QByteArray commented = "<x:xmpmeta><!-- <rdf:Description rdf:about=\"\"/> --></x:xmpmeta>\n";
    const QString only = TestSupport::writeFile(dir.path(), "D.xmp", commented);
    // The write has to fail rather than fall back to a new packet, which would throw away the
    // content already in the file.
    EXPECT_FALSE(XMP::write(pick4red, only).ok());
    EXPECT_EQ(bytesOf(only), commented);
}

// ---------------------------------------------------------------- sidecars that cannot be edited

TEST_F(SidecarFiles, UneditableSidecarsFailAndStayUntouched) {
    const QByteArray utf16 = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)
                                 .encode(QString(StoreTest::lightroomSidecar));
    // The first replacement covers names such as rdf:about, and the second the declaration, where
    // no colon follows rdf. The result means the same in XML, but the editor works on the literal
    // rdf prefix and so has to refuse it.
    const QByteArray otherPrefix =
        QByteArray(StoreTest::lightroomSidecar).replace("rdf:", "RDF:").replace("xmlns:rdf", "xmlns:RDF");
    // The byte E9 followed by a quote is not valid UTF-8. Decoding it leniently and saving would
    // change a character that another tool wrote.
    const QByteArray latin1 = "<rdf:Description xmp:Rating=\"1\" dc:x=\"Caf\xE9\"/>";
    struct Case {
        const char* what;
        // The case with a NUL passes its length of 47 explicitly, because a QByteArray built from
        // the bare literal would end at the NUL. The file holding only white space is refused,
        // unlike one of zero bytes, which gets a new packet below.
        QByteArray bytes;
    } cases[] = {{"UTF-16", utf16},
                 {"other RDF prefix", otherPrefix},
                 {"not UTF-8", latin1},
                 {"no packet", "  \n"},
                 // attributes that are no attribute list (found by fuzzing: a NUL in a name)
                 {"unreadable tag", QByteArray("<rdf:Description rdf:ab\0out=\"\" xmp:Rating=\"2\"/>", 47)}};
    for (const Case& c : cases) {
        // The case name becomes the file name, which lets the later check require that the error
        // message starts with the sidecar's name.
        const QString file = TestSupport::writeFile(dir.path(), QString("%1.xmp").arg(c.what), c.bytes);
        const Result<void> markWrite = XMP::write(pick4red, file);
        const Result<void> iptcWrite = XMP::writeIPTC(IPTCMeta{.title = "T"}, file);
        const Result<void> gpsWrite = XMP::writeLocation(GeoPoint{46, 14}, file);
        // Removing a place counts as a write as well. It must report failure even where the file
        // holds no place, instead of claiming success on text that could not be read.
        const Result<void> removeWrite = XMP::writeLocation(std::nullopt, file);
        EXPECT_TRUE(!markWrite.ok() && !iptcWrite.ok() && !gpsWrite.ok() && !removeWrite.ok()) << c.what;
        EXPECT_TRUE(!markWrite.ok() && markWrite.error().text.startsWith(QString("%1.xmp").arg(c.what))) << c.what;
        EXPECT_EQ(bytesOf(file), c.bytes) << c.what;
    }
    // A folder in the sidecar's place is an error too, not a new packet.
    QDir(dir.path()).mkdir("F.xmp");
    EXPECT_FALSE(XMP::write(pick4red, path("F.xmp")).ok());
    // So is a FIFO, and reading one must not wait for a writer that never comes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("P.xmp")).constData(), 0600), 0);
    EXPECT_FALSE(XMP::write(pick4red, path("P.xmp")).ok());
    EXPECT_EQ(XMP::readText(path("P.xmp")), std::nullopt);
    // An empty file is simply given the new packet.
    const QString empty = TestSupport::writeFile(dir.path(), "Z.xmp", "");
    ASSERT_TRUE(XMP::write(pick4red, empty).ok());
    EXPECT_EQ(textOf(empty), XMP::newPacket(pick4red));
}

TEST_F(SidecarFiles, ASidecarLargerThanTheLimitIsRefusedAndNeverReplaced) {
    // A real packet, padded (sparsely) to one byte beyond the limit.
    const QString file = TestSupport::writeFile(dir.path(), "Big.xmp", StoreTest::lightroomSidecar);
    ASSERT_TRUE(QFile::resize(file, XMP::maxSidecarBytes + 1));
    EXPECT_EQ(XMP::readText(file), std::nullopt);
    const XMP::Loaded loaded = XMP::load(file);
    EXPECT_EQ(loaded.state, XMP::Loaded::State::refused);
    // The message spells out the size, while the test files are sized from maxSidecarBytes, so
    // changing the limit means changing this text too.
    EXPECT_EQ(loaded.error, "Big.xmp could not be read: it is larger than 64 MB");
    const Result<void> refused = XMP::write(pick4red, file);
    ASSERT_FALSE(refused.ok());
    // write() hands on the reason that load() gave, so a refused sidecar is explained in the same
    // words on both paths.
    EXPECT_EQ(refused.error().text, loaded.error);
    EXPECT_EQ(QFileInfo(file).size(), XMP::maxSidecarBytes + 1);
    // At the limit it is read (the bytes past the packet are zeros, still UTF-8).
    ASSERT_TRUE(QFile::resize(file, XMP::maxSidecarBytes));
    // The limit is inclusive: exactly maxSidecarBytes is accepted and one byte more is refused.
    EXPECT_EQ(XMP::load(file).state, XMP::Loaded::State::editable);
}

TEST_F(SidecarFiles, FailedWritesReportAndKeepTheFile) {
    // File permissions do not stop root, so the writes below would succeed and the expectations
    // would fail for no real reason.
    if (TestSupport::runningAsRoot())
        GTEST_SKIP() << "root writes into read-only folders";
    const QString ro = path("ro");
    QDir().mkpath(ro);
    const QString file = TestSupport::writeFile(ro, "A.xmp", StoreTest::lightroomSidecar);
    const QString unreadable = TestSupport::writeFile(ro, "U.xmp", StoreTest::lightroomSidecar);
    ::chmod(QFile::encodeName(unreadable).constData(), 0200);
    ::chmod(QFile::encodeName(ro).constData(), 0555);
    // The mode of A.xmp itself is not touched; its folder loses write permission, and that alone
    // must make each kind of write fail. These checks use EXPECT because a failed ASSERT would
    // return before the permissions are restored.
    EXPECT_FALSE(XMP::write(pick4red, file).ok());
    EXPECT_FALSE(XMP::writeLocation(GeoPoint{1, 2}, file).ok());
    EXPECT_FALSE(XMP::writeIPTC(IPTCMeta{.city = "Bled"}, file).ok());
    EXPECT_FALSE(XMP::write(pick4red, ro + "/New.xmp").ok());
    // The result is only stored here and judged after the modes are restored. By then the files
    // can be read back, and the temporary folder can be deleted even if the later ASSERT ends the
    // test.
    const Result<void> unreadableWrite = XMP::write(pick4red, unreadable);
    ::chmod(QFile::encodeName(ro).constData(), 0755);
    ::chmod(QFile::encodeName(unreadable).constData(), 0600);
    EXPECT_EQ(bytesOf(file), StoreTest::lightroomSidecar);
    EXPECT_EQ(bytesOf(unreadable), StoreTest::lightroomSidecar);
    ASSERT_FALSE(unreadableWrite.ok());
    EXPECT_TRUE(unreadableWrite.error().text.contains("Permission denied")) << qPrintable(unreadableWrite.error().text);
    EXPECT_FALSE(QFile::exists(ro + "/New.xmp"));
}

// ---------------------------------------------------------------- reading a folder

TEST_F(SidecarFiles, ReadAllTakesEveryKindFromEachFileWithBoundedWorkers) {
    EXPECT_EQ(XMP::readAll({}).workers, 0);
    EXPECT_TRUE(XMP::readAll({}).marks.isEmpty());

    // Maps each photo key to its sidecar path, the form readAll() takes. The keys come back in the
    // results, so every entry can be traced to its file.
    QHash<QString, QString> table;
    for (int i = 0; i < 100; ++i) {
        const QString file = path(QString("IMG_%1.xmp").arg(i));
        const QString key = photoKeyForPath(file);
        table.insert(key, file);
        // Each quarter of the hundred entries gets one kind of content, or no file at all. Number
        // 0 is a pick with no stars, which still counts as a mark, so the 25 marks are complete.
        switch (i % 4) {
            case 0:
                (void)XMP::write(Mark{Flag::pick, i % 6, std::nullopt}, file);
                break;
            case 1:
                (void)XMP::writeLocation(GeoPoint{i * 0.5, -i * 0.25}, file);
                break;
            case 2:
                (void)XMP::writeIPTC(IPTCMeta{.title = QString("T%1").arg(i)}, file);
                break;
            case 3:
                break;  // no file: skipped
        }
    }
    const XMP::Sidecars all = XMP::readAll(table);
    // The number of workers follows the work up to a cap: none for an empty table, three for three
    // entries and eight for a hundred.
    EXPECT_EQ(all.workers, 8);
    // Exactly 25 of each kind also shows that a sidecar written for a place or a title does not
    // turn up as a mark, although all of them come from the same kind of packet.
    EXPECT_EQ(all.marks.size(), 25);
    EXPECT_EQ(all.locations.size(), 25);
    EXPECT_EQ(all.iptc.size(), 25);
    const QString k5 = photoKeyForPath(path("IMG_5.xmp")), k6 = photoKeyForPath(path("IMG_6.xmp")),
                  k8 = photoKeyForPath(path("IMG_8.xmp"));
    // Worked from the loop: 8 % 6 gives 2 stars, number 5 gives latitude 5 * 0.5 = 2.5 and
    // longitude -5 * 0.25 = -1.25, and number 6 has the title T6.
    EXPECT_EQ(all.marks.value(k8), (Mark{Flag::pick, 2, std::nullopt}));
    EXPECT_EQ(all.locations.value(k5), (GeoPoint{2.5, -1.25}));
    EXPECT_EQ(all.iptc.value(k6).title, "T6");

    QHash<QString, QString> three;
    for (const QString& k : {k5, k6, k8})
        three.insert(k, table.value(k));
    const XMP::Sidecars few = XMP::readAll(three);
    EXPECT_EQ(few.workers, 3);
    EXPECT_EQ(few.marks.size() + few.locations.size() + few.iptc.size(), 3);

    // A cancelled read takes no files but still answers.
    ScanProgress cancelled;
    // Cancelled before the read starts, so the empty result does not depend on how far the workers
    // would have got.
    cancelled.setCancelled(true);
    const XMP::Sidecars none = XMP::readAll(table, &cancelled);
    EXPECT_TRUE(none.marks.isEmpty() && none.locations.isEmpty() && none.iptc.isEmpty());
}

TEST(XmpRead, OtherToolsSidecarsReadAsTheyWroteThem) {
    struct Case {
        const char* file;
        // nullopt stands for a file that is readable but carries no such value, as in the last
        // case, which has neither a mark nor a place.
        std::optional<Mark> mark;
        std::optional<GeoPoint> location;
    } cases[] = {
        {"darktable/colorbalancergb.xmp", Mark{Flag::reject, 0, std::nullopt}, std::nullopt},
        {"darktable/demosaic-xtrans-vng.xmp", Mark{Flag::none, 3, std::nullopt}, std::nullopt},
        {"other/XMP.xmp", Mark{Flag::none, 1, std::nullopt}, std::nullopt},
        {"other/APhotoManager-exmaple.xmp", Mark{Flag::none, 2, std::nullopt}, GeoPoint{52.02, 12.02}},
        {"other/exiftool-9.74-example.xmp", std::nullopt, GeoPoint{48.150053, 11.576156}},
        {"other/jPhotoTagger-example.xmp", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto text = XMP::readText(TestSupport::fixture(QString("xmp/") + c.file));
        ASSERT_TRUE(text) << c.file;
        EXPECT_EQ(XMP::read(*text), c.mark) << c.file;
        const auto loc = XMP::readLocation(*text);
        // An ASSERT, because the lines below dereference the expected place whenever one was read.
        ASSERT_EQ(loc.has_value(), c.location.has_value()) << c.file;
        if (loc) {
            // Coordinates are converted from text to floating-point degrees, so they are compared
            // with a tolerance. A millionth of a degree of latitude is about 11 centimetres.
            EXPECT_NEAR(loc->latitude, c.location->latitude, 1e-6) << c.file;
            EXPECT_NEAR(loc->longitude, c.location->longitude, 1e-6) << c.file;
        }
    }
}
