// The filter bar and the header's culling-aid panels in the real window, on
// a copy of the sample camera card: after every step (marks, filters, bursts
// collapsed, a camera ticked, a target set) each count they show is the
// library's own, and each panel is saved as a picture to look at.

#include "app/core/KeyBindings.h"
#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/PhotoDetails.h"
#include "platform/Settings.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/AssistPanel.h"
#include "views/BurstSettings.h"
#include "views/CameraFilterPanel.h"
#include "views/CommonWidgets.h"
#include "views/FilterBar.h"
#include "views/HeaderBar.h"
#include "views/PanelKit.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/TargetPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

// Copies every file below `from` to the same relative path below `to`. The first failure ends it
// with false and leaves what was already copied. A source without files gives true, and empty
// folders are not recreated.
bool copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        // QFile::copy neither creates folders nor overwrites, so the target's folder is made
        // first; mkpath also succeeds when the folder is already there. A file that already exists
        // at the target makes the whole copy fail.
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// Lets the event loop run for a moment first, so that pending layout and repaints are done before
// the grab. A picture that cannot be written is reported, but the test goes on.
void save(QWidget* widget, const QString& name) {
    runFor(50);
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(widget->grab().save(file)) << qPrintable(file);
}

// The popup is exactly as tall as its rows, wrapped notes included, at 320 wide.
void expectFits(QWidget* popover) {
    // The popover is measured after pending layout requests have run; its size right after a
    // change could still be the old one.
    runFor(30);
    EXPECT_EQ(popover->width(), 320);
    QLayout* layout = popover->layout();
    // Wrapped labels grow taller as the width shrinks, so the height is asked for at the actual
    // width. The plain size hint does not take that width into account and serves layouts without
    // such rows.
    const int needed =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(popover->width()) : layout->totalSizeHint().height();
    EXPECT_EQ(popover->height(), needed);
}

// Sends the key to whatever widget has the focus, as a real key press would, so the caller has to
// put the focus in the right place first. Without a focused widget the assertion leaves this
// helper only; the calling test carries on.
void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code), mods);
    runFor(20);
}

// Clicks the middle of a widget a user could see: isVisible() is also false when a parent is
// hidden, so a click into a closed panel fails here and does not pass unnoticed. A failed
// assertion ends the helper, not the caller.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << qPrintable(widget->objectName());
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    runFor(20);
}

// Finds a header button by its exact tooltip and gives null when none matches, so a reworded
// tooltip shows up as a null button in the tests below.
HeaderPopoverButton* headerButton(HeaderBar* header, const QString& help) {
    for (HeaderPopoverButton* b : header->findChildren<HeaderPopoverButton*>())
        if (b->toolTip() == help)
            return b;
    return nullptr;
}

// The panel shown in the button's popover, once open.
template <class Panel>
Panel* openPanel(HeaderPopoverButton* button) {
    // An open popover gets no second click, so asking again for a panel that is already open
    // simply finds it again.
    if (!button->popoverOpen())
        QTest::mouseClick(button, Qt::LeftButton);
    runUntil([&] { return button->popoverOpen(); }, 3000);
    runFor(30);
    // The result of the wait above is not looked at: if the popover did not open or holds no such
    // panel, the caller gets null and has to check for it.
    return button->popover() ? button->popover()->findChild<Panel*>() : nullptr;
}

// Hides the popover directly instead of clicking the button, and does nothing but wait when it is
// already closed, so tests can call it at any point.
void closePanel(HeaderPopoverButton* button) {
    if (button->popoverOpen())
        button->popover()->hide();
    runFor(20);
}

// Chooses the entry of a pop-up menu that a click on `opener` brings up,
// with a real click inside the menu.
void chooseFromMenu(QWidget* opener, const QString& text) {
    bool chosen = false;
    // The timer is set before the click because a menu that runs its own event loop would hold
    // mouseClick() until it closes. The timer then fires inside that loop, while the menu is up.
    // With no menu on screen, `chosen` stays false and the check at the end fails.
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                chosen = true;
                return;
            }
        // No entry had the text: the menu is closed so that it cannot keep the click, and with it
        // the test, waiting.
        menu->close();
    });
    QTest::mouseClick(opener, Qt::LeftButton, Qt::NoModifier, opener->rect().center());
    // Longer than the timer's 100 ms. The lambda writes to the local `chosen` by reference, so it
    // has to have fired before this function returns, even when the click came back at once.
    runFor(150);
    EXPECT_TRUE(chosen) << qPrintable(text);
}

// Chooses an entry of a combo box by opening its list and clicking the entry.
void chooseFromCombo(QComboBox* box, const QString& text) {
    ASSERT_NE(box, nullptr);
    // Matches the whole text and takes the first hit, so of two entries that read alike only the
    // upper one can be chosen this way. A missing text gives -1 and fails the next line.
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << qPrintable(text);
    box->showPopup();
    runFor(50);
    auto* view = box->view();
    // The rectangle is in the coordinates of the list's viewport, which is why the click goes to
    // the viewport and not to the view itself.
    const QRect cell = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    runFor(50);
    EXPECT_EQ(box->currentText(), text);
}

// The expected numbers for one moment. `labels` is indexed by the numeric value of LabelColor, so
// those values have to stay within 0 to 3; a fifth colour needs a larger array.
struct Counts {
    int photos = 0, videos = 0, picked = 0, rejected = 0, unflagged = 0, unrated = 0, noLabel = 0;
    int labels[4] = {};
    int visible = 0, bursts = 0;
};

// The library's own numbers, from its tables.
Counts libraryCounts(Library& lib) {
    Counts c;
    // photos() holds clips as well, so the stills are what remains after taking the videos off.
    // The flag, star and label counts below run over both kinds.
    c.photos = int(lib.folder().photos().size()) - lib.folder().videoCount();
    c.videos = lib.folder().videoCount();
    c.picked = lib.pickCount();
    c.rejected = lib.rejectCount();
    // Walks the whole folder, not the visible part, so active filters do not change these counts.
    // Each item adds to exactly one of the four labels or to `noLabel`, so those five add up to
    // photos plus videos.
    for (const Photo& p : lib.folder().photos()) {
        const Mark m = lib.marks().mark(p.id);
        c.unflagged += m.flag == Flag::none ? 1 : 0;
        c.unrated += m.stars == 0 ? 1 : 0;
        if (m.color)
            ++c.labels[int(*m.color)];
        else
            ++c.noLabel;
    }
    // Unlike the totals above, this one follows the filters and the collapsed bursts.
    c.visible = int(lib.browse().visible().size());
    // Entries that share a burst id are one burst, so distinct ids are counted and not entries.
    QSet<int> ids;
    for (const BurstInfo& b : lib.details().bursts())
        ids.insert(b.id);
    c.bursts = int(ids.size());
    return c;
}

