// Sidecars written by Kelvo, new and edited from other tools' files, read
// back by the command-line tools other photo software is built on.

#include "model/XMP.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs exiftool, exiv2 and xmllint as child processes and compares what they report about XMP
// sidecars with what the XMP functions wrote or read. Each call goes through run(), whose Output
// is turned into JSON objects, a key-to-value map or an error text; a status still at -1 means the
// program gave no result. The Clients tests write marks, then location, then IPTC into files in a
// temporary folder and compare after the writes, so a later write that damages an earlier one
// shows up. The decoy table at the end feeds the same writes with text that merely resembles
// properties.
struct Output {
    QByteArray out, err;
    int status = -1;
};

// Blocks until the program ends. Standard output and standard error stay separate, because callers
// parse the first and treat the second as complaints.
Output run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Output o;
    // False both when the program could not be started and when it is still running after 60
    // seconds. Either way the caller gets empty output and status -1, and leaving the function
    // destroys p, which kills a process that is still running.
    if (!p.waitForFinished(60000))
        return o;
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    o.status = p.exitCode();
    return o;
}

// exiftool's view of the XMP of each file, tags keyed "group:name".
QHash<QString, QJsonObject> exiftool(const QStringList& files, bool grouped) {
    // -j asks for JSON and -n for raw numbers, so a latitude arrives as a signed decimal instead
    // of degrees and minutes in words. Warning and Error are named because -XMP:all alone would
    // leave them out.
    QStringList args = {"-j", "-n", "-XMP:all", "-Warning", "-Error"};
    if (grouped)
        args.prepend("-G1");
    // One process handles the whole list, which is much quicker than one start per file.
    const Output o = run("exiftool", args + files);
    QHash<QString, QJsonObject> byFile;
    // SourceFile repeats the path as it was passed in, so look results up with the very same
    // string. If exiftool fails, the JSON parses to an empty array and each lookup then yields an
    // empty object.
    for (const QJsonValue& v : QJsonDocument::fromJson(o.out).array())
        byFile.insert(v.toObject().value("SourceFile").toString(), v.toObject());
    return byFile;
}

// exiv2's view: key -> value, plus whatever it complained about.
struct Exiv2View {
    QHash<QString, QString> values;
    QString complaints;
};

// Keys look like "Xmp.xmp.Rating" and are padded with spaces before the value. The line is cut at
// its first space and the rest trimmed, so a padded line for rating 4 gives key "Xmp.xmp.Rating"
// and value "4".
Exiv2View exiv2(const QString& file) {
    const Output o = run("exiv2", {"-PXkv", file});
    Exiv2View view;
    view.complaints = QString::fromUtf8(o.err).trimmed();
    for (const QByteArray& line : o.out.split('\n')) {
        const QString l = QString::fromUtf8(line);
        const qsizetype space = l.indexOf(' ');
        // Skips empty lines, lines without a space (-1) and lines that begin with one (0), none of
        // which has a key in front of a value.
        if (space > 0)
            view.values.insert(l.left(space), l.mid(space).trimmed());
    }
    return view;
}

// exiftool's JSON gives a list with a single entry as a plain value, so "dog" and ["dog"] both
// have to become a one-item list. A missing tag becomes an empty list. Going through QVariant also
// turns a keyword that JSON holds as a number, such as 2026, back into text.
QStringList asList(const QJsonValue& v) {
    if (v.isArray()) {
        QStringList l;
        for (const QJsonValue& item : v.toArray())
            l.append(item.toVariant().toString());
        return l;
    }
    return v.isUndefined() ? QStringList() : QStringList{v.toVariant().toString()};
}

// A missing tag gives an empty string, which lets the tests compare "not there" with "". Numbers
// become text too, since exiftool writes number-like values without quotes.
QString asText(const QJsonValue& v) {
    return v.toVariant().toString();
}

// A label is written capitalised; LabelColor's text is lower-case.
QString capitalised(LabelColor c) {
    QString s = toString(c);
    // Changes the first character in place, so the colour's text must not be empty: "blue" becomes
    // "Blue".
    s[0] = s[0].toUpper();
    return s;
}

