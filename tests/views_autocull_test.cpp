// The Auto Cull sheet in the real main window, offscreen, on a copied shoot
// that Assist has analysed: it opens from the Photo menu, its summary counts
// the plan, Cull marks exactly that plan as one step, Undo takes back that
// step only, and Review lands in the grid on the marked photos. Screenshots
// land in build/test-output.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/MarkBook.h"
#include "library/PhotoDetails.h"
#include "library/ViewState.h"
#include "views/AutoCullSheet.h"
#include "views/RootView.h"
#include "views/SheetHost.h"

#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ViewsApp.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

// Runs the Auto Cull sheet inside the whole application and compares what it announces with the
// flags the library ends up with. Window copies the shoot, starts the app and waits until every
// photo is analysed, so that a plan can be made at once. open() then triggers the menu command and
// hands back the live sheet, whose controls the helpers find by object name and click with mouse
// events. Each test builds its own Window, so marks made in one do not reach the next.
QApplication& app() {
    return ViewsApp::instance("views_autocull_test");
}

QString artefact(const QString& name) {
    return QDir(TestSupport::outputFolder()).filePath(name);
}

// The fixture shoot's burst of one person and its single photos, analysed.
struct Window {
    // Members are built in the order declared and destroyed in reverse. The QApplication therefore
    // exists before any widget, and the app in kelvo is gone before root deletes the folder it has
    // open.
    QApplication& application = app();
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Shoot"));
    std::unique_ptr<KelvoApp> kelvo;

    Window() {
        QDir().mkpath(folder);
        for (const char* sub : {"shoot/DCIM/101NIKON", "shoot/DCIM/102NIKON"}) {
            const QDir from(TestSupport::fixture(QString::fromLatin1(sub)));
            // Both subfolders are copied into one flat folder. QFile::copy() does not overwrite,
            // so a file name found in both would fail here.
            for (const QString& file : from.entryList({QStringLiteral("*.JPG"), QStringLiteral("*.jpg")}, QDir::Files))
                EXPECT_TRUE(QFile::copy(from.filePath(file), QDir(folder).filePath(file)));
        }
        kelvo = std::make_unique<KelvoApp>(QStringList{QStringLiteral("kelvo"), folder});
        kelvo->start();
        kelvo->mainWindow().resize(1280, 860);
        kelvo->mainWindow().show();
        Library& l = lib();
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // timeout is recorded as a failure and the test goes on.
        EXPECT_TRUE(runUntil(
            [&] {
                // Each part closes a gap: an empty folder would satisfy 0 == 0, and analyzing() is
                // also false before the pass has begun. Only equal, non-zero counts show that it
                // has finished.
                return !l.folder().isLoading() && !l.folder().photos().isEmpty() && !l.details().analyzing() &&
                       l.details().analysis().size() == l.folder().photos().size();
            },
            180000));
    }
    Library& lib() { return kelvo->library(); }
    SheetHost& host() { return *kelvo->mainWindow().findChild<RootView*>()->sheetHost(); }
    // Returns null if the host shows no sheet of this type in time, which is why the callers
    // assert on the result. The host is asked again after the wait, and the pointer is good only
    // while the sheet stays open.
    AutoCullSheet* open() {
        kelvo->menus().action(QStringLiteral("Auto Cull…"))->trigger();
        EXPECT_TRUE(runUntil([&] { return host().isVisible() && qobject_cast<AutoCullSheet*>(host().sheet()); }));
        auto* sheet = qobject_cast<AutoCullSheet*>(host().sheet());
        runFor(100);
        return sheet;
    }
    // Ids are positions in the folder's photo list, from 0 to size - 1. The result is a copy, so
    // two snapshots can be compared after the library has changed.
    QHash<qint64, Flag> flags() {
        QHash<qint64, Flag> all;
        for (qint64 id = 0; id < lib().folder().photos().size(); ++id)
            all.insert(id, lib().mark(id).flag);
        return all;
    }
};

// Searches all levels below the sheet and gives null when the name or the type does not match.
template <typename T>
T* child(QWidget* sheet, const char* name) {
    return sheet->findChild<T*>(QString::fromLatin1(name));
}

// A missing label gives an empty string, so the comparison fails with a readable message instead
// of a crash.
QString text(QWidget* sheet, const char* name) {
    auto* label = child<QLabel>(sheet, name);
    return label ? label->text() : QString();
}

// A disabled button ignores the mouse, so that is checked first. A failed ASSERT leaves only this
// helper and the calling test carries on; the short run at the end lets the click's effects
// arrive.
void click(QWidget* sheet, const char* name) {
    auto* button = child<QAbstractButton>(sheet, name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    runFor(50);
}

}  // namespace

TEST(AutoCullSheet, ThresholdLabelTruncatesTheHundredths) {
    EXPECT_EQ(AutoCullSheet::singlesText(0.7), QStringLiteral("Pick those with a score of at least 70"));
    EXPECT_EQ(AutoCullSheet::singlesText(0.95), QStringLiteral("Pick those with a score of at least 95"));
    EXPECT_EQ(AutoCullSheet::singlesText(0.57), QStringLiteral("Pick those with a score of at least 56"));
}

