// The contact-sheet PDF as a reader sees it: the pages are rendered by
// poppler's pdftoppm and their pixels checked (each thumbnail in its cell,
// the empty box of a photo that cannot be decoded, the label dot, white
// where no photo is), the text read back by pdftotext, and the page count and
// size by pdfinfo. Rendered pages land in build/test-output.

#include "export/ContactSheet.h"
#include "imaging/LabelColors.h"

#include "support/TestSupport.h"
#include "support/ViewsApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using ContactSheet::Entry;
using ContactSheet::Options;

namespace {

// Needed by the tests that draw text and images. The layout and first line tests work without it.
void app() {
    ViewsApp::instance("contactsheet_test");
}

struct Ran {
    // Stays -1 when a program cannot be started or does not finish, so callers can treat anything
    // but 0 as failure.
    int code = -1;
    QString out;
};

Ran run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    // False after two minutes and also when the program never started. A process still running is
    // killed as p goes out of scope.
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// Asked up front, so a machine without the tools gets a clear message instead of failing pixel
// checks.
bool havePoppler() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// The pages rendered at 72 pixels per inch: one pixel per point.
QList<QImage> render(const QString& pdf, const QString& prefix, int dpi = 72) {
    // pdftoppm writes one file per page, named after the prefix with a dash and the page number.
    const Ran r = run(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf, prefix});
    QList<QImage> pages;
    if (r.code != 0)
        return pages;
    const QFileInfo info(prefix);
    // Sorting by name gives page order because pdftoppm pads the numbers to equal length. Any
    // older file that matches the prefix is picked up too, so callers need a fresh folder or must
    // clear it.
    const QStringList files =
        QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral("-*.png")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        pages.append(QImage(QDir(info.absolutePath()).filePath(f)).convertToFormat(QImage::Format_RGB32));
    return pages;
}

// The default size is 3:2, the shape of a thumbnail's box, so such a picture fills its box
// completely. One flat colour at quality 95 keeps the JPEG loss small.
QString jpeg(const QString& folder, const QString& name, QColor colour, QSize size = QSize(300, 200)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(image.save(path, "JPEG", 95));
    return path;
}

// Each channel is compared by itself. The tolerance absorbs what JPEG coding and scaling do to a
// flat colour.
bool near(QRgb pixel, QColor want, int tolerance = 28) {
    return std::abs(qRed(pixel) - want.red()) <= tolerance && std::abs(qGreen(pixel) - want.green()) <= tolerance &&
           std::abs(qBlue(pixel) - want.blue()) <= tolerance;
}

QString describe(QRgb p) {
    return QStringLiteral("(%1,%2,%3)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
}

// Hues step by 47 degrees, so neighbours differ far beyond the tolerance of near() and a swapped
// thumbnail is noticed. Photo 8 wraps around: 376 becomes 16, still apart from photo 0 at hue 0.
QColor colourOf(int i) {
    return QColor::fromHsv((i * 47) % 360, 220, 230);
}

}  // namespace

