#include "model/FolderTree.h"
#include "model/PhotoScanner.h"
#include "model/XMP.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <thread>

using TestSupport::writeFile;

namespace {

class Scanner : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString at(const QString& rel) const { return root() + "/" + rel; }
    void make(std::initializer_list<const char*> files) {
        for (const char* f : files)
            writeFile(root(), f, QByteArray(10, 'x'));
    }
    PhotoScanner::ScanResult scan() { return PhotoScanner::scan(root()); }
    QStringList names(const PhotoScanner::ScanResult& r) {
        QStringList n;
        for (const Photo& p : r.photos)
            n.append(p.folder.isEmpty() ? p.name : p.folder + "/" + p.name);
        return n;
    }
};

}  // namespace

TEST_F(Scanner, RawJpegAndSidecarMakeOnePhoto) {
    make({"IMG_1.CR3", "IMG_1.JPG", "IMG_1.xmp"});
    ScanProgress progress;
    const auto r = PhotoScanner::scan(root(), progress);
    ASSERT_EQ(r.photos.size(), 1);
    const Photo& p = r.photos[0];
    EXPECT_EQ(p.files, (QStringList{at("IMG_1.CR3"), at("IMG_1.JPG")}));
    EXPECT_EQ(p.displayURL, at("IMG_1.JPG"));
    EXPECT_EQ(p.rawURL, at("IMG_1.CR3"));
    EXPECT_EQ(p.name, "IMG_1.CR3");
    EXPECT_EQ(p.kinds, "CR3 + JPG");
    EXPECT_EQ(p.totalBytes, 20);
    EXPECT_EQ(r.sidecars.value(p.key()), at("IMG_1.xmp"));
    EXPECT_EQ(progress.files(), 2);
    EXPECT_EQ(progress.folders(), 1);
    EXPECT_TRUE(progress.finished());
}

TEST_F(Scanner, DisplayFileChoice) {
    make({"IMG_2.heic", "IMG_2.png", "IMG_3.png", "IMG_3.jpeg", "IMG_4.dng", "a/IMG_1.JPG", "b/img_1.cr2",
          "c/IMG_1.JPG", "c/img_1.cr2"});
    const auto r = scan();
    QHash<QString, Photo> byKey;
    for (const Photo& p : r.photos)
        byKey.insert(p.key(), p);
    EXPECT_EQ(byKey.value(photoKeyForPath(at("IMG_2"))).displayURL, at("IMG_2.heic"));
    EXPECT_EQ(byKey.value(photoKeyForPath(at("IMG_3"))).displayURL, at("IMG_3.jpeg"));
    const Photo dng = byKey.value(photoKeyForPath(at("IMG_4")));
    EXPECT_EQ(dng.displayURL, at("IMG_4.dng"));
    EXPECT_EQ(dng.rawURL, dng.displayURL);
    // Same base name in different folders: separate photos; case differences
    // in one folder: one photo.
    EXPECT_EQ(r.photos.size(), 6);
    EXPECT_EQ(byKey.value(photoKeyForPath(at("c/img_1"))).kinds, "CR2 + JPG");
}

TEST_F(Scanner, ClipsCollectTheirSideFiles) {
    make({"C0001.MP4", "C0001M01.XML", "C0001.THM", "C0009M01.XML", "IMG_0001.JPG", "IMG_0001.MOV", "MVI_0002.MOV",
          "IMG_5.THM", "IMG_6.THM", "IMG_6.JPG", "notes.XML", "readme.txt", "a.wav", ".DS_Store", ".hidden.jpg"});
    ScanProgress progress;
    const auto r = PhotoScanner::scan(root(), progress);
    EXPECT_EQ(names(r), (QStringList{"C0001.MP4", "IMG_0001.JPG", "IMG_6.JPG", "MVI_0002.MOV"}));
    EXPECT_EQ(progress.files(), 5);
    const Photo& clip = r.photos[0];
    EXPECT_EQ(clip.files, (QStringList{at("C0001.MP4"), at("C0001.THM"), at("C0001M01.XML")}));
    EXPECT_EQ(clip.kinds, "MP4");
    EXPECT_TRUE(clip.isVideo);
    EXPECT_EQ(clip.totalBytes, 30);
    EXPECT_EQ(clip.sidecarURL(), at("C0001.xmp"));
    const Photo& pair = r.photos[1];
    EXPECT_EQ(pair.kinds, "JPG + MOV");
    EXPECT_FALSE(pair.isVideo);
    EXPECT_EQ(r.photos[2].files, (QStringList{at("IMG_6.JPG")}));
}

