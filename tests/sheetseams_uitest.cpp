// The seams between the sheets and the window, in the real main window on the
// offscreen platform: a sheet answers Return and Escape the moment it opens,
// a sheet at work is not replaced or thrown away, disabled buttons look it,
// the settings window closes from the keyboard, and the grid keeps the
// current photo on screen through a resize. Screenshots go to the build's
// test-output folder.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "app/ui/Windows.h"
#include "library/BrowseState.h"
#include "library/FileManager.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/ClientGallerySheet.h"
#include "views/CommonWidgets.h"
#include "views/ContactSheetSheet.h"
#include "views/ExportPhotosSheet.h"
#include "views/FilterBar.h"
#include "views/FinishSheet.h"
#include "views/GridPane.h"
#include "views/IngestSheet.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/SheetHost.h"
#include "views/Theme.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;
using K = AppSheet::Kind;

namespace {

// Real camera JPEGs; past the few there are, copies of them under new names.
struct Shoot {
    QTemporaryDir root;
    QString folder = root.filePath("Seams");
    explicit Shoot(int count) {
        const QStringList first = TestSupport::copyCameraJpegs(folder, count);
        for (int i = int(first.size()); i < count && !first.isEmpty(); ++i)
            QFile::copy(QDir(folder).filePath(first[i % first.size()]),
                        QDir(folder).filePath(QStringLiteral("COPY_%1.jpg").arg(i, 4, 10, QLatin1Char('0'))));
    }
};

// Nothing is shown in a real file manager from a test.
struct NoFileManager {
    NoFileManager() {
        FileManager::setShower([](const QStringList&) {});
    }
    ~NoFileManager() { FileManager::setShower({}); }
};

// The app on a shoot, loaded, with the keyboard in the culling view.
struct Window {
    KelvoApp app;
    MainWindow& main;
    Library& lib;
    RootView* root;
    SessionView* session;

    explicit Window(const QString& folder, QSize size = QSize(1440, 900))
        : app({"kelvo", folder}), main((app.start(), app.mainWindow())), lib(app.library()) {
        lib.settings().set("analyzeAutomatically", false);
        main.resize(size);
        EXPECT_TRUE(runUntil([&] { return !lib.folder().photos().isEmpty() && !lib.folder().isLoading(); }));
        main.activateWindow();
        root = main.rootView();
        session = root->sessionView();
        EXPECT_TRUE(runUntil([&] { return session->isVisible() && QApplication::focusWidget() == session; }));
    }
    QWidget* sheet() const { return root->sheetHost()->isVisible() ? root->sheetHost()->sheet() : nullptr; }
    bool sheetHasKeys() const {
        QWidget* s = sheet();
        QWidget* f = QApplication::focusWidget();
        return s && f && (f == s || s->isAncestorOf(f));
    }
    void waitForSheet(const QString& id) {
        ASSERT_TRUE(runUntil([&] { return lib.view().sheet() && lib.view().sheet()->id() == id && sheet(); }))
            << qPrintable(id);
    }
};

void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, k, mods);
}

// Drawn whole: no ancestor (a scroll area's viewport, the sheet, the window)
// cuts any of it off.
bool fullyShown(const QWidget* w) {
    if (!w->isVisible())
        return false;
    const QWidget* top = w->window();
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        const QRect box(up->mapTo(top, QPoint(0, 0)), up->size());
        if (!box.contains(r))
            return false;
        if (up == top)
            break;
    }
    return true;
}

QString shot(QWidget* w, const QString& name) {
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(w->grab().save(file)) << qPrintable(file);
    return file;
}

int filesUnder(const QString& folder) {
    int n = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

}  // namespace