// Takes the last label found under the check box's parent as its count. This rests on each row
// having its own parent widget and on the count being added after the name; another label added
// behind it would be read instead.
QLabel* countBeside(QCheckBox* box) {
    const QList<QLabel*> labels = box->parentWidget()->findChildren<QLabel*>();
    return labels.isEmpty() ? nullptr : labels.last();
}

// The application on one folder, started and ready for input, with shortcuts to the parts the
// tests use. The folder must outlive it, which the tests ensure by declaring their temporary
// directory first.
class Window {
public:
    explicit Window(const QString& folder, bool showFaces = true) : app({"kelvo", folder}) {
        // With automatic analysis off, a pass over the folder starts when a test clicks for it, so
        // the button texts and counts before that click can be predicted.
        app.library().assistant().setAnalyzeAutomatically(false);
        // The faces strip analyses the photo on screen by itself.
        app.library().setShowFaces(showFaces);
        // Every test starts from the default burst settings and keys, whatever
        // the one before it left in the shared settings.
        app.library().assistant().setGroupBursts(true);
        // The starting point for the gap slider: the test that moves it to the end expects 10.0
        // and a different number of bursts than at 2.0.
        app.library().assistant().setBurstGap(2.0);
        app.library().assistant().setBurstSplit(BurstSplit::off);
        app.library().assistant().setCollapseBursts(false);
        app.library().assistant().setAssistSettings(AssistSettings{});
        // The tests rebind keys in the shared key map, so it is put back as well; otherwise a
        // marking key could be missing or do something else in the next test.
        KeyBindings::of(app.library()).set(KeyMap::defaults());
        app.start();
        // A fixed size keeps the saved pictures comparable and gives the bar and its chips the
        // same room in every run.
        app.mainWindow().resize(1500, 900);
        // Qt reports a focus widget for the active window, and key() fails without one.
        app.mainWindow().activateWindow();
    }
    Library& lib() { return app.library(); }
    // Looked up again at each call instead of being stored, so the result is the view the window
    // has at that moment.
    SessionView* session() { return app.mainWindow().rootView()->sessionView(); }
    HeaderBar* header() { return session()->header(); }
    FilterBar* bar() { return session()->findChild<FilterBar*>(); }
    KelvoApp app;
};

// Every number the bar and the open panels show against the library's.
void expectCountsMatch(Window& w, const char* step, HeaderPopoverButton* burstsButton,
                       HeaderPopoverButton* cameraButton) {
    // Adds the step's name to every failure below, since the same checks run after each step.
    SCOPED_TRACE(step);
    Library& lib = w.lib();
    // Taken once, before any panel is opened. The visible count is compared again with the camera
    // panel further down, so merely opening and closing panels must not change what is shown.
    const Counts c = libraryCounts(lib);
    FilterBar* bar = w.bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->photosChip()->count(), c.photos);
    EXPECT_EQ(bar->videosChip()->count(), c.videos);
    EXPECT_EQ(bar->flagChip(Flag::pick)->count(), c.picked);
    EXPECT_EQ(bar->flagChip(Flag::reject)->count(), c.rejected);
    EXPECT_EQ(bar->flagChip(Flag::none)->count(), c.unflagged);
    EXPECT_EQ(bar->unratedChip()->count(), c.unrated);
    for (LabelColor color : allLabelColors)
        EXPECT_EQ(bar->labelChip(color)->count(), c.labels[int(color)]) << qPrintable(toString(color));
    EXPECT_EQ(bar->noLabelChip()->count(), c.noLabel);
    const MarkFilter& f = lib.browse().markFilter();
    // The number next to the stars belongs to a chosen rating and is hidden without one.
    EXPECT_EQ(bar->ratingCountLabel()->isVisible(), f.rating.has_value());
    if (f.rating) {
        // The expected value comes from the bar's own ratingCount(), so this proves that the label
        // is up to date with the marks and the operator, not that the counting itself is right.
        // The edge-case test below checks a fixed number.
        EXPECT_EQ(bar->ratingCountLabel()->text().toInt(),
                  FilterBar::ratingCount(FilterBar::markList(lib), f.ratingOp, *f.rating));
    }
    // Camera filters are not part of this count. With just a camera ticked the summary still reads
    // "No filters", although fewer photos are visible.
    if (lib.browse().activeFilterCount() < 1) {
        EXPECT_EQ(bar->summary()->text(), "No filters · " + lib.itemsText());
        EXPECT_FALSE(bar->clearButton()->isVisible());
    } else {
        EXPECT_EQ(bar->summary()->text(), QString::number(c.visible) + " of " + lib.itemsText());
        EXPECT_TRUE(bar->clearButton()->isVisible());
    }

    auto* bursts = openPanel<BurstSettings>(burstsButton);
    ASSERT_NE(bursts, nullptr);
    // Compares the start of the line; the key hints after the dot are checked in the edge-case
    // test.
    EXPECT_TRUE(bursts->countLine()->text().startsWith(QString::number(c.bursts) + " bursts · "))
        << qPrintable(bursts->countLine()->text());
    closePanel(burstsButton);

    auto* camera = openPanel<CameraFilterPanel>(cameraButton);
    ASSERT_NE(camera, nullptr);
    // The word stays "photos" for every number, so one visible item reads "1 photos shown".
    EXPECT_EQ(camera->shownLine()->text(), QString::number(c.visible) + " photos shown");
    QHash<QString, int> cameras;
    // Counts over all photo keys and not the visible ones: a camera's number must stay the same
    // while other filters hide its photos. Photos without a known camera belong to no row and are
    // skipped.
    for (const QString& key : lib.folder().photoKeys())
        if (const auto m = lib.details().meta().value(key); m.camera)
            ++cameras[*m.camera];
    for (auto it = cameras.constBegin(); it != cameras.constEnd(); ++it) {
        QCheckBox* box = camera->box("Camera", it.key());
        ASSERT_NE(box, nullptr) << qPrintable(it.key());
        ASSERT_NE(countBeside(box), nullptr);
        EXPECT_EQ(countBeside(box)->text().toInt(), it.value()) << qPrintable(it.key());
    }
    closePanel(cameraButton);
}

}  // namespace