TEST_F(Scanner, SkipsDeepFoldersThumbnailsExportsAndPackages) {
    make({"A/B/C/D/E/five.jpg", "A/B/C/D/E/F/six.jpg", "M4ROOT/CLIP/C0001.MP4", "M4ROOT/THMBNL/C0001T01.JPG",
          "other/THMBNL/kept.jpg", "Export/out.jpg", "Export/.kelvo-export", "Tool.app/inside.jpg", "top.jpg"});
    const auto r = scan();
    EXPECT_EQ(names(r),
              (QStringList{"A/B/C/D/E/five.jpg", "M4ROOT/CLIP/C0001.MP4", "other/THMBNL/kept.jpg", "top.jpg"}));
    // Opened itself, an export folder lists normally.
    EXPECT_EQ(PhotoScanner::scan(at("Export")).photos.size(), 1);
}

TEST_F(Scanner, DoesNotFollowFolderLinks) {
    make({"real/a.jpg"});
    ASSERT_EQ(::symlink(root().toLocal8Bit().constData(), at("real/loop").toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(at("real/a.jpg").toLocal8Bit().constData(), at("link.jpg").toLocal8Bit().constData()), 0);
    EXPECT_EQ(names(scan()), (QStringList{"link.jpg", "real/a.jpg"}));
}

TEST_F(Scanner, UnreadableFolderContributesNothing) {
    if (TestSupport::runningAsRoot())
        GTEST_SKIP() << "root reads every folder";
    make({"open/a.jpg", "locked/b.jpg"});
    ::chmod(at("locked").toLocal8Bit().constData(), 0);
    ScanProgress progress;
    const auto r = PhotoScanner::scan(root(), progress);
    ::chmod(at("locked").toLocal8Bit().constData(), 0755);
    EXPECT_EQ(names(r), (QStringList{"open/a.jpg"}));
    EXPECT_EQ(progress.folders(), 2);

    ScanProgress missing;
    EXPECT_TRUE(PhotoScanner::scan(at("nothing-here"), missing).photos.isEmpty());
    EXPECT_TRUE(missing.finished());
    EXPECT_EQ(missing.folders(), 0);
}

TEST(ScannerPriority, MatchesTheFolderAndItsDescendantsOnly) {
    EXPECT_TRUE(PhotoScanner::matchesPriority("B", "B"));
    EXPECT_TRUE(PhotoScanner::matchesPriority("B/1", "B"));
    EXPECT_FALSE(PhotoScanner::matchesPriority("BB", "B"));
    EXPECT_FALSE(PhotoScanner::matchesPriority("A/B", "B"));
    // The first queued match wins over the head of the list.
    EXPECT_EQ(PhotoScanner::chooseNext({"A", "BB", "B/1", "B", "C"}, QStringLiteral("B")), 2);
    EXPECT_EQ(PhotoScanner::chooseNext({"A", "C"}, QStringLiteral("B")), 0);
    EXPECT_EQ(PhotoScanner::chooseNext({"A", "B"}, QString()), 0);
}

TEST_F(Scanner, PriorityDoesNotLoseFolders) {
    for (const char* f : {"A/a.jpg", "B/b.jpg", "B/1/b1.jpg", "BB/bb.jpg", "C/c.jpg"})
        writeFile(root(), f);
    ScanProgress progress;
    progress.setPriority(QStringLiteral("B"));
    EXPECT_EQ(PhotoScanner::scan(root(), progress).photos.size(), 5);
    EXPECT_EQ(progress.folders(), 6);
}

TEST_F(Scanner, CancelledScanIsEmpty) {
    make({"a.jpg"});
    ScanProgress progress;
    progress.setCancelled(true);
    EXPECT_TRUE(PhotoScanner::scan(root(), progress).photos.isEmpty());
    EXPECT_TRUE(progress.finished());
}

TEST(ScannerBuild, PureAndRepeatable) {
    EXPECT_TRUE(PhotoScanner::build({}).photos.isEmpty());
    EXPECT_TRUE(PhotoScanner::build({}).sidecars.isEmpty());
    const std::vector<ScanEntry> entries = {{"/s/IMG_10.JPG", "jpg", 1, std::nullopt, ""},
                                            {"/s/IMG_9.JPG", "jpg", 2, std::nullopt, ""},
                                            {"/s/IMG_9.xmp", "xmp", 3, std::nullopt, ""},
                                            {"/s/lone.THM", "thm", 1, std::nullopt, ""},
                                            {"/s/IMG_9.NEF", "nef", 4, QDateTime::fromSecsSinceEpoch(5), ""}};
    const auto a = PhotoScanner::build(entries), b = PhotoScanner::build(entries);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.photos.size(), 2);
    EXPECT_EQ(a.photos[0].name, "IMG_9.NEF");  // natural order of keys
    EXPECT_EQ(a.photos[0].date, QDateTime::fromSecsSinceEpoch(5));
    EXPECT_EQ(a.photos[1].date, distantPast());
    EXPECT_EQ(a.photos[1].id, 1);
}

