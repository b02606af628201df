/*
 * Builds the start screen, with its drop invitation, memory cards, recent folders and shortcut
 * hints, and the two displays shown while a folder is read. The start screen keeps the last card
 * list it took over and rebuilds the card and recent sections together when that list or the
 * recent folders change; the rest of its layout is built once. Signals from the library and the
 * key bindings drive the updates, and clicks go back to the library as calls to open a folder,
 * show the import sheet or cancel loading. The loading displays keep no count of their own: on a
 * change they ask the library for its text again.
 */
#include "views/StartView.h"

#include "app/core/Commands.h"
#include "app/core/KeyBindings.h"
#include "library/CardState.h"
#include "library/Library.h"
#include "views/OpenPanel.h"
#include "views/Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const QColor grey26{26, 26, 26};
const QColor grey42{42, 42, 42};

// A widget that paints a rounded box behind its children.
class Box : public QWidget {
public:
    Box(QColor fill, QColor line, double radius, bool dashed, QWidget* parent)
        : QWidget(parent), fill_(fill), line_(line), radius_(radius), dashed_(dashed) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The dashed outline is 2 wide and the solid one 1; the dash lengths and the inset below
        // are derived from this.
        const double w = dashed_ ? 2 : 1;
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        QPen pen(line_, w);
        // Qt counts dash lengths in pen widths, so dividing by the width gives lengths in pixels:
        // at width 2 the pattern is 4 and 3 units, which is dashes of 8 with gaps of 6.
        if (dashed_)
            pen.setDashPattern({8.0 / w, 6.0 / w});
        p.setPen(pen);
        // The fill is already down, so this pass strokes the outline alone. Its radius shrinks by
        // the same half width as its rectangle, from 16 to 15 for the drop zone, which keeps both
        // curves around the same centre.
        p.setBrush(Qt::NoBrush);
        // Inside the shape's edge, so the line never makes the box larger.
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), radius_ - w / 2, radius_ - w / 2);
    }

private:
    QColor fill_, line_;
    double radius_;
    bool dashed_;
};

// Paints one symbol centred in the widget, on a rounded tile if a tile colour is given. It has no
// size hint, so whoever creates it must fix its size or a layout may squeeze it to nothing.
class SymbolView : public QWidget {
public:
    SymbolView(Symbol kind, int size, QColor color, QColor tile, QWidget* parent)
        : QWidget(parent), kind_(kind), size_(size), color_(color), tile_(tile) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A default-constructed QColor is invalid, and callers pass one to ask for no tile.
        if (tile_.isValid()) {
            p.setPen(Qt::NoPen);
            p.setBrush(tile_);
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // The symbol keeps its own size whatever the widget measures: a symbol of 20 in a 40 pixel
        // tile runs from 10 to 30.
        const QRectF box((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
        Symbols::draw(p, kind_, box, color_);
    }

private:
    Symbol kind_;
    int size_;
    QColor color_, tile_;
};

// One recent folder: the whole row is the button.
class RecentRow : public QAbstractButton {
public:
    RecentRow(const QString& folder, QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(10);
        auto* icon = new SymbolView(Symbol::folderWide, 16, Theme::text2, QColor(), this);
        icon->setFixedSize(18, 18);
        // Without this the icon would be the widget under the cursor; with it, and the same on the
        // labels below, presses land on the row itself, whose clicked signal opens the folder.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        auto* col = new QVBoxLayout;
        col->setSpacing(3);
        const QFileInfo info(folder);
        // The last path component is empty for a root such as "/" or a path ending in a slash; the
        // whole path is shown then, so the title is not blank.
        const QString name = info.fileName().isEmpty() ? folder : info.fileName();
        auto* title = Look::label(name, 13, QFont::Medium, Theme::text, this);
        // Starts empty because the row's width is not known yet; resizeEvent fills it in.
        path_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, this);
        // The folder that contains this one, since the title already shows the last component:
        // "/photos/2024/trip" gives the title "trip" and the path "/photos/2024".
        parent_ = QDir::cleanPath(info.absolutePath());
        for (QLabel* l : std::initializer_list<QLabel*>{title, path_})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(title);
        col->addWidget(path_);
        row->addLayout(col, 1);
        setText(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (isDown()) {
            QPainter p(this);
            p.fillRect(rect(), Theme::control);
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        // The path is cut afresh from the full parent_ at each resize, not from the label's
        // present text, so a row that grows gets the hidden part back. Margins, icon and spacing
        // take 16 + 18 + 10 + 16 = 60 of the width, and the 80 subtracted leaves some slack. The
        // lower bound of 40 keeps the available width positive in a very narrow row.
        QAbstractButton::resizeEvent(e);
        // One line, shortened in the middle when too long.
        path_->setText(path_->fontMetrics().elidedText(parent_, Qt::ElideMiddle, std::max(40, width() - 80)));
    }

private:
    QLabel* path_ = nullptr;
    QString parent_;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::border); }
};

}  // namespace

