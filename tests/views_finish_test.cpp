// The Finish sheet, offscreen, on real folders: which choices it starts
// with and when "Finish" may be pressed, a run driven by clicks whose line
// and symbol say what happened, and the sentence about where the marks are
// kept. Screenshots go to build/test-output.

#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/Marks.h"
#include "model/MarkStore.h"
#include "platform/Trash.h"
#include "views/CommonWidgets.h"
#include "views/ExportPhotosSheet.h"
#include "views/FinishSheet.h"
#include "views/Panes.h"
#include "views/SheetHost.h"
#include "views/Theme.h"

#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// The initializer runs during static initialization, before main and so before a test builds the
// application or a library. The bool exists so that a call at namespace scope has something to
// initialize.
const bool dataHomeSet = useDataHome();

// The first call builds the application and later calls return the same object. argc and argv are
// static because QApplication keeps references to them as long as it lives, and the object is
// never deleted, so it outlasts the widgets of each test.
QApplication& app() {
    static int argc = 1;
    static char name[] = "views_finish_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // The platform name must be in the environment before the constructor runs, because that
        // is when Qt picks its platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *instance;
}

void screenshot(QWidget& w, const QString& name) {
    QDir().mkpath(TestSupport::outputFolder());
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(w.grab().save(file)) << qPrintable(file);
}

// Searches the whole widget tree by object name. A missing child is recorded as a failure but null
// is still returned, so a caller that can't afford a crash asserts on the pointer first.
template <typename T>
T* child(QWidget& w, const char* name) {
    T* found = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A failed ASSERT leaves only this helper, not the test that called it. The click lands 8 pixels
// from the left edge because a check box reacts on its indicator and label, and the middle of a
// wide one may be blank.
void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(8, w->height() / 2));
}

QColor textColor(QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// A shoot of real camera JPEGs in two camera folders, marked: the first a
// reject, the next two picks.
struct Shoot {
    // Members are initialized in the order they are declared, so the fixture has to stand before
    // the two paths built from it.
    Fixture f;
    QString folder = f.at("shoot");
    QString archive = f.at("archive");
    // The settings are written before the folder is opened, so they already hold while it loads.
    // Four photos result: index 0 is rejected, 1 and 2 are picked, and 3 stays unmarked, which
    // gives the counts of 1 and 2 in the texts below.
    explicit Shoot(MarkStorage storage = MarkStorage::sidecars) {
        f.settings().set("storage.folders", toString(storage));
        f.settings().set("analyzeAutomatically", false);
        TestSupport::copyCameraJpegs(folder + "/DCIM/100CANON", 3);
        TestSupport::copyCameraJpegs(folder + "/DCIM/101NIKON", 1);
        QDir().mkpath(archive);
        EXPECT_TRUE(f.openAndWait(folder));
        Library& lib = f.library();
        lib.marks().applyMarks({0}, [](Mark& m) { m.flag = Flag::reject; });
        lib.marks().applyMarks({1, 2}, [](Mark& m) { m.flag = Flag::pick; });
        settle(lib);
    }
};

}  // namespace

