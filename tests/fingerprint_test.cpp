/*
 * Checks the print of a folder, a map from each file's relative path to a line with its size,
 * modification time, SHA-256 and extended attributes. The tests take a print of a scratch folder,
 * change something and compare whole maps, so equal maps mean that nothing counted has changed.
 * Writing a file moves its modification time to now, so a fixed date has to be set after the
 * write, not before. The last test covers writeJPEG, which must give the same bytes for the same
 * name.
 */
#include "checks/FolderFingerprint.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>

using StoreTest::fingerprint;

namespace {

// Returns false when the file system refuses, which lets a test use its first attribute as the
// probe for support.
bool setAttribute(const QString& file, const char* name, const QByteArray& value) {
    return ::setxattr(QFile::encodeName(file).constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

void setModified(const QString& file, time_t seconds, long micros) {
    // The first entry is the access time and the second the modification time. The micros must
    // stay below 1000000.
    const timeval times[2] = {{seconds, micros}, {seconds, micros}};
    ::utimes(QFile::encodeName(file).constData(), times);
}

}  // namespace

TEST(Fingerprint, DescribesEveryFileBelowTheFolder) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString a = TestSupport::writeFile(root, "Kelvo.json", "abc");
    TestSupport::writeFile(root, "day2/B.xmp", "<x/>");
    TestSupport::writeFile(root, ".kelvo-export", "");
    TestSupport::writeFile(root, "Some.app/Contents/Info.plist", "p");
    QDir().mkpath(root + "/empty/deeper");
    setModified(a, 1765100725, 250000);

    const auto print = fingerprint(root);
    // Names sort by character code: the dot first, then capitals, then small letters. Hidden files
    // and those inside an .app folder count like others.
    EXPECT_EQ(print.keys(), (QStringList{".kelvo-export", "Kelvo.json", "Some.app/Contents/Info.plist", "day2/B.xmp"}));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash("abc", QCryptographicHash::Sha256).toHex());
    // "abc" is 3 bytes, 250000 micros read as .25, and the empty brackets mean no attributes.
    EXPECT_EQ(print.value("Kelvo.json"), "3 1765100725.25 " + sha + " []");
    EXPECT_EQ(fingerprint(root), print);

    // An empty folder leaves no trace, so adding or removing one changes nothing.
    QDir(root + "/empty").removeRecursively();
    QDir().mkpath(root + "/new/empty");
    EXPECT_EQ(fingerprint(root), print);

    // A folder without files and one that does not exist give the same empty print, so the print
    // alone cannot tell them apart.
    EXPECT_TRUE(fingerprint(root + "/new").isEmpty());
    EXPECT_TRUE(fingerprint(root + "/missing").isEmpty());
}

TEST(Fingerprint, ChangesWithContentDateAndAttributes) {
    QTemporaryDir tmp;
    const QString file = TestSupport::writeFile(tmp.path(), "A.jpg", "jpeg bytes");
    setModified(file, 1765100725, 0);
    const auto before = fingerprint(tmp.path());
    EXPECT_TRUE(before.value("A.jpg").startsWith("10 1765100725.0 ")) << before.value("A.jpg").toStdString();

    struct Case {
        const char* change;
        std::function<void()> apply;
        bool differs;
    } cases[] = {
        {"same bytes, same date",
         [&] {
             // The rewrite also moves the inode change time, which cannot be set back. An equal
             // print therefore shows that this time is not counted.
             TestSupport::writeFile(tmp.path(), "A.jpg", "jpeg bytes");
             setModified(file, 1765100725, 0);
         },
         false},
        {"same bytes, new date",
         [&] {
             TestSupport::writeFile(tmp.path(), "A.jpg", "jpeg bytes");
             setModified(file, 1765100726, 0);
         },
         true},
        {"date touched only", [&] { setModified(file, 1765100725, 1); }, true},
        {"other bytes, same size and date",
         [&] {
             // Still ten bytes and the same date, so only the hash can tell the two apart.
             TestSupport::writeFile(tmp.path(), "A.jpg", "JPEG bytes");
             setModified(file, 1765100725, 0);
         },
         true},
        {"file added", [&] { TestSupport::writeFile(tmp.path(), "A.xmp", ""); }, true},
    };
    for (const Case& c : cases) {
        // Every case starts from the same state. The date comes after the write, which would
        // otherwise overwrite it, and A.xmp is there to remove only if an earlier case added it.
        TestSupport::writeFile(tmp.path(), "A.jpg", "jpeg bytes");
        QFile::remove(tmp.path() + "/A.xmp");
        setModified(file, 1765100725, 0);
        // Stops the test if the reset fell short, since a leftover would make the next case differ
        // for the wrong reason.
        ASSERT_EQ(fingerprint(tmp.path()), before);
        c.apply();
        EXPECT_EQ(fingerprint(tmp.path()) != before, c.differs) << c.change;
    }
}