// ------------------------------------------------------------------ StartView

StartView::StartView(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("startView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* column = new QVBoxLayout;
    column->setSpacing(32);
    // This stretch and the equal one after the lists share the spare height, so the column stays
    // vertically centred as the lists grow or shrink.
    column->addStretch(1);

    // The drop zone: it only invites drops; the whole window takes them.
    auto* zone = new Box(grey26, Theme::controlBorder, 16, true, this);
    zone->setObjectName(QStringLiteral("dropZone"));
    // Card rows and the recent section are fixed to the same 680, so their edges line up with the
    // zone.
    zone->setFixedWidth(680);
    auto* zl = new QVBoxLayout(zone);
    zl->setContentsMargins(0, 44, 0, 44);
    zl->setSpacing(14);
    auto* icon = new SymbolView(Symbol::folderPlus, 44, Theme::text2, QColor(), zone);
    icon->setFixedSize(52, 48);
    zl->addWidget(icon, 0, Qt::AlignHCenter);
    zl->addWidget(Look::label(QStringLiteral("Drop a folder or memory card"), 22, QFont::DemiBold, Theme::text, zone),
                  0, Qt::AlignHCenter);
    auto* about = Look::label(QStringLiteral("RAW, JPG and HEIC. Nothing is imported or copied —\n"
                                             "Kelvo reads your photos where they are."),
                              14, QFont::Normal, Theme::text2, zone);
    about->setAlignment(Qt::AlignHCenter);
    zl->addWidget(about, 0, Qt::AlignHCenter);
    zl->addSpacing(6);
    auto* open = new StyledButton(StyledButton::Look::primary, 40, QStringLiteral("Open Folder…"), zone);
    open->setObjectName(QStringLiteral("openFolder"));
    open->setKeyCap(QStringLiteral("⌘O"));
    // window() is asked at the click, not here, because the view may not have been placed in its
    // final window while it is being constructed.
    connect(open, &QAbstractButton::clicked, this, [this] { OpenPanel::run(window(), library_); });
    zl->addWidget(open, 0, Qt::AlignHCenter);
    column->addWidget(zone, 0, Qt::AlignHCenter);

    // Card rows and the Recent section are rebuilt as cards and folders change.
    lists_ = new QWidget(this);
    // This inner layout is what rebuildLists empties and refills. Keeping it apart from the column
    // leaves the drop zone and the stretches untouched.
    listsLayout_ = new QVBoxLayout(lists_);
    listsLayout_->setContentsMargins(0, 0, 0, 0);
    listsLayout_->setSpacing(32);
    column->addWidget(lists_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    outer->addLayout(column, 1);

    footer_ = new ShortcutFooter(hints(library_), this);
    footer_->setObjectName(QStringLiteral("startFooter"));
    outer->addWidget(footer_);

    // Card changes are passed over while the view is hidden; showEvent calls refreshCards and so
    // catches up with them.
    connect(&library_, &Library::memoryCardsChanged, this, [this] {
        if (isVisible())
            refreshCards();
    });
    // The signal carries a set of flags, and only a change to the recent folders matters here. It
    // rebuilds directly, because the comparison in refreshCards looks at cards alone.
    connect(&library_, &Library::settingChanged, this, [this](SettingChanges changes) {
        if (changes & SettingChange::recentFolders)
            rebuildLists();
    });
    connect(&KeyBindings::of(library_), &KeyBindings::changed, this, [this] { footer_->setItems(hints(library_)); });
    // cards_ is still empty at this point, so the first build shows at most the recent folders.
    // The cards come with the first showEvent.
    rebuildLists();
}

ShortcutFooter::Items StartView::hints(const Library& library) {
    const KeyMap& map = KeyBindings::of(library).map();
    // A mouse button by its title ("Mouse 4"), any other key upper-cased.
    auto key = [&](KeyAction a) {
        // An action may have no key, in which case its hint gets an empty key text.
        const auto k = map.key(a);
        return k ? KeyMap::displayed(*k) : QString();
    };
    // Arrows, digits and Space are written out as fixed text, while the other keys are looked up
    // in the map. That is why the footer has to be given new items when the bindings change.
    return {
        {QStringLiteral("← →"), QStringLiteral("browse")},
        {key(KeyAction::pick), QStringLiteral("pick")},
        {key(KeyAction::reject), QStringLiteral("reject")},
        {QStringLiteral("1–5"), QStringLiteral("stars")},
        {QStringLiteral("Space"), QStringLiteral("next unrated")},
        {key(KeyAction::zoom), QStringLiteral("zoom 100%")},
        {key(KeyAction::compare), QStringLiteral("compare")},
        {key(KeyAction::nextFace), QStringLiteral("faces")},
        {key(KeyAction::grid), QStringLiteral("grid")},
        {key(KeyAction::map), QStringLiteral("map")},
    };
}

void StartView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    footer_->setItems(hints(library_));
    refreshCards();
}

void StartView::refreshCards() {
    // Reads the present list in full instead of taking a difference from the signal, so the same
    // method serves both the signal and showEvent.
    const QStringList cards = Commands::memoryCards();
    // With the same cards in the same order the existing rows stay, so showing the view again does
    // not destroy and recreate them.
    if (cards == cards_)
        return;
    // Stored before the rebuild, which reads cards_ and takes no argument.
    cards_ = cards;
    rebuildLists();
}

void StartView::rebuildLists() {
    // takeAt hands over the layout item, and deleting an item does not delete its widget, so both
    // are deleted. The row's labels and buttons are its children and go with it. Without this step
    // a rebuild would add new rows below the old ones.
    while (QLayoutItem* item = listsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& card : cards_) {
        auto* row = new Box(Theme::panel, Theme::border, 12, false, lists_);
        row->setObjectName(QStringLiteral("cardRow"));
        row->setFixedWidth(680);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(14, 14, 14, 14);
        rl->setSpacing(14);
        auto* tile = new SymbolView(Symbol::sdcard, 20, Theme::text, grey42, row);
        tile->setFixedSize(40, 40);
        rl->addWidget(tile);
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        // As in RecentRow, a path without a last component is shown whole.
        const QString name = QFileInfo(card).fileName().isEmpty() ? card : QFileInfo(card).fileName();
        names->addWidget(Look::label(name, 13, QFont::DemiBold, Theme::text, row));
        names->addWidget(Look::label(QStringLiteral("Memory card"), 12, QFont::Normal, Theme::text2, row));
        rl->addLayout(names);
        rl->addStretch(1);
        auto* import = new StyledButton(StyledButton::Look::secondary, 32, QStringLiteral("Import…"), row);
        import->setToolTip(QStringLiteral("Copy the card to your disk (and a backup), verified, then cull the copy"));
        // The card path is captured by value: the loop's reference is gone by the time the button
        // is clicked, and cards_ may have been replaced.
        connect(import, &QAbstractButton::clicked, this,
                [this, card] { library_.setSheet(AppSheet{.kind = AppSheet::Kind::ingest, .source = card}); });
        auto* cull = new StyledButton(StyledButton::Look::secondary, 32, QStringLiteral("Cull card"), row);
        // Unlike Import, which opens a sheet with the card as its source, this opens the card's
        // own folder directly.
        connect(cull, &QAbstractButton::clicked, this, [this, card] { library_.open(card, false); });
        rl->addWidget(import);
        rl->addWidget(cull);
        listsLayout_->addWidget(row);
    }
    const QStringList& recent = library_.cards().recentFolders();
    // With no recent folders the section is left out altogether, title included.
    if (!recent.isEmpty()) {
        auto* section = new QWidget(lists_);
        section->setObjectName(QStringLiteral("recentSection"));
        section->setFixedWidth(680);
        auto* sl = new QVBoxLayout(section);
        sl->setContentsMargins(0, 0, 0, 0);
        sl->setSpacing(10);
        sl->addWidget(new SectionTitle(QStringLiteral("Recent"), section));
        auto* list = new Box(Theme::panel, Theme::border, 12, false, section);
        list->setObjectName(QStringLiteral("recentList"));
        auto* ll = new QVBoxLayout(list);
        // One pixel of margin keeps the rows off the box's 1 pixel outline. Children paint over
        // their parent, so a pressed row would otherwise cover the line with its fill.
        ll->setContentsMargins(1, 1, 1, 1);
        ll->setSpacing(0);
        for (qsizetype i = 0; i < recent.size(); ++i) {
            // Dividers go between rows and not before the first, so three folders get two.
            if (i)
                ll->addWidget(new Divider(list));
            // A copy for the click handler, which outlives this loop and must not depend on the
            // library's list staying as it is.
            const QString folder = recent[i];
            auto* row = new RecentRow(folder, list);
            row->setObjectName(QStringLiteral("recentRow"));
            connect(row, &QAbstractButton::clicked, this, [this, folder] { library_.open(folder, false); });
            ll->addWidget(row);
        }
        sl->addWidget(list);
        listsLayout_->addWidget(section);
    }
    // Two cards and a recent section make a count of 3 and show the container. At 0 it is hidden,
    // and the column then drops the 32 pixels of spacing it would otherwise keep for an empty
    // widget.
    lists_->setVisible(listsLayout_->count() > 0);
}

// ------------------------------------------------------------------ LoadingView

LoadingView::LoadingView(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("loadingView"));
    setMinimumWidth(260);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(28, 28, 28, 28);
    l->setSpacing(14);
    l->addWidget(new Spinner(32, this), 0, Qt::AlignHCenter);
    l->addWidget(Look::label(QStringLiteral("Reading folder…"), 15, QFont::DemiBold, Theme::text, this), 0,
                 Qt::AlignHCenter);
    count_ = Look::label(library_.loadingCountText(), 12, QFont::Normal, Theme::text2, this);
    l->addWidget(count_, 0, Qt::AlignHCenter);
    l->addWidget(Look::label(QStringLiteral("Photos appear as soon as the first ones are found."), 11, QFont::Normal,
                             Theme::text2, this),
                 0, Qt::AlignHCenter);
    auto* cancel = new StyledButton(StyledButton::Look::secondary, 28, QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("loadingCancel"));
    // Escape while the card is up is the culling view's or the root view's key.
    connect(cancel, &QAbstractButton::clicked, this, [this] { library_.cancelLoading(); });
    l->addWidget(cancel, 0, Qt::AlignHCenter);
    // Only the label's text is replaced; the spinner and the rest of the card stay as built.
    connect(&library_, &Library::loadingChanged, this, [this] { count_->setText(countText()); });

    // The shadow follows what the widget actually paints, so it takes the rounded shape drawn in
    // paintEvent. It is black at about half strength, moved 8 pixels down. setGraphicsEffect takes
    // ownership, and a widget can have just one effect at a time.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 128));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

QString LoadingView::countText() const {
    return library_.loadingCountText();
}

void LoadingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Theme::controlBorder, 1));
    p.setBrush(Theme::bar);
    // As elsewhere, the half pixel inset keeps the 1 pixel outline sharp and within the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// ------------------------------------------------------------------ LoadingBadge

