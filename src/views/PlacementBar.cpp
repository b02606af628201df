/*
 * Builds a bar of three rows for the map: a note about the last placing with its undo, guidance
 * while photos are being placed, and the state of the photos a command would act on. The
 * constructor makes the rows once; refresh then sets their texts and visibility from the location,
 * browse and storage states, and layOut fits the bar to the rows that remain or hides it. Change
 * notices trigger refresh, while the buttons only call the commands and leave the rows to the next
 * refresh. The placing row and the normal row exclude each other.
 */
#include "views/PlacementBar.h"

#include "library/BrowseState.h"
#include "library/LocationState.h"
#include "library/StorageState.h"
#include "model/MarkStore.h"
#include "views/CommonWidgets.h"
#include "views/LocationCommands.h"
#include "views/MapPins.h"
#include "views/PaneNotices.h"
#include "views/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// A symbol drawn at a fixed size, taking no clicks.
class SymbolLabel : public QWidget {
public:
    SymbolLabel(Symbol symbol, double size, const QColor& color, QWidget* parent)
        : QWidget(parent), symbol_(symbol), size_(size), color_(color) {
        // Rounded up so that a fractional size is not clipped: 14.5 gives a 15 pixel square, while
        // the symbol is still drawn at 14.5.
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::draw(p, symbol_, QRectF(0, 0, size_, size_), color_);
    }

private:
    Symbol symbol_;
    double size_;
    QColor color_;
};

namespace {

// Follows the default locale's digit grouping, so 1234 reads 1,234 in US English.
QString grouped(qsizetype n) {
    return QLocale().toString(qlonglong(n));
}

// A row of the bar: its frame, with the row's items laid out in its padding.
BarFrame* makeRow(bool highlight, QWidget* parent) {
    auto* frame = new BarFrame(highlight, parent);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(highlight ? 12 : 10);
    row->setAlignment(Qt::AlignVCenter);
    return frame;
}

// The cast is unchecked, so this is only for frames from makeRow, which gives each one a
// QHBoxLayout.
QHBoxLayout* rowOf(QWidget* frame) {
    return static_cast<QHBoxLayout*>(frame->layout());
}

}  // namespace