TEST_F(Scanner, CaseVariantsOfOneKindStayApart) {
    // Two JPEGs whose names differ only by case are two photos on ext4; a RAW +
    // JPEG pair in mixed case still pairs.
    make({"IMG_1.JPG", "img_1.jpg", "IMG_1.xmp", "img_1.xmp", "Day1/IMG_2.JPG", "day1/IMG_2.JPG", "DSC_3.NEF",
          "dsc_3.jpg"});
    const auto r = scan();
    QStringList keys, files;
    for (const Photo& p : r.photos) {
        keys.append(p.key().mid(root().size()));
        files.append(p.files.join(",").remove(root() + "/"));
    }
    EXPECT_EQ(keys, (QStringList{"/day1/img_2", "/day1/img_2#2", "/dsc_3", "/img_1", "/img_1#2"}));
    EXPECT_EQ(files,
              (QStringList{"Day1/IMG_2.JPG", "day1/IMG_2.JPG", "dsc_3.jpg,DSC_3.NEF", "IMG_1.JPG", "img_1.jpg"}));
    // Each variant finds its own sidecar and writes its own.
    EXPECT_EQ(r.sidecars.value(r.photos[3].key()), at("IMG_1.xmp"));
    EXPECT_EQ(r.sidecars.value(r.photos[4].key()), at("img_1.xmp"));
    EXPECT_EQ(r.photos[4].sidecarURL(), at("img_1.xmp"));
    // Ids stay the positions.
    for (qsizetype i = 0; i < r.photos.size(); ++i)
        EXPECT_EQ(r.photos[i].id, i);
}