// Ctrl+Shift+E and then Return exports: the sheet has the keyboard from the
// moment it opens, with no click into it first; after the run its result is
// on screen and Escape is its Done.
TEST(SheetSeams, ExportAnswersReturnAtOnce) {
    NoFileManager quiet;
    Shoot shoot(3);
    // The smallest window: the form scrolls there.
    Window w(shoot.folder, QSize(1000, 640));
    key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    w.waitForSheet("export");
    EXPECT_TRUE(w.sheetHasKeys());
    auto* sheet = qobject_cast<ExportPhotosSheet*>(w.sheet());
    ASSERT_NE(sheet, nullptr);
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return sheet->result().has_value(); }, 60000));
    EXPECT_EQ(QDir(shoot.folder + "/Export").entryList(QDir::Files).size(), 3);
    runFor(50);
    QWidget* result = sheet->findChild<QWidget*>("export.result");
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(fullyShown(result)) << "the result line is seen without scrolling";
    w.main.resize(1440, 900);
    ASSERT_TRUE(runUntil([&] { return w.main.size() == QSize(1440, 900); }));
    runFor(50);
    EXPECT_TRUE(fullyShown(result));
    shot(&w.main, "seams-export-result-1440.png");
    EXPECT_TRUE(w.sheetHasKeys());
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !w.lib.view().sheet() && QApplication::focusWidget() == w.session; }));
}

// Each sheet's keys from the first moment: its default key does its work
// (answered through the test's choosers) and Escape closes it.
TEST(SheetSeams, EverySheetHasTheKeysWhenItOpens) {
    NoFileManager quiet;
    Shoot shoot(3);
    QTemporaryDir out;
    Window w(shoot.folder);
    const QString pdf = out.filePath("sheet.pdf");
    ContactSheetSheet::setFileChooser([&](QWidget*, const QString&) -> std::optional<QString> { return pdf; });
    ClientGallerySheet::setFolderChooser([&](QWidget*) -> std::optional<QString> { return out.path(); });
    int dialogs = 0;
    // The gallery starts on the picks.
    QList<qint64> all;
    for (const Photo& p : w.lib.folder().photos())
        all.append(p.id);
    w.lib.marks().applyMarks(all, [](Mark& m) { m.flag = Flag::pick; });
    runFor(50);

    struct Case {
        const char* menu;
        const char* id;
        bool returnWorks;  // Return does the sheet's work here
        std::function<bool()> worked;
    };
    const Case cases[] = {
        {"Contact Sheet (PDF)…", "contactsheet", true, [&] { return QFile::exists(pdf); }},
        {"Create Client Gallery…", "gallery", true,
         [&] { return !QDir(out.path()).entryList({"*"}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }},
        {"Export List as CSV…", "csv", true, [&] { return dialogs == 1; }},
        {"Edit Metadata…", "metadata", false, {}},
        {"Import from Card or Folder…", "ingest:", false, {}},
        {"Camera Clocks…", "clocks", false, {}},
        {"Auto Cull…", "autocull", false, {}},
        {"Match GPX Track…", "gpx", false, {}},
        {"Keyboard Shortcuts", "shortcuts", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        QAction* action = w.app.menus().action(QString::fromUtf8(c.menu));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        w.waitForSheet(c.id);
        EXPECT_TRUE(w.sheetHasKeys()) << "focus: "
                                      << (QApplication::focusWidget()
                                              ? QApplication::focusWidget()->objectName().toStdString()
                                              : std::string("none"));
        shot(&w.main, QStringLiteral("seams-sheet-%1-1440.png").arg(QString::fromUtf8(c.id).remove(':')));
        if (c.returnWorks) {
            // The CSV list's save dialog is answered "Cancel" as it opens.
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
                        ++dialogs;
                        dialog->reject();
                    }
            });
            poll.start(20);
            key(Qt::Key_Return);
            ASSERT_TRUE(runUntil(c.worked, 60000));
            ASSERT_TRUE(runUntil([&] { return !SheetWork::shared().running(); }, 60000));
            runFor(50);
            // A closed dialog hands the window back through the window
            // system, which the offscreen platform has not.
            w.main.activateWindow();
            ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == &w.main; }));
            EXPECT_TRUE(w.sheetHasKeys()) << "the keys stay in the sheet after its work";
        }
        key(Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return !w.lib.view().sheet() && QApplication::focusWidget() == w.session; }));
    }
    ContactSheetSheet::setFileChooser({});
    ClientGallerySheet::setFolderChooser({});
}

