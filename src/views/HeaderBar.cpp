/*
 * Shows the library's state in one row of controls and passes clicks to the library's setters.
 * Most controls do not update themselves on a click: the library signals the change, and refresh
 * reads everything again. What refresh shows also depends on compact_, the narrowing step that
 * fitWidth finds by trying levels until the row's least width fits the bar. fitWidth runs
 * applyCompactness, which runs refresh, which may itself ask for fitWidth; fitting_ breaks that
 * circle. Closing a popover or menu ends in the popupClosed signal, whichever control opened it.
 */
#include "views/HeaderBar.h"

#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/ViewState.h"
#include "views/CommonWidgets.h"
#include "views/SearchField.h"
#include "views/SmallWidgets.h"
#include "views/StartView.h"
#include "views/Theme.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The position in this array is also the button id in modes_, the action's position in the picker
// menu and the index into segmentTitles. A change here has to be made in both arrays, in the loops
// that count to 4 and in the rounded corners given to segments 0 and 3.
const ViewMode segmentModes[] = {ViewMode::loupe, ViewMode::grid, ViewMode::compare, ViewMode::map};
const char* segmentTitles[] = {"Loupe", "Grid", "Compare", "Map"};

}  // namespace

// ------------------------------------------------------------------ HeaderBar

HeaderBar::HeaderBar(Library& library, std::function<void()> finish, QWidget* parent)
    : QWidget(parent), library_(library), showFinish_(std::move(finish)) {
    setObjectName(QStringLiteral("headerBar"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row_ = row;
    // The one pixel at the bottom keeps the controls off the border line that paintEvent draws
    // there.
    row->setContentsMargins(16, 0, 16, 1);
    row->setSpacing(16);

    // Folder block, 140 to 240 wide.
    auto* block = new QWidget(this);
    block_ = block;
    // Only the starting minimum: applyCompactness lowers it to 90 from level 6 on and restores it
    // when the bar widens.
    block->setMinimumWidth(140);
    block->setMaximumWidth(240);
    auto* bl = new QHBoxLayout(block);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(10);
    folderToggle_ = new SymbolButton(Symbol::sidebar, 14, QSize(26, 26), block);
    folderToggle_->setObjectName(QStringLiteral("folderToggle"));
    // The click only writes the opposite of the library's value. The button takes its new colour
    // and tooltip when settingChanged comes back and refresh runs.
    connect(folderToggle_, &QAbstractButton::clicked, this,
            [this] { library_.setShowFolders(!library_.folder().showFolders()); });
    bl->addWidget(folderToggle_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = new FittedLabel(13, QFont::DemiBold, Theme::text, block);
    title_->setObjectName(QStringLiteral("title"));
    subtitle_ = new FittedLabel(11, QFont::Normal, Theme::text2, block);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    names->addWidget(title_);
    names->addWidget(subtitle_);
    bl->addLayout(names, 1);
    row->addWidget(block);

    // Status slot.
    badge_ = new LoadingBadge(library_, this);
    row->addWidget(badge_);
    analysis_ = new QWidget(this);
    auto* al = new QHBoxLayout(analysis_);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(6);
    al->addWidget(new Spinner(10, analysis_));
    analysisLabel_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, analysis_);
    al->addWidget(analysisLabel_);
    analysis_->setToolTip(QStringLiteral("Faces, sharpness and content, on this computer. Turn off in Settings."));
    row->addWidget(analysis_);
    // This stretch and the one after the picker share the spare width, so the picker floats
    // between the folder block and the tools instead of sticking to either.
    row->addStretch(1);

    // View picker: four segments, 260 wide.
    auto* picker = new QWidget(this);
    picker_ = picker;
    picker->setObjectName(QStringLiteral("viewPicker"));
    picker->setFixedWidth(260);
    auto* pl = new QHBoxLayout(picker);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(segmentTitles[i]), picker);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedHeight(24);
        b->setFont(Look::font(12));
        // The %1 slot rounds the outer corners of the first and last segments; the middle ones get
        // an empty string and stay square, so the four read as one control.
        b->setStyleSheet(QStringLiteral("QPushButton{background:#222222;color:#ececec;border:1px solid #3a3a3a;%1}"
                                        "QPushButton:checked{background:#3a3a3a;}")
                             .arg(i == 0 ? QStringLiteral("border-top-left-radius:6px;border-bottom-left-radius:6px;")
                                  : i == 3
                                      ? QStringLiteral("border-top-right-radius:6px;border-bottom-right-radius:6px;")
                                      : QString()));
        // The id is the loop index, which lets the click handler, refresh and modeSegment go
        // straight from button to mode and title.
        modes_->addButton(b, i);
        pl->addWidget(b);
    }
    // idClicked comes from user clicks, not from setChecked, so the refresh in the handler can set
    // the checked button without landing here again.
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        library_.setMode(segmentModes[id]);
        // The library may refuse; the picker shows what it kept.
        refresh();
    });
    row->addWidget(picker);
    // In a narrow bar the picker gives way to a menu button naming the mode.
    pickerMenu_ = new QToolButton(this);
    pickerMenu_->setObjectName(QStringLiteral("viewMenu"));
    pickerMenu_->setFocusPolicy(Qt::NoFocus);
    pickerMenu_->setPopupMode(QToolButton::InstantPopup);
    pickerMenu_->setFont(Look::font(12));
    pickerMenu_->setFixedHeight(24);
    pickerMenu_->setStyleSheet(
        QStringLiteral("QToolButton{background:#222222;color:#ececec;border:1px solid #3a3a3a;"
                       "border-radius:6px;padding:0 8px;}"
                       "QToolButton::menu-indicator{image:none;width:0;}"));
    // Holds the same four modes in the same order as the segments. refresh finds the action to
    // check by position, so nothing may be inserted ahead of them.
    auto* modeMenu = new QMenu(pickerMenu_);
    auto* modeGroup = new QActionGroup(modeMenu);
    for (int i = 0; i < 4; ++i) {
        QAction* a = modeMenu->addAction(QString::fromLatin1(segmentTitles[i]));
        a->setCheckable(true);
        modeGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
            library_.setMode(segmentModes[i]);
            // Qt has already checked the chosen action by now. If the library kept its old mode
            // there may be no signal, so the check mark is put back from here.
            refresh();
        });
    }
    pickerMenu_->setMenu(modeMenu);
    pickerMenu_->setVisible(false);
    row->addWidget(pickerMenu_);
    row->addStretch(1);

    // Tool row.
    auto panel = [this](Panes::Kind kind) {
        // Returns a factory, not a panel: the button calls it with the parent it wants. kind is
        // captured by value because the factory outlives this call.
        return [this, kind](QWidget* parent) { return Panes::make(kind, library_, parent); };
    };
    auto* tools = new QHBoxLayout;
    tools_ = tools;
    tools->setSpacing(12);
    // The width is not set here; applyCompactness gives the field 150, or 100 from level 4 on.
    search_ = Panes::make(Panes::Kind::searchField, library_, this);
    tools->addWidget(search_);
    // In a narrow bar the field gives way to its symbol, which opens a field below it.
    searchButton_ = new SymbolButton(Symbol::search, 14, QSize(26, 26), this);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    searchButton_->setToolTip(QStringLiteral("Search"));
    searchButton_->setVisible(false);
    connect(searchButton_, &QAbstractButton::clicked, this, &HeaderBar::toggleSearchPopover);
    tools->addWidget(searchButton_);
    filters_ = new SymbolButton(Symbol::filters, 14, QSize(26, 26), this);
    filters_->setObjectName(QStringLiteral("filtersButton"));
    connect(filters_, &QAbstractButton::clicked, this,
            [this] { library_.setShowFilterBar(!library_.browse().showFilterBar()); });
    tools->addWidget(filters_);
    camera_ = new HeaderPopoverButton(Symbol::aperture,
                                      QStringLiteral("Filter by camera, lens, ISO, aperture, shutter, focal length"),
                                      panel(Panes::Kind::cameraFilterPanel), this);
    tools->addWidget(camera_);
    sort_ = new QToolButton(this);
    sort_->setObjectName(QStringLiteral("sortMenu"));
    sort_->setFocusPolicy(Qt::NoFocus);
    sort_->setPopupMode(QToolButton::InstantPopup);
    sort_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    sort_->setAutoRaise(true);
    sort_->setFont(Look::font(12));
    sort_->setStyleSheet(
        QStringLiteral("QToolButton{color:#ececec;border:none;padding:0 2px;}"
                       "QToolButton::menu-indicator{image:none;width:0;}"));
    sort_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    sort_->setToolTip(QStringLiteral("Time taken uses the capture time from the photo (with camera clock offsets)"));
    auto* menu = new QMenu(sort_);
    menu->addSection(QStringLiteral("Sort"));
    auto* group = new QActionGroup(menu);
    for (SortOrder order : {SortOrder::folder, SortOrder::time}) {
        // A single & in a menu text marks a shortcut letter and would vanish from the title, so it
        // is doubled.
        QAction* a = menu->addAction(QString(toString(order)).replace(u'&', QStringLiteral("&&")));
        a->setCheckable(true);
        // refresh compares this number with the library's sort order to decide which action is
        // checked.
        a->setData(int(order));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, order] { library_.setSortOrder(order); });
    }
    sort_->setMenu(menu);
    tools->addWidget(sort_);
    bursts_ =
        new HeaderPopoverButton(Symbol::stackSquares, QStringLiteral("Bursts: group photos taken in quick succession"),
                                panel(Panes::Kind::burstSettings), this);
    tools->addWidget(bursts_);
    assist_ = new HeaderPopoverButton(
        Symbol::wandSparkles, QStringLiteral("Assist: suggestions for blurry, eyes-closed and badly exposed photos"),
        panel(Panes::Kind::assistPanel), this);
    tools->addWidget(assist_);
    target_ = new HeaderPopoverButton(Symbol::target, QStringLiteral("Set how many photos to deliver"),
                                      panel(Panes::Kind::targetPanel), this);
    tools->addWidget(target_);
    // Where the camera, sort, bursts, Assist and target tools go in the narrowest bar.
    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("moreTools"));
    more_->setFocusPolicy(Qt::NoFocus);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setAutoRaise(true);
    more_->setFixedSize(26, 26);
    more_->setToolTip(QStringLiteral("More tools"));
    more_->setStyleSheet(QStringLiteral("QToolButton{border:none;}QToolButton::menu-indicator{image:none;width:0;}"));
    {
        // 28 device pixels at a ratio of 2 make an icon of 14 by 14, drawn below in those logical
        // coordinates.
        QPixmap dots(28, 28);
        dots.setDevicePixelRatio(2);
        dots.fill(Qt::transparent);
        QPainter p(&dots);
        p.setRenderHint(QPainter::Antialiasing);
        Symbols::draw(p, Symbol::more, QRectF(0, 0, 14, 14), Theme::text2);
        // Painting has to be finished before the pixmap is copied into the icon.
        p.end();
        more_->setIcon(QIcon(dots));
        more_->setIconSize(QSize(14, 14));
    }
    auto* moreMenu = new QMenu(more_);
    // Adds a menu entry that opens a tool's panel. The tool's own button is hidden whenever this
    // menu is on show, so the panel is placed below more_ instead. The button serves as the
    // timer's context object, so a pending call is dropped if the button is destroyed.
    auto popoverItem = [this, moreMenu](const QString& title, HeaderPopoverButton* button) {
        connect(moreMenu->addAction(title), &QAction::triggered, this, [this, button] {
            // Once the menu has gone, so the popover is the popup that opens.
            QTimer::singleShot(0, button, [this, button] { button->toggleBelow(more_); });
        });
    };
    popoverItem(QStringLiteral("Camera settings…"), camera_);
    // The very menu that sort_ uses, not a copy: its actions and check marks are shared, and
    // refresh has to update them only once.
    moreMenu->addMenu(menu)->setText(QStringLiteral("Sort"));
    popoverItem(QStringLiteral("Bursts…"), bursts_);
    popoverItem(QStringLiteral("Assist…"), assist_);
    popoverItem(QStringLiteral("Target…"), target_);
    more_->setMenu(moreMenu);
    more_->setVisible(false);
    tools->addWidget(more_);
    auto* countRow = new QHBoxLayout;
    countRow_ = countRow;
    countRow->setSpacing(12);
    // The order is fixed: 0 picks, 1 rejects, 2 left. refresh and picksText address the labels by
    // these numbers.
    for (int i = 0; i < 3; ++i) {
        counts_[i] = new CountLabel(0, QString(), Theme::text, this);
        countRow->addWidget(counts_[i]);
    }
    counts_[0]->setObjectName(QStringLiteral("picksCount"));
    counts_[1]->setObjectName(QStringLiteral("rejectsCount"));
    counts_[2]->setObjectName(QStringLiteral("leftCount"));
    tools->addLayout(countRow);
    autoAdvance_ = new SymbolButton(Symbol::arrowCircleFilled, 14, QSize(24, 26), this);
    autoAdvance_->setObjectName(QStringLiteral("autoAdvance"));
    connect(autoAdvance_, &QAbstractButton::clicked, this,
            [this] { library_.setAutoAdvance(!library_.view().autoAdvance()); });
    tools->addWidget(autoAdvance_);
    finish_ = new StyledButton(StyledButton::Look::primary, 30, QStringLiteral("Finish…"), this);
    finish_->setObjectName(QStringLiteral("finishButton"));
    connect(finish_, &QAbstractButton::clicked, this, [this] {
        // The callback may be empty, in which case the button does nothing.
        if (showFinish_)
            showFinish_();
    });
    tools->addWidget(finish_);
    row->addLayout(tools);

    // Popovers report their own closing, and menus do so through aboutToHide. The search popover
    // is neither, so eventFilter reports for it.
    for (HeaderPopoverButton* b : {camera_, bursts_, assist_, target_})
        connect(b, &HeaderPopoverButton::closed, this, &HeaderBar::popupClosed);
    for (QToolButton* b : {sort_, pickerMenu_, more_})
        connect(b->menu(), &QMenu::aboutToHide, this, &HeaderBar::popupClosed);

    // Everything the bar shows is re-read whenever one of its fields changes.
    auto again = [this] { refresh(); };
    connect(&library_, &Library::folderChanged, this, again);
    connect(&library_, &Library::photosChanged, this, again);
    connect(&library_, &Library::visibleChanged, this, again);
    connect(&library_, &Library::marksChanged, this, again);
    connect(&library_, &Library::loadingChanged, this, again);
    connect(&library_, &Library::filtersChanged, this, again);
    // Only the settings the bar shows are let through. When refresh starts to read another
    // setting, its flag has to be added here, or the bar keeps showing the old value; the view and
    // details masks below work the same way.
    connect(&library_, &Library::settingChanged, this, [this](SettingChanges changes) {
        if (changes &
            (SettingChange::showFolders | SettingChange::showFilterBar | SettingChange::sortOrder |
             SettingChange::groupBursts | SettingChange::collapseBursts | SettingChange::analyzeAutomatically))
            refresh();
    });
    connect(&library_, &Library::viewChanged, this, [this](ViewChanges changes) {
        if (changes & (ViewChange::mode | ViewChange::autoAdvance))
            refresh();
    });
    connect(&library_, &Library::detailsChanged, this, [this](DetailChanges changes) {
        if (changes &
            (DetailChange::target | DetailChange::analyzing | DetailChange::analysis | DetailChange::assistNotes))
            refresh();
    });
    // Has to come last: refresh touches the widgets and menus created above, and without it the
    // bar would stay blank until the first signal.
    refresh();
}