const IPTCMeta sampleMeta{
    .title = "Lake & \"castle\" <dusk>",
    .caption = "Rowing to the island's church",
    .keywords = {"dog", "Places|Slovenia|Ljubljana", "Places|Slovenia|Bled"},
    .creator = "Ana Novak, studio",
    .copyright = "\u00A9 2026 Ana Novak",
    .city = "Bled",
    .country = "Sloven\u0133a",
};

// The properties Kelvo writes; everything else another tool wrote must survive.
const QSet<QString> ownedTags = {"Rating",       "Label",  "Flag",        "GPSLatitude", "GPSLongitude",
                                 "GPSVersionID", "Title",  "Description", "Subject",     "HierarchicalSubject",
                                 "Creator",      "Rights", "City",        "Country"};

// Shared ground for the tests below: it insists on both tools and holds the checks that are common
// to new and edited sidecars.
class Clients : public ::testing::Test {
protected:
    void SetUp() override {
        // run() reports -1 for a program that cannot start, so a missing tool fails the test here
        // instead of skipping it or producing puzzling empty results later.
        ASSERT_EQ(run("exiftool", {"-ver"}).status, 0) << "exiftool is needed (scripts/install-deps.sh)";
        ASSERT_EQ(run("exiv2", {"--version"}).status, 0) << "exiv2 is needed (scripts/install-deps.sh)";
    }

    // Rating, label, flag, GPS and IPTC as both tools see them.
    void expectReadBack(const QString& file, const Mark& mark, const GeoPoint& at, const IPTCMeta& meta,
                        const QJsonObject& tool, const QString& warningBefore = {}, const QString& foreignLabel = {}) {
        // A label that is none of Kelvo's colours stays when the mark sets none.
        const QString label = mark.color ? capitalised(*mark.color) : foreignLabel;
        const QString what = QFileInfo(file).fileName();
        EXPECT_FALSE(tool.contains("Error")) << qPrintable(what);
        // Compared with the warning from before the edit, so a foreign file may keep an old
        // warning but must not gain a new one. For a new sidecar the default is none at all.
        EXPECT_EQ(asText(tool.value("Warning")), warningBefore) << qPrintable(what);
        // A reject is stored as rating -1 whatever its stars. The fallback 99 keeps a missing or
        // non-numeric rating from passing as 0 stars.
        EXPECT_EQ(tool.value("Rating").toInt(99), mark.flag == Flag::reject ? -1 : mark.stars) << qPrintable(what);
        EXPECT_EQ(asText(tool.value("Label")), label) << qPrintable(what);
        EXPECT_EQ(asText(tool.value("Flag")), mark.flag == Flag::none ? QString() : toString(mark.flag))
            << qPrintable(what);
        // The file stores degrees and minutes as text and exiftool converts them back, so exact
        // equality cannot be expected. 1e-6 degrees of latitude is roughly 0.1 metres.
        EXPECT_NEAR(tool.value("GPSLatitude").toDouble(), at.latitude, 1e-6) << qPrintable(what);
        EXPECT_NEAR(tool.value("GPSLongitude").toDouble(), at.longitude, 1e-6) << qPrintable(what);
        EXPECT_EQ(asText(tool.value("Title")), meta.title) << qPrintable(what);
        EXPECT_EQ(asText(tool.value("Description")), meta.caption) << qPrintable(what);
        EXPECT_EQ(asList(tool.value("Subject")), meta.flatKeywords()) << qPrintable(what);
        EXPECT_EQ(asList(tool.value("HierarchicalSubject")), meta.hierarchicalKeywords()) << qPrintable(what);
        // A list with exactly one item shows that "Ana Novak, studio" was not split at its comma.
        // exiv2's joined text further down could not tell the two apart.
        EXPECT_EQ(asList(tool.value("Creator")), QStringList{meta.creator}) << qPrintable(what);
        EXPECT_EQ(asText(tool.value("Rights")), meta.copyright) << qPrintable(what);
        EXPECT_EQ(asText(tool.value("City")), meta.city) << qPrintable(what);
        EXPECT_EQ(asText(tool.value("Country")), meta.country) << qPrintable(what);

        const Exiv2View x = exiv2(file);
        EXPECT_EQ(x.complaints, "") << qPrintable(what);
        // exiv2 gives text, so the number is compared as a string and a missing rating, being
        // empty, cannot match.
        EXPECT_EQ(x.values.value("Xmp.xmp.Rating"), QString::number(mark.flag == Flag::reject ? -1 : mark.stars))
            << qPrintable(what);
        EXPECT_EQ(x.values.value("Xmp.xmp.Label"), label) << qPrintable(what);
        EXPECT_EQ(x.values.value("Xmp.kelvo.Flag"), mark.flag == Flag::none ? QString() : toString(mark.flag))
            << qPrintable(what);
        // exiv2 prints the stored text rather than a decimal, so this checks the written form
        // itself: degrees, a comma, minutes and a hemisphere letter in place of a sign. For
        // -22.951916 that is 22 degrees and 0.951916 * 60 = 57.11496 minutes, with S.
        EXPECT_EQ(x.values.value("Xmp.exif.GPSLatitude"), GeoPoint::xmpString(at.latitude, "N", "S"))
            << qPrintable(what);
        EXPECT_EQ(x.values.value("Xmp.exif.GPSLongitude"), GeoPoint::xmpString(at.longitude, "E", "W"))
            << qPrintable(what);
        // exiv2 puts the language in front of a language alternative's text, so this also proves
        // that the value was stored under x-default.
        EXPECT_EQ(x.values.value("Xmp.dc.title"), "lang=\"x-default\" " + meta.title) << qPrintable(what);
        EXPECT_EQ(x.values.value("Xmp.dc.rights"), "lang=\"x-default\" " + meta.copyright) << qPrintable(what);
        // exiv2 prints the items of a list on one line, joined by a comma and a space.
        EXPECT_EQ(x.values.value("Xmp.dc.subject"), meta.flatKeywords().join(", ")) << qPrintable(what);
        EXPECT_EQ(x.values.value("Xmp.lr.hierarchicalSubject"), meta.hierarchicalKeywords().join(", "))
            << qPrintable(what);
        EXPECT_EQ(x.values.value("Xmp.dc.creator"), meta.creator) << qPrintable(what);
        EXPECT_EQ(x.values.value("Xmp.photoshop.City"), meta.city) << qPrintable(what);
        EXPECT_EQ(x.values.value("Xmp.photoshop.Country"), meta.country) << qPrintable(what);
    }