// Finish: Escape is "Keep culling" before a run, Return is "Done" after one.
TEST(SheetSeams, FinishAnswersEscapeAndThenDone) {
    NoFileManager quiet;
    Shoot shoot(2);
    Window w(shoot.folder);
    const auto finishSheet = [&]() -> FinishSheet* {
        for (FinishSheet* sheet : w.session->findChildren<FinishSheet*>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    };
    w.session->setShowFinish(true);
    ASSERT_TRUE(runUntil([&] { return finishSheet() && finishSheet()->isVisible(); }));
    ASSERT_TRUE(runUntil([&] {
        QWidget* f = QApplication::focusWidget();
        return f && (f == finishSheet() || finishSheet()->isAncestorOf(f));
    }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !w.session->showFinish() && QApplication::focusWidget() == w.session; }));

    // Trash the rejects (there are none), nothing else: a run that changes nothing.
    w.lib.settings().set("finishTrashRejects", true);
    w.lib.settings().set("finishCopyPicks", false);
    w.lib.settings().set("finishExportPicks", false);
    w.session->setShowFinish(true);
    ASSERT_TRUE(runUntil([&] { return finishSheet() && finishSheet()->isVisible(); }));
    shot(&w.main, "seams-finish-1440.png");
    QPointer<FinishSheet> sheet = finishSheet();
    auto* run = sheet->findChild<StyledButton*>("finish.run");
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(run->isEnabled());
    run->click();
    // Trashing opens the folder again: the culling view goes and comes back
    // under the sheet.
    ASSERT_TRUE(runUntil([&] { return !sheet || sheet->result().has_value(); }, 60000));
    ASSERT_FALSE(sheet.isNull()) << "the sheet stays for its result";
    ASSERT_TRUE(runUntil([&] {
        QWidget* f = QApplication::focusWidget();
        return sheet && sheet->isVisible() && f && (f == sheet || sheet->isAncestorOf(f));
    }));
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !w.session->showFinish(); }));
}

// While an export runs, no command, key or request puts another sheet in
// its place; the run ends with its result shown, and the commands return.
TEST(SheetSeams, ARunningSheetIsNotReplaced) {
    NoFileManager quiet;
    Shoot shoot(3);
    Window w(shoot.folder);
    QAction* contact = w.app.menus().action(QStringLiteral("Contact Sheet (PDF)…"));
    ASSERT_TRUE(contact->isEnabled());
    key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    w.waitForSheet("export");
    auto* sheet = qobject_cast<ExportPhotosSheet*>(w.sheet());
    ASSERT_NE(sheet, nullptr);

    // Every queued write lands before the export reads a photo: one that
    // waits holds the run at its start.
    auto gate = std::make_shared<QSemaphore>();
    w.lib.storageState().io().async([gate] { gate->tryAcquire(1, 30000); });
    key(Qt::Key_Return);
    ASSERT_TRUE(sheet->working());
    runFor(50);
    EXPECT_TRUE(SheetWork::shared().running());
    EXPECT_FALSE(contact->isEnabled()) << "the commands that open a sheet are off";
    EXPECT_FALSE(w.app.menus().action(QStringLiteral("Import from Card or Folder…"))->isEnabled());
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    w.lib.setSheet(AppSheet{.kind = K::metadata});  // a key or the inspector's Edit…
    w.lib.setSheet(std::nullopt);                   // a card culled, a file opened from outside
    runFor(50);
    EXPECT_EQ(w.sheet(), sheet) << "the running sheet is still the one shown";
    ASSERT_TRUE(w.lib.view().sheet());
    EXPECT_EQ(w.lib.view().sheet()->id(), "export");
    gate->release();
    ASSERT_TRUE(runUntil([&] { return sheet->result().has_value(); }, 60000));
    EXPECT_EQ(QDir(shoot.folder + "/Export").entryList(QDir::Files).size(), 3) << "nothing was cancelled";
    runFor(50);
    EXPECT_FALSE(SheetWork::shared().running());
    EXPECT_TRUE(contact->isEnabled());
    contact->trigger();
    w.waitForSheet("contactsheet");
}