TEST(FinishSheet, FirstUseTrashesOnlyAndFinishNeedsSomethingToDo) {
    app();
    Shoot shoot;
    Library& lib = shoot.f.library();
    bool dismissed = false;
    // Shown as the culling view shows it: in a sheet host over a window.
    QWidget window;
    window.resize(1100, 900);
    // The host is declared after its parent window, so it is destroyed first and leaves the
    // window's list of children. In the other order the window would delete an object that lives
    // on the stack.
    SheetHost host(&window);
    QWidget* sheet = Sheets::makeFinish(
        lib, [&] { dismissed = true; }, &host);
    host.present(sheet);
    window.show();
    ASSERT_NE(qobject_cast<FinishSheet*>(sheet), nullptr);
    QApplication::processEvents();

    auto* trash = child<QCheckBox>(*sheet, "finish.trash");
    auto* copy = child<QCheckBox>(*sheet, "finish.copy");
    auto* keep = child<QCheckBox>(*sheet, "finish.keepFolders");
    auto* exporting = child<QCheckBox>(*sheet, "finish.export");
    auto* run = child<StyledButton>(*sheet, "finish.run");
    // The lookups above only record a failure, so this fatal check keeps the lines below from
    // using a null pointer.
    ASSERT_TRUE(trash && copy && keep && exporting && run);
    EXPECT_EQ(trash->text(), "Move 1 rejects to Trash");
    EXPECT_EQ(copy->text(), "Copy 2 picks to a folder");
    EXPECT_EQ(exporting->text(), "Export 2 picks");
    EXPECT_TRUE(trash->isChecked());
    EXPECT_FALSE(copy->isChecked());
    EXPECT_FALSE(exporting->isChecked());
    EXPECT_TRUE(run->isEnabled());
    EXPECT_EQ(child<QLabel>(*sheet, "finish.folder")->property("path").toString(), "No folder chosen");
    // Two camera folders: the sub-folder choice is offered.
    EXPECT_TRUE(keep->isVisibleTo(sheet));
    screenshot(*sheet, "finish-sheet-first-use.png");

    // Nothing ticked: nothing to do.
    click(trash);
    EXPECT_FALSE(trash->isChecked());
    // The click reaches the settings at once, without Finish being pressed.
    EXPECT_EQ(lib.settings().boolValue("finishTrashRejects"), false);
    EXPECT_FALSE(run->isEnabled());

    // Copying needs a folder.
    click(copy);
    EXPECT_TRUE(copy->isChecked());
    // Ticking the copy is not enough: with trash and export off and no folder set, there is still
    // nothing that could run.
    EXPECT_FALSE(run->isEnabled());
    // The chooser is static and captures a local by reference, so it is taken out again right
    // after the click. Left in place, it would refer to a destroyed object in later tests.
    FinishSheet::setFolderChooser([&](QWidget*) { return std::optional<QString>(shoot.archive); });
    click(child<StyledButton>(*sheet, "finish.choose"));
    FinishSheet::setFolderChooser({});
    EXPECT_EQ(lib.settings().stringValue("finishCopyFolder"), shoot.archive);
    EXPECT_EQ(child<QLabel>(*sheet, "finish.folder")->property("path").toString(), shoot.archive);
    EXPECT_TRUE(run->isEnabled());

    // The export settings form, closed, turns the export on and the line
    // says what it stored.
    EXPECT_EQ(child<QLabel>(*sheet, "finish.settingsLine")->text(),
              "JPEG \u00B7 original size \u00B7 to \u201CExport\u201D next to the originals");
    click(child<StyledButton>(*sheet, "finish.exportSettings"));
    // The form is looked for under the host, not under the Finish sheet, because it is presented
    // as a sheet of its own.
    auto* form = host.findChild<ExportPhotosSheet*>();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->settingsOnly());
    // The format is changed through the settings while the form is open, not through the form's
    // controls. The line on the Finish sheet must therefore read the stored value when it says PNG
    // later.
    lib.settings().set("exportFormat", "png");
    screenshot(*host.window(), "finish-sheet-export-settings.png");
    click(form->findChild<StyledButton*>("export.done"));
    // The form may need turns of the event loop to go away, so its absence is waited for instead
    // of checked at once.
    EXPECT_TRUE(runUntil([&] { return !host.findChild<ExportPhotosSheet*>(); }, 3000));
    EXPECT_TRUE(exporting->isChecked());
    EXPECT_TRUE(child<QLabel>(*sheet, "finish.settingsLine")->text().startsWith("PNG \u00B7 "));
    click(exporting);
    EXPECT_FALSE(exporting->isChecked());

    // Closing keeps the choices for the next time.
    click(child<StyledButton>(*sheet, "finish.keepCulling"));
    EXPECT_TRUE(dismissed);
    // A second sheet on the same library can know the earlier choices only from the settings.
    // Trash off and copy on are both the reverse of the first-use state, so a sheet that fell back
    // to its defaults would fail here.
    std::unique_ptr<QWidget> again(Sheets::makeFinish(
        lib, [] {}, nullptr));
    EXPECT_FALSE(child<QCheckBox>(*again, "finish.trash")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(*again, "finish.copy")->isChecked());
}