// The sidecar another tool named in another case is the photo's sidecar, in
// its real spelling; beside it, the one spelled like the photo wins.
TEST_F(Scanner, SidecarKeepsItsRealSpelling) {
    make({"IMG_1.JPG", "IMG_1.XMP", "IMG_2.CR3", "IMG_2.JPG", "img_2.xmp", "IMG_3.JPG", "img_3.XMP", "IMG_3.xmp",
          "IMG_4.JPG"});
    const auto r = scan();
    ASSERT_EQ(r.photos.size(), 4);
    EXPECT_EQ(r.photos[0].sidecarURL(), at("IMG_1.XMP"));
    EXPECT_EQ(r.photos[1].sidecarURL(), at("img_2.xmp"));
    EXPECT_EQ(r.photos[2].sidecarURL(), at("IMG_3.xmp"));
    EXPECT_EQ(r.sidecars.value(r.photos[2].key()), at("IMG_3.xmp"));
    // No sidecar yet: the name a new one gets.
    EXPECT_FALSE(r.photos[3].sidecar);
    EXPECT_EQ(r.photos[3].sidecarURL(), at("IMG_4.xmp"));
}

// Names that are not UTF-8 are counted and left out: a photo, a sidecar and
// a folder of them; a file that would not be listed anyway is not counted.
TEST_F(Scanner, NamesThatAreNotUtf8AreSkippedAndCounted) {
    make({"a.JPG"});
    const QByteArray base = QFile::encodeName(root()) + '/';
    ASSERT_EQ(::mkdir((base + "Tag \xe9t\xe9").constData(), 0755), 0);
    for (const QByteArray& name : {QByteArray("IMG_\xff.JPG"), QByteArray("IMG_\xff.xmp"),
                                   QByteArray("Tag \xe9t\xe9/b.JPG"), QByteArray("notes\xff.txt")}) {
        const int fd = ::open((base + name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
    }
    ScanProgress progress;
    const auto r = PhotoScanner::scan(root(), progress);
    EXPECT_EQ(names(r), QStringList{"a.JPG"});
    EXPECT_TRUE(r.sidecars.isEmpty());
    EXPECT_EQ(r.skippedNames, 3);
    EXPECT_EQ(progress.skippedNames(), 3);
    EXPECT_EQ(progress.files(), 1);
}

namespace {

QStringList logged;

void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    logged.append(QString::fromLatin1(context.category) + ": " + message);
}

}  // namespace

// Qt reads QT_LOGGING_RULES once, when logging starts, so the scan runs in a
// child (this test again) with the rules in its environment, and the child
// catches what is logged with a message handler and prints it.
TEST_F(Scanner, SkippedFoldersAndNamesAreLoggedOnlyWhenAskedFor) {
    if (const QString folder = qEnvironmentVariable("KELVO_LOGGED_SCAN"); !folder.isEmpty()) {
        qInstallMessageHandler(keepMessage);
        (void)PhotoScanner::scan(folder);
        (void)XMP::readText(folder + "/P.xmp");
        qInstallMessageHandler(nullptr);
        for (const QString& line : logged)
            std::printf("logged| %s\n", qPrintable(line));
        return;
    }
    make({"a.JPG", ".hidden/b.JPG", "Tool.app/c.JPG"});
    const QByteArray base = QFile::encodeName(root()) + '/';
    const int fd = ::open((base + "IMG_\xff.JPG").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::mkfifo((base + "P.xmp").constData(), 0600), 0);

    const auto run = [&](const QString& rules) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVO_LOGGED_SCAN", root());
        env.remove("QT_LOGGING_RULES");
        if (!rules.isEmpty())
            env.insert("QT_LOGGING_RULES", rules);
        child.setProcessEnvironment(env);
        child.start(QFile::symLinkTarget("/proc/self/exe"),
                    {"--gtest_filter=Scanner.SkippedFoldersAndNamesAreLoggedOnlyWhenAskedFor"});
        EXPECT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0);
        QStringList lines;
        for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n'))
            if (line.startsWith("logged| "))
                lines.append(line.mid(8));
        return lines;
    };
    const QStringList lines = run("kelvo.scan.debug=true;kelvo.sidecar.debug=true");
    const auto has = [&](const QString& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
    };
    const std::string all = lines.join('\n').toStdString();
    EXPECT_TRUE(has("kelvo.scan: skipped .hidden in " + root() + " - it is hidden")) << all;
    EXPECT_TRUE(has("kelvo.scan: skipped folder " + root() + "/Tool.app - it is a bundle")) << all;
    EXPECT_TRUE(has("kelvo.scan: skipped IMG_\uFFFD.JPG in " + root() + " - its name is not UTF-8")) << all;
    EXPECT_TRUE(has("kelvo.scan: skipped " + root() + "/P.xmp - it is not a regular file")) << all;
    EXPECT_TRUE(has("kelvo.sidecar: skipped sidecar " + root() + "/P.xmp - it is not a regular file")) << all;
    // Off by default: the same scan says nothing.
    EXPECT_EQ(run({}), QStringList());
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink((base + "IMG_\xff.JPG").constData());
}