// Reads the library afresh and sets every control from it, so it can run at any time and as often
// as needed. It takes no account of what changed. At the end it starts fitWidth if the new texts
// no longer fit, unless a fit is already under way.
void HeaderBar::refresh() {
    const int folders = library_.folder().folderCount();
    folderToggle_->setVisible(folders >= 2);
    folderToggle_->setColor(library_.folder().showFolders() ? Theme::pick : Theme::text2);
    folderToggle_->setToolTip(library_.folder().showFolders() ? QStringLiteral("Hide folders (F)")
                                                              : QStringLiteral("Show folders (F)"));
    title_->setText(title());
    subtitle_->setText(subtitle());
    // The whole name, for when the narrow block shortens it.
    title_->setToolTip(plainToolTip(title()));

    // The level is part of the test because a signal can arrive at any time; without it, the next
    // refresh would bring back a badge the narrowest step has given up. The analysis text below
    // follows the same rule.
    badge_->setVisible(library_.folder().streaming() && compact_ < mostCompact);
    const QString analysing = analysisText();
    analysisLabel_->setText(analysing);
    analysis_->setVisible(!analysing.isEmpty() && compact_ < mostCompact);

    for (int i = 0; i < 4; ++i)
        if (segmentModes[i] == library_.view().mode()) {
            // Sets the segment, the menu button's text and the menu's check mark together, so
            // whichever picker the width shows is already right.
            modes_->button(i)->setChecked(true);
            pickerMenu_->setText(QString::fromLatin1(segmentTitles[i]) + QStringLiteral(" ▾"));
            pickerMenu_->menu()->actions().at(i)->setChecked(true);
        }

    const int active = library_.browse().activeFilterCount();
    filters_->setSymbol(active >= 1 ? Symbol::filtersFilled : Symbol::filters);
    // Narrow: the count without the word.
    filters_->setLabel(compact_ >= 5 ? (active ? QString::number(active) : QString()) : filtersText(), 12, active >= 1);
    filters_->setColor(filtersColor());
    filters_->setToolTip(library_.browse().showFilterBar()
                             ? QStringLiteral("Hide the filter bar (\\)")
                             : QStringLiteral("Show the filter bar: flags, stars and colour labels (\\)"));

    const ExifFilter& exif = library_.browse().exifFilter();
    camera_->setState(exif.isActive() ? QString::number(exif.activeCount()) : QString(), exif.isActive());
    // The order's title as written; "&" is no mnemonic here.
    sort_->setText(compact_ >= 2
                       ? QStringLiteral("⇅")
                       : QStringLiteral("⇅ ") +
                             QString(toString(library_.folder().sortOrder())).replace(u'&', QStringLiteral("&&")));
    // The section heading is an action too, but not a checkable one. It carries no order, so it is
    // passed over.
    for (QAction* a : sort_->menu()->actions())
        if (a->isCheckable())
            a->setChecked(a->data().toInt() == int(library_.folder().sortOrder()));
    // Lit only when bursts are both grouped and collapsed; grouping alone leaves it plain.
    bursts_->setState({}, library_.details().groupBursts() && library_.details().collapseBursts());
    const qsizetype suggested = library_.assistant().suggestedRejects().size();
    // The number tells how many rejects are suggested, while the highlight tells whether the grid
    // is filtered to them; either can be there without the other.
    assist_->setState(suggested >= 1 ? QString::number(suggested) : QString(),
                      library_.browse().filter() == FilterMode::suggested);
    target_->setState({}, library_.details().target().has_value());

    // From level 3 on the words go but the target stays. With a target of 40 the picks label is
    // given "/ 40 picks", then "/ 40"; without a target it is given "picks", then nothing.
    const bool words = compact_ < 3;
    counts_[0]->set(library_.pickCount(),
                    library_.details().target() ? QStringLiteral("/ %1").arg(*library_.details().target()) +
                                                      (words ? QStringLiteral(" picks") : QString())
                    : words ? QStringLiteral("picks")
                            : QString(),
                    picksColor());
    counts_[1]->set(library_.rejectCount(), words ? QStringLiteral("rejects") : QString(), Theme::reject);
    counts_[2]->set(library_.unratedCount(), words ? QStringLiteral("left") : QString(), Theme::text);

    const bool advance = library_.view().autoAdvance();
    autoAdvance_->setSymbol(advance ? Symbol::arrowCircleFilled : Symbol::arrowCircle);
    autoAdvance_->setColor(advance ? Theme::pick : Theme::text2);
    autoAdvance_->setToolTip(advance ? QStringLiteral("Auto-advance is on: the next photo shows after Pick or Reject")
                                     : QStringLiteral("Auto-advance is off"));
    // A longer count or title may need a further step at the same width.
    if (!fitting_ && width() > 0 && Look::leastWidth(row_) > width())
        fitWidth();
}

