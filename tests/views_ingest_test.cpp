// The import sheet, offscreen, on a real card folder: the form, its stored
// settings and the Import rule, a run with its summary, the second run that
// finds everything there, Stop, and "Cull the imported photos".

#include "library/FolderState.h"
#include "library/ViewState.h"
#include "views/IngestSheet.h"
#include "views/Panes.h"

#include "library/Assistant.h"
#include "support/LibraryHarness.h"
#include "support/ViewsApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace LibraryHarness;

namespace {

// Called for its effect: a QApplication must exist before the first widget is built. The returned
// reference is not needed here.
void app() {
    ViewsApp::instance("views_ingest_test");
}

// The asserts end only this helper, so the calling test goes on after a failed click. The object
// name in the message tells which widget was hidden.
void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Owns one sheet and records whether it asked to be closed. The callback captures this, so an
// object must stay where it was built; after a move, the callback would write to the old address.
struct Shown {
    std::unique_ptr<QWidget> widget;
    IngestSheet* sheet = nullptr;
    bool dismissed = false;

    Shown(Library& lib, const std::optional<QString>& source) {
        // This comes before Sheets::make, which is asked for a sheet by kind only. It runs again
        // for each Shown, so it has to bear repeated calls.
        IngestSheet::install();
        widget.reset(Sheets::make(
            AppSheet{.kind = AppSheet::Kind::ingest, .source = source}, lib, [this] { dismissed = true; }, nullptr));
        // The cast gives null if another kind of widget came back, so a test asserts on it before
        // asking the sheet about its run.
        sheet = qobject_cast<IngestSheet*>(widget.get());
        widget->show();
    }
    template <typename T>
    T* find(const char* name) const {
        // A missing name gives null without a failure being recorded, unlike a gtest check, so a
        // wrong name shows up where the result is used.
        return widget->findChild<T*>(QString::fromLatin1(name));
    }
    // The plain QWidget type is enough to click and to ask for enabled or visible, whatever class
    // the button has.
    QWidget* button(const char* name) const { return find<QWidget>(name); }
    QString line() const { return find<QLabel>("ingest.line")->text(); }
    void save(const char* name) const { widget->grab().save(TestSupport::outputFolder() + "/" + name); }
};

}  // namespace

// Only static functions that build text are called, so this test needs neither the application nor
// a library.
TEST(IngestSheet, ExampleAndSummaryTexts) {
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    // The expected date is computed because the example is filled in with the current day. An
    // empty folder pattern, as in the next check, gives the bare name without a leading slash.
    EXPECT_EQ(IngestSheet::example("{yyyy}-{MM}-{dd}", "{name}"), today + "/IMG_0001.CR3");
    EXPECT_EQ(IngestSheet::example("", "{name}"), "IMG_0001.CR3");
    EXPECT_EQ(IngestSheet::example("", "shoot_{seq}_{camera}"), "shoot_0001_Camera.CR3");
    EXPECT_EQ(IngestSheet::example("{camera}", ""), "Camera/.CR3");  // as typed: an empty name stays empty

    // Fields left out keep their defaults, so each case shows one part of the sentence. For
    // example, one entry in failed adds "1 problems", and verified being false drops "and
    // verified".
    struct Case {
        IngestResult result;
        const char* text;
    } cases[] = {
        {{.copied = 1, .verified = true}, "1 photos copied and verified"},
        {{.copied = 0, .skipped = 3, .verified = true}, "0 photos copied and verified · 3 already there"},
        {{.copied = 2, .failed = {"a: x"}, .verified = false}, "2 photos copied · 1 problems"},
        {{.copied = 5, .stopped = true, .verified = true},
         "5 photos copied and verified · stopped before the end: the card is not all copied"},
    };
    // The expected texts hold a middle dot outside ASCII, so they are decoded as UTF-8 before the
    // comparison.
    for (const Case& c : cases)
        EXPECT_EQ(IngestSheet::summary(c.result), QString::fromUtf8(c.text));
}