// The scan lists photos in the user's collation with numbers by value,
// whatever the folders above them are called.
TEST_F(Scanner, PhotosComeInTheUsersCollation) {
    const QLocale before;
    QLocale::setDefault(QLocale("de_DE"));
    make({"Zebra.jpg", "IMG_10.jpg", "apple.jpg", "IMG_2.jpg", "\u00C4gypten.jpg", "\u00C4gypten/b.jpg"});
    const auto r = scan();
    QLocale::setDefault(before);
    EXPECT_EQ(names(r), (QStringList{"\u00C4gypten.jpg", "\u00C4gypten/b.jpg", "apple.jpg", "IMG_2.jpg", "IMG_10.jpg",
                                     "Zebra.jpg"}));
}

// ---------------------------------------------------------------- streaming batches

namespace {

ScanEntry entry(const QString& name, const char* folder = "") {
    const QString path = QStringLiteral("/s/") + (*folder ? QString::fromUtf8(folder) + u'/' : QString()) + name;
    return {path, lowerExtension(name), 1, QDateTime::fromSecsSinceEpoch(name.size()), QString::fromUtf8(folder)};
}

// The entries, given to one grouping in the batches that start at the cuts.
PhotoScanner::StreamingBuild grouped(const std::vector<ScanEntry>& entries, const std::vector<size_t>& cuts) {
    PhotoScanner::StreamingBuild grouping;
    size_t from = 0;
    for (size_t cut : cuts) {
        grouping.add(std::vector<ScanEntry>(entries.begin() + qsizetype(from), entries.begin() + qsizetype(cut)));
        from = cut;
    }
    grouping.add(std::vector<ScanEntry>(entries.begin() + qsizetype(from), entries.end()));
    return grouping;
}

}  // namespace

// Of two sidecars with one key, the one spelled as the photo wins, then the
// one named as Kelvo names a new one, then the first in code-point order;
// whatever order they are listed in and whatever batches they come in.
TEST(ScannerBatches, SidecarWithTheSameKeyIsChosenWhateverTheOrder) {
    struct Case {
        QStringList files;
        const char* winner;  // the photo's sidecar, or the table's when there is no photo
    } cases[] = {
        {{"IMG_1.JPG", "IMG_1.xmp", "IMG_1.XMP"}, "IMG_1.xmp"},
        {{"IMG_3.JPG", "img_3.xmp", "IMG_3.XMP"}, "IMG_3.XMP"},
        {{"IMG_4.JPG", "img_4.XMP", "Img_4.XMP"}, "Img_4.XMP"},
        // IMG_5.CR2.xmp names the key img_5.cr2, not the photo's.
        {{"IMG_5.CR2", "IMG_5.CR2.xmp", "IMG_5.xmp"}, "IMG_5.xmp"},
        {{"lone.xmp", "LONE.xmp"}, "LONE.xmp"},
    };
    for (const Case& c : cases) {
        std::vector<ScanEntry> entries;
        for (const QString& f : c.files)
            entries.push_back(entry(f));
        std::sort(entries.begin(), entries.end(), [](const ScanEntry& a, const ScanEntry& b) { return a.url < b.url; });
        const PhotoScanner::ScanResult first = PhotoScanner::build(entries);
        do {
            for (size_t cut = 0; cut <= entries.size(); ++cut) {
                const PhotoScanner::ScanResult r = grouped(entries, {cut}).result();
                EXPECT_EQ(r, first) << c.winner << " cut " << cut;
                const QString winner = QStringLiteral("/s/") + c.winner;
                if (r.photos.isEmpty())
                    EXPECT_EQ(r.sidecars.value(photoKeyForPath(winner)), winner);
                else
                    EXPECT_EQ(r.photos[0].sidecarURL(), winner) << "cut " << cut;
            }
        } while (std::next_permutation(entries.begin(), entries.end(),
                                       [](const ScanEntry& a, const ScanEntry& b) { return a.url < b.url; }));
    }
}