// The last part of the folder's path, so /photos/Wedding gives "Wedding". Empty while no folder is
// open.
QString HeaderBar::title() const {
    return library_.folder().folderURL() ? QFileInfo(*library_.folder().folderURL()).fileName() : QString();
}

// Adds the folder count to the library's own text from two folders on, the same limit at which the
// folder button appears: three folders add " · 3 folders".
QString HeaderBar::subtitle() const {
    QString s = library_.countsText();
    if (library_.folder().folderCount() >= 2)
        s += QStringLiteral(" · ") + QString::number(library_.folder().folderCount()) + QStringLiteral(" folders");
    return s;
}

QString HeaderBar::modeSegment() const {
    // The id is -1 while no segment is checked, which must not reach the title array.
    const int id = modes_->checkedId();
    return id >= 0 ? QString::fromLatin1(segmentTitles[id]) : QString();
}

QString HeaderBar::filtersText() const {
    const int active = library_.browse().activeFilterCount();
    return active == 0 ? QStringLiteral("Filters") : QStringLiteral("Filters ") + QString::number(active);
}

// Also lit when the filter bar is hidden but a filter is active, so that photos missing from view
// have a visible cause.
QColor HeaderBar::filtersColor() const {
    return library_.browse().activeFilterCount() >= 1 || library_.browse().showFilterBar() ? Theme::pick : Theme::text2;
}

