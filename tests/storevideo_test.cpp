#include "checks/StoreTest.h"
#include "checks/VideoTest.h"

#include <gtest/gtest.h>

using StoreTest::onlyFolderFileAdded;

TEST(StoreCheck, OnlyTheFolderFileMayBeAdded) {
    const QMap<QString, QString> before{{"A.JPG", "1 2.0 aa []"}, {"B.xmp", "3 4.0 bb []"}};
    struct Case {
        QMap<QString, QString> now;
        bool equal;  // whether now passes as "only Kelvo.json added"
    } cases[] = {
        {{{"A.JPG", "1 2.0 aa []"}, {"B.xmp", "3 4.0 bb []"}, {"Kelvo.json", "9 9.0 cc []"}}, true},
        // Nothing added: equal, but the check also wants the key.
        {before, true},
        {{{"A.JPG", "1 2.0 aa []"}, {"B.xmp", "3 5.0 bb []"}, {"Kelvo.json", "9 9.0 cc []"}}, false},
        {{{"A.JPG", "1 2.0 aa []"}, {"B.xmp", "3 4.0 bb []"}, {"Kelvo.json", "9 9.0 cc []"}, {"A.xmp", "1 1.0 d []"}},
         false},
        {{{"A.JPG", "1 2.0 aa []"}, {"Kelvo.json", "9 9.0 cc []"}}, false},
    };
    for (const Case& c : cases) {
        const auto expected = onlyFolderFileAdded(before, c.now);
        EXPECT_EQ(expected == c.now, c.equal) << qPrintable(c.now.keys().join(","));
        EXPECT_EQ(expected.contains("Kelvo.json"), c.now.contains("Kelvo.json"));
    }
    // A folder file that was there before and is gone now is expected gone.
    QMap<QString, QString> had = before;
    had.insert("Kelvo.json", "1 1.0 x []");
    EXPECT_FALSE(onlyFolderFileAdded(had, before).contains("Kelvo.json"));
}

TEST(VideoCheck, TimingFolderArgument) {
    using Benchmark::videoTestFolder;
    EXPECT_EQ(videoTestFolder({"kelvo", "--videotest"}), std::nullopt);
    EXPECT_EQ(videoTestFolder({"kelvo", "--videotest", "--verbose"}), std::nullopt);
    EXPECT_EQ(videoTestFolder({"kelvo", "--videotest", "/clips", "--verbose"}), std::optional<QString>("/clips"));
    EXPECT_EQ(videoTestFolder({"kelvo", "/clips", "--videotest"}), std::nullopt);
    // Only the first flag counts.
    EXPECT_EQ(videoTestFolder({"kelvo", "--videotest", "-x", "--videotest", "/b"}), std::optional<QString>("-x"));
}
