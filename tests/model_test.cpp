/*
 * Pins down the value rules of the photo model: identity keys, rating marks and their JSON, enum
 * texts, natural name order, sort orders and folder rows. Two helpers build photos from path
 * strings alone, so the assertions compare in-memory values and need no image files. The ordering
 * tests build on one another: the natural comparison is checked first, then the photo orders and
 * folder rows that must agree with it, then a sort key that must reproduce it. The last test
 * changes the process-wide default locale and puts it back at its end.
 */
#include "model/Model.h"
#include "imaging/LabelColors.h"
#include "model/FolderTree.h"
#include "platform/NaturalCompare.h"

#include <QJsonDocument>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The path goes into files as well as displayURL, while a raw path is set only as rawURL. The
// other fields keep the defaults of Photo.
Photo photoOf(const QString& display, std::optional<QString> raw = std::nullopt) {
    Photo p;
    p.displayURL = display;
    p.rawURL = raw;
    p.files = {display};
    return p;
}

// Builds the path from the folder, so equal names in different folders still get different keys:
// IMG_9.JPG in x becomes /shoot/x/IMG_9.JPG. An empty folder stands for the opened folder itself
// and adds no extra slash.
Photo named(const QString& name, const QString& folder, qint64 id, QDateTime date = distantPast()) {
    Photo p = photoOf("/shoot/" + (folder.isEmpty() ? "" : folder + "/") + name);
    p.name = name;
    p.folder = folder;
    p.id = id;
    p.date = date;
    return p;
}

}  // namespace

// The key lower-cases the whole path, while the sidecar path keeps its case because it names a
// file on disk.
TEST(PhotoKey, FollowsRawElseDisplayAndLowersWholePath) {
    const Photo heic = photoOf("/Shoot/A/IMG_7.HEIC");
    EXPECT_EQ(heic.key(), "/shoot/a/img_7");
    EXPECT_EQ(heic.sidecarURL(), "/Shoot/A/IMG_7.xmp");

    const Photo pair = photoOf("/Shoot/DSC_1.JPG", "/Shoot/DSC_1.NEF");
    EXPECT_EQ(pair.key(), "/shoot/dsc_1");
    EXPECT_EQ(pair.sidecarURL(), "/Shoot/DSC_1.xmp");

    // Only the last suffix is removed, so 0001 stays part of the name. Cutting at the first dot
    // would give IMG.0001.JPG and IMG.0002.JPG the same key.
    const Photo dotted = photoOf("/Shoot/IMG.0001.JPG");
    EXPECT_EQ(dotted.key(), "/shoot/img.0001");
    EXPECT_EQ(dotted.sidecarURL(), "/Shoot/IMG.0001.xmp");

    // Unicode lower-casing, not ASCII only.
    EXPECT_EQ(photoOf("/Été/ÄBC.JPG").key(), "/été/äbc");
}

// The key depends on the path, so it survives a change of id. Equality and hash take the id in, so
// a copy with a new id counts as a different value in a hash container.
TEST(PhotoKey, EqualityIncludesIdButKeyDoesNot) {
    Photo a = photoOf("/s/IMG_1.JPG"), b = a;
    b.id = 7;
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    EXPECT_EQ(a.key(), b.key());
}

TEST(MarkJson, EncodesColourOnlyWhenSetAndDecodesStrictly) {
    const Mark pick{Flag::pick, 3, std::nullopt};
    const QJsonObject o = pick.toJson();
    // QJsonObject returns its keys sorted, so this list does not depend on the order of insertion.
    EXPECT_EQ(o.keys(), (QStringList{"flag", "stars"}));

    auto parse = [](const char* json) { return Mark::fromJson(QJsonDocument::fromJson(json).object()); };
    // A null colour reads the same as a missing one, and the next case shows that unknown members
    // are ignored.
    EXPECT_EQ(parse(R"({"flag":"pick","stars":3,"color":null})"), pick);
    EXPECT_EQ(parse(R"({"flag":"reject","stars":0,"color":"blue","extra":1})"),
              (Mark{Flag::reject, 0, LabelColor::blue}));
    const Mark round = *Mark::fromJson(Mark{Flag::none, 5, LabelColor::red}.toJson());
    EXPECT_EQ(round, (Mark{Flag::none, 5, LabelColor::red}));

    // Each text breaks one rule: flag missing, flag in the wrong case, unknown colour, stars as a
    // string, stars not whole, stars missing. Decoding must give no mark at all instead of filling
    // in a default.
    for (const char* bad :
         {R"({"stars":3})", R"({"flag":"Pick","stars":3})", R"({"flag":"pick","stars":3,"color":"purple"})",
          R"({"flag":"pick","stars":"3"})", R"({"flag":"pick","stars":2.5})", R"({"flag":"pick"})"})
        EXPECT_FALSE(parse(bad).has_value()) << bad;
}