// Answers from the library, not from the widget. showsLoadingBadge does the same, so it can be
// true while the narrowest bar hides the badge itself.
bool HeaderBar::showsFolderToggle() const {
    return library_.folder().folderCount() >= 2;
}
bool HeaderBar::showsLoadingBadge() const {
    return library_.folder().streaming();
}

// An empty result hides the analysis slot. Nothing is reported while the folder is still
// streaming, so the loading badge and this text do not show together. Otherwise 12 done out of 300
// reads "Analysing 12/300".
QString HeaderBar::analysisText() const {
    if (library_.folder().streaming() || !library_.details().analyzing() || !library_.details().analyzeAutomatically())
        return {};
    const DetailsState& details = library_.details();
    return QStringLiteral("Analysing %1/%2").arg(details.analyzeDone()).arg(details.analyzeTotal());
}

QString HeaderBar::picksText() const {
    return counts_[0]->text();
}

// Turns to the ok colour once the target is reached: with a target of 40, 39 picks keep the pick
// colour and 40 change it. Without a target it stays the pick colour.
QColor HeaderBar::picksColor() const {
    const auto& target = library_.details().target();
    return target && library_.pickCount() >= *target ? Theme::ok : Theme::pick;
}

void HeaderBar::applyCompactness(int level) {
    // The steps, in the order the bar gives way: tighter spacing; the sort
    // menu's symbol alone; the counts without their words; a narrower search
    // field; Filters without its word; a narrower folder block; the search
    // field as its symbol; the camera, sort, bursts, Assist and target tools
    // in one overflow menu; the view picker as a menu button naming the
    // mode; last, the counts and the status slot.
    compact_ = level;
    // Each property is set for both sides of its threshold, so any level can follow any other,
    // also a lower one after the bar has widened. Level 5, for example, has the tight spacing, the
    // 100 wide search field and the short texts, but still the full folder block.
    row_->setSpacing(level >= 1 ? 8 : 16);
    tools_->setSpacing(level >= 1 ? 8 : 12);
    countRow_->setSpacing(level >= 1 ? 8 : 12);
    search_->setFixedWidth(level >= 4 ? 100 : 150);
    block_->setMinimumWidth(level >= 6 ? 90 : 140);
    // Exactly one of the search field and its button shows. The tools and more_ at level 8, and
    // the picker and its menu at level 9, are swapped in the same way.
    search_->setVisible(level < 7);
    searchButton_->setVisible(level >= 7);
    for (QWidget* w : {static_cast<QWidget*>(camera_), static_cast<QWidget*>(sort_), static_cast<QWidget*>(bursts_),
                       static_cast<QWidget*>(assist_), static_cast<QWidget*>(target_)})
        w->setVisible(level < 8);
    more_->setVisible(level >= 8);
    picker_->setVisible(level < 9);
    pickerMenu_->setVisible(level >= 9);
    for (CountLabel* c : counts_)
        c->setVisible(level < 10);
    // The texts for the sort menu, filters and counts depend on compact_, so they are renewed
    // here. fitWidth measures right after this and would otherwise measure the previous level's
    // texts.
    refresh();
}