TEST(ContactSheet, LayoutOfThePaperSizesAndColumns) {
    // First row worked through: 595 less 64 for the margins and 12 for one gap leaves 519, so a
    // cell is 259.5 wide and its box two thirds of that, 173 high. The pitch is 26 for text + 173
    // + 12 = 211. Three rows of two hold 6, so 13 photos need 3 pages. Without titles the text
    // takes 15 instead of 26.
    struct Case {
        bool a4, landscape, titles;
        int columns, count;
        double cell, box, pitch;
        int rows, perPage, pages, pixels;
    };
    // The last column is the cell width at 200 pixels per inch, cut to a whole number: 259.5 × 200
    // / 72 = 720.8 gives 720. Column counts of 0 and -3 are laid out as one column, and zero
    // photos still make one page.
    const Case cases[] = {
        {true, false, true, 2, 13, 259.5, 173, 211, 3, 6, 3, 720},
        {true, false, true, 4, 30, 123.75, 82.5, 120.5, 6, 24, 2, 343},
        {true, false, false, 4, 24, 123.75, 82.5, 109.5, 6, 24, 1, 343},
        {false, false, true, 4, 1, 128, 128.0 * 2 / 3, 26 + 128.0 * 2 / 3 + 12, 5, 20, 1, 355},
        {false, false, false, 4, 1, 128, 128.0 * 2 / 3, 15 + 128.0 * 2 / 3 + 12, 6, 24, 1, 355},
        {true, false, true, 8, 81, (595 - 64 - 84) / 8.0, (595 - 64 - 84) / 12.0, 26 + (595 - 64 - 84) / 12.0 + 12, 10,
         80, 2, 155},
        {true, false, false, 8, 0, (595 - 64 - 84) / 8.0, (595 - 64 - 84) / 12.0, 15 + (595 - 64 - 84) / 12.0 + 12, 11,
         88, 1, 155},
        {true, true, true, 2, 3, 383, 383.0 * 2 / 3, 26 + 383.0 * 2 / 3 + 12, 1, 2, 2, 1063},
        {true, true, true, 4, 12, (842 - 64 - 36) / 4.0, (842 - 64 - 36) / 6.0, 26 + (842 - 64 - 36) / 6.0 + 12, 3, 12,
         1, 515},
        {true, false, true, 0, 2, 531, 354, 26 + 354 + 12, 1, 1, 2, 1475},
        {true, false, true, -3, 0, 531, 354, 26 + 354 + 12, 1, 1, 1, 1475},
    };
    for (const Case& c : cases) {
        Options o;
        o.a4 = c.a4;
        o.landscape = c.landscape;
        o.showTitles = c.titles;
        o.columns = c.columns;
        const ContactSheet::Layout l = ContactSheet::layout(o, c.count);
        SCOPED_TRACE(testing::Message() << "a4 " << c.a4 << " landscape " << c.landscape << " columns " << c.columns
                                        << " titles " << c.titles);
        // DOUBLE_EQ allows for the last bits, since the expected values are computed in a
        // different way from the layout's.
        EXPECT_DOUBLE_EQ(l.cellWidth, c.cell);
        EXPECT_DOUBLE_EQ(l.boxHeight, c.box);
        EXPECT_DOUBLE_EQ(l.pitch, c.pitch);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_EQ(l.perPage, c.perPage);
        EXPECT_EQ(l.pages, c.pages);
        EXPECT_EQ(l.decodePixels, c.pixels);
        // Landscape swaps the sides of the paper: 595 by 842 for A4 and 612 by 792 for Letter.
        EXPECT_EQ(l.width, c.landscape ? (c.a4 ? 842 : 792) : (c.a4 ? 595 : 612));
    }
}