// Runs a table of user actions on one window and compares every count after each. The steps build
// on each other: bursts collapsed in one step stay collapsed until the last, and the longest gap
// is still set when a camera is ticked. Moving or removing a step changes what the later ones
// start from.
TEST(CullingPanels, EveryCountFollowsTheLibraryThroughMarksFiltersBurstsAndCameras) {
    // Declared before the window and so destroyed after it: the application is gone by the time
    // the folder is deleted.
    QTemporaryDir root;
    const QString folder = root.filePath("Card");
    // The test marks photos, so it works on a copy and leaves the shared fixture as it was.
    ASSERT_TRUE(copyTree(TestSupport::fixture("shoot"), folder));
    Window w(folder);
    Library& lib = w.lib();
    // The counts are stable once the folder is listed, the metadata is read and the bursts are
    // grouped. Starting earlier would compare numbers that are still changing.
    ASSERT_TRUE(runUntil([&] {
        return !lib.folder().isLoading() && !lib.details().readingMeta() && !lib.details().meta().isEmpty() &&
               !lib.details().bursts().isEmpty() && !lib.details().regroupPending();
    }));
    runFor(100);
    SessionView* session = w.session();
    HeaderBar* header = w.header();
    // These button pointers are used through all steps, which relies on the header keeping its
    // buttons while panels open and close.
    HeaderPopoverButton* burstsButton = headerButton(header, "Bursts: group photos taken in quick succession");
    HeaderPopoverButton* cameraButton = header->cameraButton();
    HeaderPopoverButton* targetButton = headerButton(header, "Set how many photos to deliver");
    ASSERT_NE(burstsButton, nullptr);
    ASSERT_NE(targetButton, nullptr);
    FilterBar* bar = w.bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), FilterBar::barHeight);
    ASSERT_GE(lib.folder().videoCount(), 1);
    EXPECT_TRUE(bar->showGroup()->isVisible()) << "the card holds clips";

    // Clicks on chips and panels can move the focus away; the marking keys are meant for the
    // session view.
    const auto focusCulling = [&] {
        session->setFocus();
        runFor(20);
    };

    // A name for the failure trace and the action itself. The actions capture the test's locals by
    // reference and so must run inside this test.
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const QList<Step> steps = {
        {"as opened", [] {}},
        {"marked with keys",
         [&] {
             focusCulling();
             // With auto-advance on, the selection could move after the first mark and the keys
             // that follow would land on another photo. The Right key moves on explicitly.
             lib.setAutoAdvance(false);
             // The first photo gets P, 3 and 6, the second only X, the third P, 5 and 8, and the
             // fourth 2 and 9 without a flag. That gives picked, rejected and unflagged photos
             // with different stars for the filter steps to work on.
             key(Qt::Key_P);
             key(Qt::Key_3);
             key(Qt::Key_6);
             key(Qt::Key_Right);
             key(Qt::Key_X);
             key(Qt::Key_Right);
             key(Qt::Key_P);
             key(Qt::Key_5);
             key(Qt::Key_8);
             key(Qt::Key_Right);
             key(Qt::Key_2);
             key(Qt::Key_9);
         }},
        {"Picked and Rejected chips",
         [&] {
             click(bar->flagChip(Flag::pick));
             // A second flag chip adds to the choice and does not replace the first, so both flags
             // are in the filter.
             click(bar->flagChip(Flag::reject));
             EXPECT_EQ(lib.browse().markFilter().flags, (QSet<Flag>{Flag::pick, Flag::reject}));
         }},
        {"third star",
         [&] {
             click(bar->star(3));
             EXPECT_EQ(lib.browse().markFilter().rating, 3);
         }},
        {"at most, then star 2",
         [&] {
             // The text has to equal the menu entry exactly, including the two spaces after the
             // sign. Changing the operator keeps the rating chosen in the step before.
             chooseFromMenu(bar->operatorMenu(), "≤  Rating is less than or equal to");
             EXPECT_EQ(lib.browse().markFilter().ratingOp, RatingOp::atMost);
             // A different star moves the rating from 3 to 2; clicking the same star again, as the
             // next step does, removes it.
             click(bar->star(2));
             EXPECT_EQ(lib.browse().markFilter().rating, 2);
         }},
        {"star 2 again clears",
         [&] {
             click(bar->star(2));
             EXPECT_FALSE(lib.browse().markFilter().rating);
         }},
        {"Red and No label",
         [&] {
             click(bar->labelChip(LabelColor::red));
             click(bar->noLabelChip());
         }},
        {"Videos, then Photos",
         [&] {
             click(bar->videosChip());
             EXPECT_EQ(lib.browse().mediaFilter(), MediaFilter::videos);
             // The media chips exclude each other: Photos takes the place of Videos. Clicking the
             // active one goes back to all, as the edge-case test shows.
             click(bar->photosChip());
             EXPECT_EQ(lib.browse().mediaFilter(), MediaFilter::photos);
         }},
        {"Clear filters",
         [&] {
             // The button is visible only while a filter of the bar is active, so this click
             // relies on the steps before having left some on. One click has to reset the marks
             // part and the media choice together.
             click(bar->clearButton());
             EXPECT_EQ(lib.browse().markFilter(), MarkFilter{});
             EXPECT_EQ(lib.browse().mediaFilter(), MediaFilter::all);
         }},
        {"one photo per burst",
         [&] {
             auto* panel = openPanel<BurstSettings>(burstsButton);
             ASSERT_NE(panel, nullptr);
             // Left on for the next steps, so the longer gap and the ticked camera are also tested
             // with collapsed bursts. The last step switches it back.
             click(panel->collapseToggle());
             EXPECT_TRUE(lib.details().collapseBursts());
             closePanel(burstsButton);
         }},
        {"the longest gap",
         [&] {
             auto* panel = openPanel<BurstSettings>(burstsButton);
             ASSERT_NE(panel, nullptr);
             // Read before the slider moves. The wait below needs a number to differ from, because
             // right after the key press the old groups are still in place and would pass for the
             // new ones.
             const int before = libraryCounts(lib).bursts;
             panel->gapSlider()->setFocus();
             // End sends the slider to its maximum, so the 10.0 s below is the upper limit of the
             // gap setting.
             key(Qt::Key_End);
             EXPECT_DOUBLE_EQ(lib.details().burstGap(), 10.0);
             EXPECT_EQ(panel->gapLabel()->text(), "At most 10.0 s between photos");
             // Regrouped half a second after the slider stops.
             EXPECT_TRUE(
                 runUntil([&] { return !lib.details().regroupPending() && libraryCounts(lib).bursts != before; }));
             closePanel(burstsButton);
         }},
        {"a camera ticked",
         [&] {
             auto* panel = openPanel<CameraFilterPanel>(cameraButton);
             ASSERT_NE(panel, nullptr);
             click(panel->box("Camera", "NIKON D70s"));
             EXPECT_EQ(lib.browse().exifFilter().cameras, QSet<QString>{"NIKON D70s"});
             EXPECT_TRUE(panel->resetButton()->isVisible());
             closePanel(cameraButton);
         }},
        {"camera filter reset, bursts back",
         [&] {
             auto* panel = openPanel<CameraFilterPanel>(cameraButton);
             ASSERT_NE(panel, nullptr);
             click(panel->resetButton());
             EXPECT_FALSE(lib.browse().exifFilter().isActive());
             closePanel(cameraButton);
             auto* bursts = openPanel<BurstSettings>(burstsButton);
             click(bursts->collapseToggle());
             closePanel(burstsButton);
         }},
    };
    for (const Step& step : steps) {
        step.act();
        runFor(50);
        expectCountsMatch(w, step.name, burstsButton, cameraButton);
        // An assertion that fails in a helper or an action leaves only that function. Without this
        // check the table would go on from a half-done step and bury the first cause under later
        // failures.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Sets each panel to a state worth looking at, checks its numbers and its height, and saves a
// picture. The filters used for the bar's picture are cleared before the camera panel, whose
// expected count allows for an ISO limit alone.
TEST(CullingPanels, ScreenshotsOfTheBarAndEachPanel) {
    QTemporaryDir root;
    const QString folder = root.filePath("Card");
    ASSERT_TRUE(copyTree(TestSupport::fixture("shoot"), folder));
    Window w(folder);
    Library& lib = w.lib();
    ASSERT_TRUE(runUntil([&] {
        return !lib.folder().isLoading() && !lib.details().readingMeta() && !lib.details().bursts().isEmpty();
    }));
    HeaderBar* header = w.header();
    FilterBar* bar = w.bar();
    ASSERT_NE(bar, nullptr);
    lib.setAutoAdvance(false);
    w.session()->setFocus();
    key(Qt::Key_P);
    key(Qt::Key_4);
    // The photo just marked is picked and has four stars, so the bar is pictured with two active
    // filters that still leave something visible.
    click(bar->flagChip(Flag::pick));
    click(bar->star(4));
    save(bar, "filter-bar.png");
    click(bar->clearButton());
    save(bar, "filter-bar-no-filters.png");

    HeaderPopoverButton* bursts = headerButton(header, "Bursts: group photos taken in quick succession");
    auto* burstPanel = openPanel<BurstSettings>(bursts);
    ASSERT_NE(burstPanel, nullptr);
    chooseFromCombo(burstPanel->splitPicker(), "Medium");
    EXPECT_EQ(lib.details().burstSplit(), BurstSplit::medium);
    // Automatic analysis is off, so there are photos without a result when the split is switched
    // on, and the panel has to say so.
    EXPECT_TRUE(burstPanel->analysisNote()->isVisible());
    EXPECT_EQ(bursts->popover()->width(), 320);
    expectFits(bursts->popover());
    save(bursts->popover(), "panel-bursts.png");
    closePanel(bursts);

    auto* camera = openPanel<CameraFilterPanel>(header->cameraButton());
    ASSERT_NE(camera, nullptr);
    chooseFromCombo(camera->fromChoice("ISO"), "200");
    EXPECT_EQ(lib.browse().exifFilter().isoMin, 200);
    // The expected number comes straight from the metadata. A photo without an ISO value does not
    // count, so choosing a lower limit must hide it too.
    int atLeast200 = 0;
    for (const QString& key : lib.folder().photoKeys())
        if (const auto m = lib.details().meta().value(key); m.iso && *m.iso >= 200)
            ++atLeast200;
    runFor(50);
    EXPECT_EQ(lib.browse().visible().size(), atLeast200);
    EXPECT_EQ(camera->shownLine()->text(), QString::number(atLeast200) + " photos shown");
    expectFits(header->cameraButton()->popover());
    save(header->cameraButton()->popover(), "panel-camera.png");
    closePanel(header->cameraButton());

    HeaderPopoverButton* target = headerButton(header, "Set how many photos to deliver");
    auto* targetPanel = openPanel<TargetPanel>(target);
    ASSERT_NE(targetPanel, nullptr);
    targetPanel->field()->setFocus();
    // The blanks test that parsing ignores them while the field keeps the text as typed; a field
    // that rewrote its content would fail below.
    QTest::keyClicks(targetPanel->field(), " 20 ");
    QTest::keyClick(targetPanel->field(), Qt::Key_Return);
    runFor(30);
    EXPECT_EQ(targetPanel->field()->text(), " 20 ") << "the text stays as typed";
    EXPECT_EQ(lib.details().target(), 20);
    // Picks already made count towards the target: with one pick, a target of 20 leaves "19 more
    // picks needed".
    EXPECT_EQ(targetPanel->statusLine()->text(), QString::number(20 - lib.pickCount()) + " more picks needed");
    EXPECT_EQ(targetPanel->progress()->maximum(), 20);
    EXPECT_EQ(targetPanel->progress()->value(), lib.pickCount());
    expectFits(target->popover());
    save(target->popover(), "panel-target.png");
    closePanel(target);
}

// Six stills without clips, for states the sample card does not reach: the hidden Show group,
// Unrated combined with stars, an Assist view, grouping switched off, unbound keys and a target
// that is refused.
TEST(CullingPanels, EdgeCasesOfTheBarAndThePanels) {
    QTemporaryDir root;
    const QString folder = root.filePath("Stills");
    ASSERT_EQ(TestSupport::copyCameraJpegs(folder, 6).size(), 6);
    Window w(folder);
    Library& lib = w.lib();
    ASSERT_TRUE(runUntil([&] {
        return lib.folder().photos().size() == 6 && !lib.folder().isLoading() && !lib.details().readingMeta();
    }));
    runFor(100);
    FilterBar* bar = w.bar();
    ASSERT_NE(bar, nullptr);
    HeaderBar* header = w.header();

    // No clips: no Show group, unless a media choice is on and must be undone.
    EXPECT_FALSE(bar->showGroup()->isVisible());
    // Set through the library, since the bar offers no media chips yet. The group has to appear,
    // or the user could not undo the choice.
    lib.setMediaFilter(MediaFilter::photos);
    runFor(20);
    EXPECT_TRUE(bar->showGroup()->isVisible());
    click(bar->photosChip());
    EXPECT_EQ(lib.browse().mediaFilter(), MediaFilter::all);
    EXPECT_FALSE(bar->showGroup()->isVisible());

    // Stars given with keys; Unrated alone, then with 4 or more.
    lib.setAutoAdvance(false);
    w.session()->setFocus();
    runFor(20);
    ASSERT_EQ(QApplication::focusWidget(), w.session());
    // Starts from a known photo: the keys below give the first three photos 4, 2 and 5 stars, and
    // the later checks read them by position.
    lib.select(0);
    key(Qt::Key_4);
    key(Qt::Key_Right);
    key(Qt::Key_2);
    key(Qt::Key_Right);
    key(Qt::Key_5);
    // Waits for the last of the key presses to arrive in the marks before the filters are
    // compared.
    ASSERT_TRUE(runUntil([&] { return lib.marks().mark(2).stars == 5; }, 3000));
    EXPECT_EQ(lib.marks().mark(0).stars, 4);
    // Counts the photos whose stars satisfy a condition, independently of the browse filter, to
    // give the expected size of the visible list.
    const auto shownWith = [&](const std::function<bool(int)>& stars) {
        int n = 0;
        for (const Photo& p : lib.folder().photos())
            n += stars(lib.marks().mark(p.id).stars) ? 1 : 0;
        return n;
    };
    // With stars 4, 2 and 5 given and the other three photos unrated, this leaves 3. Adding "4 or
    // more" below widens the choice to 5 and hides only the photo with 2 stars; the count beside
    // the stars then reads 2, without the unrated ones.
    click(bar->unratedChip());
    EXPECT_EQ(lib.browse().visible().size(), shownWith([](int s) { return s == 0; }));
    click(bar->star(4));
    EXPECT_EQ(lib.browse().visible().size(), shownWith([](int s) { return s == 0 || s >= 4; }));
    EXPECT_EQ(bar->ratingCountLabel()->text(), "2");
    EXPECT_EQ(bar->star(4)->toolTip(), "Rating is greater than or equal to 4 (click again to clear)");
    click(bar->clearButton());
    EXPECT_EQ(bar->summary()->text(), "No filters · " + lib.itemsText());

    // The Assist view shows as a chip that ends it.
    lib.setFilter(FilterMode::bestOfBurst);
    runFor(20);
    ASSERT_TRUE(bar->assistChip()->isVisible());
    EXPECT_EQ(bar->assistChip()->label(), "Best of each burst");
    EXPECT_EQ(bar->summary()->text(), QString::number(lib.browse().visible().size()) + " of " + lib.itemsText());
    click(bar->assistChip());
    EXPECT_EQ(lib.browse().filter(), FilterMode::all);
    EXPECT_FALSE(bar->assistChip()->isVisible());

    // A camera filter alone is none of the bar's filters.
    ExifFilter exif;
    // A limit as low as 1 is enough to make the camera filter active, and the summary must still
    // not mention it.
    exif.isoMin = 1;
    lib.setExifFilter(exif);
    runFor(20);
    EXPECT_EQ(bar->summary()->text(), "No filters · " + lib.itemsText());
    lib.setExifFilter(ExifFilter{});

    // The bursts panel: its controls give way while grouping is off, and the
    // one-per-burst toggle names the key the map gives it.
    HeaderPopoverButton* burstsButton = headerButton(header, "Bursts: group photos taken in quick succession");
    auto* bursts = openPanel<BurstSettings>(burstsButton);
    ASSERT_NE(bursts, nullptr);
    // Grouping was on, so this click switches it off. The groups go a little later, which is why
    // the empty list is waited for before the count line is read.
    click(bursts->groupToggle());
    EXPECT_FALSE(lib.details().groupBursts());
    EXPECT_TRUE(runUntil([&] { return lib.details().bursts().isEmpty(); }));
    runFor(20);
    EXPECT_FALSE(bursts->gapSlider()->isEnabled());
    EXPECT_FALSE(bursts->splitPicker()->isEnabled());
    EXPECT_FALSE(bursts->collapseToggle()->isEnabled());
    EXPECT_TRUE(bursts->countLine()->text().startsWith("0 bursts · Alt+← Alt+→ jump between them · "));
    EXPECT_TRUE(bursts->countLine()->text().endsWith("C compares a burst side by side"));
    const struct {
        std::optional<QString> key;
        const char* shown;
    } keys[] = {{"s", "Show one photo per burst (S)"},
                {"mouse4", "Show one photo per burst (Mouse 4)"},
                {"mouse3", "Show one photo per burst (Middle click)"},
                {std::nullopt, "Show one photo per burst ()"}};
    // Each round rebinds the action in a copy of the current map and sets that map, and the open
    // panel has to change its text at once, even with the toggle disabled. Without a key the
    // brackets stay, empty.
    for (const auto& k : keys) {
        KeyMap map = KeyBindings::of(lib).map();
        map.set(k.key, KeyAction::collapseBursts);
        KeyBindings::of(lib).set(map);
        runFor(20);
        EXPECT_EQ(bursts->collapseToggle()->text(), k.shown);
    }
    EXPECT_EQ(BurstSettings::gapText(2), "At most 2.0 s between photos");
    closePanel(burstsButton);

    // The target: what does not read as a whole number of at least 1 removes it.
    HeaderPopoverButton* targetButton = headerButton(header, "Set how many photos to deliver");
    auto* target = openPanel<TargetPanel>(targetButton);
    ASSERT_NE(target, nullptr);
    // The target is stored per folder, under a settings key made from the folder's address. The
    // address is optional and is read here without a check, so a folder has to be open.
    const QString key = "target:" + *lib.folder().folderURL();
    QTest::keyClicks(target->field(), "150");
    QTest::keyClick(target->field(), Qt::Key_Return);
    runFor(30);
    ASSERT_EQ(lib.details().target(), 150);
    EXPECT_TRUE(lib.settings().contains(key));
    EXPECT_EQ(target->statusLine()->text(), QString::number(150 - lib.pickCount()) + " more picks needed");
    EXPECT_EQ(target->fillButton()->text(), "Fill with the best " + QString::number(150 - lib.pickCount()) + " photos");
    EXPECT_TRUE(target->clearButton()->isVisible());
    // Selects the old text so that the new one replaces it; without this the typed text would be
    // added to the 150.
    target->field()->selectAll();
    QTest::keyClicks(target->field(), "1,500");
    // The Set button must do the same as Return. "1,500" is not read as 1500 but refused because
    // of the comma, which removes the target of 150 and its stored setting, while the text stays
    // for the user to correct.
    click(target->setButton());
    EXPECT_FALSE(lib.details().target());
    EXPECT_FALSE(lib.settings().contains(key));
    EXPECT_FALSE(target->clearButton()->isVisible());
    EXPECT_FALSE(target->statusArea()->isVisible());
    EXPECT_EQ(target->field()->text(), "1,500");
    // Reopened, the field shows the target set elsewhere.
    closePanel(targetButton);
    // Goes past the panel to the library, so the field still holds "1,500" until the panel is
    // opened again.
    lib.photoDetails().setTarget(1);
    target = openPanel<TargetPanel>(targetButton);
    EXPECT_EQ(target->field()->text(), "1");
    const int picks = lib.pickCount();
    // The wording depends on the picks: none asks for one more, exactly one reaches the target,
    // and three would read "2 picks over the target".
    EXPECT_EQ(target->statusLine()->text(), picks < 1    ? QString("1 more picks needed")
                                            : picks == 1 ? QString("Target reached")
                                                         : QString::number(picks - 1) + " picks over the target");
    closePanel(targetButton);
}

// Puts made-up metadata in place of what was read and checks the camera panel's lists, their
// rounding and order, and which of the three photos each choice leaves visible.
TEST(CullingPanels, CameraChoicesComeFromEveryPhotosMetadata) {
    QTemporaryDir root;
    const QString folder = root.filePath("Three");
    ASSERT_EQ(TestSupport::copyCameraJpegs(folder, 3).size(), 3);
    Window w(folder);
    Library& lib = w.lib();
    ASSERT_TRUE(runUntil([&] {
        return lib.folder().photos().size() == 3 && !lib.folder().isLoading() && !lib.details().readingMeta();
    }));
    // Values the samples do not have, in place of what was read: the third
    // photo has none at all, and a lens name that looks like markup.
    const QStringList keys = lib.folder().photoKeys();
    PhotoMeta first;
    first.camera = "Body 10";
    first.iso = 400;
    first.focal = 23.7;
    first.shutter = 1 / 250.0;
    first.aperture = 2.8;
    PhotoMeta second;
    second.camera = "Body 9";
    second.iso = 200;
    second.focal = 50;
    // Slightly different from the first photo's 1/250, yet shown with the same text. The list has
    // to be built from the values and not from the texts, or the two would become one entry.
    second.shutter = 1 / 250.4;
    second.aperture = 8;
    second.lens = "<b>Zoom</b> & Co";
    first.lens = "Prime 35";
    // Replaces the whole table. The third key is left out, so that photo has no metadata and drops
    // out as soon as a camera or range filter is active.
    lib.photoDetails().setMeta({{keys[0], first}, {keys[1], second}});
    runFor(50);

    auto* panel = openPanel<CameraFilterPanel>(w.header()->cameraButton());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->sections(), (QStringList{"Camera", "Lens", "ISO", "Aperture", "Shutter", "Focal length"}));
    // Names from files are shown as written.
    QCheckBox* markup = panel->box("Lens", "<b>Zoom</b> & Co");
    ASSERT_NE(markup, nullptr);
    bool shownAsWritten = false;
    // Looks at the text the label really shows; a label that took the name for rich text or
    // shortened it would not match.
    for (FittedLabel* label : markup->parentWidget()->findChildren<FittedLabel*>())
        shownAsWritten = shownAsWritten || label->shownText() == "<b>Zoom</b> & Co";
    EXPECT_TRUE(shownAsWritten);
    // Numbers within names are ordered by value, so "Body 9" comes before "Body 10"; comparing
    // character by character would put "Body 10" first.
    EXPECT_EQ(CameraFilterPanel::counts({"Body 10", "Body 9", "Body 10"}),
              (CameraFilterPanel::Counts{{"Body 9", 1}, {"Body 10", 2}}));
    const auto entries = [](QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    EXPECT_EQ(entries(panel->fromChoice("Focal length")), (QStringList{"Any", "24 mm", "50 mm"}));
    EXPECT_EQ(entries(panel->toChoice("Aperture")), (QStringList{"Any", "ƒ/2.8", "ƒ/8"}));
    // Tenths are rounded as ×10, round, ÷10: 3.15 is ƒ/3.2 (÷0.1 would give 31.4999…).
    EXPECT_EQ(CameraFilterPanel::apertureText(3.15), "ƒ/3.2");
    EXPECT_EQ(CameraFilterPanel::apertureText(11), "ƒ/11");
    EXPECT_EQ(entries(panel->fromChoice("Shutter")), (QStringList{"Any", "1/250 s", "1/250 s"}))
        << "two times that read alike are two entries";

    // 23.7 mm is listed as 24 mm, and From 24 mm leaves it out.
    chooseFromCombo(panel->fromChoice("Focal length"), "24 mm");
    // The filter takes the rounded 24.0 of the entry, and 23.7 lies below it. The photo at 50 mm
    // is left; the one without metadata is hidden as well.
    EXPECT_EQ(lib.browse().exifFilter().focalMin, 24.0);
    EXPECT_EQ(lib.browse().visible().size(), 1);
    EXPECT_EQ(panel->shownLine()->text(), "1 photos shown");
    EXPECT_TRUE(panel->resetButton()->isVisible());
    click(panel->resetButton());
    EXPECT_EQ(lib.browse().visible().size(), 3);
    EXPECT_FALSE(panel->resetButton()->isVisible());

    // From 400 to 200 is taken as it is: nothing passes.
    chooseFromCombo(panel->fromChoice("ISO"), "400");
    chooseFromCombo(panel->toChoice("ISO"), "200");
    EXPECT_EQ(lib.browse().exifFilter().isoMin, 400);
    EXPECT_EQ(lib.browse().exifFilter().isoMax, 200);
    EXPECT_EQ(lib.browse().visible().size(), 0);
    EXPECT_EQ(panel->shownLine()->text(), "0 photos shown");
    // "Any" removes the upper limit alone. The lower limit of 400 stays, and the first photo
    // passes again.
    chooseFromCombo(panel->toChoice("ISO"), "Any");
    EXPECT_EQ(lib.browse().visible().size(), 1);

    // A ticked camera hides the other's photos and the one without metadata.
    click(panel->resetButton());
    click(panel->box("Camera", "Body 9"));
    EXPECT_EQ(lib.browse().visible().size(), 1);
    // A second ticked camera widens the choice to photos from either one: 2 of 3, still without
    // the photo that has no metadata.
    click(panel->box("Camera", "Body 10"));
    EXPECT_EQ(lib.browse().visible().size(), 2);
    EXPECT_TRUE(panel->box("Camera", "Body 10")->isChecked());
    closePanel(w.header()->cameraButton());
}

// Goes through the Assist panel in the order a user would: settings, analysis, review, reject all
// and undo, and then the target panel's fill, which needs the analysis results from earlier in
// this test.
TEST(CullingPanels, AssistPanelDrivesTheAnalysisAndTheSuggestions) {
    QTemporaryDir root;
    const QString folder = root.filePath("Portraits");
    ASSERT_EQ(TestSupport::copyCameraJpegs(folder, 4).size(), 4);
    // The faces strip is off as well, because it analyses the photo on screen and would change the
    // number on the Analyse button.
    Window w(folder, /*showFaces=*/false);
    Library& lib = w.lib();
    ASSERT_TRUE(runUntil([&] {
        return lib.folder().photos().size() == 4 && !lib.folder().isLoading() && !lib.details().readingMeta();
    }));
    runFor(100);
    HeaderPopoverButton* button = w.header()->assistButton();
    auto* panel = openPanel<AssistPanel>(button);
    ASSERT_NE(panel, nullptr);

    // Settings as stored by default: blur 0.4, eyes and exposure on.
    EXPECT_TRUE(panel->blurToggle()->isChecked());
    EXPECT_TRUE(panel->blurBlock()->isVisible());
    EXPECT_EQ(panel->blurCaptionLabel()->text(), "Below 40% of the sharpest in its burst");
    EXPECT_TRUE(panel->eyesToggle()->isChecked());
    EXPECT_TRUE(panel->exposureToggle()->isChecked());
    EXPECT_FALSE(panel->onlyBestToggle()->isChecked());
    // Two of these guard the rounding. 0.29 × 100 comes out just below 29 in floating point, so
    // simply cutting it off would read 28; 0.155 must read 15 and not be rounded up to 16.
    const struct {
        double blur;
        const char* caption;
    } captions[] = {{0.155, "Below 15% of the sharpest in its burst"},
                    {0.8, "Below 80% of the sharpest in its burst"},
                    {0.29, "Below 29% of the sharpest in its burst"},
                    {0.15, "Below 15% of the sharpest in its burst"}};
    for (const auto& c : captions)
        EXPECT_EQ(AssistPanel::blurCaption(c.blur), c.caption) << c.blur;

    // Off stores 0 and hides the slider; on again starts from 0.4.
    panel->blurSlider()->setFocus();
    // End moves the slider to its upper limit of 0.8. Switching off and on again below must then
    // give 0.4, not this last value.
    key(Qt::Key_End);
    EXPECT_DOUBLE_EQ(lib.details().assistSettings().blur, 0.8);
    EXPECT_EQ(panel->blurCaptionLabel()->text(), "Below 80% of the sharpest in its burst");
    click(panel->blurToggle());
    EXPECT_EQ(lib.details().assistSettings().blur, 0.0);
    EXPECT_EQ(lib.settings().doubleValue("assistBlur"), 0.0);
    EXPECT_FALSE(panel->blurBlock()->isVisible());
    click(panel->blurToggle());
    EXPECT_DOUBLE_EQ(lib.details().assistSettings().blur, 0.4);
    click(panel->onlyBestToggle());
    EXPECT_TRUE(lib.details().assistSettings().onlyBest);
    // Switched back, so that the suggestions further down are made with the default settings.
    click(panel->onlyBestToggle());

    // The key that accepts a suggestion, as the map names it.
    const struct {
        std::optional<QString> key;
        const char* named;
    } keys[] = {{"a", "(A accepts)"}, {"mouse3", "(Middle click accepts)"}, {std::nullopt, "( accepts)"}};
    // As in the bursts panel, the help text follows the key map while the panel is open. Without a
    // key just the blank before "accepts" is left.
    for (const auto& k : keys) {
        KeyMap map = KeyBindings::of(lib).map();
        map.set(k.key, KeyAction::acceptSuggestion);
        KeyBindings::of(lib).set(map);
        runFor(20);
        EXPECT_TRUE(panel->helpText()->text().contains(k.named)) << qPrintable(panel->helpText()->text());
    }
    EXPECT_TRUE(panel->helpText()->text().endsWith("Picks are never touched, and Ctrl+Z undoes."));

    // No suggestions yet; no bursts among these photos.
    EXPECT_EQ(panel->countLine()->text(), "No suggestions");
    EXPECT_FALSE(panel->reviewButton()->isEnabled());
    EXPECT_EQ(panel->rejectAllButton()->text(), "Reject all 0");
    EXPECT_FALSE(panel->rejectAllButton()->isEnabled());
    EXPECT_FALSE(panel->doneButton()->isVisible());
    EXPECT_EQ(panel->bestOfBurstButton()->isEnabled(), !lib.details().bursts().isEmpty());

    // The analysis: the button names the photos without a result, the bar
    // follows the pass, and at its end the button is gone.
    ASSERT_TRUE(panel->analyseButton()->isVisible());
    EXPECT_EQ(panel->analyseButton()->text(),
              "Analyse " + QString::number(4 - lib.details().analysis().size()) + " photos");
    click(panel->analyseButton());
    ASSERT_TRUE(runUntil([&] { return lib.details().analyzing(); }, 5000));
    runFor(20);
    EXPECT_TRUE(panel->progress()->isVisible());
    EXPECT_FALSE(panel->analyseButton()->isVisible());
    EXPECT_EQ(panel->progressLabel()->text(), "Analysing " + QString::number(lib.details().analyzeDone()) + " of " +
                                                  QString::number(lib.details().analyzeTotal()));
    // The maximum is kept at 1 or more because a QProgressBar with a range of 0 to 0 shows a busy
    // animation instead of progress.
    EXPECT_EQ(panel->progress()->maximum(), std::max(lib.details().analyzeTotal(), 1));
    // Up to three minutes, since four full photos are really analysed here and slow machines need
    // the time.
    ASSERT_TRUE(runUntil([&] { return !lib.details().analyzing(); }, 180000));
    runFor(50);
    EXPECT_FALSE(panel->progress()->isVisible());
    // Gone only if every photo got a result; otherwise the button stays for those that remain.
    EXPECT_EQ(panel->analyseButton()->isVisible(), lib.details().analysis().size() < 4);

    // Three suggestions: counted, reviewed, rejected in one step that one undo takes back.
    QHash<QString, AssistNote> notes;
    const QStringList keysOf = lib.folder().photoKeys();
    // Three of the four photos get a suggestion, so "all 3" can be told apart from all photos in
    // the folder.
    for (int i = 0; i < 3; ++i) {
        AssistNote n;
        n.suggestReject = true;
        n.reasons = {"blurry"};
        notes.insert(keysOf[i], n);
    }
    // Set by hand in place of what the analysis suggested, so the number of suggestions does not
    // depend on how it judged these pictures.
    lib.assistant().setAssistNotes(notes);
    runFor(30);
    EXPECT_EQ(panel->countLine()->text(), "3 photos suggested for rejection");
    EXPECT_EQ(panel->rejectAllButton()->text(), "Reject all 3");
    click(panel->reviewButton());
    EXPECT_EQ(lib.browse().filter(), FilterMode::suggested);
    EXPECT_TRUE(panel->doneButton()->isVisible());
    expectFits(button->popover());
    save(button->popover(), "panel-assist.png");
    click(panel->doneButton());
    EXPECT_EQ(lib.browse().filter(), FilterMode::all);
    EXPECT_FALSE(panel->doneButton()->isVisible());

    const int rejectsBefore = lib.rejectCount();
    // Rejected photos no longer count as suggestions, so the line below goes back to "No
    // suggestions" at once.
    click(panel->rejectAllButton());
    EXPECT_EQ(lib.rejectCount(), rejectsBefore + 3);
    EXPECT_EQ(panel->countLine()->text(), "No suggestions");
    closePanel(button);
    // The undo key goes to the focused widget, and after a click in the panel that may not be the
    // session view.
    w.session()->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lib.rejectCount(), rejectsBefore) << "one undo takes all three back";

    // With results, the target panel fills the picks up in one step.
    HeaderPopoverButton* targetButton = headerButton(w.header(), "Set how many photos to deliver");
    auto* target = openPanel<TargetPanel>(targetButton);
    ASSERT_NE(target, nullptr);
    const int picksBefore = lib.pickCount();
    // Two more than the picks there are, so the fill button has to offer exactly 2, whatever was
    // picked before.
    QTest::keyClicks(target->field(), QString::number(picksBefore + 2));
    QTest::keyClick(target->field(), Qt::Key_Return);
    runFor(30);
    ASSERT_TRUE(target->fillButton()->isVisible());
    EXPECT_TRUE(target->fillButton()->isEnabled());
    EXPECT_EQ(target->fillButton()->text(), "Fill with the best 2 photos");
    EXPECT_TRUE(target->caption()->text().endsWith("Ctrl+Z undoes."));
    click(target->fillButton());
    // How many photos the fill may pick depends on the analysis results. At least one is required,
    // and "Target reached" is checked only when both were found.
    const int filled = lib.pickCount() - picksBefore;
    EXPECT_GT(filled, 0);
    EXPECT_TRUE(target->filledLine()->isVisible());
    EXPECT_EQ(target->filledLine()->text(), "Picked " + QString::number(filled) + " photos");
    if (filled == 2) {
        EXPECT_EQ(target->statusLine()->text(), "Target reached");
    }
    expectFits(targetButton->popover());
    save(targetButton->popover(), "panel-target-filled.png");
    // Set again: the fill's line goes.
    click(target->setButton());
    EXPECT_FALSE(target->filledLine()->isVisible());
    closePanel(targetButton);
    w.session()->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lib.pickCount(), picksBefore) << "the fill is one undo step";
}

