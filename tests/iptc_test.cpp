/*
 * Checks the photo metadata value and the ways it is stored: keyword text, JSON, lists in the
 * settings and the XMP block of a sidecar. The value tests work in memory, while the two fixtures
 * give each test a temporary directory of its own, so all that tests share is one constant keyword
 * list. Sidecar tests write a value, read the file back as plain text to check the markup, then
 * parse that same text to check the round trip. Several tests hand the parsers damaged or foreign
 * input and pin whether one bad part is skipped or spoils the whole.
 */
#include "model/Metadata.h"
#include "model/XMP.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty text, so a test about a missing file has to ask
// QFile::exists instead.
QString textOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// One flat keyword and two paths sharing their first two levels, so flattening has repeats to drop
// and splitting has both kinds to tell apart.
const QStringList travel = {"dog", "Places|Slovenia|Ljubljana", "Places|Slovenia|Bled"};

}  // namespace

// ---------------------------------------------------------------- values

TEST(IptcValues, KeywordListsAndTexts) {
    IPTCMeta m{.keywords = travel};
    // Each path is cut at "|" and a word is kept where it first appears, so the second path adds
    // only "Bled".
    EXPECT_EQ(m.flatKeywords(), (QStringList{"dog", "Places", "Slovenia", "Ljubljana", "Bled"}));
    // Only keywords with a "|" count as hierarchical; "dog" is left out.
    EXPECT_EQ(m.hierarchicalKeywords(), (QStringList{"Places|Slovenia|Ljubljana", "Places|Slovenia|Bled"}));
    // Repeats are found without regard to case and the first spelling wins: "dog" from the path is
    // dropped because "Dog" came first. The empty levels in "a||b|" vanish.
    EXPECT_EQ((IPTCMeta{.keywords = {"Dog", "dog|Puppy", "a||b|"}}.flatKeywords()),
              (QStringList{"Dog", "Puppy", "a", "b"}));
    EXPECT_EQ(IPTCMeta::keywordText(travel), "dog, Places > Slovenia > Ljubljana, Places > Slovenia > Bled");
    EXPECT_EQ(IPTCMeta::keywordText({}), "");
    // The shown text must parse back to the same list, or a keyword field would change by being
    // displayed and read again.
    EXPECT_EQ(IPTCMeta::parseKeywords(IPTCMeta::keywordText(travel)), travel);

    // Commas and semicolons separate keywords, ">" and "|" separate levels, and empty parts are
    // dropped. Repeats stay, unlike in flatKeywords. Trimming takes tabs and no-break spaces but
    // leaves "\r", and a letter with a combining accent is not composed into one character.
    struct Case {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"dog, Places > Slovenia > Ljubljana; Places|Slovenia|Bled", travel},
        {"", {}},
        {" ,; ,\n;", {}},
        {" > ", {}},
        {"a >> b", {"a|b"}},
        {"a\r, \tb\u00A0 ,dog,dog", {"a\r", "b", "dog", "dog"}},
        {"Ca\u0301fe > \u0160i\u0161ka", {"Ca\u0301fe|\u0160i\u0161ka"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IPTCMeta::parseKeywords(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(IptcValues, SummaryRows) {
    using Rows = QList<QPair<QString, QString>>;
    // Empty fields give no row, so an empty value gives an empty list.
    EXPECT_EQ(IPTCMeta{}.summaryRows(), Rows{});
    EXPECT_EQ(IPTCMeta{.country = "Slovenia"}.summaryRows(), (Rows{{"Place", "Slovenia"}}));
    const IPTCMeta full{"T", "C", travel, "Ana", "(c)", "Bled", "Slovenia"};
    EXPECT_EQ(full.summaryRows(), (Rows{{"Title", "T"},
                                        {"Caption", "C"},
                                        {"Keywords", IPTCMeta::keywordText(travel)},
                                        {"Creator", "Ana"},
                                        {"Copyright", "(c)"},
                                        {"Place", "Bled, Slovenia"}}));
    // A single space counts as content; nothing is trimmed for the summary.
    EXPECT_EQ(IPTCMeta{.title = " "}.summaryRows(), (Rows{{"Title", " "}}));
}

TEST(IptcValues, TextCodesAndVariables) {
    // The keys are lower case while the text may use either case. The code "a" expands to another
    // code on purpose: in "\a\b\" the first code takes the middle backslash with it, becoming
    // "\b\", and the remaining "b\" has no opening backslash and stays. Expanding the result again
    // would wrongly give "B".
    const QHash<QString, QString> codes = {{"sl", "Slovenia"}, {"a", "\\b\\"}, {"b", "B"}};
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Trip to \\SL\\", "Trip to Slovenia"},
        {"\\sl\\ and \\sl\\", "Slovenia and Slovenia"},
        {"\\nope\\ stays", "\\nope\\ stays"},
        {"\\s l\\ stays", "\\s l\\ stays"},
        {"\\a\\b\\", "\\b\\b\\"},  // left to right, no overlap, no second pass
        {"no codes", "no codes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeReplacements::expand(c.text, codes), c.expected) << c.text;

    // A code can fill just one level of a keyword path, and the rest of the path stays.
    const IPTCMeta typed{"\\sl\\", "x", {"\\sl\\|Bled"}, "", "", "", "\\SL\\"};
    const IPTCMeta expanded = typed.expanded(codes);
    EXPECT_EQ(expanded.title, "Slovenia");
    EXPECT_EQ(expanded.keywords, QStringList{"Slovenia|Bled"});
    EXPECT_EQ(expanded.country, "Slovenia");
    // With no codes the value comes back unchanged, backslashes included.
    EXPECT_EQ(typed.expanded({}), typed);

    // Variables stand in single braces and match by exact case, so "{Name}" stays, as does the
    // unknown one. In "{{name}}" only the inner pair is taken and the outer braces remain as text.
    const QHash<QString, QString> vars = {{"name", "IMG_1"}, {"date", "2026-06-01"}};
    const IPTCMeta withVars{"{name} on {date}", "{name}/{name} {unknown}", {"{date}"}, "{{name}}", "", "{Name}", ""};
    const IPTCMeta filled = withVars.substituting(vars);
    EXPECT_EQ(filled.title, "IMG_1 on 2026-06-01");
    EXPECT_EQ(filled.caption, "IMG_1/IMG_1 {unknown}");
    EXPECT_EQ(filled.keywords, QStringList{"2026-06-01"});
    EXPECT_EQ(filled.creator, "{IMG_1}");
    EXPECT_EQ(filled.city, "{Name}");
}

TEST(IptcValues, MergeChosenFields) {
    IPTCMeta current{"old", "keep", {"dog"}, "me", "", "", ""};
    const IPTCMeta incoming{"new", "other", {"Dog", "cat"}, "", "", "", "SI"};
    IPTCMeta adding = current;
    // The last argument chooses adding over replacing. "Dog" is already there as "dog", so only
    // "cat" is appended and the old spelling stays. The title differs too but was not chosen, so
    // it is left alone.
    adding.merge(incoming, {IPTCField::keywords}, true);
    EXPECT_EQ(adding.keywords, (QStringList{"dog", "cat"}));
    EXPECT_EQ(adding.title, "old");
    IPTCMeta replacing = current;
    // Replacing takes the incoming list whole, with its own spelling.
    replacing.merge(incoming, {IPTCField::keywords}, false);
    EXPECT_EQ(replacing.keywords, (QStringList{"Dog", "cat"}));
    IPTCMeta titled = current;
    titled.merge(incoming, {IPTCField::title}, false);
    EXPECT_EQ(titled, (IPTCMeta{"new", "keep", {"dog"}, "me", "", "", ""}));
    IPTCMeta cleared = current;
    // A chosen field is taken over even when the incoming one is empty, which is how a field gets
    // cleared.
    cleared.merge(incoming, {IPTCField::creator, IPTCField::country}, false);
    EXPECT_EQ(cleared.creator, "");
    EXPECT_EQ(cleared.country, "SI");
}

TEST(IptcValues, FieldsAndJsonForm) {
    QStringList raws, labels;
    for (IPTCField f : allIPTCFields) {
        raws.append(toString(f));
        labels.append(label(f));
        // Each stored name must lead back to its field, or saved choices could not be read.
        EXPECT_EQ(iptcFieldFromString(toString(f)), f);
    }
    EXPECT_EQ(raws, (QStringList{"title", "caption", "keywords", "creator", "copyright", "city", "country"}));
    EXPECT_EQ(labels, (QStringList{"Title", "Caption", "Keywords", "Creator", "Copyright", "City", "Country"}));
    // Stored names are matched by exact case; "Title" is the label, not the name.
    EXPECT_EQ(iptcFieldFromString("Title"), std::nullopt);

    const QJsonObject empty = IPTCMeta{}.toJson();
    // All seven keys are written even for an empty value, because reading treats a missing key as
    // an error. QJsonObject returns its keys in alphabetical order, not in field order.
    EXPECT_EQ(empty.keys(), (QStringList{"caption", "city", "copyright", "country", "creator", "keywords", "title"}));
    const IPTCMeta full{"T", "C", travel, "Ana", "(c)", "Bled", "SI"};
    EXPECT_EQ(IPTCMeta::fromJson(full.toJson()), full);
    QJsonObject extra = full.toJson();
    // Unknown keys are ignored, so extra data in the object does no harm.
    extra.insert("rating", 3);
    EXPECT_EQ(IPTCMeta::fromJson(extra), full);
    // A missing key or a wrong type rejects the whole value instead of leaving that field empty.
    // The three keys cover a text, the list and the last field.
    for (const char* key : {"title", "keywords", "country"}) {
        QJsonObject missing = full.toJson();
        missing.remove(key);
        EXPECT_EQ(IPTCMeta::fromJson(missing), std::nullopt) << key;
        QJsonObject wrong = full.toJson();
        wrong.insert(key, 1);
        EXPECT_EQ(IPTCMeta::fromJson(wrong), std::nullopt) << key;
    }
    // One entry that is not a string rejects the value; the good keyword "a" is not rescued.
    QJsonObject badKeyword = full.toJson();
    badKeyword.insert("keywords", QJsonArray{"a", 2});
    EXPECT_EQ(IPTCMeta::fromJson(badKeyword), std::nullopt);
}

// ---------------------------------------------------------------- stored lists

class StoredLists : public ::testing::Test {
protected:
    // Declared before the settings, since members are built in this order and the settings path
    // needs the directory. Destruction runs the other way, so the settings go before the directory
    // is removed.
    QTemporaryDir dir;
    Settings settings{dir.path() + "/settings.json"};
};

TEST_F(StoredLists, RecentKeywordsNewestFirstAtMostForty) {
    // Adding nothing must not even create the key.
    RecentKeywords::add({}, settings);
    EXPECT_FALSE(settings.contains("recentKeywords"));
    // The stored list holds one word in two spellings. Adding "Bled" removes both and puts the new
    // one in front, leaving two entries.
    settings.set("recentKeywords", QJsonArray{"Bled", "BLED", "Ljubljana"});
    RecentKeywords::add({"Bled"}, settings);
    EXPECT_EQ(RecentKeywords::load(settings), (QStringList{"Bled", "Ljubljana"}));

    QStringList many;
    for (int i = 0; i < 45; ++i)
        many.append(QString("k%1").arg(i));
    // The added words go in front in their own order and the list is cut at 40, so k0 to k39 stay
    // while k40 to k44 and the older words fall off.
    RecentKeywords::add(many, settings);
    EXPECT_EQ(RecentKeywords::load(settings), many.mid(0, 40));

    // A stored list with an entry that is not a string counts as no list, so "ok" is lost. The
    // added words are not compared with each other, which is why "x" appears twice.
    settings.set("recentKeywords", QJsonArray{"ok", 3});
    RecentKeywords::add({"x", "x"}, settings);
    EXPECT_EQ(RecentKeywords::load(settings), (QStringList{"x", "x"}));
}

TEST_F(StoredLists, CodesAndTemplates) {
    EXPECT_TRUE(CodeReplacements::load(settings).isEmpty());
    settings.set("codeReplacements", QJsonObject{{"sl", "Slovenia"}, {"lj", "Ljubljana"}});
    EXPECT_EQ(CodeReplacements::load(settings), (QHash<QString, QString>{{"sl", "Slovenia"}, {"lj", "Ljubljana"}}));
    // One value of the wrong type empties the whole table, including the good "sl".
    settings.set("codeReplacements", QJsonObject{{"sl", "Slovenia"}, {"n", 1}});
    EXPECT_TRUE(CodeReplacements::load(settings).isEmpty());

    EXPECT_TRUE(MetadataTemplates::load(settings).isEmpty());
    const QMap<QString, IPTCMeta> templates = {{"Wedding", IPTCMeta{.creator = "Ana", .copyright = "(c) Ana"}},
                                               {"Trip", IPTCMeta{.keywords = travel, .country = "SI"}}};
    MetadataTemplates::save(templates, settings);
    EXPECT_EQ(MetadataTemplates::load(settings), templates);
    // Flushing puts the templates into the file, so that a second Settings object on the same path
    // can read them.
    settings.flush();
    EXPECT_EQ(MetadataTemplates::load(*new Settings(settings.file(), &settings)), templates);

    // One template without "country" spoils the whole list.
    QJsonObject stored = QJsonDocument::fromJson(settings.stringValue("metadataTemplates")->toUtf8()).object();
    // The templates are stored as JSON text rather than as an object, hence the parsing before and
    // the writing out after. Values taken from a QJsonObject are copies, so the changed template
    // has to be inserted again.
    QJsonObject trip = stored.value("Trip").toObject();
    trip.remove("country");
    stored.insert("Trip", trip);
    settings.set("metadataTemplates", QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    EXPECT_TRUE(MetadataTemplates::load(settings).isEmpty());
    settings.set("metadataTemplates", QString("not json"));
    EXPECT_TRUE(MetadataTemplates::load(settings).isEmpty());
}

// ---------------------------------------------------------------- the XMP block

class IptcSidecar : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Only builds the path; nothing is created, so a test can check whether writing made the file.
    QString path(const QString& name) const { return dir.path() + "/" + name; }
};

TEST_F(IptcSidecar, NewSidecarOpensTheBareDescription) {
    const QString file = path("IMG_1.xmp");
    ASSERT_TRUE(
        XMP::writeIPTC(IPTCMeta{"Lake", "Boat", travel, "Ana, Studio", "(c) Ana", "Bled", "Slovenia"}, file).ok());
    // The expected text is the bare packet with its self-closed description opened up. Comparing
    // it whole pins the order of the properties, the indentation and the namespace declarations.
    // All five flat words go into dc:subject and only the two paths into lr:hierarchicalSubject.
    // The creator stays one item in spite of its comma.
    const QString expected = XMP::barePacket().replace(
        "  <rdf:Description rdf:about=\"\"/>\n",
        "  <rdf:Description xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\" "
        "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "rdf:about=\"\">\n"
        "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">Lake</rdf:li>\n    </rdf:Alt>\n   "
        "</dc:title>\n"
        "   <dc:description>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">Boat</rdf:li>\n    </rdf:Alt>\n"
        "   </dc:description>\n"
        "   <dc:subject>\n    <rdf:Bag>\n     <rdf:li>dog</rdf:li>\n     <rdf:li>Places</rdf:li>\n"
        "     <rdf:li>Slovenia</rdf:li>\n     <rdf:li>Ljubljana</rdf:li>\n     <rdf:li>Bled</rdf:li>\n"
        "    </rdf:Bag>\n   </dc:subject>\n"
        "   <lr:hierarchicalSubject>\n    <rdf:Bag>\n     <rdf:li>Places|Slovenia|Ljubljana</rdf:li>\n"
        "     <rdf:li>Places|Slovenia|Bled</rdf:li>\n    </rdf:Bag>\n   </lr:hierarchicalSubject>\n"
        "   <dc:creator>\n    <rdf:Seq>\n     <rdf:li>Ana, Studio</rdf:li>\n    </rdf:Seq>\n   </dc:creator>\n"
        "   <dc:rights>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">(c) Ana</rdf:li>\n    </rdf:Alt>\n"
        "   </dc:rights>\n"
        "   <photoshop:City>Bled</photoshop:City>\n   <photoshop:Country>Slovenia</photoshop:Country>\n"
        "  </rdf:Description>\n");
    EXPECT_EQ(textOf(file), expected);
    const auto back = XMP::readIPTC(textOf(file));
    ASSERT_TRUE(back);
    // Reading puts the paths first and then the flat words that no path level covers, so the order
    // differs from the list written and the whole value cannot be compared here.
    EXPECT_EQ(back->keywords, (QStringList{"Places|Slovenia|Ljubljana", "Places|Slovenia|Bled", "dog"}));
    EXPECT_EQ(back->creator, "Ana, Studio");
    EXPECT_EQ(back->city, "Bled");

    // Without hierarchical keywords no lr declaration is made.
    const QString flat = path("IMG_2.xmp");
    ASSERT_TRUE(XMP::writeIPTC(IPTCMeta{.keywords = {"dog"}}, flat).ok());
    EXPECT_FALSE(textOf(flat).contains("xmlns:lr"));
    // The empty value makes no file.
    ASSERT_TRUE(XMP::writeIPTC(IPTCMeta{}, path("IMG_3.xmp")).ok());
    EXPECT_FALSE(QFile::exists(path("IMG_3.xmp")));
}

TEST_F(IptcSidecar, OldCopiesInEveryFormAreReplacedOthersStay) {
    // The old values come as attributes, an element with an attribute, a self-closed element and a
    // repeated one. Between them sit a foreign attribute, a foreign element and a name that merely
    // begins like dc:subject. The namespaces are bound to "d" and "p", so the properties have to
    // be found by prefix.
    const QString file = TestSupport::writeFile(
        dir.path(), "A.xmp",
        "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"\" xmlns:dc=\"d\" xmlns:photoshop=\"p\"\n"
        "   dc:title=\"Attr\" tool:keep=\"1\" photoshop:City=\"Kranj\">\n"
        "   <dc:description xml:lang=\"en\"><rdf:Alt><rdf:li>a</rdf:li></rdf:Alt></dc:description>\n"
        "   <tool:between>stays</tool:between>\n"
        "   <dc:subject/>\n"
        "   <dc:subject>\n    <rdf:Bag><rdf:li>x</rdf:li></rdf:Bag>\n   </dc:subject>\n"
        "   <dc:subjectNote>not ours</dc:subjectNote>\n"
        "   <photoshop:Country>SI</photoshop:Country>\n"
        "  </rdf:Description></rdf:RDF></x:xmpmeta>");
    const IPTCMeta meta{.title = "New", .keywords = {"dog"}, .country = "Slovenia"};
    ASSERT_TRUE(XMP::writeIPTC(meta, file).ok());
    // The second write has to replace the block made by the first; the counts below would double
    // if it were added again.
    ASSERT_TRUE(XMP::writeIPTC(meta, file).ok());
    const QString text = textOf(file);
    EXPECT_EQ(text.count("<dc:title>"), 1);
    // Two matches are the opening and closing tag of one block. The note element does not match,
    // since its name goes on before the ">".
    EXPECT_EQ(text.count("dc:subject>"), 2);
    EXPECT_EQ(text.count("<photoshop:Country>"), 1);
    EXPECT_FALSE(text.contains("Attr") || text.contains("Kranj") || text.contains("dc:description") ||
                 text.contains("<dc:subject/>"));
    EXPECT_TRUE(text.contains(" tool:keep=\"1\">") && text.contains("\n   <tool:between>stays</tool:between>\n") &&
                text.contains("<dc:subjectNote>not ours</dc:subjectNote>"));
    // This rules out only lines with nothing in them. Lines holding just spaces can remain, and
    // the pattern further down removes those.
    EXPECT_FALSE(text.contains("\n\n"));
    EXPECT_EQ(XMP::readIPTC(text), meta);

    // Writing the empty value removes the eight properties and nothing else
    // (simple elements leave the white space around them, and each block
    // brought a line break and indent of its own).
    ASSERT_TRUE(XMP::writeIPTC(IPTCMeta{}, file).ok());
    // Takes out each line break followed only by spaces up to the next break. The lookahead leaves
    // that next break in place, so a run of blank lines goes completely: "\n   \n  x" becomes "\n
    // x".
    EXPECT_EQ(textOf(file).remove(QRegularExpression("\n[ ]*(?=\n)")),
              "<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=\"\" xmlns:dc=\"d\" xmlns:photoshop=\"p\"\n"
              "   tool:keep=\"1\">\n"
              "   <tool:between>stays</tool:between>\n"
              "   <dc:subjectNote>not ours</dc:subjectNote>\n"
              "  </rdf:Description></rdf:RDF></x:xmpmeta>");
}

TEST_F(IptcSidecar, EscapingRoundTrip) {
    const QString file = path("E.xmp");
    // The caption holds "&lt;" as typed text. Its "&" has to be escaped, giving "&amp;lt;", or
    // reading would turn it into "<". The apostrophe is written as it is.
    const IPTCMeta meta{.title = "Fish & <chips> \"to go\"", .caption = "Ana's &lt; line\nbreak", .city = "A&B"};
    ASSERT_TRUE(XMP::writeIPTC(meta, file).ok());
    const QString text = textOf(file);
    EXPECT_TRUE(text.contains(">Fish &amp; &lt;chips&gt; &quot;to go&quot;</rdf:li>"));
    EXPECT_TRUE(text.contains(">Ana's &amp;lt; line\nbreak</rdf:li>"));
    EXPECT_TRUE(text.contains("<photoshop:City>A&amp;B</photoshop:City>"));
    EXPECT_EQ(XMP::readIPTC(text), meta);
    // Unescaping makes a single pass, so "&amp;lt;" ends as "&lt;" and not as "<". "&eacute;" is
    // not one of the entities XML defines and stays.
    EXPECT_EQ(XMP::unescape("&lt;&gt;&quot;&apos;&#xA;&amp;lt;&#10;&eacute;"), "<>\"'\n&lt;\n&eacute;");
    // Character references other tools write are read as their characters;
    // escaped ones, control characters XML forbids and malformed ones stay text.
    const struct {
        const char* in;
        const char* out;
    } references[] = {
        {"Ana&#39;s", "Ana's"},
        {"Ana&#x27;s &#X27;", "Ana's '"},
        {"&#233;t&#xE9;", "\u00e9t\u00e9"},
        {"&#x1F600;", "\U0001F600"},
        {"&amp;#39;", "&#39;"},
        {"&#0; &#1; &#xD800; &#x110000;", "&#0; &#1; &#xD800; &#x110000;"},
        {"&#; &#x; &#12a; &#-39; &#+39; &#39", "&#; &#x; &#12a; &#-39; &#+39; &#39"},
        {"&#000000039;", "&#000000039;"},
    };
    // Of the rows that stay text, D800 is half of a surrogate pair and 110000 lies just past the
    // last Unicode code point, 10FFFF. Signs, stray letters and a missing semicolon make a
    // reference malformed, and the nine-digit form stays although its value is 39.
    for (const auto& r : references)
        EXPECT_EQ(XMP::unescape(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << r.in;
}

TEST(IptcRead, OtherToolsForms) {
    // These are fragments with undeclared prefixes, and some have no single root or leave a tag
    // open, so reading must not depend on a strict XML parser. Where a title has several languages
    // the first wins, even over "x-default". Flat words are compared with path levels without
    // regard to case, and empty items are dropped.
    struct Case {
        const char* text;
        IPTCMeta expected;
    } cases[] = {
        // creators joined; a title held as an attribute
        {R"(<d dc:title="Attr &amp; co"><dc:creator><rdf:Seq><rdf:li>Ana</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>)",
         {.title = "Attr & co", .creator = "Ana, Bo"}},
        // the first item of several languages; "&#xA;" is a line break
        {R"(<dc:title><rdf:Alt><rdf:li xml:lang="en-US">One</rdf:li><rdf:li xml:lang="x-default">Two</rdf:li></rdf:Alt></dc:title>
            <dc:description><rdf:Alt><rdf:li xml:lang="x-default">a&#xA;b</rdf:li></rdf:Alt></dc:description>)",
         {.title = "One", .caption = "a\nb"}},
        // flat words already covered by a hierarchical level are not repeated
        {R"(<dc:subject><rdf:Bag><rdf:li>slovenia</rdf:li><rdf:li>dog</rdf:li><rdf:li></rdf:li></rdf:Bag></dc:subject>
            <lr:hierarchicalSubject><rdf:Bag><rdf:li>Places|Slovenia</rdf:li></rdf:Bag></lr:hierarchicalSubject>)",
         {.keywords = {"Places|Slovenia", "dog"}}},
        {R"(<d dc:subject="solo" photoshop:Country="SI"/>)", {.keywords = {"solo"}, .country = "SI"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XMP::readIPTC(QString(c.text)), c.expected) << c.text;
    // Text with none of the known properties gives no value at all, which callers can tell from an
    // empty one. Sharing the dc prefix is not enough, as dc:format shows.
    EXPECT_EQ(XMP::readIPTC(u"<d xmp:Rating=\"3\"/>"), std::nullopt);
    EXPECT_EQ(XMP::readIPTC(u"<d dc:format=\"image/jpeg\"/>"), std::nullopt);
}

TEST(IptcBlock, GoesAfterTheRealEndOfTheStartTag) {
    // A ">" inside quotes of either kind does not end the tag, so the block goes after the last
    // one here.
    EXPECT_EQ(XMP::insertIntoDescription("<rdf:Description a=\"x>y\" b='1>2'>rest", "[B]"),
              "<rdf:Description a=\"x>y\" b='1>2'>[B]rest");
    // A self-closed tag is opened for the block and given a closing tag; the "/>" inside the
    // quotes is passed over.
    EXPECT_EQ(XMP::insertIntoDescription("<rdf:Description a=\"/>\"/>", "[B]"),
              "<rdf:Description a=\"/>\">[B]</rdf:Description>");
    // The quote never closes, so the tag has no end and the text comes back unchanged, as it does
    // without any description.
    EXPECT_EQ(XMP::insertIntoDescription("<rdf:Description a=\"open>", "[B]"), "<rdf:Description a=\"open>");
    EXPECT_EQ(XMP::insertIntoDescription("<x/>", "[B]"), "<x/>");
}