// Parsing neither folds case nor trims blanks: "folder & name" and " pick" both give nullopt.
// Changing one of these texts therefore makes values written with the old text unreadable.
TEST(Enumerations, TextValuesAreExact) {
    EXPECT_EQ(sortOrderFromString("Folder & name"), SortOrder::folder);
    EXPECT_EQ(sortOrderFromString("folder & name"), std::nullopt);
    EXPECT_EQ(toString(RatingOp::atLeast), QString(QChar(0x2265)));
    EXPECT_EQ(toString(RatingOp::atMost), QString(QChar(0x2264)));
    EXPECT_EQ(mediaFilterFromString("Videos"), MediaFilter::videos);
    EXPECT_EQ(filterModeFromString("Best of each burst"), FilterMode::bestOfBurst);
    EXPECT_EQ(labelColorFromString("green"), LabelColor::green);
    EXPECT_EQ(flagFromString(" pick"), std::nullopt);
    EXPECT_EQ(color(LabelColor::red).name(), "#e5484d");
    EXPECT_EQ(color(LabelColor::blue).name(), "#3e8ed0");
}

TEST(NaturalCompare, OrdersLikeAFileManager) {
    const QStringList expected = {"Day 2", "day 3", "Day 10", "IMG_9", "IMG_10", "img_011", "IMG_100"};
    QStringList shuffled = {"IMG_100", "Day 10", "img_011", "IMG_9", "day 3", "IMG_10", "Day 2"};
    // std::sort is not stable, so the list holds no two names that compare equal. A pair such as
    // "abc" and "ABC" could come out either way round.
    std::sort(shuffled.begin(), shuffled.end(), [](auto& a, auto& b) { return naturalLess(a, b); });
    EXPECT_EQ(shuffled, expected);
    EXPECT_EQ(naturalCompare(u"abc", u"ABC"), 0);
    EXPECT_LT(naturalCompare(u"a", u"ab"), 0);
    // Digit runs longer than any integer type still compare by value.
    EXPECT_LT(naturalCompare(u"x99999999999999999999999", u"x100000000000000000000000"), 0);
}

TEST(SortOrder, TimeFallsBackToNameThenPosition) {
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1000), t2 = QDateTime::fromSecsSinceEpoch(2000);
    QList<Photo> photos = {named("IMG_10.JPG", "", 0, t1), named("IMG_9.JPG", "", 1, t1), named("A.JPG", "", 2, t2),
                           named("IMG_9.JPG", "x", 3, t1)};
    // The table overrides a photo's own date.
    QHash<QString, QDateTime> dates{{photos[2].key(), QDateTime::fromSecsSinceEpoch(10)}};
    // The result lists indices into the input. With the table, A.JPG moves to second 10 and leads;
    // the other three share t1, so IMG_9 comes before IMG_10 and the two IMG_9 photos keep their
    // input order, 1 then 3.
    EXPECT_EQ(SortOrderOps::order(SortOrder::time, photos, dates), (std::vector<int>{2, 1, 3, 0}));
    EXPECT_EQ(SortOrderOps::order(SortOrder::time, photos, {}), (std::vector<int>{1, 3, 0, 2}));

    // order gives 1, 3, 0, 2 here, so ids running 0 to 3 show that apply renumbers the photos to
    // their new positions as well as moving them.
    const QList<Photo> sorted = SortOrderOps::apply(SortOrder::time, photos, {});
    for (qsizetype i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(sorted[i].id, i);
    EXPECT_TRUE(SortOrderOps::apply(SortOrder::folder, {}, {}).isEmpty());
}

