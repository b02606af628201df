/*
 * Builds the camera filter's controls from the metadata of the open folder and keeps them in step
 * with the library's filter. refresh() is the centre: it derives the choices, rebuilds the
 * controls only when those differ from the ones last built, then lets each control read its state
 * from the filter. In the other direction, a control never keeps a value of its own: it copies the
 * library's current filter, changes one member and hands the copy to Library::setExifFilter. The
 * library's change signals lead back to refresh(). The closures in show_ hold plain pointers to
 * the controls, so they must be dropped whenever the controls are.
 */
#include "views/CameraFilterPanel.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "model/Theme.h"
#include "platform/NaturalCompare.h"
#include "views/CommonWidgets.h"
#include "views/PanelKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Halves away from zero, as people round. Multiplying by ten rather than
// dividing by a tenth keeps 3.15 at 31.5 (dividing gives 31.4999…, ƒ/3.1).
double roundToTenths(double value) {
    return std::round(value * 10) / 10;
}

// The sort must come first because std::unique only drops equal neighbours: 400, 100, 400 becomes
// 100, 400, 400 and then 100, 400. Equality is exact, so values that should fall together have to
// be rounded by the caller, and NaN must be kept out because it has no place in the order.
QList<double> ascendingDistinct(QList<double> values) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// One box of a list: the name on one line, cut short when it does not fit,
// and the count at the far end; a click anywhere on the row ticks the box.
class ChoiceRow : public QWidget {
public:
    // The label takes all the spare width through its stretch of 1, which is what pushes the count
    // to the far end.
    ChoiceRow(const QString& name, int count, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        box_ = new QCheckBox(this);
        box_->setObjectName(name);
        box_->setAccessibleName(name);
        row->addWidget(box_);
        auto* label = new FittedLabel(12, QFont::Normal, Theme::text, this);
        label->setText(name);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(label, 1);
        row->addWidget(Look::label(QString::number(count), 12, QFont::Normal, Theme::text2, this));
    }
    QCheckBox* box() const { return box_; }

protected:
    // Uses click() rather than setChecked() because only click() emits clicked, the signal
    // addList() listens to. The test against rect() lets the user back out by dragging off the row
    // before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            box_->click();
    }

private:
    QCheckBox* box_;
};

}  // namespace

// Tallies in a hash first, so a name repeated across thousands of photos is compared only once per
// distinct name when sorting.
CameraFilterPanel::Counts CameraFilterPanel::counts(const QStringList& names) {
    QHash<QString, int> tally;
    for (const QString& name : names)
        ++tally[name];
    Counts out;
    out.reserve(tally.size());
    for (auto it = tally.constBegin(); it != tally.constEnd(); ++it)
        out.append({it.key(), it.value()});
    // Names that naturalCompare holds equal are put in plain string order. Without that they would
    // stay in hash order, which is not fixed, and two equal tallies could compare as different in
    // refresh() and cause a needless rebuild.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const int order = naturalCompare(a.first, b.first);
        return order != 0 ? order < 0 : a.first < b.first;
    });
    return out;
}

// Gathers every value the metadata holds, whatever the current filter hides, so narrowing by one
// camera does not take the other cameras off the list. Missing values are skipped one by one: a
// photo without a lens still counts for its camera.
CameraFilterPanel::Choices CameraFilterPanel::choices(const Library& library) {
    const QList<Photo>& photos = library.folder().photos();
    const QStringList& keys = library.folder().photoKeys();
    const QHash<QString, PhotoMeta>& meta = library.details().meta();
    QStringList cameras, lenses;
    QList<double> isos, apertures, shutters, focals;
    // Photos and keys belong together by index; the loop ends with the shorter list so neither is
    // read past its end.
    for (qsizetype id = 0; id < photos.size() && id < keys.size(); ++id) {
        const auto found = meta.constFind(keys[id]);
        // A photo without metadata adds nothing; refresh() derives the choices again when more has
        // been read.
        if (found == meta.constEnd())
            continue;
        const PhotoMeta& m = *found;
        if (m.camera)
            cameras.append(*m.camera);
        if (m.lens)
            lenses.append(*m.lens);
        // Widened to double so ISO can share ascendingDistinct() and the combo box helpers with
        // the other ranges.
        if (m.iso)
            isos.append(double(*m.iso));
        // Only finite numbers get in, here and below. A NaN would upset the sort and, being
        // unequal to itself, would make every comparison with built_ fail. Rounding merges near
        // values: 2.79 and 2.8 give one entry, 2.8.
        if (m.aperture && std::isfinite(*m.aperture))
            apertures.append(roundToTenths(*m.aperture));
        // Not rounded, because exposure times are often far below a tenth: 1/200 s is 0.005 and
        // would become 0.
        if (m.shutter && std::isfinite(*m.shutter))
            shutters.append(*m.shutter);
        // Lenses that zoom report fractions, so 23.6 and 24.2 both become the single choice 24.
        if (m.focal && std::isfinite(*m.focal))
            focals.append(std::round(*m.focal));
    }
    Choices c;
    c.cameras = counts(cameras);
    c.lenses = counts(lenses);
    c.isos = ascendingDistinct(isos);
    c.apertures = ascendingDistinct(apertures);
    c.shutters = ascendingDistinct(shutters);
    c.focals = ascendingDistinct(focals);
    return c;
}

