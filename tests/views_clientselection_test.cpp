// The client selection sheet, offscreen, on a real folder: a list pasted or
// read from selection.txt marks the photos it names, the result line says
// how many and which names found nothing, and one undo takes it back.

#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "views/ClientSelectionSheet.h"
#include "views/Panes.h"

#include "support/LibraryHarness.h"
#include "support/ViewsApp.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// Checks the client selection sheet from text to marks. The static functions that split a list and
// word the result are tested on plain values, then two tests open a small folder, fill the sheet
// from a file or by typing, apply it and read the marks back from the library. The QApplication
// must exist before the first widget, so those two call app() first.
QApplication& app() {
    return ViewsApp::instance("views_clientselection_test");
}

}  // namespace

TEST(ClientSelectionSheet, SplitsTheListAtItsSeparators) {
    // A run of separators counts as one and leaves no empty name: ",,;" and the line feed after
    // IMG_5 add nothing. Blanks around a name are trimmed.
    EXPECT_EQ(ClientSelectionSheet::names("IMG_1.JPG, IMG_2;IMG_3\r\n\n  IMG_4 \tIMG_5,,;\n"),
              (QStringList{"IMG_1.JPG", "IMG_2", "IMG_3", "IMG_4", "IMG_5"}));
    EXPECT_TRUE(ClientSelectionSheet::names(" \n\t, ").isEmpty());
}

// A photo named with a comma or a semicolon comes back whole from the
// gallery's list (one name a line); other lines still split.
TEST(ClientSelectionSheet, ALineThatIsAPhotosNameStaysWhole) {
    const QStringList photos{"Smith, Anna 01.jpg", "a;b.JPG", "IMG_7.JPG", "IMG_8.JPG"};
    // "a;b" matches a;b.JPG without its extension and comes back as written. "Smith, Anna 02" is
    // no photo here, so it splits at the comma, while the single space inside "Anna 02" does not
    // split.
    EXPECT_EQ(ClientSelectionSheet::names("Smith, Anna 01.jpg\n  a;b \nIMG_7, IMG_8\nSmith, Anna 02\n", photos),
              (QStringList{"Smith, Anna 01.jpg", "a;b", "IMG_7", "IMG_8", "Smith", "Anna 02"}));
}