// An import sheet that goes away while it copies (the window closes) leaves
// the copy to finish: only Stop ends a copy the user started.
TEST(SheetSeams, AnImportIsNotCancelledByItsSheetGoing) {
    QTemporaryDir root;
    const QString card = root.filePath("CARD");
    const QString primary = root.filePath("Photos");
    const QStringList names = TestSupport::copyCameraJpegs(card + "/DCIM/100TEST", 12);
    QDir().mkpath(primary);
    LibraryHarness::Fixture f;
    f.settings().set("ingestPrimary", primary);
    f.settings().set("ingestUseBackup", false);
    f.settings().set("ingestEject", false);
    f.settings().set("ingestVerify", true);
    auto* sheet = new IngestSheet(f.library().settings(), IngestSheet::Commands::of(f.library()), card, [] {});
    ASSERT_TRUE(sheet->importEnabled());
    sheet->start();
    ASSERT_TRUE(sheet->isRunning());
    EXPECT_TRUE(SheetWork::shared().running());
    delete sheet;
    EXPECT_FALSE(SheetWork::shared().running()) << "the other sheets are offered again";
    ASSERT_TRUE(Background::waitForAll(60000));
    EXPECT_EQ(filesUnder(primary), names.size()) << "every photo of the card was copied";
}

// A disabled button is drawn faded; the enabled one in its full colours.
TEST(SheetSeams, DisabledButtonsLookDisabled) {
    for (const StyledButton::Look look : {StyledButton::Look::primary, StyledButton::Look::secondary}) {
        QWidget box;
        box.setAutoFillBackground(true);
        QPalette pal = box.palette();
        pal.setColor(QPalette::Window, Theme::bar);
        box.setPalette(pal);
        auto* layout = new QVBoxLayout(&box);
        auto* on = new StyledButton(look, 30, QStringLiteral("Save PDF…"), &box);
        auto* off = new StyledButton(look, 30, QStringLiteral("Save PDF…"), &box);
        off->setEnabled(false);
        layout->addWidget(on);
        layout->addWidget(off);
        box.show();
        runFor(20);
        const QImage shown = box.grab().toImage();
        // How far the button's pixels lie from the surface beneath, on average.
        const auto contrast = [&](StyledButton* b) {
            double sum = 0;
            const QRect r = b->geometry();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = shown.pixelColor(x, y);
                    sum += std::abs(c.red() - Theme::bar.red()) + std::abs(c.green() - Theme::bar.green()) +
                           std::abs(c.blue() - Theme::bar.blue());
                }
            return sum / (r.width() * r.height());
        };
        const double full = contrast(on), faded = contrast(off);
        EXPECT_GT(full, 20);
        EXPECT_LT(faded, full * 0.6) << "the disabled button is faded: " << faded << " of " << full;
        EXPECT_GT(faded, full * 0.2) << "and still seen";
        shot(&box, look == StyledButton::Look::primary ? "seams-buttons-primary.png" : "seams-buttons-secondary.png");
    }
}

// The settings window closes with Escape and with Ctrl+W.
TEST(SheetSeams, SettingsCloseFromTheKeyboard) {
    Shoot shoot(1);
    Window w(shoot.folder);
    SettingsWindow& settings = w.app.settingsWindow();
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
        settings.bringForward();
        ASSERT_TRUE(runUntil([&] { return settings.isVisible() && QApplication::activeWindow() == &settings; }));
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : &settings;
        QTest::keyClick(to, keys.key(), keys.keyboardModifiers());
        EXPECT_TRUE(runUntil([&] { return !settings.isVisible(); })) << QKeySequence(keys).toString().toStdString();
    }
}