// The states and the commands are kept as references and must outlive the bar; the notices are
// only connected to, not stored. Labels whose text depends on the state start empty, and refresh
// fills them.
PlacementBar::PlacementBar(const LocationState& locations, const BrowseState& browse, const StorageState& storage,
                           LocationCommands& commands, PaneNotices& notices, QWidget* parent)
    : QWidget(parent), locations_(locations), browse_(browse), storage_(storage), commands_(commands) {
    setObjectName(QStringLiteral("map.placementBar"));
    setFont(Look::font(12));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The layout holds the bar at its size hint, so the bar shrinks when a row is hidden and
    // cannot be stretched from outside.
    column->setSizeConstraint(QLayout::SetFixedSize);

    noteRow_ = makeRow(false, this);
    noteRow_->setObjectName(QStringLiteral("placement.note"));
    rowOf(noteRow_)->addWidget(new SymbolLabel(Symbol::checkmarkCircleFilled, 15, Theme::ok, noteRow_));
    noteTitle_ = Look::label(QString(), 12, QFont::DemiBold, Theme::text, noteRow_);
    noteTitle_->setObjectName(QStringLiteral("placement.noteTitle"));
    rowOf(noteRow_)->addWidget(noteTitle_);
    noteWhere_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, noteRow_);
    noteWhere_->setObjectName(QStringLiteral("placement.noteWhere"));
    rowOf(noteRow_)->addWidget(noteWhere_);
    undo_ = new StyledButton(StyledButton::Look::secondary, 24, QStringLiteral("Undo"), noteRow_);
    undo_->setObjectName(QStringLiteral("placement.undo"));
    // Only the placing itself is taken back, never a newer step.
    connect(undo_, &QAbstractButton::clicked, this, [this] { commands_.undoPlacedNote(); });
    rowOf(noteRow_)->addWidget(undo_);
    column->addWidget(noteRow_, 0, Qt::AlignHCenter);

    placingRow_ = makeRow(true, this);
    placingRow_->setObjectName(QStringLiteral("placement.placing"));
    rowOf(placingRow_)->addWidget(new SymbolLabel(Symbol::mapPinEllipse, 18, Theme::pick, placingRow_));
    everyPlaced_ =
        Look::label(QStringLiteral("Every photo here has a location"), 12, QFont::DemiBold, Theme::text, placingRow_);
    everyPlaced_->setObjectName(QStringLiteral("placement.everyPlaced"));
    rowOf(placingRow_)->addWidget(everyPlaced_);
    // Both lines share one container, so refresh can swap them as a unit with the everyPlaced_
    // label.
    placingText_ = new QWidget(placingRow_);
    auto* lines = new QVBoxLayout(placingText_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    placingLine1_ = Look::label(QString(), 13, QFont::DemiBold, Theme::text, placingText_);
    placingLine1_->setObjectName(QStringLiteral("placement.placingTitle"));
    lines->addWidget(placingLine1_);
    placingLine2_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, placingText_);
    placingLine2_->setObjectName(QStringLiteral("placement.placingHint"));
    lines->addWidget(placingLine2_);
    rowOf(placingRow_)->addWidget(placingText_);
    showAll_ = new StyledButton(StyledButton::Look::primary, 26, QStringLiteral("Show all photos"), placingRow_);
    showAll_->setObjectName(QStringLiteral("placement.showAll"));
    connect(showAll_, &QAbstractButton::clicked, this, [this] { commands_.setPlacing(false); });
    rowOf(placingRow_)->addWidget(showAll_);
    placingClear_ = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Clear selection"), placingRow_);
    placingClear_->setObjectName(QStringLiteral("placement.placingClear"));
    connect(placingClear_, &QAbstractButton::clicked, this, [this] { commands_.clearSelection(); });
    rowOf(placingRow_)->addWidget(placingClear_);
    column->addWidget(placingRow_, 0, Qt::AlignHCenter);

    normalRow_ = makeRow(false, this);
    normalRow_->setObjectName(QStringLiteral("placement.normal"));
    normalTitle_ = Look::label(QString(), 12, QFont::Normal, Theme::text, normalRow_);
    normalTitle_->setObjectName(QStringLiteral("placement.title"));
    rowOf(normalRow_)->addWidget(normalTitle_);
    normalHint_ = Look::label(QString(), 12, QFont::Normal, Theme::text2, normalRow_);
    normalHint_->setObjectName(QStringLiteral("placement.hint"));
    rowOf(normalRow_)->addWidget(normalHint_);
    removeAdded_ =
        new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Remove added location"), normalRow_);
    removeAdded_->setObjectName(QStringLiteral("placement.remove"));
    removeAdded_->setToolTip(QStringLiteral(
        "Removes the location Kelvo (or Lightroom) stored in the sidecar. GPS recorded by the camera stays."));
    connect(removeAdded_, &QAbstractButton::clicked, this, [this] { commands_.removeTargetLocations(); });
    rowOf(normalRow_)->addWidget(removeAdded_);
    normalClear_ = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Clear selection"), normalRow_);
    normalClear_->setObjectName(QStringLiteral("placement.clear"));
    connect(normalClear_, &QAbstractButton::clicked, this, [this] { commands_.clearSelection(); });
    rowOf(normalRow_)->addWidget(normalClear_);
    column->addWidget(normalRow_, 0, Qt::AlignHCenter);

    connect(&notices, &PaneNotices::locationsChanged, this, &PlacementBar::refresh);
    connect(&notices, &PaneNotices::selectionChanged, this, &PlacementBar::refresh);
    connect(&notices, &PaneNotices::currentChanged, this, &PlacementBar::refresh);
    connect(&notices, &PaneNotices::visibleChanged, this, &PlacementBar::refresh);
    connect(&notices, &PaneNotices::photosChanged, this, &PlacementBar::refresh);
    connect(&notices, &PaneNotices::storageChanged, this, &PlacementBar::refresh);
    // View changes arrive as a set of flags, and the bar depends on the placing flag alone, so the
    // others cause no refresh.
    connect(&notices, &PaneNotices::viewChanged, this, [this](ViewChanges changes) {
        if (changes & ViewChange::placing)
            refresh();
    });
    refresh();
}

