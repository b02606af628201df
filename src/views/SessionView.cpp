/*
 * Lays out the panes around the photo and turns keys and extra mouse buttons into culling actions.
 * The panes are created once in the constructor; arrange() then decides from the library's state
 * and the view's width which of them are visible, and runs again when either changes. Keys arrive
 * as focus events for handle(), while an application-wide filter, installed when the view is
 * shown, first lets a zoom-key hold claim its release and also picks up mouse buttons. Culling
 * keys need the focus, so it is taken back when a sheet or popup closes.
 */
#include "views/SessionView.h"

#include "app/core/Commands.h"
#include "app/core/KeyBindings.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "views/HeaderBar.h"
#include "views/Panes.h"
#include "views/SheetHost.h"
#include "views/Theme.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using Kind = Panes::Kind;

namespace {

class Line : public QWidget {
public:
    explicit Line(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::border); }
};

// The loupe with the GPX note laid over its bottom edge.
class LoupeBox : public QWidget {
public:
    // Both widgets arrive with another parent. Moving them here makes the coordinates in arrange()
    // relative to this box and lets one setVisible() on the box govern the pair.
    LoupeBox(QWidget* loupe, QWidget* note, QWidget* parent) : QWidget(parent), loupe_(loupe), note_(note) {
        loupe->setParent(this);
        note->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(); }
    // The note's text sets its width.
    bool event(QEvent* event) override {
        // The box has no layout of its own, so this event, which Qt posts to the parent when a
        // child's size hint changes, is the cue to place the note again while the box keeps its
        // size.
        if (event->type() == QEvent::LayoutRequest)
            arrange();
        return QWidget::event(event);
    }

private:
    // The note floats over the loupe's bottom edge, centred, with 16 points
    // kept free below it.
    void arrange() {
        constexpr int gap = 16;
        loupe_->setGeometry(rect());
        const QSize hint = note_->sizeHint();
        // In a box 300 wide the note may take 268: a hint of 400 is cut to 268 and starts at 16, a
        // hint of 100 is kept and starts at 100. Below a width of 32 the limit stays at 0 instead
        // of turning negative.
        const int w = std::min(hint.width(), std::max(0, width() - 2 * gap));
        note_->setGeometry((width() - w) / 2, height() - gap - hint.height(), w, hint.height());
        note_->raise();
    }

    QWidget* loupe_;
    QWidget* note_;
};

}  // namespace

KeyPress KeyPress::from(const QKeyEvent& event, bool release) {
    KeyPress p;
    // The release is tested first, so a release that is marked as a repeat still counts as up.
    p.phase = release ? Phase::up : event.isAutoRepeat() ? Phase::repeat : Phase::down;
    p.key = event.key();
    p.text = event.text();
    p.modifiers = event.modifiers();
    return p;
}

SessionView::SessionView(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("sessionView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new HeaderBar(
        library_, [this] { setShowFinish(true); }, this);
    column->addWidget(header_);
    // After the window system has handed the focus back on its own.
    connect(header_, &HeaderBar::popupClosed, this, [this] { QTimer::singleShot(0, this, [this] { takeFocus(); }); });
    // Files each widget under its kind. arrange() uses these slots without a null check, so every
    // kind it names must be made before its first call.
    auto make = [this](Kind kind) {
        QWidget* w = Panes::make(kind, library_, this);
        panes_[int(kind)] = w;
        return w;
    };
    column->addWidget(make(Kind::filterBar));

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    QWidget* sidebar = make(Kind::folderSidebar);
    sidebar->setFixedWidth(sidebarWidth);
    row->addWidget(sidebar);
    sidebarLine_ = new Line(this);
    row->addWidget(sidebarLine_);

    // The pane of the mode: each mode's widgets are laid out once in one
    // column, in the order every mode shows them, and shown or hidden.
    auto* centre = new QVBoxLayout;
    centre->setSpacing(0);
    centre->addWidget(make(Kind::noMatches), 1);
    centre->addWidget(make(Kind::grid), 1);
    centre->addWidget(make(Kind::map), 1);
    centre->addWidget(make(Kind::compare), 1);
    QWidget* loupe = make(Kind::loupe);
    QWidget* note = make(Kind::gpxNoteBar);
    // The loupe and its note enter the column only through this box, so arrange() and paneShown()
    // ask the box about the loupe.
    loupeBox_ = new LoupeBox(loupe, note, this);
    centre->addWidget(loupeBox_, 1);
    centre->addWidget(make(Kind::actionBar));
    centre->addWidget(make(Kind::filmstrip));
    row->addLayout(centre, 1);

    inspectorLine_ = new Line(this);
    row->addWidget(inspectorLine_);
    QWidget* inspector = make(Kind::inspector);
    inspector->setFixedWidth(inspectorWidth);
    row->addWidget(inspector);
    column->addLayout(row, 1);

    finish_ = new SheetHost(this);
    connect(finish_, &SheetHost::escapePressed, this, [this] { setShowFinish(false); });

    auto again = [this] { arrange(); };
    // The change flags keep unrelated view changes from laying out the panes again. The sheet flag
    // is set for opening as well as closing, hence the second test that no sheet is left.
    connect(&library_, &Library::viewChanged, this, [this](ViewChanges changes) {
        if (changes & (ViewChange::mode | ViewChange::photoMode | ViewChange::showInspector))
            arrange();
        // Closing any sheet gives the keyboard back to culling.
        if ((changes & ViewChange::sheet) && !library_.view().sheet())
            takeFocus();
    });
    connect(&library_, &Library::settingChanged, this, [this](SettingChanges changes) {
        if (changes & (SettingChange::showFilterBar | SettingChange::showFolders))
            arrange();
    });
    connect(&library_, &Library::folderChanged, this, again);
    connect(&library_, &Library::visibleChanged, this, again);
    connect(&library_, &Library::filtersChanged, this, again);
    arrange();
}