// After the window is resized the current photo is still on screen, also
// when the columns and rows change under it.
TEST(SheetSeams, TheGridKeepsTheCurrentPhotoThroughAResize) {
    Shoot shoot(60);
    Window w(shoot.folder, QSize(1920, 1080));
    w.lib.setMode(ViewMode::grid);
    auto* grid = w.session->findChild<GridPane*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(runUntil([&] { return grid->isVisible(); }));
    const auto inView = [&] {
        const auto cell = grid->layout().cellRect(w.lib.browse().current());
        const double top = grid->scrollTop();
        return cell && cell->top() >= top - 0.5 && cell->bottom() <= top + grid->viewport()->height() + 0.5;
    };
    const QList<qint64>& visible = w.lib.browse().visible();
    ASSERT_GE(visible.size(), 60);
    const struct {
        int index;
        QSize size;
    } steps[] = {{45, {1000, 640}}, {45, {1440, 900}}, {20, {1000, 700}}, {59, {1920, 1080}}, {59, {1100, 640}}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        w.lib.select(visible[step.index]);
        ASSERT_TRUE(runUntil(inView));
        w.main.resize(step.size);
        ASSERT_TRUE(runUntil([&] { return w.main.size() == step.size; }));
        runFor(50);
        EXPECT_TRUE(inView()) << step.size.width() << "x" << step.size.height();
    }
}