// Finds the least compact level that fits, starting from the roomiest each time so that a wider
// bar gets its controls back. If level 3 needs 910 and level 4 needs 860, a bar of 900 stops at 4.
void HeaderBar::fitWidth() {
    // Each trial level runs refresh, which would start another fit whenever that level is still
    // too wide. The flag holds that off until the search is over.
    fitting_ = true;
    int level = 0;
    for (; level < mostCompact; ++level) {
        applyCompactness(level);
        if (Look::leastWidth(row_) <= width())
            break;
    }
    // Reached when no earlier level fitted. The last one is applied without measuring, as there is
    // nothing further to give up.
    if (level == mostCompact)
        applyCompactness(mostCompact);
    fitting_ = false;
}

void HeaderBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // In a window narrower than the bar's items, the items give way in
    // steps, never overlapping one another.
    fitWidth();
}

QPoint HeaderBar::popoverPlace(QWidget* anchor, const QSize& size) {
    return HeaderPopoverButton::placeBelow(anchor, size);
}

void HeaderBar::toggleSearchPopover() {
    if (searchPopover_ && searchPopover_->isVisible()) {
        searchPopover_->hide();
        return;
    }
    // Built on first use and then kept, so text typed into the field and its connections outlast a
    // closing.
    if (!searchPopover_) {
        searchPopover_ = new QFrame(this, Qt::Popup);
        searchPopover_->setObjectName(QStringLiteral("searchPopover"));
        searchPopover_->setAutoFillBackground(true);
        QPalette pal = searchPopover_->palette();
        pal.setColor(QPalette::Window, Theme::bar);
        searchPopover_->setPalette(pal);
        auto* l = new QVBoxLayout(searchPopover_);
        l->setContentsMargins(8, 8, 8, 8);
        QWidget* field = Panes::make(Panes::Kind::searchField, library_, searchPopover_);
        field->setFixedWidth(200);
        l->addWidget(field);
        // The popover's own setFocus below is passed on to the field, so typing can start at once.
        searchPopover_->setFocusProxy(field);
        // The pane may be a line edit itself or a SearchField holding one. Either way Return
        // closes the popover; with any other widget that shortcut is left out.
        QLineEdit* line = qobject_cast<QLineEdit*>(field);
        if (auto* search = qobject_cast<SearchField*>(field))
            line = search->edit();
        if (line)
            connect(line, &QLineEdit::returnPressed, searchPopover_, &QWidget::hide);
        // Watching the Hide event catches each way of closing: the button, Return, or a click
        // outside, which Qt handles for popups by itself.
        searchPopover_->installEventFilter(this);
    }
    // The size has to be settled before the move, because the place is worked out from it.
    searchPopover_->adjustSize();
    searchPopover_->move(popoverPlace(searchButton_, searchPopover_->size()));
    searchPopover_->show();
    searchPopover_->setFocus(Qt::PopupFocusReason);
}

// Reports the closing of the search popover and then leaves the event to the base class, so hiding
// goes on as usual.
bool HeaderBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchPopover_ && event->type() == QEvent::Hide)
        emit popupClosed();
    return QWidget::eventFilter(watched, event);
}

void HeaderBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::bar);
    // One pixel along the bottom edge, in the strip the row's bottom margin leaves free.
    p.fillRect(QRect(0, barHeight - 1, width(), 1), Theme::border);
}