// Photo files come first: with count 5 and inFiles 2 the text is "2 written into the files, 3 to
// RAW sidecars", whatever the storage. Only with inFiles at 0 do the other arguments matter, and
// without an open store the sidecars are named regardless of the storage choice.
QString PlacementBar::savedWhere(const PlacedNote& note, bool storeOpen, MarkStorage storage) {
    if (note.inFiles != 0) {
        if (note.inFiles == note.count)
            return QStringLiteral("written into the photo files");
        return QString::number(note.inFiles) + QStringLiteral(" written into the files, ") +
               QString::number(note.count - note.inFiles) + QStringLiteral(" to RAW sidecars");
    }
    if (!storeOpen)
        return QStringLiteral("saved to the XMP sidecars");
    switch (storage) {
        case MarkStorage::sidecars:
            return QStringLiteral("saved in XMP sidecars");
        case MarkStorage::folderFile:
            return QStringLiteral("saved in Kelvo.json");
        case MarkStorage::library:
            return QStringLiteral("saved in Kelvo library");
    }
    return {};
}

// Expects missing to lie between 0 and count. With count 5, missing 0 speaks of moving them all
// and missing 5 of placing them; missing 2 gives "2 without location", where a click places those
// two and Alt+click moves all five.
QString PlacementBar::hint(int count, int missing) {
    if (missing == 0)
        return count < 2 ? QStringLiteral("Alt+click the map to move it")
                         : QStringLiteral("Alt+click the map to move them all there");
    if (missing == count)
        return missing < 2 ? QStringLiteral("No location \u00B7 click the map to place it")
                           : QStringLiteral("No location \u00B7 click the map to place them");
    return QString::number(missing) +
           QStringLiteral(" without location \u00B7 click to place those, Alt+click to move all");
}