// At both common screen sizes nothing the user needs is cut: the metadata
// sheet's Write button, the pickers at their widths, the no-matches card's
// conditions, the inspector's RAW clipping line, and a filter bar that says
// when more of it lies beyond its edge.
TEST(SheetSeams, NothingIsCutAtCommonScreenSizes) {
    for (const QSize size : {QSize(1440, 900), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        const QString tag = QString::number(size.width());
        QTemporaryDir root;
        const QString folder = root.filePath("Shoot");
        const QStringList jpegs = TestSupport::copyCameraJpegs(folder, 12);
        ASSERT_TRUE(QFile::copy(TestSupport::fixture("raw/dng/colorchart.dng"), folder + "/CHART.dng"));
        ASSERT_TRUE(QFile::copy(TestSupport::fixture("video/meta.mov"), folder + "/CLIP.mov"));
        Window w(folder, size);

        // The metadata sheet for all twelve shown photos, a field ticked.
        w.app.menus().action(QStringLiteral("Edit Metadata…"))->trigger();
        w.waitForSheet("metadata");
        QWidget* sheet = w.sheet();
        if (auto* all = sheet->findChild<QAbstractButton*>("metadata.scope.visible"))
            all->click();
        runFor(50);
        auto* write = sheet->findChild<StyledButton*>("metadata.write");
        ASSERT_NE(write, nullptr);
        EXPECT_TRUE(fullyShown(write)) << write->text().toStdString();
        EXPECT_GE(write->width(), write->sizeHint().width()) << write->text().toStdString();
        for (const char* name : {"metadata.cancel", "metadata.saveTemplate"})
            EXPECT_TRUE(fullyShown(sheet->findChild<QWidget*>(name))) << name;
        shot(&w.main, QStringLiteral("seams-metadata-%1.png").arg(tag));
        key(Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return !w.lib.view().sheet() && !w.sheet(); }));

        // The pickers are their caption and menu together, at the widths
        // they are given, each menu showing its longest choice.
        const struct {
            const char* menu;
            const char* id;
            const char* picker;
            int width;
        } pickers[] = {{"Contact Sheet (PDF)…", "contactsheet", "contactSheet.columnsPicker", 130},
                       {"Contact Sheet (PDF)…", "contactsheet", "contactSheet.paperPicker", 130},
                       {"Create Client Gallery…", "gallery", "clientGallery.sizePicker", 220}};
        for (const auto& p : pickers) {
            SCOPED_TRACE(p.picker);
            w.app.menus().action(QString::fromUtf8(p.menu))->trigger();
            w.waitForSheet(p.id);
            auto* picker = w.sheet()->findChild<QWidget*>(p.picker);
            ASSERT_NE(picker, nullptr) << w.sheet()->objectName().toStdString();
            EXPECT_EQ(picker->width(), p.width);
            auto* menu = picker->findChild<QComboBox*>();
            ASSERT_NE(menu, nullptr);
            EXPECT_GE(menu->width(), menu->minimumSizeHint().width());
            EXPECT_TRUE(fullyShown(picker));
            shot(&w.main, QStringLiteral("seams-%1-%2.png").arg(p.id, tag));
            key(Qt::Key_Escape);
            ASSERT_TRUE(runUntil([&] { return !w.lib.view().sheet() && !w.sheet(); }));
        }

        // The inspector on the RAW: its clipping line whole.
        qint64 chart = -1;
        for (const Photo& photo : w.lib.folder().photos())
            if (photo.name == "CHART.dng")
                chart = photo.id;
        ASSERT_GE(chart, 0);
        w.lib.select(chart);
        QWidget* clipping = nullptr;
        ASSERT_TRUE(runUntil(
            [&] {
                clipping = w.session->findChild<QWidget*>("inspector.clipping");
                return clipping && clipping->isVisible();
            },
            60000));
        runFor(100);
        auto* caption = clipping->findChild<FittedLabel*>("inspector.clippingCaption");
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->shownText(), "RAW clipped");
        for (QLabel* figure : clipping->findChildren<QLabel*>()) {
            EXPECT_TRUE(fullyShown(figure)) << figure->text().toStdString();
            EXPECT_GE(figure->width(), figure->sizeHint().width()) << figure->text().toStdString();
        }
        shot(&w.main, QStringLiteral("seams-inspector-%1.png").arg(tag));

        // The filter bar with its Show section: all of it fits, or a chevron
        // at its end says that more lies beyond and brings it in.
        QWidget* bar = w.session->findChild<FilterBar*>();
        ASSERT_NE(bar, nullptr);
        auto* groups = bar->findChild<QScrollArea*>();
        ASSERT_NE(groups, nullptr);
        ASSERT_TRUE(runUntil([&] {
            auto* chip = bar->findChild<QWidget*>("chip.photos");
            return chip && chip->isVisibleTo(bar);
        }));
        runFor(50);
        QScrollBar* sideways = groups->horizontalScrollBar();
        auto* more = bar->findChild<QAbstractButton*>("filterBar.moreRight");
        ASSERT_NE(more, nullptr);
        shot(bar, QStringLiteral("seams-filterbar-%1.png").arg(tag));
        if (sideways->maximum() > 0) {
            EXPECT_TRUE(more->isVisible()) << "more groups lie beyond the edge";
            while (more->isVisible() && sideways->value() < sideways->maximum()) {
                const int before = sideways->value();
                more->click();
                runFor(20);
                ASSERT_GT(sideways->value(), before);
            }
            EXPECT_EQ(sideways->value(), sideways->maximum());
            EXPECT_FALSE(more->isVisible()) << "the end is reached";
            EXPECT_TRUE(bar->findChild<QWidget*>("filterBar.moreLeft")->isVisible());
            shot(bar, QStringLiteral("seams-filterbar-%1-end.png").arg(tag));
        } else {
            EXPECT_FALSE(more->isVisible());
        }

        // No photo is an Assist suggestion: the no-matches card says why,
        // each condition on its line.
        w.lib.setFilter(FilterMode::suggested);
        QWidget* card = nullptr;
        ASSERT_TRUE(runUntil([&] {
            card = w.session->findChild<QWidget*>("noMatchesConditions");
            return card && card->isVisible();
        }));
        runFor(50);
        bool found = false;
        for (QLabel* value : card->findChildren<QLabel*>()) {
            if (value->text() != "Assist suggestions")
                continue;
            found = true;
            EXPECT_TRUE(fullyShown(value));
            EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(value->text()));
            EXPECT_LT(value->height(), value->fontMetrics().lineSpacing() * 2) << "on one line";
        }
        EXPECT_TRUE(found);
        shot(&w.main, QStringLiteral("seams-nomatches-%1.png").arg(tag));
    }
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