// A later batch says which sidecar it chose for a key, and which key's
// earlier choice lost, so what that one gave can go.
TEST(ScannerBatches, ALaterWinnerReplacesTheEarlierSidecar) {
    PhotoScanner::StreamingBuild grouping;
    const auto first = grouping.add({entry("IMG_1.JPG"), entry("IMG_1.XMP")});
    const QString key = photoKeyForPath("/s/IMG_1.JPG");
    EXPECT_EQ(first.sidecarsToRead, (QHash<QString, QString>{{key, "/s/IMG_1.XMP"}}));
    EXPECT_TRUE(first.replacedSidecars.isEmpty());
    const auto second = grouping.add({entry("IMG_1.xmp")});
    EXPECT_EQ(second.sidecarsToRead, (QHash<QString, QString>{{key, "/s/IMG_1.xmp"}}));
    EXPECT_EQ(second.replacedSidecars, QStringList{key});
    // A loser arriving later changes nothing.
    const auto third = grouping.add({entry("img_1.XMP")});
    EXPECT_TRUE(third.sidecarsToRead.isEmpty());
    EXPECT_TRUE(third.replacedSidecars.isEmpty());
}

// However the entries are cut into batches, the photos, their keys, files,
// sidecars and order are those of one build of them all, in both orders.
TEST(ScannerBatches, BatchesGroupAsOneBuild) {
    std::vector<ScanEntry> entries = {
        entry("DSC_9.NEF"),
        entry("IMG_1.JPG"),
        entry("IMG_2.JPG"),
        entry("img_1.jpg"),
        entry("IMG_1.xmp"),
        entry("img_1.xmp"),
        entry("IMG_2.CR3"),
        entry("IMG_10.JPG"),
        entry("C0001M01.XML"),
        entry("C0001.THM"),
        entry("C0001.MP4"),
        entry("IMG_02.JPG"),
        entry("IMG_3.JPG", "Day 2"),
        entry("IMG_3.NEF", "day 2"),
        entry("IMG_3.xmp", "Day 2"),
        entry("a-b.JPG"),
        entry("a.JPG"),
        entry("DSC_9.JPG"),
    };
    const PhotoScanner::ScanResult whole = PhotoScanner::build(entries);
    ASSERT_EQ(whole.photos.size(), 10);
    for (const SortOrder order : allSortOrders) {
        const QList<Photo> expected = SortOrderOps::apply(order, whole.photos, {});
        for (const std::vector<size_t>& cuts : std::vector<std::vector<size_t>>{
                 {}, {1}, {3, 6}, {2, 5, 8, 11, 14}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}}) {
            PhotoScanner::StreamingBuild grouping = grouped(entries, cuts);
            EXPECT_EQ(grouping.result(), whole) << cuts.size();
            const auto listing = grouping.list(order, {});
            EXPECT_EQ(listing.photos, expected) << toString(order).toStdString() << " " << cuts.size();
            QStringList keys;
            for (const Photo& p : expected)
                keys.append(p.key());
            EXPECT_EQ(listing.keys, keys);
        }
    }
}