TEST(Fingerprint, AttributesCountByNameAndLength) {
    QTemporaryDir tmp;
    const QString file = TestSupport::writeFile(tmp.path(), "T.jpg", "t");
    if (!setAttribute(file, "user.b", "123"))
        GTEST_SKIP() << "no user attributes on " << tmp.path().toStdString();
    setAttribute(file, "user.a", "0123456789");
    // Sorted by name, although user.b was set first.
    EXPECT_EQ(StoreTest::xattrs(file), "user.a=10,user.b=3");
    const auto tagged = fingerprint(tmp.path());
    EXPECT_TRUE(tagged.value("T.jpg").endsWith(" [user.a=10,user.b=3]"));
    // Only lengths count: a value of the same length is the same print.
    setAttribute(file, "user.b", "abc");
    EXPECT_EQ(fingerprint(tmp.path()), tagged);
    setAttribute(file, "user.b", "abcd");
    EXPECT_NE(fingerprint(tmp.path()), tagged);
    EXPECT_EQ(StoreTest::xattrs(tmp.path() + "/missing"), "");
}

TEST(Fingerprint, UnreadableFileKeepsItsEntry) {
    if (TestSupport::runningAsRoot())
        GTEST_SKIP() << "root reads every file";
    QTemporaryDir tmp;
    const QString file = TestSupport::writeFile(tmp.path(), "secret.jpg", "s");
    ::chmod(QFile::encodeName(file).constData(), 0);
    // Mode 0 blocks reading the content, but size and date need only access to the folder. The
    // entry stays, with "?" where the hash would be.
    const auto print = fingerprint(tmp.path());
    EXPECT_TRUE(print.value("secret.jpg").startsWith("1 ")) << print.value("secret.jpg").toStdString();
    EXPECT_TRUE(print.value("secret.jpg").endsWith(" ? []")) << print.value("secret.jpg").toStdString();
}

TEST(Fingerprint, SecondsReadBackExactly) {
    using StoreTest::secondsText;
    EXPECT_EQ(secondsText(1000000000), "1000000000.0");
    EXPECT_EQ(secondsText(1765100725.25), "1765100725.25");
    EXPECT_EQ(secondsText(0), "0.0");
    // Doubles of this size lie about 0.00000024 apart, so text rounded to six decimals could read
    // back as a neighbouring value.
    const double odd = 1765100725.123456789;
    EXPECT_EQ(secondsText(odd).toDouble(), odd);
}

TEST(Fingerprint, SampleJPEGsAreTheSameEveryRunAndDifferByName) {
    QTemporaryDir tmp;
    QStringList digests;
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) {
        const QString file = tmp.path() + "/" + name;
        StoreTest::writeJPEG(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray bytes = f.readAll();
        digests.append(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        const QImage image = QImage::fromData(bytes);
        ASSERT_EQ(image.size(), QSize(640, 427));
        // Inside the white rectangle (its top edge is row 127) and outside it.
        EXPECT_GT(qGray(image.pixel(320, 200)), 245);
        // JPEG is lossy, so the colours are compared with a small tolerance.
        EXPECT_NEAR(qGreen(image.pixel(20, 20)), 128, 4);
        EXPECT_NEAR(qBlue(image.pixel(20, 20)), 102, 4);
        // Writes over the existing file, so a second run must replace it with exactly the same
        // bytes.
        StoreTest::writeJPEG(file);
        QFile again(file);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), bytes) << name;
    }
    // A set drops equal digests, so a size of 3 means that no two names gave the same picture
    // file.
    EXPECT_EQ(QSet<QString>(digests.begin(), digests.end()).size(), 3);
}
