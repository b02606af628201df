/*
 * Checks how a photo's mark is written to its files as tags in the user.xdg.tags extended
 * attribute. Each test makes scratch files, passes a mark to FinderTags::apply and then looks at
 * what is stored, either raw through getxattr or through FinderTags::read. Going to the raw bytes
 * pins the stored form without relying on the code under test. File systems without user
 * attributes are found by a probe, and the checks that need them are then skipped.
 */
#include "export/FinderTags.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

QByteArray rawTags(const QString& path) {
    char buf[1024];
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "user.xdg.tags", buf, sizeof buf);
    return n < 0 ? QByteArray("<none>") : QByteArray(buf, int(n));
}

// A failed assertion here returns from this helper only; the calling test records the failure and
// goes on.
void setRawTags(const QString& path, const QByteArray& value) {
    ASSERT_EQ(
        ::setxattr(QFile::encodeName(path).constData(), "user.xdg.tags", value.constData(), size_t(value.size()), 0),
        0);
}

Mark mark(Flag flag, std::optional<LabelColor> color = std::nullopt, int stars = 0) {
    return Mark{flag, stars, color};
}

// Leaves a file named "probe" in the folder, so tests must not count on that name being free.
bool attributesWork(const QString& dir) {
    const QString probe = TestSupport::writeFile(dir, "probe");
    return ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
}

}  // namespace

TEST(FinderTags, MarksReplaceOnlyTheTagsKelvoOwns) {
    QTemporaryDir dir;
    if (!attributesWork(dir.path()))
        GTEST_SKIP() << "no user attributes on " << dir.path().toStdString();
    struct Case {
        const char* before;  // "<none>" for a file without the attribute
        Mark mark;
        const char* after;
    };
    // Foreign tags keep their order and the mark's own follow, flag before colour: "Red,Travel"
    // with blue loses Red, keeps Travel and gains Blue. Case matters, so "pick" is foreign and
    // stays beside "Pick". Empty entries between commas vanish, stars give no tag, and when no tag
    // is left the attribute itself goes.
    const Case cases[] = {
        {"Client,Pick", mark(Flag::reject), "Client,Reject"},
        {"pick", mark(Flag::pick), "pick,Pick"},
        {"Client,Pick,Red", mark(Flag::none), "Client"},
        {"Pick", mark(Flag::none), "<none>"},
        {"<none>", mark(Flag::none), "<none>"},
        {"<none>", mark(Flag::pick, LabelColor::green, 4), "Pick,Green"},
        {"Red,Travel", mark(Flag::none, LabelColor::blue), "Travel,Blue"},
        {"Green,Reject", mark(Flag::pick, LabelColor::green), "Pick,Green"},
        {"red,Yellow", mark(Flag::none), "red"},
        {"a b, c", mark(Flag::reject), "a b, c,Reject"},
        {"Été,,x", mark(Flag::pick, LabelColor::yellow), "Été,x,Pick,Yellow"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = TestSupport::writeFile(dir.path(), QStringLiteral("f%1.jpg").arg(n++));
        // Wrapping in QByteArray compares the text; two plain char pointers would compare
        // addresses.
        if (QByteArray(c.before) != "<none>")
            setRawTags(file, c.before);
        ASSERT_TRUE(FinderTags::apply(c.mark, {file}).ok());
        EXPECT_EQ(rawTags(file), QByteArray(c.after)) << "from " << c.before;
        // Applying the same mark again changes nothing, so no tag is doubled.
        ASSERT_TRUE(FinderTags::apply(c.mark, {file}).ok());
        EXPECT_EQ(rawTags(file), QByteArray(c.after)) << "again from " << c.before;
    }
}

TEST(FinderTags, EveryFileOfThePhotoIsTaggedAndTheContentStays) {
    QTemporaryDir dir;
    if (!attributesWork(dir.path()))
        GTEST_SKIP();
    const QString raw = TestSupport::writeFile(dir.path(), "IMG_1.CR3", "raw bytes");
    const QString jpg = TestSupport::writeFile(dir.path(), "IMG_1.JPG", "jpeg bytes");
    ASSERT_TRUE(FinderTags::apply(mark(Flag::pick, LabelColor::red), {raw, jpg}).ok());
    EXPECT_EQ(FinderTags::read(raw), (QStringList{"Pick", "Red"}));
    EXPECT_EQ(FinderTags::read(jpg), (QStringList{"Pick", "Red"}));
    QFile f(jpg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "jpeg bytes");
}

// A file that refuses tags keeps its own and is the failure named, with the
// system's reason; the others are still tagged. A file that is gone is no
// failure: there is nothing left to tag.
TEST(FinderTags, FilesThatRefuseTagsAreNamedAndTheOthersStillTagged) {
    QTemporaryDir dir;
    const QString good = TestSupport::writeFile(dir.path(), "ok.jpg");
    const bool works = attributesWork(dir.path());
    // /proc refuses user attributes (ENOTSUP); a missing file gives ENOENT.
    const QStringList files{QStringLiteral("/proc/self/status"), dir.path() + "/gone.jpg", good};
    const Result<void> tagged = FinderTags::apply(mark(Flag::reject), files);
    ASSERT_FALSE(tagged.ok());
    EXPECT_TRUE(tagged.error().text.startsWith("status: ")) << tagged.error().text.toStdString();
    EXPECT_NE(tagged.error().errnum, 0);
    EXPECT_TRUE(FinderTags::apply(mark(Flag::reject), {dir.path() + "/gone.jpg"}).ok());
    EXPECT_EQ(FinderTags::read(QStringLiteral("/proc/self/status")), std::nullopt);
    EXPECT_FALSE(QFile::exists(dir.path() + "/gone.jpg"));
    if (works) {
        EXPECT_EQ(rawTags(good), "Reject");
    }

    if (works && !TestSupport::runningAsRoot()) {
        const QString locked = TestSupport::writeFile(dir.path(), "locked.jpg");
        // The tag has to be set before the chmod, because a read-only file refuses user attributes
        // to anyone but root.
        setRawTags(locked, "Client");
        ::chmod(QFile::encodeName(locked).constData(), 0444);
        const Result<void> refused = FinderTags::apply(mark(Flag::pick), {locked});
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().text, "locked.jpg: " + Error::systemText(EACCES));
        EXPECT_EQ(rawTags(locked), "Client");
    }
}
