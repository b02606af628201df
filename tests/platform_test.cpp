#include "platform/FileSystem.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

TEST(Settings, ValuesReadBackWithTheirKindOnly) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/config/settings.json";
    {
        Settings s(file);
        s.set("autoAdvance", true);
        s.set("burstGap", 2.5);
        s.set("gridColumns", 5);
        s.set("storage:/media/u/CARD/DCIM", QStringLiteral("library"));
        s.set("recentFolders", QJsonArray{"/a", "/b"});
    }  // destruction flushes
    Settings s(file);
    EXPECT_EQ(s.boolValue("autoAdvance"), true);
    EXPECT_EQ(s.doubleValue("burstGap"), 2.5);
    EXPECT_EQ(s.intValue("gridColumns"), 5);
    EXPECT_EQ(s.intValue("burstGap"), std::nullopt);
    EXPECT_EQ(s.boolValue("burstGap"), std::nullopt);
    EXPECT_EQ(s.stringValue("storage:/media/u/CARD/DCIM"), "library");
    EXPECT_EQ(s.stringListValue("recentFolders"), (QStringList{"/a", "/b"}));
    EXPECT_EQ(s.stringValue("missing"), std::nullopt);
    s.remove("autoAdvance");
    s.flush();
    EXPECT_FALSE(Settings(file).contains("autoAdvance"));
}

TEST(AtomicWrite, ReplacesContentKeepingModeAndAttributes) {
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path(), "IMG_1.xmp", "old");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    const bool hasXattr =
        ::setxattr(QFile::encodeName(path).constData(), "user.xdg.tags", "Pick", 4, 0) == 0;

    ASSERT_EQ(FileSystem::writeAtomically(path, "new content"), std::nullopt);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new content");
    struct stat st;
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (hasXattr) {
        char buf[16] = {};
        EXPECT_EQ(::getxattr(QFile::encodeName(path).constData(), "user.xdg.tags", buf, sizeof buf), 4);
        EXPECT_STREQ(buf, "Pick");
    }
    // No temporary files are left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicWrite, FailureLeavesTargetUntouched) {
    QTemporaryDir dir;
    // A folder in the file's place is refused.
    QDir(dir.path()).mkdir("taken.json");
    EXPECT_NE(FileSystem::writeAtomically(dir.path() + "/taken.json", "x"), std::nullopt);
    // A folder that does not exist gives the system's text.
    const auto err = FileSystem::writeAtomically(dir.path() + "/no/such/file", "x");
    ASSERT_TRUE(err.has_value());
    EXPECT_FALSE(err->isEmpty());
    if (!TestSupport::runningAsRoot()) {
        const QString path = TestSupport::writeFile(dir.path(), "ro/a.xmp", "keep");
        ::chmod(QFile::encodeName(dir.path() + "/ro").constData(), 0555);
        EXPECT_NE(FileSystem::writeAtomically(path, "lost"), std::nullopt);
        ::chmod(QFile::encodeName(dir.path() + "/ro").constData(), 0755);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), "keep");
    }
}