LoadingBadge::LoadingBadge(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("loadingBadge"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(10, 5, 10, 5);
    l->setSpacing(8);
    l->addWidget(new Spinner(12, this));
    label_ = Look::label(text(), 11, QFont::Normal, Theme::text, this);
    l->addWidget(label_);
    auto* stop = new SymbolButton(Symbol::xmarkCircle, 12, QSize(14, 14), this);
    stop->setObjectName(QStringLiteral("loadingStop"));
    stop->setColor(Theme::text2);
    stop->setToolTip(QStringLiteral("Stop reading the folder. Photos found so far stay open."));
    // The same call as the Cancel button of LoadingView, so both displays end the reading in the
    // same way.
    connect(stop, &QAbstractButton::clicked, this, [this] { library_.cancelLoading(); });
    l->addWidget(stop);
    // Holds the badge to its size hint, so a surrounding layout neither stretches nor squeezes it;
    // a longer count changes the hint and with it the width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&library_, &Library::loadingChanged, this, [this] { label_->setText(text()); });
}

// Used for the first text and for later updates, so the two cannot drift apart in wording.
QString LoadingBadge::text() const {
    return QStringLiteral("Reading… ") + library_.loadingCountText();
}

void LoadingBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor line = Theme::pick;
    line.setAlphaF(0.6f);
    p.setPen(QPen(line, 1));
    p.setBrush(Theme::control);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height turns the short sides into half circles: a badge 24 high has an
    // inset box of 23 and a radius of 11.5.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}