TEST(IngestSheet, ImportsACardAndOpensTheCopies) {
    app();
    Fixture f;
    const QString card = f.at("card");
    const QStringList names = TestSupport::copyCameraJpegs(card + "/DCIM/100TEST", 3);
    // The counts of 3 further down rest on this number, so the test stops here if the card was not
    // filled.
    ASSERT_EQ(names.size(), 3);
    const QString archive = f.at("archive");
    QDir().mkpath(archive);
    Library& lib = f.library();
    lib.assistant().setAnalyzeAutomatically(false);
    // An empty answer stands for a cancelled dialog. The chooser captures it by reference, so
    // assigning the archive later changes what the next click returns without installing a new
    // chooser.
    std::optional<QString> answer;
    IngestSheet::setFolderChooser([&](QWidget*, const QString&) { return answer; });

    {
        // Without a source nothing can start.
        Shown empty(lib, std::nullopt);
        EXPECT_FALSE(empty.button("ingest.import")->isEnabled());
        EXPECT_TRUE(empty.button("sheet.cancel")->isVisible());
    }

    Shown shown(lib, card);
    IngestSheet* sheet = shown.sheet;
    ASSERT_NE(sheet, nullptr);
    QWidget* import = shown.button("ingest.import");
    EXPECT_FALSE(import->isEnabled());  // no folder to copy to yet
    EXPECT_FALSE(shown.find<QWidget>("ingest.status")->isVisible());

    // A cancelled dialog changes nothing; then the archive is chosen.
    click(shown.button("ingest.choosePrimary"));
    EXPECT_FALSE(import->isEnabled());
    answer = archive;
    click(shown.button("ingest.choosePrimary"));
    EXPECT_TRUE(import->isEnabled());
    // The choice is stored as soon as it is made. The second sheet at the end relies on this and
    // on the stored patterns, since nothing is entered there.
    EXPECT_EQ(lib.settings().stringValue("ingestPrimary"), archive);

    // A backup ticked without its folder holds the import back.
    auto* backup = shown.find<QCheckBox>("ingest.useBackup");
    click(backup);
    EXPECT_FALSE(import->isEnabled());
    click(backup);
    EXPECT_TRUE(import->isEnabled());

    // The patterns, typed: the example follows, the settings keep them.
    auto* folders = shown.find<QLineEdit>("ingest.folderPattern");
    EXPECT_EQ(folders->text(), "{yyyy}-{MM}-{dd}");
    folders->selectAll();
    // The old text is removed with a key here, while in the name field typing replaces the
    // selection, so both ways of editing are covered.
    QTest::keyClick(folders, Qt::Key_Delete);
    QTest::keyClicks(folders, "shoot");
    auto* files = shown.find<QLineEdit>("ingest.namePattern");
    files->selectAll();
    QTest::keyClicks(files, "{seq}_{name}");
    EXPECT_TRUE(shown.find<QLabel>("ingest.variables")->text().endsWith("e.g. shoot/0001_IMG_0001.CR3"))
        << shown.find<QLabel>("ingest.variables")->text().toStdString();
    EXPECT_EQ(lib.settings().stringValue("ingestFolderPattern"), "shoot");
    EXPECT_EQ(lib.settings().stringValue("ingestNamePattern"), "{seq}_{name}");
    shown.save("ingest-sheet-form.png");

    // Return starts it, as the default button.
    QTest::keyClick(files, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return sheet->result().has_value(); }, 60000));
    EXPECT_FALSE(sheet->isRunning());
    EXPECT_EQ(shown.line(), "3 photos copied and verified");
    EXPECT_FALSE(shown.find<QPlainTextEdit>("ingest.problems")->isVisible());
    auto* bar = shown.find<QProgressBar>("ingest.progress");
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(bar->maximum(), 3);
    // The folder is called just "shoot", as typed, and holds one file for each photo on the card.
    EXPECT_EQ(QDir(archive + "/shoot").entryList(QDir::Files).size(), 3);
    EXPECT_FALSE(shown.button("ingest.import")->isVisible());
    shown.save("ingest-sheet-done.png");

    // Cull the copies: the sheet goes and the folder the run named opens.
    click(shown.button("ingest.cull"));
    EXPECT_TRUE(shown.dismissed);
    // Both conditions are needed: right after the click loading may not have begun, so "not
    // loading" alone could still describe the state before. cleanPath puts the expected path into
    // the normal form used for the comparison.
    ASSERT_TRUE(runUntil(
        [&] { return !lib.folder().isLoading() && lib.folder().folderURL() == QDir::cleanPath(archive + "/shoot"); }));
    EXPECT_EQ(lib.folder().photos().size(), 3);

    // The same card again: all there.
    Shown again(lib, card);
    click(again.button("ingest.import"));
    ASSERT_TRUE(runUntil([&] { return again.sheet->result().has_value(); }, 60000));
    // Nothing is copied, yet the names typed for the first run are found again: 0 copied and 3
    // skipped.
    EXPECT_EQ(again.line(), "0 photos copied and verified · 3 already there");
    IngestSheet::setFolderChooser({});
}