SessionView::~SessionView() {
    // Needed for a view destroyed while still shown: when the base class hides the widget, this
    // class's hideEvent() no longer runs.
    if (zoomHold_.monitoring)
        qApp->removeEventFilter(this);
}

QWidget* SessionView::pane(int kind) const {
    return kind >= 0 && kind < Panes::kindCount ? panes_[kind] : nullptr;
}

bool SessionView::paneShown(int kind) const {
    QWidget* w = pane(kind);
    if (!w)
        return false;
    // The loupe's own hidden flag is not what arrange() changes; its box carries the state.
    if (kind == int(Kind::loupe))
        return !loupeBox_->isHidden();
    // isHidden() reflects what arrange() chose, even while the window itself is not on screen,
    // where isVisible() would be false for every pane.
    return !w->isHidden();
}

void SessionView::arrange() {
    const bool photo = library_.view().photoMode();
    const ViewMode mode = library_.view().mode();
    // Only the loupe and the grid give way to the "no matches" pane. The map and compare modes
    // keep theirs even when the filter leaves nothing.
    const bool none = library_.nothingMatches() && (mode == ViewMode::loupe || mode == ViewMode::grid);
    auto set = [this](Kind kind, bool on) { panes_[int(kind)]->setVisible(on); };
    header_->setVisible(!photo);
    set(Kind::filterBar, !photo && library_.browse().showFilterBar() && mode != ViewMode::compare);
    // With fewer than two folders there is nothing to choose between, so the sidebar stays away
    // whatever the setting says.
    bool sidebar = !photo && library_.folder().showFolders() && library_.folder().folderCount() >= 2;
    bool inspector = !photo && library_.view().showInspector();
    // A window too narrow for the side panels and the photo between them
    // lays out fewer panels (the inspector gives way first); the settings
    // stay as they are and the panels return when the window widens.
    const int room = width();
    // Both panels with their lines need 220 + 1 + 260 + 1 + 400 = 882. At 800 the centre would get
    // 318, so the inspector goes; the sidebar then leaves 579 and stays. At 600 the sidebar would
    // leave 379, so it goes too. The inspector has to be settled first, as its test counts the
    // sidebar's width.
    if (inspector && room - (sidebar ? sidebarWidth + 1 : 0) - inspectorWidth - 1 < leastCentreWidth)
        inspector = false;
    if (sidebar && room - sidebarWidth - 1 < leastCentreWidth)
        sidebar = false;
    set(Kind::folderSidebar, sidebar);
    sidebarLine_->setVisible(sidebar);
    set(Kind::inspector, inspector);
    inspectorLine_->setVisible(inspector);
    set(Kind::noMatches, none);
    set(Kind::grid, !none && mode == ViewMode::grid);
    set(Kind::map, mode == ViewMode::map);
    set(Kind::compare, mode == ViewMode::compare);
    loupeBox_->setVisible(!none && mode == ViewMode::loupe);
    set(Kind::actionBar, !photo && !none && (mode == ViewMode::loupe || mode == ViewMode::compare));
    set(Kind::filmstrip, mode == ViewMode::map || (!photo && !none && mode == ViewMode::loupe));
}

void SessionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void SessionView::setShowFinish(bool on) {
    // Several ways lead to closing: Escape, the sheet's own callback and outside callers. A
    // repeated call must neither build a second sheet nor take the focus again.
    if (on == showFinish_)
        return;
    showFinish_ = on;
    if (on) {
        // A clip must not go on playing behind the Finish sheet.
        library_.screen().stopVideo();
        finish_->present(Sheets::makeFinish(
            library_, [this] { setShowFinish(false); }, finish_));
    } else {
        // The sheet is cleared before the focus is taken, so the keyboard goes to the view once
        // nothing lies over it.
        finish_->clear();
        takeFocus();
    }
}