// A photo the analysis failed on is not offered again: the Analyse button
// and the bursts panel's note about the analysis go once nothing is left
// that a pass could analyse. The exposure toggle's two lines click it.
TEST(CullingPanels, PhotosTheAnalysisFailedOnAreNotOfferedAgain) {
    QTemporaryDir root;
    const QString folder = root.filePath("Shoot");
    ASSERT_EQ(TestSupport::copyCameraJpegs(folder, 2).size(), 2);
    // A file with a picture's name and no picture in it. It is listed, so the folder has three
    // photos, but its analysis must fail.
    TestSupport::writeFile(folder, "broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 not a picture"));
    Window w(folder, /*showFaces=*/false);
    Library& lib = w.lib();
    ASSERT_TRUE(runUntil([&] {
        return lib.folder().photos().size() == 3 && !lib.folder().isLoading() && !lib.details().readingMeta();
    }));
    // The bursts panel mentions the analysis while a split is set, so this has to be on for the
    // missing note at the end to prove anything.
    lib.assistant().setBurstSplit(BurstSplit::medium);
    runFor(50);
    HeaderPopoverButton* assistButton = w.header()->assistButton();
    auto* panel = openPanel<AssistPanel>(assistButton);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->analyseButton()->isVisible());
    // The broken file counts as well: until a pass has tried it, it is a photo without a result
    // like the others.
    EXPECT_EQ(panel->analyseButton()->text(), "Analyse 3 photos");
    click(panel->analyseButton());
    // Both conditions are needed: right after the click the pass may not have started, and "not
    // analysing" alone would be true too early. Two results are the most there can be, as the
    // third photo fails.
    ASSERT_TRUE(runUntil([&] { return !lib.details().analyzing() && lib.details().analysis().size() == 2; }, 180000));
    runFor(50);
    ASSERT_EQ(lib.details().failedAnalysis().size(), 1);
    EXPECT_FALSE(panel->analyseButton()->isVisible()) << qPrintable(panel->analyseButton()->text());

    // The exposure criterion's text is part of its toggle.
    const bool exposure = lib.details().assistSettings().exposure;
    // Clicks each text line in turn and checks that setting and toggle both changed. The click on
    // the toggle itself then restores the setting, so the second line starts from the same state
    // as the first.
    for (const char* line : {"assistExposure.title", "assistExposure.note"}) {
        auto* label = panel->findChild<QLabel*>(line);
        ASSERT_NE(label, nullptr) << line;
        click(label);
        EXPECT_NE(lib.details().assistSettings().exposure, exposure) << line;
        EXPECT_EQ(panel->exposureToggle()->isChecked(), lib.details().assistSettings().exposure) << line;
        click(panel->exposureToggle());
        EXPECT_EQ(lib.details().assistSettings().exposure, exposure) << line;
    }
    EXPECT_EQ(panel->exposureToggle()->accessibleName(), "Much too dark or too bright");
    closePanel(assistButton);

    HeaderPopoverButton* burstsButton = headerButton(w.header(), "Bursts: group photos taken in quick succession");
    ASSERT_NE(burstsButton, nullptr);
    auto* bursts = openPanel<BurstSettings>(burstsButton);
    ASSERT_NE(bursts, nullptr);
    // The split is still on and one photo still has no result, but it has failed and is not
    // waiting, so there is nothing to announce.
    EXPECT_FALSE(bursts->analysisNote()->isVisible()) << qPrintable(bursts->analysisNote()->text());
    closePanel(burstsButton);
}

TEST(TargetText, OnlyAWholeNumberOfAtLeastOneSetsTheTarget) {
    // Blanks and tabs around the number are dropped, also the no-break and em space, but a line
    // break is not. A plus sign is accepted, digits of other scripts are not. A number too large
    // for int is cut to INT_MAX as long as it fits 64 bits; one more than that is refused.
    const struct {
        const char* text;
        std::optional<int> target;
    } cases[] = {
        {"150", 150},
        {" 150\t", 150},
        {"+150", 150},
        {"\u00a0150\u2003", 150},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {"1,500", std::nullopt},
        {"", std::nullopt},
        {"150\n", std::nullopt},
        {"+", std::nullopt},
        {"9223372036854775807", INT_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", std::nullopt},
        {"٣", std::nullopt},
    };
    // The texts go through UTF-8 because some hold characters outside ASCII. The text is added to
    // the message, since all cases share this one check.
    for (const auto& c : cases)
        EXPECT_EQ(TargetPanel::parse(QString::fromUtf8(c.text)), c.target) << c.text;
}

// Runs through the shared window-test runner and not gtest's own main: Qt needs a QApplication
// before the first widget is made.
int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