TEST(SortOrder, FolderPutsParentsBeforeChildren) {
    QList<Photo> photos = {named("b.jpg", "B", 0), named("z.jpg", "A/B", 1), named("a.jpg", "A", 2),
                           named("c.jpg", "A", 3), named("r.jpg", "", 4)};
    // The opened folder comes first (4), then A with its own photos by name (2, 3), then A/B (1),
    // and B last (0).
    EXPECT_EQ(SortOrderOps::order(SortOrder::folder, photos, {}), (std::vector<int>{4, 2, 3, 1, 0}));
    EXPECT_LT(FolderNode::compare("Day 2", "Day 10"), 0);
    EXPECT_LT(FolderNode::compare("A", "A/B"), 0);
    // Leading, trailing and doubled slashes do not count in the comparison.
    EXPECT_EQ(FolderNode::compare("/A//B/", "A/B"), 0);
    // Folders the natural order holds equal ("Day 02", "Day 2") interleave by
    // name; "Day 10" comes after both.
    const QList<Photo> days = {named("c.jpg", "Day 2", 0), named("b.jpg", "Day 10", 1), named("b.jpg", "Day 02", 2),
                               named("a.jpg", "Day 2", 3)};
    EXPECT_EQ(SortOrderOps::order(SortOrder::folder, days, {}), (std::vector<int>{3, 2, 0, 1}));
}

TEST(FolderTree, RowsCountsAndCompacting) {
    // Photos only in the opened folder: just the root.
    auto rows = FolderNode::tree({named("a", "", 0), named("b", "", 1)}, "Shoot", false);
    // The size checks use ASSERT because the lines after them index into rows, which must not
    // happen when a row is missing.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (FolderNode{"", "Shoot", 0, 2, {}, false}));

    const QList<Photo> deep = {named("a", "a/b/c", 0), named("b", "a/b/c", 1)};
    rows = FolderNode::tree(deep, "Shoot", true);
    ASSERT_EQ(rows.size(), 2);
    // Compacting folds a, a/b and a/b/c into one row. Its depth is 1 and its only ancestor is the
    // root, since both refer to rows that exist, not to path segments.
    EXPECT_EQ(rows[1], (FolderNode{"a/b/c", "a/b/c", 1, 2, {""}, false}));

    rows = FolderNode::tree(deep, "Shoot", false);
    ASSERT_EQ(rows.size(), 4);
    // The count includes photos further down: a/b holds none itself but shows the 2 from a/b/c.
    // The last member is true because a row lies below it.
    EXPECT_EQ(rows[2], (FolderNode{"a/b", "b", 2, 2, {"", "a"}, true}));
    EXPECT_EQ(rows[3].depth, 3);
    EXPECT_EQ(rows[3].count, 2);

    // A folder with photos of its own is never skipped, even with one child.
    rows = FolderNode::tree({named("a", "Trip", 0), named("b", "Trip/Day 1/Card A", 1)}, "S", true);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].path, "Trip");
    EXPECT_EQ(rows[2].name, "Day 1/Card A");
    EXPECT_EQ(rows[2].ancestors, (QStringList{"", "Trip"}));

    rows = FolderNode::tree({named("a", "Day 10", 0), named("b", "day 3", 1), named("c", "Day 2", 2)}, "S", true);
    QStringList order;
    for (const auto& r : rows)
        order.append(r.path);
    EXPECT_EQ(order, (QStringList{"", "Day 2", "day 3", "Day 10"}));
}