TEST(ClientSelectionSheet, ResultTexts) {
    struct Case {
        ClientSelectionResult result;
        const char* text;
    };
    // The last two cases sit on either side of the limit: eight missing names are all listed, and
    // a ninth is replaced by an ellipsis.
    const Case cases[] = {
        {{0, {}}, "Marked 0 photos (Ctrl+Z undoes)."},
        {{1, {"x"}}, "Marked 1 photos (Ctrl+Z undoes). Not found in this folder: x"},
        {{2, {"a", "b", "c", "d", "e", "f", "g", "h"}},
         "Marked 2 photos (Ctrl+Z undoes). Not found in this folder: a, b, c, d, e, f, g, h"},
        {{2, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
         "Marked 2 photos (Ctrl+Z undoes). Not found in this folder: a, b, c, d, e, f, g, h …"},
    };
    // The ellipsis is not ASCII, so the expected text is decoded as UTF-8.
    for (const Case& c : cases)
        EXPECT_EQ(ClientSelectionSheet::resultText(c.result), QString::fromUtf8(c.text));
    QStringList titles;
    // The order matters as well as the titles, because the tests below choose a kind by its index.
    for (const auto& [title, kind] : ClientSelectionSheet::kinds())
        titles.append(title);
    EXPECT_EQ(titles, (QStringList{"Green label", "Blue label", "Picks"}));
}

TEST(ClientSelectionSheet, MarksTheNamedPhotosFromAFileAndUndoesInOneStep) {
    app();
    Fixture f;
    f.make({"s/IMG_1.JPG", "s/IMG_2.JPG", "s/IMG_3.JPG", "s/Smith, Anna.JPG"});
    // Each line tries a different rule: an exact name, one in lower case without extension, one
    // that is not in the folder and looks like markup, and one with a comma in it. The list lies
    // in the root, outside the folder that is opened.
    const QString list =
        TestSupport::writeFile(f.root(), "selection.txt", "IMG_1.JPG\nimg_3\n<b>IMG_9</b>\nSmith, Anna.JPG\n");
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    // Registers the sheet for its kind, which has to happen before Sheets::make() is asked for it.
    ClientSelectionSheet::install();
    ASSERT_TRUE(Sheets::installed(AppSheet::Kind::clientSelection));
    bool dismissed = false;
    // The callback only sets a flag and does not destroy the sheet, so its widgets can still be
    // used after it has fired.
    std::unique_ptr<QWidget> sheet(Sheets::make(
        AppSheet{.kind = AppSheet::Kind::clientSelection}, lib, [&] { dismissed = true; }, nullptr));
    sheet->show();
    // load() belongs to the concrete class, while make() hands back a plain widget.
    auto* self = qobject_cast<ClientSelectionSheet*>(sheet.get());
    ASSERT_NE(self, nullptr);
    ASSERT_TRUE(self->load(list));
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>("clientSelection.names")->toPlainText(),
              "IMG_1.JPG\nimg_3\n<b>IMG_9</b>\nSmith, Anna.JPG\n");
    QComboBox* kind = sheet->findChild<QComboBox*>("clientSelection.kind");
    EXPECT_EQ(kind->currentText(), "Green label");  // the first choice
    kind->setCurrentIndex(1);                       // Blue label
    QAbstractButton* close = sheet->findChild<QAbstractButton*>("sheet.done");
    // Before anything is marked the button reads Cancel; after applying there is nothing left to
    // cancel and it reads Done.
    EXPECT_EQ(close->text(), "Cancel");
    sheet->findChild<QAbstractButton*>("clientSelection.apply")->click();
    EXPECT_EQ(close->text(), "Done");
    // The sheet marks once: the button is gone.
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>("clientSelection.apply")->isVisible());

    QLabel* result = sheet->findChild<QLabel*>("clientSelection.result");
    EXPECT_EQ(result->text(), "Marked 3 photos (Ctrl+Z undoes). Not found in this folder: <b>IMG_9</b>");
    // By default a label guesses the format and would draw <b>IMG_9</b> in bold without its tags.
    // Plain text shows the name as the client wrote it.
    EXPECT_EQ(result->textFormat(), Qt::PlainText);
    EXPECT_EQ(lib.marks().mark(f.idOf("IMG_1.JPG")).color, LabelColor::blue);
    EXPECT_EQ(lib.marks().mark(f.idOf("IMG_3.JPG")).color, LabelColor::blue);
    EXPECT_EQ(lib.marks().mark(f.idOf("Smith, Anna.JPG")).color, LabelColor::blue);
    // A default Mark means untouched: the one photo not on the list got no label.
    EXPECT_EQ(lib.marks().mark(f.idOf("IMG_2.JPG")), Mark());
    // A single call has to clear every photo of the batch.
    lib.marks().undo();
    EXPECT_EQ(lib.marks().mark(f.idOf("IMG_1.JPG")), Mark());
    EXPECT_EQ(lib.marks().mark(f.idOf("IMG_3.JPG")), Mark());

    // A file that is not there, or not UTF-8 text, leaves the list as it was.
    const QString shownText = sheet->findChild<QPlainTextEdit*>("clientSelection.names")->toPlainText();
    EXPECT_FALSE(self->load(f.at("gone.txt")));
    // The byte E9 opens a multi-byte sequence in UTF-8, and a line feed cannot continue it, so the
    // text is invalid.
    EXPECT_FALSE(self->load(TestSupport::writeFile(f.root(), "latin1.txt", "caf\xe9\n")));
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>("clientSelection.names")->toPlainText(), shownText);
    sheet->findChild<QAbstractButton*>("sheet.done")->click();
    EXPECT_TRUE(dismissed);
    settle(lib);
}

TEST(ClientSelectionSheet, MarkPhotosWaitsForANameAndEscapeCloses) {
    app();
    Fixture f;
    f.make({"s/IMG_1.JPG", "s/IMG_2.JPG"});
    const QString list = TestSupport::writeFile(f.root(), "selection.txt", "\n");
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    bool dismissed = false;
    // Built directly from the folder and the marks, so this test does not need install().
    ClientSelectionSheet sheet(lib.folder(), lib.marks(), [&] { dismissed = true; });
    sheet.show();
    QAbstractButton* mark = sheet.findChild<QAbstractButton*>("clientSelection.apply");
    // A list without names still loads; only the button shows that there is nothing to mark.
    ASSERT_TRUE(sheet.load(list));
    EXPECT_FALSE(mark->isEnabled());  // a line feed holds no name
    auto* editor = sheet.findChild<QPlainTextEdit*>("clientSelection.names");
    editor->setFocus();
    // Both case and extension differ from IMG_2.JPG, so a list of raw file names also finds the
    // JPEGs.
    QTest::keyClicks(editor, "img_2.cr3");
    EXPECT_TRUE(mark->isEnabled());
    sheet.findChild<QComboBox*>("clientSelection.kind")->setCurrentIndex(2);  // Picks
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_EQ(lib.marks().mark(f.idOf("IMG_2.JPG")).flag, Flag::pick);
    EXPECT_EQ(sheet.findChild<QLabel*>("clientSelection.result")->text(), "Marked 1 photos (Ctrl+Z undoes).");
    // Moves the focus out of the editor, so that Escape goes to the sheet itself.
    sheet.setFocus();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(dismissed);
    settle(lib);
}
