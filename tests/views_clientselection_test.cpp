// The client selection sheet, offscreen, on a real folder: a list pasted or
// read from selection.txt marks the photos it names, the result line says
// how many and which names found nothing, and one undo takes it back.

#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "views/ClientSelectionSheet.h"
#include "views/Panes.h"

#include "support/LibraryHarness.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "views_clientselection_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

}  // namespace

TEST(ClientSelectionSheet, SplitsTheListAtItsSeparators) {
    EXPECT_EQ(ClientSelectionSheet::names("IMG_1.JPG, IMG_2;IMG_3\r\n\n  IMG_4 \tIMG_5,,;\n"),
              (QStringList{"IMG_1.JPG", "IMG_2", "IMG_3", "IMG_4", "IMG_5"}));
    EXPECT_TRUE(ClientSelectionSheet::names(" \n\t, ").isEmpty());
}

TEST(ClientSelectionSheet, ResultTexts) {
    struct Case {
        ClientSelectionResult result;
        const char* text;
    };
    const Case cases[] = {
        {{0, {}}, "Marked 0 photos (Ctrl+Z undoes)."},
        {{1, {"x"}}, "Marked 1 photos (Ctrl+Z undoes). Not found in this folder: x"},
        {{2, {"a", "b", "c", "d", "e", "f", "g", "h"}},
         "Marked 2 photos (Ctrl+Z undoes). Not found in this folder: a, b, c, d, e, f, g, h"},
        {{2, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
         "Marked 2 photos (Ctrl+Z undoes). Not found in this folder: a, b, c, d, e, f, g, h…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientSelectionSheet::resultText(c.result), QString::fromUtf8(c.text));
    QStringList titles;
    for (const auto& [title, kind] : ClientSelectionSheet::kinds())
        titles.append(title);
    EXPECT_EQ(titles, (QStringList{"Picks", "Green label", "Blue label"}));
}

TEST(ClientSelectionSheet, MarksTheNamedPhotosFromAFileAndUndoesInOneStep) {
    app();
    Fixture f;
    f.make({"s/IMG_1.JPG", "s/IMG_2.JPG", "s/IMG_3.JPG"});
    const QString list = TestSupport::writeFile(f.root(), "selection.txt", "IMG_1.JPG\nimg_3\n<b>IMG_9</b>\n");
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    ClientSelectionSheet::install();
    ASSERT_TRUE(Sheets::installed(AppSheet::Kind::clientSelection));
    bool dismissed = false;
    std::unique_ptr<QWidget> sheet(Sheets::make(
        AppSheet{.kind = AppSheet::Kind::clientSelection}, lib, [&] { dismissed = true; }, nullptr));
    sheet->show();
    auto* self = qobject_cast<ClientSelectionSheet*>(sheet.get());
    ASSERT_NE(self, nullptr);
    ASSERT_TRUE(self->load(list));
    EXPECT_EQ(sheet->findChild<QPlainTextEdit*>("clientSelection.names")->toPlainText(),
              "IMG_1.JPG\nimg_3\n<b>IMG_9</b>\n");
    sheet->findChild<QComboBox*>("clientSelection.kind")->setCurrentIndex(2);  // Blue label
    sheet->findChild<QAbstractButton*>("clientSelection.apply")->click();

    QLabel* result = sheet->findChild<QLabel*>("clientSelection.result");
    EXPECT_EQ(result->text(), "Marked 2 photos (Ctrl+Z undoes). Not found in this folder: <b>IMG_9</b>");
    EXPECT_EQ(result->textFormat(), Qt::PlainText);
    EXPECT_EQ(lib.mark(f.idOf("IMG_1.JPG")).color, LabelColor::blue);
    EXPECT_EQ(lib.mark(f.idOf("IMG_3.JPG")).color, LabelColor::blue);
    EXPECT_EQ(lib.mark(f.idOf("IMG_2.JPG")), Mark());
    lib.undo();
    EXPECT_EQ(lib.mark(f.idOf("IMG_1.JPG")), Mark());
    EXPECT_EQ(lib.mark(f.idOf("IMG_3.JPG")), Mark());

    // A file that is not there says so and leaves the list.
    EXPECT_FALSE(self->load(f.at("gone.txt")));
    EXPECT_TRUE(result->text().startsWith("Could not read gone.txt: ")) << result->text().toStdString();
    sheet->findChild<QAbstractButton*>("sheet.done")->click();
    EXPECT_TRUE(dismissed);
    settle(lib);
}