void SessionView::takeFocus() {
    // A view that is off screen leaves the focus where it is; showEvent() takes it when the view
    // appears.
    if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

void SessionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // On screen: the keyboard is culling's, and the zoom key's hold is watched.
    setFocus(Qt::OtherFocusReason);
    // A window restored from minimised sends another show event although its filter was never
    // removed; the flag prevents a second installation.
    if (!zoomHold_.monitoring) {
        qApp->installEventFilter(this);
        zoomHold_.monitoring = true;
    }
}

void SessionView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, and keep the filter. A
    // hide by the program also drops a hold in progress: its release would go unseen, and the old
    // start time would make a later release look like a long hold.
    if (!event->spontaneous() && zoomHold_.monitoring) {
        qApp->removeEventFilter(this);
        zoomHold_.monitoring = false;
        zoomHold_.pressed.reset();
    }
}

// Looks at the focus of the whole application, so a field in another window counts too. Read-only
// line and text fields do not, which leaves the culling keys working while one of them has the
// focus.
bool SessionView::editingText() {
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(w))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(w))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    if (qobject_cast<QAbstractSpinBox*>(w))
        return true;
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->isEditable();
    return false;
}

// ------------------------------------------------------------------ input

void SessionView::keyPressEvent(QKeyEvent* event) {
    if (handle(KeyPress::from(*event, false)))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void SessionView::keyReleaseEvent(QKeyEvent* event) {
    if (handle(KeyPress::from(*event, true)))
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

bool SessionView::eventFilter(QObject* watched, QEvent* event) {
    // Only the copy a widget receives: the window's own copy of the same
    // event comes first and passes, so each event is judged once.
    if (!watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Runs ahead of keyReleaseEvent(), so a release that ends a hold never reaches
            // handle(). Returning true stops the event for every widget.
            if (zoomHold_.swallows(*static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyRelease, library_))
                return true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // Qt reports the second press of a quick pair as a double click instead of a press.
            // Both types are taken, or every second fast click would be lost.
            auto* mouse = static_cast<QMouseEvent*>(event);
            const Qt::MouseButton button = mouse->button();
            if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::NoButton)
                break;
            // Presses in this view's own window only.
            if (static_cast<QWidget*>(watched)->window() != window())
                break;
            const QString name = KeyMap::mouseName(button);
            if (name.isEmpty())
                break;
            // Skips the five letters of "mouse" and goes back to counting from 0: "mouse3" gives
            // 2. A name without a readable number gives -1, which mouseButton() turns down.
            const int number = QStringView(name).mid(5).toInt() - 1;
            if (mouseButton(number))
                return true;
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

bool SessionView::mouseButton(int number) {
    if (number < 2)
        return false;
    // While a sheet is open or text is being edited the press is left to the widget it was meant
    // for.
    if (library_.view().sheet() || showFinish_ || editingText())
        return false;
    // The key map counts buttons from 1, so number 2 is looked up as "mouse3".
    const auto action = KeyBindings::of(library_).map().action(QStringLiteral("mouse") + QString::number(number + 1));
    if (!action)
        return false;
    const ViewMode mode = library_.view().mode();
    const bool grid = mode == ViewMode::grid, map = mode == ViewMode::map, compare = mode == ViewMode::compare;
    // The mode is captured now because the action runs later: one queued before it may switch the
    // mode, and this press still has to mean what it meant on screen.
    act([this, a = *action, grid, map, compare] { perform(a, grid, map, compare); });
    return true;
}

void SessionView::act(std::function<void()> action) {
    // Waits for the event loop, so an action that changes panes doesn't run in the middle of
    // delivering the event. With this view as the context, a pending action is dropped when the
    // view is destroyed.
    QTimer::singleShot(0, this, std::move(action));
}

// Claims events only between the recorded press of the zoom key and its release. Text input,
// Control or Meta combinations and other keys pass through and leave the hold running.
bool SessionView::ZoomHold::swallows(const QKeyEvent& event, bool release, Library& library) {
    if (!pressed)
        return false;
    if (SessionView::editingText())
        return false;
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    // Lower case makes the lookup independent of Shift and Caps Lock.
    const QString text = event.text().toLower();
    if (text.isEmpty())
        return false;
    if (KeyBindings::of(library).map().action(text) != KeyAction::zoom)
        return false;
    // A held key repeats; on X11 each repeat comes as a release and a press,
    // both marked as repeats. Neither ends the hold.
    if (event.isAutoRepeat())
        return true;
    if (!release)
        return false;
    // A release after 200 ms leaves the zoom as it is; after 500 ms it returns to fit, if the view
    // is still zoomed. Exactly 350 ms still counts as a tap. The hold ends and the release is
    // consumed in either case.
    const qint64 held = pressed->elapsed();
    pressed.reset();
    if (held > holdMs && library.view().zoomed())
        library.screen().zoom(ZoomCommand::Kind::fit);
    return true;
}