TEST(AutoCullSheet, CullMarksExactlyThePlanShownAndUndoTakesBackOnlyItsStep) {
    Window w;
    Library& lib = w.lib();
    ASSERT_FALSE(lib.folder().photos().isEmpty());
    // Taken before anything is culled: it is the baseline both for photos outside the plan and for
    // the state after Undo.
    const QHash<qint64, Flag> before = w.flags();
    AutoCullSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);

    // The plan on screen, the same however often it is worked out.
    const AutoCullPlan plan = sheet->plan();
    ASSERT_FALSE(plan.isEmpty());
    // Asks the assistant directly with the sheet's own options and ids, so the preview cannot
    // differ from what the library would plan.
    EXPECT_EQ(lib.assistant().autoCullPlan(sheet->options(), sheet->ids()), plan);
    EXPECT_EQ(lib.assistant().autoCullPlan(sheet->options(), sheet->ids()), plan);
    // Kept for the message after the Cull, which must report the numbers announced before it.
    const int picks = plan.picks(), rejects = plan.rejects();
    EXPECT_EQ(text(sheet, "autoCull.summary"), QStringLiteral("Will pick %1 and reject %2 of %3 photos.")
                                                   .arg(picks)
                                                   .arg(rejects)
                                                   .arg(lib.folder().photos().size()));
    EXPECT_EQ(child<QAbstractButton>(sheet, "autoCull.cull")->text(),
              QStringLiteral("Cull %1 Photos").arg(plan.size()));
    // No target set and every photo shown: neither of their checkboxes.
    EXPECT_FALSE(child<QCheckBox>(sheet, "autoCull.target")->isVisible());
    // isVisible() is also false when a parent is hidden. The sheet is on screen here, so false
    // means the control itself is hidden.
    EXPECT_FALSE(child<QCheckBox>(sheet, "autoCull.onlyShown")->isVisible());
    EXPECT_FALSE(child<QWidget>(sheet, "autoCull.analysis")->isVisible());
    EXPECT_TRUE(sheet->grab().save(artefact(QStringLiteral("auto-cull-sheet.png"))));

    // Cull: exactly the plan, nothing else.
    click(sheet, "autoCull.cull");
    ASSERT_TRUE(sheet->appliedPhase());
    const QHash<qint64, Flag> after = w.flags();
    // Goes over every photo, not just the planned ones: a planned photo must have its new flag and
    // any other the flag it had before. The count() test comes first because at() needs a key that
    // exists.
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        EXPECT_EQ(it.value(), plan.flags.count(it.key()) ? plan.flags.at(it.key()) : before.value(it.key()))
            << it.key();
    EXPECT_EQ(
        text(sheet, "autoCull.applied"),
        QStringLiteral("Picked %1, rejected %2. Review them, then fix anything with P / X.").arg(picks).arg(rejects));
    EXPECT_TRUE(sheet->grab().save(artefact(QStringLiteral("auto-cull-sheet-applied.png"))));

    // One Undo takes it all back, and the sheet plans the same again.
    click(sheet, "autoCull.undo");
    EXPECT_FALSE(sheet->appliedPhase());
    EXPECT_EQ(w.flags(), before);
    EXPECT_EQ(sheet->plan(), plan);

    // A change after the Cull's: its Undo would take back that change instead, so it is off.
    click(sheet, "autoCull.cull");
    ASSERT_TRUE(sheet->canUndo());
    // Read before the stars are set, so the later checks look at the photo that was starred even
    // if the current one changes.
    const qint64 other = lib.browse().current();
    lib.setStars(4);
    ASSERT_TRUE(runUntil([&] { return lib.mark(other).stars == 4; }));
    // Gives the open sheet time to notice the new mark before its Undo is checked.
    runFor(50);
    EXPECT_FALSE(sheet->canUndo());
    EXPECT_FALSE(child<QAbstractButton>(sheet, "autoCull.undo")->isEnabled());
    click(sheet, "autoCull.done");
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet(); }));
    EXPECT_EQ(lib.mark(other).stars, 4);
}

TEST(AutoCullSheet, ReviewRejectsLandsInTheGridOnTheRejectedPhotos) {
    Window w;
    Library& lib = w.lib();
    AutoCullSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    // Without a reject the review would have nothing to show.
    ASSERT_GT(sheet->plan().rejects(), 0);
    click(sheet, "autoCull.cull");
    click(sheet, "autoCull.reviewRejects");
    // Review closes the sheet by itself; Done is not clicked.
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet(); }));
    EXPECT_EQ(lib.view().mode(), ViewMode::grid);
    EXPECT_TRUE(lib.browse().showFilterBar());
    // The loop below would pass on an empty grid, so that case is ruled out first.
    ASSERT_FALSE(lib.browse().visible().isEmpty());
    for (qint64 id : lib.browse().visible())
        EXPECT_EQ(lib.mark(id).flag, Flag::reject) << id;
}

TEST(AutoCullSheet, TheDeliveryTargetCutsThePicksWhileItsBoxIsTicked) {
    Window w;
    Library& lib = w.lib();
    AutoCullSheet* sheet = w.open();
    ASSERT_NE(sheet, nullptr);
    const int uncut = sheet->plan().picks();
    // More than 2 picks are needed, or a target of 2 would cut nothing.
    ASSERT_GT(uncut, 2);
    // Set while the sheet is open, so the checkbox has to appear without reopening it.
    lib.photoDetails().setTarget(2);
    auto* target = child<QCheckBox>(sheet, "autoCull.target");
    ASSERT_TRUE(runUntil([&] { return target->isVisible(); }));
    EXPECT_EQ(target->text(), QStringLiteral("Stop at the delivery target (2 picks, 0 so far)"));
    EXPECT_TRUE(target->isChecked());
    EXPECT_EQ(sheet->plan().picks(), 2);
    EXPECT_TRUE(sheet->grab().save(artefact(QStringLiteral("auto-cull-sheet-target.png"))));
    // Clicks near the left edge, on the box itself. The default is the widget's centre, which can
    // lie past the end of the label, where a checkbox does not react.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(8, target->height() / 2));
    ASSERT_FALSE(target->isChecked());
    EXPECT_EQ(sheet->plan().picks(), uncut);
    // Closes the sheet from the library's side, without culling.
    lib.setSheet(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet(); }));
}