    // gtest builds a new fixture object for each test, so each starts with an empty folder that is
    // removed together with its files.
    QTemporaryDir dir;
};

}  // namespace

// The three writes go into one file one after another, the first creating it, and are checked only
// together, so each must preserve what the earlier ones stored.
TEST_F(Clients, NewSidecarReadsBackInBothTools) {
    const QString file = dir.path() + "/IMG_0001.xmp";
    const Mark mark{Flag::pick, 4, LabelColor::red};
    // Both coordinates are negative, so the hemisphere letters must come out as S and W.
    const GeoPoint at{-22.951916, -43.210487};
    ASSERT_TRUE(XMP::write(mark, file).ok());
    ASSERT_TRUE(XMP::writeLocation(at, file).ok());
    ASSERT_TRUE(XMP::writeIPTC(sampleMeta, file).ok());
    expectReadBack(file, mark, at, sampleMeta, exiftool({file}, false).value(file));

    // Then rejected: rating -1, label gone, flag reject.
    const Mark reject{Flag::reject, 0, std::nullopt};
    // With no colour in the mark, the "Red" from the first write has to go, because it is one of
    // Kelvo's own colours. The expected label is therefore empty, while location and IPTC must be
    // as before.
    ASSERT_TRUE(XMP::write(reject, file).ok());
    expectReadBack(file, reject, at, sampleMeta, exiftool({file}, false).value(file));

    // Removing the location leaves no GPS for either tool.
    ASSERT_TRUE(XMP::writeLocation(std::nullopt, file).ok());
    const QJsonObject after = exiftool({file}, false).value(file);
    EXPECT_FALSE(after.contains("GPSLatitude") || after.contains("GPSLongitude") || after.contains("GPSVersionID"));
    // Removing the location must not disturb the rejection written before it.
    EXPECT_EQ(after.value("Rating").toInt(), -1);
    EXPECT_FALSE(exiv2(file).values.contains("Xmp.exif.GPSLatitude"));
}