// %g leaves out trailing zeros, so 2.84 is rounded to 2.8 and shown as such, while 8.0 shows no
// decimals.
QString CameraFilterPanel::apertureText(double value) {
    return QStringLiteral("ƒ/") + QString::asprintf("%g", roundToTenths(value));
}

// Sets up the parts that stay for the panel's whole life; the lists and ranges come later, from
// refresh().
CameraFilterPanel::CameraFilterPanel(Library& library, QWidget* parent) : PopoverPanel(parent), library_(library) {
    setObjectName(QStringLiteral("cameraFilterPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->addWidget(PanelKit::title(QStringLiteral("Camera settings"), content_));
    header->addStretch(1);
    reset_ = new QPushButton(QStringLiteral("Reset"), content_);
    reset_->setObjectName(QStringLiteral("cameraFilterReset"));
    reset_->setAutoDefault(false);
    // Puts a default filter in place of the whole current one, so every list and range is cleared
    // in one step.
    connect(reset_, &QPushButton::clicked, this, [this] { library_.setExifFilter(ExifFilter{}); });
    header->addWidget(reset_);
    stack_->addLayout(header);

    reading_ = PanelKit::note(QStringLiteral("Still reading the photos…"), content_);
    stack_->addWidget(reading_);
    // The rebuilt controls live in a widget and layout of their own, so rebuild() can empty that
    // layout without touching the header, the reading note or the photo count.
    dynamic_ = new QWidget(content_);
    dynamicStack_ = new QVBoxLayout(dynamic_);
    dynamicStack_->setContentsMargins(0, 0, 0, 0);
    dynamicStack_->setSpacing(14);
    stack_->addWidget(dynamic_);
    shown_ = PanelKit::note(QString(), content_);
    shown_->setObjectName(QStringLiteral("photosShown"));
    stack_->addWidget(shown_);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_);

    // Details change for other reasons too; only new metadata or a change in the reading state
    // matters here, and deriving the choices walks the whole folder.
    connect(&library_, &Library::detailsChanged, this, [this](DetailChanges c) {
        if (c & (DetailChange::meta | DetailChange::readingMeta))
            refresh();
    });
    connect(&library_, &Library::photosChanged, this, &CameraFilterPanel::refresh);
    connect(&library_, &Library::filtersChanged, this, &CameraFilterPanel::refresh);
    connect(&library_, &Library::visibleChanged, this, &CameraFilterPanel::refresh);
    // Comes last because refresh() uses all the widgets made above.
    refresh();
}

// Safe to call at any time and as often as needed: with unchanged choices it only updates what the
// existing controls show.
void CameraFilterPanel::refresh() {
    const Choices now = choices(library_);
    // Keeping the controls while the choices are the same matters because this also runs after the
    // user's own clicks; rebuilding then would take away the very box just clicked, along with its
    // focus.
    if (!built_ || *built_ != now)
        rebuild(now);
    showFilter();
    reset_->setVisible(library_.browse().exifFilter().isActive());
    reading_->setVisible(library_.details().readingMeta());
    shown_->setText(QString::number(library_.browse().visible().size()) + QStringLiteral(" photos shown"));
    // The size is taken after all visibility and text changes, as hidden widgets do not count in a
    // layout. The height follows the content up to 520: content of 300 gives 300, content of 700
    // gives 520 and a scroll bar.
    content_->adjustSize();
    scroll_->setFixedHeight(std::min(520, content_->sizeHint().height()));
    PanelKit::fitPopup(this);
}

// Throws away all built controls with their lookup tables and makes new ones. The new controls
// show no filter state yet, so showFilter() has to follow, as it does in refresh().
void CameraFilterPanel::rebuild(const Choices& choices) {
    built_ = choices;
    // Emptied before the widgets go, because each closure holds a plain pointer to one of them.
    show_.clear();
    sections_.clear();
    boxes_.clear();
    ranges_.clear();
    // A layout gives up ownership of an item it hands out, so the item is deleted here. Its widget
    // goes through deleteLater() because a rebuild may be running inside a signal of that same
    // widget.
    while (QLayoutItem* item = dynamicStack_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // A list with a single name offers no choice between names, so it is left out; the ranges
    // apply the same limit of two themselves.
    if (choices.cameras.size() >= 2)
        addList(QStringLiteral("Camera"), choices.cameras, &ExifFilter::cameras);
    if (choices.lenses.size() >= 2)
        addList(QStringLiteral("Lens"), choices.lenses, &ExifFilter::lenses);
    addIsoRange(choices.isos);
    addRange(QStringLiteral("Aperture"), choices.apertures, &CameraFilterPanel::apertureText, &ExifFilter::apertureMin,
             &ExifFilter::apertureMax);
    addRange(QStringLiteral("Shutter"), choices.shutters, &PhotoMeta::shutterText, &ExifFilter::shutterMin,
             &ExifFilter::shutterMax);
    addRange(QStringLiteral("Focal length"), choices.focals, &PhotoMeta::focalText, &ExifFilter::focalMin,
             &ExifFilter::focalMax);
    // Hidden when nothing was added, or the outer layout would still leave its spacing around an
    // empty widget.
    dynamic_->setVisible(dynamicStack_->count() > 0);
}

// The pointer to member picks the set of the filter that the boxes edit, so cameras and lenses
// share this code.
void CameraFilterPanel::addList(const QString& title, const Counts& items, QSet<QString> ExifFilter::*member) {
    auto* list = new QWidget(dynamic_);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    rows->addWidget(Look::label(title, 12, QFont::Medium, Theme::text, list));
    for (const auto& [name, count] : items) {
        auto* row = new ChoiceRow(name, count, list);
        QCheckBox* box = row->box();
        boxes_.insert(title + QLatin1Char('/') + name, box);
        // Listens to clicked, which setChecked() does not emit, so showing the filter cannot
        // change it. The filter is read at the time of the click, which keeps whatever the other
        // controls have set since this box was built.
        connect(box, &QCheckBox::clicked, this, [this, member, name](bool on) {
            ExifFilter filter = library_.browse().exifFilter();
            if (on)
                (filter.*member).insert(name);
            else
                (filter.*member).remove(name);
            library_.setExifFilter(filter);
        });
        show_.append([this, box, member, name] {
            const QSignalBlocker quiet(box);
            box->setChecked((library_.browse().exifFilter().*member).contains(name));
        });
        rows->addWidget(row);
    }
    dynamicStack_->addWidget(list);
    sections_.append(title);
}

namespace {

// The title in its 84-point box, From, "to", To.
QWidget* rangeRow(const QString& title, QWidget* parent, QComboBox*& from, QComboBox*& to) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    QLabel* name = Look::label(title, 12, QFont::Medium, Theme::text, row);
    name->setFixedWidth(84);
    line->addWidget(name);
    from = new QComboBox(row);
    from->setFont(Look::font(12));
    from->setAccessibleName(QStringLiteral("From"));
    line->addWidget(from, 1);
    line->addWidget(Look::label(QStringLiteral("to"), 12, QFont::Normal, Theme::text2, row));
    to = new QComboBox(row);
    to->setFont(Look::font(12));
    to->setAccessibleName(QStringLiteral("To"));
    line->addWidget(to, 1);
    return row;
}

// "Any" takes entry 0, so the value at position i sits at entry i + 1. indexOf() and the handlers
// of activated rely on that shift.
void fill(QComboBox* box, const QList<double>& values, const std::function<QString(double)>& text) {
    box->addItem(QStringLiteral("Any"));
    for (double v : values)
        box->addItem(text(v), v);
}

// The entry of a bound: "Any" for none, nothing chosen for a bound that is
// not among the values.
int indexOf(const QList<double>& values, const std::optional<double>& bound) {
    // With values 100, 200, 400 a bound of 200 is found at 1 and gives entry 2, while 250 gives
    // -1, which leaves the box blank. The comparison is exact, which works for bounds picked from
    // this same list.
    if (!bound)
        return 0;
    const qsizetype at = values.indexOf(*bound);
    return at < 0 ? -1 : int(at) + 1;
}

}  // namespace

// Adds a row for two bounds that are optional doubles. With fewer than two values it adds neither
// a row nor a title, and fromChoice() and toChoice() then return null.
void CameraFilterPanel::addRange(const QString& title, const QList<double>& values,
                                 const std::function<QString(double)>& text, std::optional<double> ExifFilter::*lower,
                                 std::optional<double> ExifFilter::*upper) {
    if (values.size() < 2)
        return;
    QComboBox* from = nullptr;
    QComboBox* to = nullptr;
    dynamicStack_->addWidget(rangeRow(title, dynamic_, from, to));
    fill(from, values, text);
    fill(to, values, text);
    for (auto [box, member] : {std::pair{from, lower}, std::pair{to, upper}}) {
        // activated fires only when the user picks an entry, not on setCurrentIndex(). The closure
        // keeps its own copy of the values, so the index always matches the entries in its box.
        connect(box, &QComboBox::activated, this, [this, values, member](int index) {
            ExifFilter filter = library_.browse().exifFilter();
            // Entry 0 clears the bound; entry 2 of 100, 200, 400 sets values[1], which is 200.
            filter.*member = index <= 0 ? std::nullopt : std::optional(values[index - 1]);
            library_.setExifFilter(filter);
        });
        show_.append([this, box, values, member] {
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(indexOf(values, library_.browse().exifFilter().*member));
        });
    }
    ranges_.insert(title, {from, to});
    sections_.append(title);
}

// The same row as addRange() makes, kept apart because the ISO bounds are whole numbers in the
// filter and have to be converted both ways.
void CameraFilterPanel::addIsoRange(const QList<double>& values) {
    if (values.size() < 2)
        return;
    QComboBox* from = nullptr;
    QComboBox* to = nullptr;
    dynamicStack_->addWidget(rangeRow(QStringLiteral("ISO"), dynamic_, from, to));
    // Goes through an integer because QString::number() on a double turns 3276800 into 3.2768e+06.
    const auto whole = [](double v) { return QString::number(qlonglong(v)); };
    fill(from, values, whole);
    fill(to, values, whole);
    for (auto [box, member] : {std::pair{from, &ExifFilter::isoMin}, std::pair{to, &ExifFilter::isoMax}}) {
        connect(box, &QComboBox::activated, this, [this, values, member](int index) {
            ExifFilter filter = library_.browse().exifFilter();
            filter.*member = index <= 0 ? std::nullopt : std::optional(int(values[index - 1]));
            library_.setExifFilter(filter);
        });
        show_.append([this, box, values, member] {
            const auto bound = library_.browse().exifFilter().*member;
            const QSignalBlocker quiet(box);
            // The stored bound is widened to double to be found in the list; whole numbers of this
            // size survive that exactly.
            box->setCurrentIndex(indexOf(values, bound ? std::optional(double(*bound)) : std::nullopt));
        });
    }
    ranges_.insert(QStringLiteral("ISO"), {from, to});
    sections_.append(QStringLiteral("ISO"));
}

void CameraFilterPanel::showFilter() {
    for (const auto& show : show_)
        show();
}

// Null when the list has no such name or was not built, as a missing key yields a default value.
QCheckBox* CameraFilterPanel::box(const QString& list, const QString& name) const {
    return boxes_.value(list + QLatin1Char('/') + name);
}

QComboBox* CameraFilterPanel::fromChoice(const QString& row) const {
    return ranges_.value(row).first;
}

QComboBox* CameraFilterPanel::toChoice(const QString& row) const {
    return ranges_.value(row).second;
}

QStringList CameraFilterPanel::sections() const {
    return sections_;
}