TEST(FinishSheet, ARunShowsItsLineAndOnlyDoneRemains) {
    app();
    Shoot shoot;
    Library& lib = shoot.f.library();
    // These are set before the sheet is built, so it opens ready to run. The trash choice is left
    // at its default, ticked, which is why the result line names both jobs.
    lib.settings().set("finishCopyPicks", true);
    lib.settings().set("finishCopyFolder", shoot.archive);
    bool dismissed = false;
    // Without a parent the sheet is a window of its own, and the unique_ptr is its only owner.
    std::unique_ptr<QWidget> sheet(Sheets::makeFinish(
        lib, [&] { dismissed = true; }, nullptr));
    auto* finish = qobject_cast<FinishSheet*>(sheet.get());
    ASSERT_NE(finish, nullptr);
    sheet->show();
    QApplication::processEvents();
    auto* run = child<StyledButton>(*sheet, "finish.run");
    ASSERT_NE(run, nullptr);
    click(run);
    EXPECT_TRUE(finish->working());
    EXPECT_EQ(run->text(), "Working…");
    EXPECT_FALSE(run->isEnabled());
    // A result alone is not enough: the folder is read again after the run, and the counts checked
    // below are right only once that loading has ended.
    ASSERT_TRUE(runUntil([&] { return finish->result().has_value() && !lib.folder().isLoading(); }));

    auto* line = child<QLabel>(*sheet, "finish.result");
    EXPECT_EQ(line->text(), "1 rejects moved to Trash \u00B7 2 picks copied");
    EXPECT_EQ(textColor(line), Theme::ok);
    EXPECT_FALSE(run->isVisible());
    EXPECT_FALSE(child<StyledButton>(*sheet, "finish.keepCulling")->isVisible());
    EXPECT_TRUE(child<StyledButton>(*sheet, "finish.done")->isVisible());
    // entryList does not descend into sub-folders, so the count also shows that the copies lie
    // directly in the archive.
    EXPECT_EQ(QDir(shoot.archive).entryList(QDir::Files).size(), 4);  // two JPEGs, two sidecars
    EXPECT_EQ(lib.rejectCount(), 0);
    // The folder read again: the tiles count what is left.
    EXPECT_EQ(child<StatTile>(*sheet, "finish.tile.rejects")->value(), 0);
    // Copying leaves the originals where they are, so the picks still count 2 while the rejects
    // fall to 0.
    EXPECT_EQ(child<StatTile>(*sheet, "finish.tile.picks")->value(), 2);
    screenshot(*sheet, "finish-sheet-done.png");

    // The key goes to the sheet itself, not to a button, so the sheet has to treat Return as Done
    // once the run is over.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    EXPECT_TRUE(dismissed);
}

TEST(FinishSheet, AFailureIsShownAsOneWithEveryFileNamed) {
    app();
    Shoot shoot;
    Library& lib = shoot.f.library();
    // With the trash job off, only the copy can add to the result line and to the failures.
    lib.settings().set("finishTrashRejects", false);
    lib.settings().set("finishCopyPicks", true);
    // On a drive that is gone: not even the folder it lay in is there.
    lib.settings().set("finishCopyFolder", shoot.f.at("gone/Archive"));
    std::unique_ptr<QWidget> sheet(Sheets::makeFinish(
        lib, [] {}, nullptr));
    auto* finish = qobject_cast<FinishSheet*>(sheet.get());
    sheet->show();
    QApplication::processEvents();
    // A folder that is no longer there still lets Finish run, and fail.
    click(child<StyledButton>(*sheet, "finish.run"));
    ASSERT_TRUE(runUntil([&] { return finish->result().has_value(); }));
    auto* line = child<QLabel>(*sheet, "finish.result");
    // Each of the two picks counts twice, once for the photo and once for its sidecar, which makes
    // 4 failed files.
    EXPECT_EQ(line->text(), "0 picks copied \u00B7 4 files failed");
    EXPECT_EQ(textColor(line), Theme::reject);
    auto* failures = child<QLabel>(*sheet, "finish.failures");
    // Four names on lines of their own have three line breaks between them.
    EXPECT_EQ(failures->text().count('\n'), 3);
    // As plain text, a file name with angle brackets or an ampersand is drawn as it is and not
    // read as markup.
    EXPECT_EQ(failures->textFormat(), Qt::PlainText);
    screenshot(*sheet, "finish-sheet-failed.png");
}

TEST(FinishSheet, TheSentenceSaysWhereTheMarksAreKept) {
    app();
    const struct {
        MarkStorage storage;
        const char* ending;
    } cases[] = {
        {MarkStorage::sidecars, "Ratings are already saved as XMP sidecars."},
        {MarkStorage::folderFile,
         "Ratings are already saved in the folder's Kelvo.json; copied picks get XMP "
         "sidecars."},
        {MarkStorage::library, "Ratings are already saved on this computer; copied picks get XMP sidecars."},
    };
    // Each case gets a fresh fixture, so neither settings nor marks carry over from the case
    // before.
    for (const auto& c : cases) {
        Fixture f;
        f.settings().set("storage.folders", toString(c.storage));
        f.settings().set("analyzeAutomatically", false);
        f.make({"IMG_1.JPG"});
        ASSERT_TRUE(f.openAndWait(f.root()));
        // This sheet is never shown. That is why isVisibleTo is asked below: it tells whether a
        // child would appear with its sheet, where isVisible would be false in any case.
        std::unique_ptr<QWidget> sheet(Sheets::makeFinish(
            f.library(), [] {}, nullptr));
        const QString intro = child<QLabel>(*sheet, "finish.intro")->text();
        EXPECT_TRUE(intro.startsWith("Nothing changes on disk until you press Finish. "));
        EXPECT_TRUE(intro.endsWith(QString::fromUtf8(c.ending))) << intro.toStdString();
        // One folder: no sub-folder choice; no still picks: no export.
        EXPECT_FALSE(child<QCheckBox>(*sheet, "finish.keepFolders")->isVisibleTo(sheet.get()));
        EXPECT_FALSE(sheet->findChild<QWidget*>("finish.export")->isEnabled());
    }
}