// Every other tool's sidecar: Kelvo's marks, location and IPTC values read
// back in both tools, and every tag the tool wrote is still there unchanged.
TEST_F(Clients, OtherToolsSidecarsEditedInPlaceStayWhole) {
    QStringList copies;
    QDirIterator it(TestSupport::fixture("xmp"), {"*.xmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Numbered names (S0.xmp, S1.xmp and so on) keep files from different subfolders apart
        // even if they share a name.
        const QString copy = dir.path() + QString("/S%1.xmp").arg(copies.size());
        ASSERT_TRUE(QFile::copy(it.next(), copy));
        // QFile::copy carries the source's permissions along, so a read-only fixture would give a
        // copy that cannot be edited.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        copies.append(copy);
    }
    // Guards against a fixture folder that is missing or only partly found. Adding or removing a
    // sidecar there means changing this number.
    ASSERT_EQ(copies.size(), 12);
    // Must be taken before the first write, as it is the reference for what has to survive. Group
    // names keep equal tag names from different namespaces apart.
    const QHash<QString, QJsonObject> before = exiftool(copies, true);

    const GeoPoint at{46.051083, 14.505126};
    for (int i = 0; i < copies.size(); ++i) {
        // Even files become picks with a colour and odd ones rejects without, so both replacing
        // and leaving a label get exercised. The checking loop below repeats this expression, and
        // the two must stay the same.
        const Mark mark = i % 2 ? Mark{Flag::reject, 0, std::nullopt} : Mark{Flag::pick, 3, LabelColor::green};
        ASSERT_TRUE(XMP::write(mark, copies[i]).ok()) << i;
        ASSERT_TRUE(XMP::writeLocation(at, copies[i]).ok()) << i;
        ASSERT_TRUE(XMP::writeIPTC(sampleMeta, copies[i]).ok()) << i;
    }
    // Read twice after the edits: expectReadBack looks tags up by bare name, such as "Label",
    // while the survival check needs keys like "XMP-xmp:Label".
    const QHash<QString, QJsonObject> plain = exiftool(copies, false);
    const QHash<QString, QJsonObject> grouped = exiftool(copies, true);
    for (int i = 0; i < copies.size(); ++i) {
        const Mark mark = i % 2 ? Mark{Flag::reject, 0, std::nullopt} : Mark{Flag::pick, 3, LabelColor::green};
        const QJsonObject old = before.value(copies[i]), now = grouped.value(copies[i]);
        const QString oldLabel = asText(old.value("XMP-xmp:Label"));
        // A label that names one of Kelvo's colours counts as its own and disappears when the mark
        // has none, so nothing is expected to remain. Any other word is handed on as the label
        // that should still be there on the odd files.
        const QString foreign = labelColorFromString(oldLabel.toLower()) ? QString() : oldLabel;
        expectReadBack(copies[i], mark, at, sampleMeta, plain.value(copies[i]), asText(old.value("ExifTool:Warning")),
                       foreign);
        // Without this, a file exiftool could not read would have nothing to compare and the loop
        // below would pass without checking a thing.
        ASSERT_GT(old.size(), 2) << i;
        for (auto tag = old.begin(); tag != old.end(); ++tag) {
            // Language variants ("Title-en-US") go with their property.
            const QString name = tag.key().section(':', -1).section('-', 0, 0);
            if (ownedTags.contains(name) || tag.key() == "SourceFile")
                continue;
            // A tag that was lost reads as undefined, which differs from the old value and so
            // fails as well.
            EXPECT_EQ(now.value(tag.key()), tag.value()) << qPrintable(copies[i] + " " + tag.key());
        }
    }
}

// A flag or star change keeps the label word the other tool wrote; both
// tools still read it afterwards, and a colour replaces it.
TEST_F(Clients, ForeignLabelStaysForTheOtherTools) {
    const QString file = dir.path() + "/IMG_0001.xmp";
    ASSERT_TRUE(
        QFile::copy(TestSupport::fixture("xmp/lightroom/Canon EOS-1D Mark III (via Adobe Lightroom).xmp"), file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // Pins what the test rests on: the fixture's label is a word that is not a colour.
    ASSERT_EQ(asText(exiftool({file}, false).value(file).value("Label")), "label");
    ASSERT_TRUE(XMP::write(Mark{Flag::pick, 0, std::nullopt}, file).ok());
    // The second write starts from a file Kelvo has already edited, so the foreign word has to
    // survive repeated edits and not just the first.
    ASSERT_TRUE(XMP::write(Mark{Flag::pick, 4, std::nullopt}, file).ok());
    QJsonObject tool = exiftool({file}, false).value(file);
    EXPECT_EQ(asText(tool.value("Label")), "label");
    EXPECT_EQ(tool.value("Rating").toInt(), 4);
    EXPECT_EQ(asText(tool.value("Flag")), "pick");
    EXPECT_EQ(exiv2(file).values.value("Xmp.xmp.Label"), "label");
    ASSERT_TRUE(XMP::write(Mark{Flag::pick, 4, LabelColor::blue}, file).ok());
    EXPECT_EQ(asText(exiftool({file}, false).value(file).value("Label")), "Blue");
    EXPECT_EQ(exiv2(file).values.value("Xmp.xmp.Label"), "Blue");
}

// A sidecar that is a link is edited where it points; the link stays, and
// both tools read the marks through it.
TEST_F(Clients, LinkedSidecarIsWrittenThroughTheLink) {
    QDir(dir.path()).mkpath("library");
    QDir(dir.path()).mkpath("shoot");
    const QString target = dir.path() + "/library/IMG_0002.xmp";
    ASSERT_TRUE(
        QFile::copy(TestSupport::fixture("xmp/lightroom/Canon EOS-1D Mark III (via Adobe Lightroom).xmp"), target));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    const QString link = dir.path() + "/shoot/IMG_0002.xmp";
    // A relative target is resolved from the folder the link is in, hence the step up out of
    // shoot.
    ASSERT_TRUE(QFile::link("../library/IMG_0002.xmp", link));
    const Mark mark{Flag::pick, 5, LabelColor::red};
    ASSERT_TRUE(XMP::write(mark, link).ok());
    // Saving by renaming a new file over the path would replace the link with a regular file; this
    // check would catch that.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Reading by both paths shows that the target itself received the marks and that the link
    // still leads to it.
    for (const QString& file : {link, target}) {
        const QJsonObject tool = exiftool({file}, false).value(file);
        EXPECT_EQ(tool.value("Rating").toInt(), 5) << qPrintable(file);
        EXPECT_EQ(asText(tool.value("Label")), "Red") << qPrintable(file);
        EXPECT_EQ(exiv2(file).values.value("Xmp.kelvo.Flag"), "pick") << qPrintable(file);
    }
    // Hidden and system entries are listed too, so a temporary file left beside the link would
    // show up.
    EXPECT_EQ(
        QDir(dir.path() + "/shoot").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"IMG_0002.xmp"});
}

// What Kelvo reads from other tools' sidecars agrees with exiftool.
TEST_F(Clients, IptcReadFromOtherToolsAgreesWithExiftool) {
    // The fixtures are read where they are, without a copy, since this test writes nothing.
    QStringList files;
    QDirIterator it(TestSupport::fixture("xmp"), {"*.xmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    const QHash<QString, QJsonObject> tool = exiftool(files, false);
    int compared = 0;
    for (const QString& file : files) {
        const QJsonObject t = tool.value(file);
        // A sidecar without IPTC values is treated as an empty IPTCMeta, so the comparisons below
        // then demand that exiftool found nothing either.
        const auto meta = XMP::readIPTC(*XMP::readText(file)).value_or(IPTCMeta{});
        const QString what = QFileInfo(file).fileName();
        // The first item of a language alternative, whatever its language.
        QString title = asText(t.value("Title"));
        // Runs only while the title is empty: a file whose title has just a "Title-de" style key
        // still gets compared, and the loop stops at the first non-empty one.
        for (auto tag = t.begin(); title.isEmpty() && tag != t.end(); ++tag)
            if (tag.key().startsWith("Title-"))
                title = asText(tag.value());
        EXPECT_EQ(meta.title, title) << qPrintable(what);
        EXPECT_EQ(meta.caption, asText(t.value("Description"))) << qPrintable(what);
        // Several creators are held in one string, so exiftool's list is joined the same way
        // before comparing.
        EXPECT_EQ(meta.creator, asList(t.value("Creator")).join(", ")) << qPrintable(what);
        EXPECT_EQ(meta.copyright, asText(t.value("Rights"))) << qPrintable(what);
        EXPECT_EQ(meta.city, asText(t.value("City"))) << qPrintable(what);
        EXPECT_EQ(meta.country, asText(t.value("Country"))) << qPrintable(what);
        // Keywords: every level Kelvo shows is one the tool lists, and back.
        QSet<QString> ours, theirs;
        // Only the entities XMP writers use are decoded, so a CDATA section stays as written.
        for (const QString& k : meta.flatKeywords())
            ours.insert(k.toLower().replace("<![cdata[&]]>", "&amp;"));
        // Flat and hierarchical keywords are broken into levels and pooled: "Places|Slovenia|Bled"
        // adds places, slovenia and bled. Using lower-case sets makes order, repeats and capitals
        // irrelevant.
        for (const QString& k : asList(t.value("Subject")) + asList(t.value("HierarchicalSubject")))
            for (const QString& level : k.split('|', Qt::SkipEmptyParts))
                theirs.insert(level.toLower());
        EXPECT_EQ(ours, theirs) << qPrintable(what);
        // Adds 1 for each file in which Kelvo found something.
        compared += !meta.isEmpty();
    }
    // Two empty results also agree, so at least ten files must really have held values for the
    // test to mean anything.
    EXPECT_GE(compared, 10);
}

// ---------------------------------------------------------------- text that only looks like a property

namespace {

// Crafted sidecars whose comments, CDATA sections, processing instructions,
// declarations, element text or other attributes' values hold text that
// looks like Kelvo's properties (5 stars, red, rejected, a place, a title).
// The real description says 2 stars and nothing else. The same texts are
// the seeds of the sidecar fuzz target (fuzz/seeds/sidecar).
struct Decoy {
    // Also the name of the file written for the case, so it must be unique and usable as a file
    // name.
    const char* name;
    // Use "" for nothing, not a null pointer: decoySidecar reads the first character to decide
    // whether to add a line. The same goes for attributes.
    const char* before;        // between rdf:RDF and the description
    const char* attributes;    // on the description, before its rating
    const char* inside;        // the description's content
    // When true, decoySidecar writes no rating attribute, and inside must bring the real rating of
    // 2 itself.
    bool elementForm = false;  // the rating is an element, not an attribute
    // Each text must occur exactly once in the finished sidecar, because the test counts
    // occurrences after each write.
    QStringList kept;          // decoy texts that must stay exactly as they are
};

// Whatever a row adds, reading it must still give 2 stars with no flag, label, location or IPTC.
// The order matters only in that the test pairs files with rows by index.
const Decoy decoys[] = {
    {"attribute-in-value", "", R"(dc:source=" xmp:Rating='5' ")", "", false, {R"(dc:source=" xmp:Rating='5' ")"}},
    {"attributes-in-single-quoted-value",
     "",
     R"(dc:source=' xmp:Rating="5" xmp:Label="Red" kelvo:Flag="reject" xmlns:kelvo="x" ')",
     "",
     false,
     {R"(dc:source=' xmp:Rating="5" xmp:Label="Red" kelvo:Flag="reject" xmlns:kelvo="x" ')"}},
    {"comment-before",
     R"(<!-- history: xmp:Rating="5" xmp:Label="Red" kelvo:Flag="reject" xmlns:kelvo="x" -->)",
     "",
     "",
     false,
     {R"(<!-- history: xmp:Rating="5" xmp:Label="Red" kelvo:Flag="reject" xmlns:kelvo="x" -->)"}},
    {"comment-inside",
     "",
     "",
     R"(<!-- xmp:Label="Red" kelvo:Flag="reject" <xmp:Label>Red</xmp:Label> -->)",
     false,
     {R"(<!-- xmp:Label="Red" kelvo:Flag="reject" <xmp:Label>Red</xmp:Label> -->)"}},
    {"cdata",
     "",
     "",
     R"(<dc:format><![CDATA[ xmp:Label="Red" kelvo:Flag="reject" <xmp:Rating>5</xmp:Rating> ]]></dc:format>)",
     false,
     {R"(<![CDATA[ xmp:Label="Red" kelvo:Flag="reject" <xmp:Rating>5</xmp:Rating> ]]>)"}},
    {"instruction",
     R"(<?note xmp:Rating="5" xmp:Label="Red" kelvo:Flag="reject"?>)",
     "",
     "",
     false,
     {R"(<?note xmp:Rating="5" xmp:Label="Red" kelvo:Flag="reject"?>)"}},
    {"element-text",
     "",
     "",
     R"(<dc:format>xmp:Label="Red" kelvo:Flag="reject"</dc:format>)",
     false,
     {R"(<dc:format>xmp:Label="Red" kelvo:Flag="reject"</dc:format>)"}},
    {"element-form-after-comment",
     "<!-- <xmp:Rating>5</xmp:Rating> <xmp:Label>Red</xmp:Label> -->",
     "",
     "<xmp:Rating>2</xmp:Rating>",
     true,
     {"<!-- <xmp:Rating>5</xmp:Rating> <xmp:Label>Red</xmp:Label> -->"}},
    {"location-in-comment",
     R"(<!-- exif:GPSLatitude="10,0.000000N" exif:GPSLongitude="20,0.000000E" -->)",
     "",
     "",
     false,
     {R"(<!-- exif:GPSLatitude="10,0.000000N" exif:GPSLongitude="20,0.000000E" -->)"}},
    {"iptc-in-comment",
     R"(<!-- <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Decoy</rdf:li></rdf:Alt></dc:title> -->)",
     "",
     R"(<!-- <photoshop:City>Decoy</photoshop:City> -->)",
     false,
     {R"(<!-- <dc:title><rdf:Alt><rdf:li xml:lang="x-default">Decoy</rdf:li></rdf:Alt></dc:title> -->)",
      R"(<!-- <photoshop:City>Decoy</photoshop:City> -->)"}},
};

// Builds a complete packet around the row's texts. The description declares only the xmp and dc
// prefixes, so a write that adds a property from another namespace has to bring its declaration
// along.
QByteArray decoySidecar(const Decoy& d) {
    QByteArray text =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    if (*d.before)
        text += QByteArray("  ") + d.before + "\n";
    text +=
        "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
    if (*d.attributes)
        text += QByteArray("\n    ") + d.attributes;
    // Comes after the decoy attributes, so a plain search for the first "xmp:Rating=" would hit
    // the decoy instead of the real value.
    if (!d.elementForm)
        text += "\n    xmp:Rating=\"2\"";
    text +=
        QByteArray(">\n   ") + d.inside + "\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
    return text;
}

// xmllint's complaints about a file; empty when it is well-formed XML.
QString xmllintErrors(const QString& file) {
    const Output o = run("xmllint", {"--noout", file});
    // Both conditions are needed: a message on standard error counts as a complaint even if the
    // exit status is 0.
    if (o.status == 0 && o.err.isEmpty())
        return {};
    // The status is appended so that the result is never empty on failure. If xmllint could not
    // run there is no message, and " (status -1)" still makes the check fail.
    return QString::fromUtf8(o.err).trimmed() + QString(" (status %1)").arg(o.status);
}

}  // namespace

// Every read and write works on the real description: what only looks like a
// property is neither read nor edited, each edit leaves the file well-formed
// for xmllint, and exiftool reads what Kelvo wrote.
TEST_F(Clients, DecoyPropertiesAreNeitherReadNorWritten) {
    ASSERT_EQ(run("xmllint", {"--version"}).status, 0) << "xmllint is needed (scripts/install-deps.sh)";
    const Mark mark{Flag::pick, 4, LabelColor::blue};
    const GeoPoint at{-22.951916, -43.210487};
    QStringList files;
    for (const Decoy& d : decoys) {
        const QString file = TestSupport::writeFile(dir.path(), QString(d.name) + ".xmp", decoySidecar(d));
        ASSERT_EQ(xmllintErrors(file), "") << d.name;  // the crafted file is sound to begin with
        const QString text = *XMP::readText(file);
        // The baseline before any write: had a decoy been read, this would show 5 stars, red or
        // rejected.
        EXPECT_EQ(XMP::read(text), (Mark{Flag::none, 2, std::nullopt})) << d.name;
        EXPECT_EQ(XMP::readLocation(text), std::nullopt) << d.name;
        EXPECT_EQ(XMP::readIPTC(text), std::nullopt) << d.name;
        files.append(file);
    }
    // One kind of write after another, each checked by both readers.
    const std::function<Result<void>(const QString&)> writes[] = {
        [&](const QString& f) { return XMP::write(mark, f); },
        [&](const QString& f) { return XMP::writeLocation(at, f); },
        [&](const QString& f) { return XMP::writeIPTC(sampleMeta, f); },
    };
    // Step 1 writes marks, 2 the location and 3 the IPTC values. The checks below depend on these
    // numbers, so the array's order cannot change without them.
    int step = 0;
    for (const auto& write : writes) {
        ++step;
        // All files get the same step before exiftool runs once over the lot.
        for (const QString& file : files)
            ASSERT_TRUE(write(file).ok()) << qPrintable(file) << " step " << step;
        const QHash<QString, QJsonObject> tool = exiftool(files, false);
        for (qsizetype i = 0; i < files.size(); ++i) {
            // Valid because files was filled in the order of decoys, one entry for each row.
            const Decoy& d = decoys[i];
            const QString& file = files[i];
            EXPECT_EQ(xmllintErrors(file), "") << d.name << " step " << step;
            const QString text = *XMP::readText(file);
            // A count of 0 would mean the decoy was edited or removed, and 2 that it was
            // duplicated.
            for (const QString& kept : d.kept)
                EXPECT_EQ(text.count(kept), 1) << d.name << " step " << step << ": " << kept.toStdString();
            const QJsonObject t = tool.value(file);
            EXPECT_FALSE(t.contains("Error")) << d.name;
            // Checked after each step, not just the first, so location and IPTC writes must leave
            // the marks alone.
            EXPECT_EQ(t.value("Rating").toInt(99), 4) << d.name << " step " << step;
            EXPECT_EQ(asText(t.value("Label")), "Blue") << d.name << " step " << step;
            EXPECT_EQ(asText(t.value("Flag")), "pick") << d.name << " step " << step;
            EXPECT_EQ(XMP::read(text), mark) << d.name << " step " << step;
            if (d.elementForm) {
                // The rating must be changed inside its existing element, not left at 2 there with
                // an attribute added beside it.
                EXPECT_TRUE(text.contains("<xmp:Rating>4</xmp:Rating>")) << d.name;
            }
            // From step 2 on the location must be present, and at step 3 this shows that the IPTC
            // write kept it.
            if (step >= 2) {
                EXPECT_NEAR(t.value("GPSLatitude").toDouble(), at.latitude, 1e-6) << d.name << " step " << step;
                EXPECT_NEAR(t.value("GPSLongitude").toDouble(), at.longitude, 1e-6) << d.name << " step " << step;
                const auto place = XMP::readLocation(text);
                // value_or keeps a missing location from being dereferenced, so it can be reported
                // as a failed comparison instead of ending the run.
                EXPECT_NEAR(place.value_or(GeoPoint{}).latitude, at.latitude, 1e-6) << d.name << " step " << step;
                EXPECT_NEAR(place.value_or(GeoPoint{}).longitude, at.longitude, 1e-6) << d.name << " step " << step;
            }
            if (step >= 3) {
                EXPECT_EQ(asText(t.value("Title")), sampleMeta.title) << d.name;
                EXPECT_EQ(asText(t.value("City")), sampleMeta.city) << d.name;
                const auto meta = XMP::readIPTC(text);
                // An absent result compares as an empty string and fails against the sample title,
                // without dereferencing an empty optional.
                EXPECT_EQ(meta ? meta->title : QString(), sampleMeta.title) << d.name;
                EXPECT_EQ(meta ? meta->city : QString(), sampleMeta.city) << d.name;
            }
        }
    }
}