TEST(IngestSheet, StopEndsAfterThePhotoInHandAndNeverEjects) {
    app();
    Fixture f;
    const QString card = f.at("card");
    TestSupport::copyCameraJpegs(card + "/DCIM/100TEST", 4);
    Library& lib = f.library();
    lib.assistant().setAnalyzeAutomatically(false);
    // Stored before the sheet is built, so Import is enabled from the start and no folder has to
    // be chosen.
    lib.settings().set("ingestPrimary", f.at("archive"));
    lib.settings().set("ingestFolderPattern", "");
    // Ejecting is switched on so that the empty message at the end means the stop prevented it,
    // not that it was never wanted.
    lib.settings().set("ingestEject", true);

    // The first copy waits for the click on Stop, so the run is surely busy then.
    std::atomic<bool> inCopy = false, stopped = false;
    // The hook blocks the copying thread while the test thread keeps running the event loop, so
    // the two flags are atomic. Once stopped is true, a later call would pass straight through.
    Ingester::setBeforeVerifyHook([&](const QString&, const QString&) {
        inCopy = true;
        while (!stopped)
            QThread::msleep(5);
    });
    Shown shown(lib, card);
    click(shown.button("ingest.import"));
    ASSERT_TRUE(runUntil([&] { return inCopy.load(); }));
    EXPECT_TRUE(shown.sheet->isRunning());
    EXPECT_FALSE(shown.button("sheet.close")->isVisible());
    // While copying, Escape does not close the sheet.
    QTest::keyClick(shown.widget.get(), Qt::Key_Escape);
    EXPECT_FALSE(shown.dismissed);
    // The photo in the hook is copied but not yet verified, so it does not count and the line
    // still reads 0 of 4.
    ASSERT_TRUE(runUntil([&] { return shown.line().startsWith("0 of 4"); }));
    shown.save("ingest-sheet-running.png");
    // Stop is clicked before the hook is released. The other way round, the run could get to a
    // second photo first and the count of 1 would no longer be certain.
    click(shown.button("ingest.stop"));
    stopped = true;
    ASSERT_TRUE(runUntil([&] { return shown.sheet->result().has_value(); }, 60000));
    // The hook is static and refers to locals of this test, so it is removed once the run has
    // ended and before they go out of scope.
    Ingester::setBeforeVerifyHook({});
    EXPECT_TRUE(shown.sheet->result()->stopped);
    // The photo in hand is finished and verified before the run ends, which gives 1 of the 4 and
    // leaves the other three on the card.
    EXPECT_EQ(shown.line(), "1 photos copied and verified · stopped before the end: the card is not all copied");
    EXPECT_EQ(shown.sheet->ejectMessage(), "");
    shown.save("ingest-sheet-stopped.png");
    // The Close button was hidden during the run; click asserts that it is visible, so this also
    // checks that it came back.
    click(shown.button("sheet.close"));
    EXPECT_TRUE(shown.dismissed);
}