TEST(ContactSheet, FirstLineCarriesStarsAndTheFlagWord) {
    // A colour label adds nothing to the text, as the red and blue cases show; on the page it is
    // drawn as a dot. Turning marks off drops the stars and the flag word together.
    struct Case {
        Mark mark;
        bool marks;
        const char* line;
    };
    const Case cases[] = {
        {{Flag::pick, 3, std::nullopt}, true, "IMG_1.CR3  ★★★  PICK"},
        {{Flag::none, 0, std::nullopt}, true, "IMG_1.CR3"},
        {{Flag::reject, 0, LabelColor::red}, true, "IMG_1.CR3  REJECT"},
        {{Flag::none, 5, LabelColor::blue}, true, "IMG_1.CR3  ★★★★★"},
        {{Flag::pick, 3, LabelColor::green}, false, "IMG_1.CR3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContactSheet::firstLine({QString(), QStringLiteral("IMG_1.CR3"), c.mark, QString()}, c.marks),
                  QString::fromUtf8(c.line));
}

TEST(ContactSheet, RenderedPagesHoldEachThumbnailInItsCell) {
    app();
    ASSERT_TRUE(havePoppler()) << "pdftoppm, pdftotext and pdfinfo (poppler-utils) are needed: scripts/install-deps.sh";
    QTemporaryDir dir;
    QList<Entry> entries;
    // At two columns a page holds six photos, so thirteen give two full pages and a third with a
    // single photo.
    for (int i = 0; i < 13; ++i) {
        Entry e;
        // Padded to four digits: the first is IMG_0001.JPG.
        e.name = QStringLiteral("IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
        if (i == 4)
            e.url = dir.filePath(QStringLiteral("gone.jpg"));  // cannot be decoded: an empty grey box
        else if (i == 7)
            e.url = jpeg(dir.path(), e.name, colourOf(i), QSize(200, 300));  // portrait: grey either side
        else
            e.url = jpeg(dir.path(), e.name, colourOf(i));
        if (i == 0)
            e.mark = {Flag::pick, 3, LabelColor::red};
        if (i == 1)
            e.mark = {Flag::reject, 0, std::nullopt};
        // The name is replaced after the JPEG was saved, so the entry still points at the file
        // under its old name while the sheet prints the long one.
        if (i == 2) {
            e.name = QStringLiteral("A very long file name that cannot fit under one thumbnail of the sheet.JPG");
            e.title = QStringLiteral("Sunset over the bay");
        }
        entries.append(e);
    }
    Options o;
    o.title = QStringLiteral("Wedding proofs");
    o.columns = 2;
    o.a4 = true;
    o.showMarks = true;
    o.showTitles = true;
    const QString pdf = dir.filePath(QStringLiteral("sheet.pdf"));
    QList<int> reported;
    ASSERT_TRUE(ContactSheet::write(entries, o, pdf, [&](int k) { reported.append(k); }).ok());
    QList<int> expected;
    for (int k = 1; k <= 13; ++k)
        expected.append(k);
    // Progress is reported once per photo, in order and counted from 1. The photo that cannot be
    // decoded is counted like the rest.
    EXPECT_EQ(reported, expected);
    // Only the PDF is left: the temporary sibling became it.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.pdf*")}, QDir::Files), QStringList{"sheet.pdf"});

    const Ran info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts"))))
        << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Creator:\\s+Kelvo\\n"))))
        << info.out.toStdString();

    // The final dash sends the text to standard output, where run() collects it.
    const Ran text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // simplified() turns each run of spaces into one, which is why the wanted lines have single
    // spaces where firstLine() puts two.
    for (const char* want : {"Wedding proofs", "13 photos · page 1 of 3", "13 photos · page 3 of 3",
                             "IMG_0001.JPG ★★★ PICK", "IMG_0002.JPG REJECT", "Sunset over the bay", "…"})
        EXPECT_TRUE(text.out.simplified().contains(QString::fromUtf8(want))) << want << "\n" << text.out.toStdString();
    // The tail of the long name must be gone, and the ellipsis wanted above stands in its place.
    EXPECT_FALSE(text.out.contains(QStringLiteral("cannot fit under one thumbnail of the sheet")));

    const QList<QImage> pages = render(pdf, dir.filePath(QStringLiteral("page")));
    ASSERT_EQ(pages.size(), 3);
    // The same layout that placed the cells tells where to look for them; its numbers have a test
    // of their own.
    const ContactSheet::Layout l = ContactSheet::layout(o, entries.size());
    const QColor boxGrey(237, 237, 237);
    for (int i = 0; i < 13; ++i) {
        // At 72 pixels per inch a point is a pixel, so layout positions are used directly. Photo 7
        // is on the second page in slot 1, and photo 12 on the third in slot 0.
        const QImage& page = pages[i / l.perPage];
        ASSERT_EQ(page.size(), QSize(595, 842));
        const int slot = i % l.perPage;
        const QPointF centre(l.boxLeft(slot) + l.cellWidth / 2, l.boxTop(slot) + l.boxHeight / 2);
        const QRgb mid = page.pixel(centre.toPoint());
        SCOPED_TRACE(testing::Message() << "photo " << i << " centre " << describe(mid).toStdString());
        EXPECT_TRUE(near(mid, i == 4 ? boxGrey : colourOf(i)));
        // A landscape picture fills its box to the edges; a portrait one
        // leaves the box's grey at its sides.
        const QRgb side = page.pixel(QPointF(l.boxLeft(slot) + 10, centre.y()).toPoint());
        // The portrait picture is about 115 points wide in a 259.5 point box, leaving some 72 on
        // either side, so a sample 10 points in falls on the grey.
        EXPECT_TRUE(near(side, (i == 4 || i == 7) ? boxGrey : colourOf(i))) << describe(side).toStdString();
    }
    // The red label dot right of the first photo's name.
    const QRgb dot =
        pages[0].pixel(QPointF(l.boxLeft(0) + l.cellWidth - 3.5, l.boxTop(0) + l.boxHeight + 6.5).toPoint());
    // The sample is a single pixel of a small dot, so it gets a wider tolerance than the
    // thumbnails.
    EXPECT_TRUE(near(dot, color(LabelColor::red), 40)) << describe(dot).toStdString();
    // The last page holds one photo; the next cell is bare page.
    EXPECT_TRUE(
        near(pages[2].pixel(QPointF(l.boxLeft(1) + l.cellWidth / 2, l.boxTop(1) + 20).toPoint()), Qt::white, 2));

    // For a person to look at: the pages at print resolution.
    const QString out = TestSupport::outputFolder() + QStringLiteral("/contact-sheet-page");
    // This folder is kept between runs, and render() would count pages left by an earlier one.
    for (int p = 1; p <= 3; ++p)
        QFile::remove(out + QStringLiteral("-%1.png").arg(p));
    EXPECT_EQ(render(pdf, out, 110).size(), 3);
}

TEST(ContactSheet, EmptySheetAndLetterLandscape) {
    app();
    ASSERT_TRUE(havePoppler());
    QTemporaryDir dir;
    Options o;
    o.title = QStringLiteral("Nothing");
    o.a4 = false;
    o.landscape = true;
    const QString pdf = dir.filePath(QStringLiteral("empty.pdf"));
    int calls = 0;
    ASSERT_TRUE(ContactSheet::write({}, o, pdf, [&](int) { ++calls; }).ok());
    // Without photos there is no progress to report, though a page is still written.
    EXPECT_EQ(calls, 0);
    const Ran info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Page size:\\s+792 x 612 pts"))))
        << info.out.toStdString();
    const Ran text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.out.contains(QStringLiteral("0 photos · page 1 of 1"))) << text.out.toStdString();
    const QList<QImage> pages = render(pdf, dir.filePath(QStringLiteral("p")));
    // Guards the access to the first page below.
    ASSERT_EQ(pages.size(), 1);
    // No cells: the grid area is bare page.
    EXPECT_TRUE(near(pages[0].pixel(200, 300), Qt::white, 2));
}

TEST(ContactSheet, AFileThatCannotBeMadeIsReportedAndAnEarlierSheetKept) {
    app();
    QTemporaryDir dir;
    // A plain file used as if it were a folder makes creation fail whatever the user's rights are,
    // so this half of the test also works as root.
    const QString blocker = TestSupport::writeFile(dir.path(), "not-a-folder", "x");
    int calls = 0;
    const Result<void> written = ContactSheet::write({{QString(), QStringLiteral("a"), Mark(), QString()}}, Options(),
                                                     blocker + QStringLiteral("/x.pdf"), [&](int) { ++calls; });
    ASSERT_FALSE(written.ok());
    // The message names just the file, not its path.
    EXPECT_EQ(written.error().text, QStringLiteral("Could not create x.pdf"));
    // The failure comes before any photo is handled, so no progress is reported.
    EXPECT_EQ(calls, 0);

    // Where the folder cannot be written to, the sheet already there stays whole.
    if (TestSupport::runningAsRoot())
        return;  // root writes into any folder
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    const QString old = TestSupport::writeFile(locked, "sheet.pdf", "%PDF-old");
    // Takes away the right to create files in the folder, so the temporary sibling cannot be made.
    // The old sheet itself may still be writable, which is how a write straight into it would be
    // noticed.
    TestSupport::setMode(locked, 0555);
    EXPECT_FALSE(ContactSheet::write({}, Options(), old, {}).ok());
    // Rights are given back before the last check so that the temporary folder can be deleted. The
    // line above uses EXPECT, so this runs even when that check fails.
    TestSupport::setMode(locked, 0755);
    EXPECT_EQ(TestSupport::readAll(old), QByteArray("%PDF-old"));
}