TEST(NaturalCompare, SortKeyOrdersExactlyLikeTheComparison) {
    // Every pair from a set rich in the tricky cases: digit runs against
    // letters and punctuation, leading zeros, case, prefixes, non-ASCII.
    const QStringList texts = {"",
                               "a",
                               "A",
                               "a0",
                               "a00",
                               "a1",
                               "a01",
                               "a9",
                               "a10",
                               "a 1",
                               "a_1",
                               "a/1",
                               "a-",
                               "a.",
                               "ab",
                               "aB1",
                               "Ä",
                               "ä2",
                               "é",
                               "z",
                               "Z9",
                               "9",
                               "09",
                               "10",
                               "100a",
                               "1a",
                               "img_0009",
                               "IMG_10",
                               "day 3/x",
                               "Day 10",
                               "Day 2/",
                               "x~",
                               "/s/day 1/img",
                               "/s/day 1 b/img",
                               "/s/day 10/img"};
    for (const QString& a : texts)
        for (const QString& b : texts) {
            // Both results are reduced to their sign, as only the sign of a comparison has
            // meaning. The loops visit each pair in both directions and each text against itself,
            // so ties must match too.
            const int c = naturalCompare(a, b);
            const int kc = naturalSortKey(a).compare(naturalSortKey(b));
            const int k = kc < 0 ? -1 : (kc == 0 ? 0 : 1);
            EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, k) << a.toStdString() << " vs " << b.toStdString();
        }
}

// Names collate in the user's locale, as a file manager has them; a C locale
// (CI, LANG=C.UTF-8) still sorts accented letters with their base letter and
// numbers by value.
TEST(NaturalCompare, NamesSortInTheUsersLocale) {
    // A default-constructed QLocale takes the current default, which makes this the value to
    // restore.
    const QLocale before;
    struct Case {
        QLocale locale;
        QStringList expected;
    };
    const QStringList german = {"Ägypten", "apple",  "Day 2",      "day 3", "Day 10",
                                "IMG_2",   "IMG_10", "Österreich", "Ozean", "Zebra"};
    const Case cases[] = {
        {QLocale("de_DE"), german},
        {QLocale::c(), german},
        {QLocale("en_US"), german},
        // Swedish has its own letters after Z.
        {QLocale("sv_SE"),
         {"apple", "Day 2", "day 3", "Day 10", "IMG_2", "IMG_10", "Ozean", "Zebra", "Ägypten", "Österreich"}},
    };
    for (const Case& c : cases) {
        // The comparison has to follow a new default within the running process, so a collator
        // kept from an earlier locale would fail in a later round.
        QLocale::setDefault(c.locale);
        QStringList shuffled = c.expected;
        std::reverse(shuffled.begin(), shuffled.end());
        std::sort(shuffled.begin(), shuffled.end(), [](auto& a, auto& b) { return naturalLess(a, b); });
        EXPECT_EQ(shuffled, c.expected) << c.locale.name().toStdString();
        // The photo list's name order and the folder rows agree with it.
        QList<Photo> photos;
        // Photos go in with the expected order reversed, so returning the input unchanged cannot
        // pass. All lie in the opened folder, which leaves the name to decide.
        for (qsizetype i = 0; i < c.expected.size(); ++i)
            photos.append(named(c.expected[c.expected.size() - 1 - i] + ".jpg", "", i));
        QStringList byName;
        for (const Photo& p : SortOrderOps::apply(SortOrder::folder, photos, {}))
            byName.append(p.name.chopped(4));
        EXPECT_EQ(byName, c.expected) << c.locale.name().toStdString();
        QList<Photo> inFolders;
        for (qsizetype i = 0; i < c.expected.size(); ++i)
            inFolders.append(named("a.jpg", c.expected[i], i));
        QStringList rows;
        // The root row has an empty path and no counterpart in the expected names, so it is left
        // out.
        for (const FolderNode& n : FolderNode::tree(inFolders, "S", false))
            if (!n.path.isEmpty())
                rows.append(n.path);
        EXPECT_EQ(rows, c.expected) << c.locale.name().toStdString();
    }
    // The default locale is shared by the whole process, and tests that run later would sort by
    // the last case without this. The checks above use EXPECT, which carries on after a failure,
    // so this line is still reached.
    QLocale::setDefault(before);
}