// The parent's visibility is tested, not the bar's own: layOut hides the bar when it has nothing
// to show, and a later refresh must still be able to bring it back. A bar without a parent is
// refreshed every time.
void PlacementBar::refresh() {
    // While the map is off screen nothing is shown; it refreshes on showing.
    if (parentWidget() && !parentWidget()->isVisible())
        return;
    const LocationState& locations = locations_;

    const std::optional<PlacedNote>& note = locations.placedNote();
    noteRow_->setVisible(note.has_value());
    if (note) {
        noteTitle_->setText(note->count == 1 ? QStringLiteral("Placed 1 photo")
                                             : QStringLiteral("Placed %1 photos").arg(note->count));
        noteWhere_->setText(savedWhere(*note, storage_.store() != nullptr, storage_.storage()));
    }

    const bool placing = locations.placing();
    placingRow_->setVisible(placing);
    if (placing) {
        // The visible photos are counted as the ones without a location, so the texts below rely
        // on placing mode narrowing the visible list to those.
        const qsizetype left = browse_.visible().size();
        const qsizetype selected = browse_.selectedKeys().size();
        // While locating() is true an empty list does not count as finished, so the message that
        // every photo is placed cannot show too early.
        const bool done = left == 0 && !locations.locating();
        everyPlaced_->setVisible(done);
        showAll_->setVisible(done);
        placingText_->setVisible(!done);
        placingClear_->setVisible(!done && selected > 0);
        // With 3 selected and 12 left, the lines read "Click the map where the 3 selected photos
        // were taken" and "Or drag them onto the map · 12 without location". Without a selection
        // they explain how to make one. When done, neither branch runs and the old texts stay in
        // the hidden container.
        if (!done && selected > 0) {
            placingLine1_->setText(QStringLiteral("Click the map where the ") +
                                   (selected == 1
                                        ? QStringLiteral("selected photo was")
                                        : QString::number(selected) + QStringLiteral(" selected photos were")) +
                                   QStringLiteral(" taken"));
            placingLine2_->setText(QStringLiteral("Or drag them onto the map \u00B7 ") + grouped(left) +
                                   QStringLiteral(" without location"));
        } else if (!done) {
            placingLine1_->setText(grouped(left) + QLatin1Char(' ') +
                                   (left == 1 ? QStringLiteral("photo has") : QStringLiteral("photos have")) +
                                   QStringLiteral(" no location"));
            placingLine2_->setText(
                QStringLiteral("Drag photos from the filmstrip onto the map, or select them (click, Ctrl+click, "
                               "Shift+click) and click the map."));
        }
    }

    // While placing, the list stays empty and the commands are not asked, which is what keeps the
    // normal row hidden then.
    const QList<Photo> targets = placing ? QList<Photo>() : commands_.targetPhotos();
    normalRow_->setVisible(!targets.isEmpty());
    if (!targets.isEmpty()) {
        int missing = 0;
        bool added = false;
        for (const Photo& photo : targets) {
            const QString key = photo.key();
            const bool stored = locations.sidecarLocations().contains(key);
            added = added || stored;
            const auto file = locations.fileLocations().constFind(key);
            // A photo counts as missing if no sidecar location is stored and its file entry is
            // absent or empty. For three photos, one with a sidecar location, one with a file
            // location and one with neither, missing is 1 and added is true, so the hint is
            // hint(3, 1) and the remove button shows.
            if (!stored && (file == locations.fileLocations().cend() || !file->has_value()))
                ++missing;
        }
        const int n = int(targets.size());
        // One photo is named, several are counted. The font is set each time because the same
        // label serves both cases.
        if (n == 1) {
            normalTitle_->setFont(Look::font(12, QFont::Normal, true));
            normalTitle_->setText(targets.front().name);
        } else {
            normalTitle_->setFont(Look::font(12, QFont::DemiBold));
            normalTitle_->setText(QStringLiteral("%1 selected").arg(n));
        }
        normalHint_->setText(hint(n, missing));
        removeAdded_->setVisible(added);
        normalClear_->setVisible(n >= 2);
    }
    layOut();
}

// The order matters: activating the layout takes in the rows' new visibility, then the bar takes
// the resulting size, and only then is it shown. isVisibleTo asks whether a row would show if the
// bar did; isVisible would be false for every row of a hidden bar, which could then never come
// back.
void PlacementBar::layOut() {
    if (layout())
        layout()->activate();
    adjustSize();
    setVisible(noteRow_->isVisibleTo(this) || placingRow_->isVisibleTo(this) || normalRow_->isVisibleTo(this));
}

// Gives the texts row by row, note, placing, then normal. Visibility is asked relative to the bar,
// so the answer is the same while the bar itself is off screen.
QStringList PlacementBar::shownTexts() const {
    QStringList out;
    for (QWidget* row :
         {static_cast<QWidget*>(noteRow_), static_cast<QWidget*>(placingRow_), static_cast<QWidget*>(normalRow_)}) {
        if (!row->isVisibleTo(this))
            continue;
        // The search is recursive, so the labels nested in placingText_ are found too. That
        // container and the symbols are neither labels nor buttons and add nothing.
        for (QObject* child : row->findChildren<QObject*>()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || !w->isVisibleTo(this))
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                out.append(label->text());
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                out.append(button->text());
        }
    }
    return out;
}
