// The client gallery as written to disk: the page's escaping and file
// references, its fixed parts and one figure per line, the storage key, the
// gallery folder's name, and a gallery made from real camera JPEGs (one
// export each, namesakes numbered, no page when a photo fails).

#include "export/ClientGallery.h"
#include "ingest/Ingester.h"
#include "model/PhotoScanner.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ClientGallery::Entry;

// Two encodings are kept apart here: one for text placed in the page's markup, one for file names
// used as references. A file reference in the page goes through both, as the figures in the next
// test show.
TEST(ClientGallery, EscapesTextAndEncodesFileNames) {
    // The second row holds the rule that input is taken as plain text, never as markup: "&lt;"
    // becomes "&amp;lt;", so the reader sees the typed characters again. The apostrophe stays as
    // it is, which is enough because the page puts its attribute values in double quotes.
    const std::pair<const char*, const char*> texts[] = {
        {"Sun & Sea's <best>", "Sun &amp; Sea's &lt;best&gt;"},
        {"&lt;", "&amp;lt;"},
        {"say \"cheese\"", "say &quot;cheese&quot;"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
    };
    for (const auto& [in, out] : texts)
        EXPECT_EQ(ClientGallery::escaped(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // Encoding works on the UTF-8 bytes, so the single letter é gives two groups, %C3%A9. A bare #
    // or ? would start a fragment or a query and cut the file name short, and a bare % would be
    // taken as the start of a code. The ampersand passes through, because escaping for markup is a
    // separate step.
    const std::pair<const char*, const char*> files[] = {
        {"IMG 1#2.jpg", "IMG%201%232.jpg"},
        {"A&B.jpg", "A&B.jpg"},
        {"é.jpg", "%C3%A9.jpg"},
        {"a?b%c\"d.jpg", "a%3Fb%25c%22d.jpg"},
        {"x@y~(1)+;=:!$'*,.jpg", "x@y~(1)+;=:!$'*,.jpg"},
    };
    for (const auto& [in, out] : files)
        EXPECT_EQ(ClientGallery::percentEncoded(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(ClientGallery, PageHoldsOneFigurePerPhotoAndEverythingAsText) {
    // The fields are, in order, the exported file below photos/, the name shown to the client, and
    // the alternative text. The values differ within a row so that a mix-up between fields would
    // show.
    const QList<Entry> entries = {
        {"IMG 1#2.jpg", "IMG 1#2.CR3", ""},
        {"A&B.jpg", "A&B.JPG", "Bride & groom"},
        {"x.jpg", "<script>alert(1)</script>.JPG", "\"quoted\""},
    };
    const QString page = ClientGallery::html(QStringLiteral("Sun & Sea's <best>"), entries);
    EXPECT_TRUE(page.startsWith("<!doctype html>\n<html lang=\"en\">"));
    EXPECT_TRUE(page.endsWith("</script>\n</body>\n</html>\n"));
    EXPECT_TRUE(page.contains("<title>Sun &amp; Sea's &lt;best&gt;</title>"));
    EXPECT_TRUE(page.contains("<h1>Sun &amp; Sea's &lt;best&gt;</h1><span class=\"count\" id=\"count\"></span>"));
    EXPECT_TRUE(page.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(page.contains("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"));
    EXPECT_TRUE(page.contains("<button id=\"copy\">Copy list</button>"));
    EXPECT_TRUE(page.contains("<button id=\"dl\" class=\"primary\">Download my selection</button>"));
    // Only the beginning of the help paragraph is pinned; the text after "browser." may change
    // without breaking this.
    EXPECT_TRUE(
        page.contains("<p class=\"help\">Click the heart on the photos you like (or press F in the large "
                      "view, ← → to move). Your choice is kept in this browser."));
    EXPECT_TRUE(
        page.contains("<div id=\"box\"><img alt=\"\"><button class=\"heart\">♥</button><div "
                      "class=\"name\"></div></div>"));
    // Each figure on a line of its own, in order.
    const QStringList lines = page.split('\n');
    // Collecting by line start makes the layout part of the check: two figures sharing a line
    // would be counted once.
    QStringList figures;
    for (const QString& l : lines)
        if (l.startsWith("<figure"))
            figures.append(l);
    // Fatal on purpose, because the lines below index the list.
    ASSERT_EQ(figures.size(), 3);
    // Compared as a whole: the reference is percent-encoded while data-name and the caption keep
    // the name as the client knows it, here with the raw file's extension. An empty text still
    // yields an alt attribute.
    EXPECT_EQ(figures[0],
              "<figure data-name=\"IMG 1#2.CR3\"><img loading=\"lazy\" src=\"photos/IMG%201%232.jpg\" alt=\"\">"
              "<button class=\"heart\" aria-label=\"Favourite\">♥</button><figcaption>IMG 1#2.CR3</figcaption>"
              "</figure>");
    // The order of the two encodings shows here: A&B.jpg leaves percent-encoding unchanged, and
    // escaping then turns its ampersand into &amp;.
    EXPECT_TRUE(figures[1].contains("src=\"photos/A&amp;B.jpg\" alt=\"Bride &amp; groom\""));
    EXPECT_TRUE(figures[2].contains("data-name=\"&lt;script&gt;alert(1)&lt;/script&gt;.JPG\""));
    EXPECT_TRUE(figures[2].contains("alt=\"&quot;quoted&quot;\""));
    // The page has a script of its own, so the search is for the injected text and not for a bare
    // script tag.
    EXPECT_FALSE(page.contains("<script>alert"));
    EXPECT_TRUE(page.contains("<main id=\"grid\">\n<figure"));
    EXPECT_TRUE(page.contains("</figure>\n</main>"));
    // The script never turns text into markup.
    EXPECT_FALSE(page.contains("innerHTML"));
    // The key is worked out from the title as typed, not from its escaped form. It stands
    // unescaped inside a script string, which holds as long as keys keep to the characters tested
    // below.
    EXPECT_TRUE(page.contains("const KEY = \"" + ClientGallery::storageKey("Sun & Sea's <best>") + "\";"));
    // Nothing from the network.
    EXPECT_FALSE(page.contains("http://"));
    EXPECT_FALSE(page.contains("https://"));
}

TEST(ClientGallery, StorageKeyIsStableBase36) {
    // The first hyphen is the separator and the optional second one is the minus sign of a
    // negative hash.
    const QRegularExpression form(QStringLiteral("^kelvo--?[0-9a-z]+$"));
    for (const char* title : {"", "Wedding", "Shoot 12", "Sun & Sea's <best>", "ü"}) {
        const QString key = ClientGallery::storageKey(QString::fromUtf8(title));
        EXPECT_TRUE(form.match(key).hasMatch()) << key.toStdString();
        EXPECT_EQ(key, ClientGallery::storageKey(QString::fromUtf8(title)));
    }
    EXPECT_NE(ClientGallery::storageKey("Wedding"), ClientGallery::storageKey("Wedding 2"));
    // FNV-1a of the empty text is 0xcbf29ce484222325, negative as a signed value.
    EXPECT_EQ(ClientGallery::storageKey(""), "kelvo--" + QString::number(-qint64(0xcbf29ce484222325ull), 36));
}

// Titles go through sanitize() before folderFor(), so each row checks the two together. Slashes,
// colons and the like become hyphens, blanks at the ends go, including the wide and the
// non-breaking one, and a tab inside the name stays. A title of blanks leaves just the suffix with
// its leading space.
TEST(ClientGallery, FolderNamesFromTheTitle) {
    QTemporaryDir parent;
    const struct {
        const char* title;
        const char* folder;
    } cases[] = {
        {"Shoot 12", "Shoot 12 gallery"},
        {"Client: North/South", "Client- North-South gallery"},
        {"   ", " gallery"},
        {"\u2003Wedding\u00a0", "Wedding gallery"},
        {"a\tb\\c?d%e*f|g\"h<i>", "a\tb-c-d-e-f-g-h-i- gallery"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            QDir(parent.path()).relativeFilePath(ClientGallery::folderFor(parent.path(), Ingester::sanitize(c.title))),
            QString::fromUtf8(c.folder));
    // Made only after the table has run, since its "Wedding gallery" row expects the name to be
    // free.
    QDir(parent.path()).mkdir("Wedding gallery");
    EXPECT_EQ(ClientGallery::folderFor(parent.path(), Ingester::sanitize("Wedding")),
              parent.filePath("Wedding gallery-2"));
    // Joined from pieces because a zero character inside a C string literal would end the text at
    // "a".
    EXPECT_EQ(ClientGallery::folderFor(parent.path(), Ingester::sanitize(QString("a") + QChar(0) + "b")),
              parent.filePath("a-b gallery"));
    // A folder name has no extension: the number goes at its very end.
    QDir(parent.path()).mkdir("Trip 2.0 gallery");
    // Treating ".0 gallery" as an extension would give "Trip 2-2.0 gallery" instead.
    EXPECT_EQ(ClientGallery::folderFor(parent.path(), Ingester::sanitize("Trip 2.0")),
              parent.filePath("Trip 2.0 gallery-2"));
}

TEST(ClientGallery, MadeFromCameraPhotosWithNamesakesNumbered) {
    QTemporaryDir root;
    TestSupport::copyCameraJpegs(root.filePath("shoot/a"), 2);
    TestSupport::copyCameraJpegs(root.filePath("shoot/b"), 1);  // the namesake of a's first
    QList<Photo> photos = PhotoScanner::scan(root.filePath("shoot")).photos;
    ASSERT_EQ(photos.size(), 3);
    QHash<QString, IPTCMeta> iptc;
    IPTCMeta titled;
    titled.title = "First <light>";
    // Titles are found by the photo's key, so only the first photo gets one; the other two have no
    // entry at all.
    iptc.insert(photos[0].key(), titled);
    const QString folder = ClientGallery::folderFor(root.path(), Ingester::sanitize("Wedding"));
    QList<int> progress;
    // The limit of 1200 applies to the longer side in pixels, and the callback receives a running
    // count that starts at 1.
    const ClientGallery::Outcome made =
        ClientGallery::create(photos, folder, "Wedding", iptc, 1200, [&](int k) { progress.append(k); });
    // The streamed message is evaluated only when the assertion fails, so std::get is not asked
    // for the alternative that isn't held.
    ASSERT_TRUE(std::holds_alternative<ClientGallery::Made>(made))
        << std::get<ClientGallery::Failed>(made).message.toStdString();
    EXPECT_EQ(std::get<ClientGallery::Made>(made).folder, root.filePath("Wedding gallery"));
    EXPECT_EQ(progress, (QList<int>{1, 2, 3}));
    // Hidden entries are listed too, so the marker file shows up and any leftover working file
    // would break the equality.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{".kelvo-export", "index.html", "photos"}));
    const QStringList jpegs = QDir(folder + "/photos").entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(jpegs.size(), 3) << jpegs.join(",").toStdString();
    // The namesakes stand last in the list (natural order puts 5D before 1000D).
    ASSERT_EQ(photos[1].name, photos[2].name);
    const QString base = QFileInfo(photos[2].name).completeBaseName();
    EXPECT_TRUE(jpegs.contains(base + ".jpg"));
    EXPECT_TRUE(jpegs.contains(base + "-2.jpg"));
    for (const QString& j : jpegs) {
        const QImage image(folder + "/photos/" + j);
        EXPECT_FALSE(image.isNull()) << j.toStdString();
        // An upper bound and not an equality, so a photo already smaller than the limit would
        // pass.
        EXPECT_LE(std::max(image.width(), image.height()), 1200) << j.toStdString();
    }
    const QString page = QString::fromUtf8(TestSupport::readAll(folder + "/index.html"));
    EXPECT_TRUE(page.contains("alt=\"First &lt;light&gt;\""));
    // Numbering touches the exported files only: both namesakes keep the same camera name in the
    // page, hence two matches.
    EXPECT_EQ(page.count("<figure data-name=\"" + ClientGallery::escaped(photos[2].name) + "\""), 2);

    // A second gallery under the title goes beside the first.
    EXPECT_EQ(ClientGallery::folderFor(root.path(), Ingester::sanitize("Wedding")), root.filePath("Wedding gallery-2"));
}

// A gallery made inside the shoot it shows does not come back as photos of
// the shoot when the shoot is scanned again.
TEST(ClientGallery, AGalleryInsideTheShootIsNotScannedAsPhotos) {
    QTemporaryDir root;
    TestSupport::copyCameraJpegs(root.filePath("shoot"), 2);
    const QList<Photo> photos = PhotoScanner::scan(root.filePath("shoot")).photos;
    ASSERT_EQ(photos.size(), 2);
    const QString folder = ClientGallery::folderFor(root.filePath("shoot"), Ingester::sanitize("Proofs"));
    // Also covers a call without a progress callback and without any metadata.
    ASSERT_TRUE(std::holds_alternative<ClientGallery::Made>(
        ClientGallery::create(photos, folder, "Proofs", {}, 1200, nullptr)));
    // Proves that there are JPEGs below the shoot which a scan could pick up; without them the
    // next check would say nothing. A scan that took them in would return 4.
    ASSERT_EQ(QDir(folder + "/photos").entryList(QDir::Files).size(), 2);
    EXPECT_EQ(PhotoScanner::scan(root.filePath("shoot")).photos.size(), 2);
}

TEST(ClientGallery, StopsAtThePhotoThatCannotBeExportedAndWritesNoPage) {
    QTemporaryDir root;
    TestSupport::copyCameraJpegs(root.filePath("shoot"), 2);
    QList<Photo> photos = PhotoScanner::scan(root.filePath("shoot")).photos;
    ASSERT_EQ(photos.size(), 2);
    Photo broken = photos[1];
    // Removed after the scan, so the list still names a photo whose file is gone. It is the second
    // one, which lets the first export succeed.
    QFile::remove(broken.displayURL);
    const QString folder = ClientGallery::folderFor(root.path(), Ingester::sanitize("Broken"));
    int reports = 0;
    const ClientGallery::Outcome outcome =
        ClientGallery::create(photos, folder, "Broken", {}, 1200, [&](int) { ++reports; });
    ASSERT_TRUE(std::holds_alternative<ClientGallery::Failed>(outcome));
    EXPECT_TRUE(std::get<ClientGallery::Failed>(outcome).message.contains(broken.name))
        << std::get<ClientGallery::Failed>(outcome).message.toStdString();
    // Progress is reported for the finished photo and not for the one that failed.
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(QFile::exists(folder + "/index.html"));
    EXPECT_EQ(QDir(folder + "/photos").entryList(QDir::Files).size(), 1);  // what was exported stays
}
