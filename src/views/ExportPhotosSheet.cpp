/*
 * Builds and drives the form that exports converted copies of photos, and its variant that edits
 * the same settings for Finish. The settings store is the source of truth: a control's handler
 * writes one key, and refresh() reads the store back into the controls, with showing_ raised so
 * that its own changes are not stored again. start() passes the photos and options to Exports,
 * whose callbacks bring back progress and the summary. working_, stopping_ and result_ decide what
 * is enabled and which footer buttons show. A sheet that has a result does not start another run.
 */
#include "views/ExportPhotosSheet.h"

#include "app/core/AppNotifications.h"
#include "export/ExportSettings.h"
#include "library/BrowseState.h"
#include "library/CardState.h"
#include "library/Exports.h"
#include "library/FileManager.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/MarkBook.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/ExportListSheet.h"
#include "views/Panes.h"
#include "views/SheetHost.h"
#include "views/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Inside the margins 600 - 2 * 24 = 552 points remain. A form row spends 96 on its label and 12 on
// the gap, which leaves 444 for the content.
constexpr int sheetWidth = 600;
constexpr int inset = 24;
constexpr int labelWidth = 96;

// One function shared by all sheets, created on first use. While it is empty, the constructor asks
// the real card tests instead.
std::function<bool(const QString&)>& cardCheck() {
    static std::function<bool(const QString&)> check;
    return check;
}

QColor accent() {
    return Theme::pick;
}

QLabel* note(const QString& text, double size, QWidget* parent) {
    QLabel* l = Look::label(text, size, QFont::Normal, Theme::text2, parent);
    l->setWordWrap(true);
    return l;
}

// The %1 takes the rounded corners of the end segments. It is filled by arg(), so another percent
// sign followed by a digit in this text would be taken for a placeholder too.
const char* const segmentStyle =
    "QPushButton{background:#222222;color:#ececec;border:1px solid #3a3a3a;padding:0 10px;%1}"
    "QPushButton:checked{background:#3a3a3a;}"
    "QPushButton:disabled{color:#5a5a5a;}";

const char* const fieldStyle =
    "QLineEdit{background:#222222;color:#ececec;border:1px solid #3a3a3a;border-radius:5px;padding:1px 5px;}"
    "QLineEdit:disabled{color:#6a6a6a;}";

// The text in the theme's colour whatever the window's palette.
const char* const checkStyle = "QCheckBox{color:#ececec;}QCheckBox:disabled{color:#6a6a6a;}";

const char* const buttonStyle =
    "QPushButton{background:#2c2c2c;color:#ececec;border:1px solid #3a3a3a;border-radius:5px;padding:2px 10px;}"
    "QPushButton:disabled{color:#6a6a6a;}";

// One row of segments, the first and last rounded; ids are the values.
QWidget* segments(QButtonGroup* group, const QList<std::pair<QString, int>>& items, const QString& namePrefix,
                  const QStringList& names, QWidget* parent) {
    // items and names run in parallel: names[i] is read for each item, so names must be at least
    // as long as items. The button id is the item's second value and not its position.
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* b = new QPushButton(items[i].first, box);
        b->setObjectName(namePrefix + names[i]);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedHeight(24);
        b->setFont(Look::font(12));
        QString corners;
        // The two tests are independent, so a single segment gets all four corners rounded and a
        // middle one gets none.
        if (i == 0)
            corners += QStringLiteral("border-top-left-radius:6px;border-bottom-left-radius:6px;");
        if (i == items.size() - 1)
            corners += QStringLiteral("border-top-right-radius:6px;border-bottom-right-radius:6px;");
        b->setStyleSheet(QString::fromLatin1(segmentStyle).arg(corners));
        group->addButton(b, items[i].second);
        layout->addWidget(b, 1);
    }
    return box;
}

QLineEdit* field(const QString& name, int width, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setFixedWidth(width);
    f->setFont(Look::font(12));
    f->setStyleSheet(QString::fromLatin1(fieldStyle));
    return f;
}

QPushButton* smallButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(Look::font(12));
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QString::fromLatin1(buttonStyle));
    return b;
}

// A row of the form: the label right-aligned in its column, the content
// 12 points to its right taking the rest of the width.
QWidget* row(const QString& label, QLayout* content, QWidget* parent) {
    // The row takes over the content layout, and the widgets in it become the row's children.
    // Hiding the row therefore hides its label and controls together, which refresh() relies on
    // for quality and file size limit.
    auto* w = new QWidget(parent);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(w);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    QLabel* l = Look::label(label, 13, QFont::Normal, Theme::text, w);
    l->setFixedWidth(labelWidth);
    l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // Label and content are both aligned at the top, so beside several lines the label stays with
    // the first. The 3 points move its text down towards the text of the control there.
    l->setContentsMargins(0, 3, 0, 0);
    line->addWidget(l, 0, Qt::AlignTop);
    line->addLayout(content, 1);
    return w;
}

// The layout has no parent yet. The caller must set it on a widget or add it to another layout,
// which then owns it.
QVBoxLayout* stack(int spacing) {
    auto* v = new QVBoxLayout;
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    return v;
}

QHBoxLayout* line(int spacing) {
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    return h;
}

// The home folder written as "~" where it leads the path.
QString tildePath(const QString& path) {
    // Both paths are standardized before the cut, so the length taken off fits the text it is
    // taken from. With the home folder /home/me, /home/me/Pictures/Export becomes
    // ~/Pictures/Export. A path outside the home folder comes back as given.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && Paths::isSameOrInside(path, home))
        return QStringLiteral("~") + Paths::standardized(path).mid(Paths::standardized(home).size());
    return path;
}

// isVisibleTo() tells whether the widget would show once its parent does. isVisible() would be
// false for everything before the sheet is first shown, and the comparison would then go wrong.
// Equal states are skipped, which saves layout work during a run.
void setShown(QWidget* w, bool on) {
    if (w->isVisibleTo(w->parentWidget()) != on)
        w->setVisible(on);
}

// refresh() runs for each progress report, so an unchanged text is not set again.
void setLabelText(QLabel* l, const QString& text) {
    if (l->text() != text)
        l->setText(text);
}

// The radio circle: filled with a dot in the accent colour when on.
void paintRadio(QPainter& p, QRectF box, bool on) {
    // The ring is pulled in by 0.75, half of its 1.5 pen, so the stroke stays within the box. The
    // dot's radius is a quarter of the width: 3.5 in a 14 point box, so it is 7 across.
    p.setRenderHint(QPainter::Antialiasing);
    if (on) {
        p.setPen(QPen(accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
        p.setPen(Qt::NoPen);
        p.setBrush(accent());
        const double r = box.width() * 0.25;
        p.drawEllipse(box.center(), r, r);
    } else {
        p.setPen(QPen(Theme::text2, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

}  // namespace

// ---------------------------------------------------------------- small controls

// One radio-style choice: the circle and the title, the whole row clickable.
class RadioRow : public QAbstractButton {
public:
    RadioRow(const QString& title, const QString& name, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(name);
        setText(title);
        setFont(Look::font(13));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // A click does not change the state by itself. The click handler stores the setting, and
    // refresh() then calls setOn() on both choices, so they cannot disagree with the store.
    void setOn(bool on) {
        if (on_ == on)
            return;
        on_ = on;
        // The state is kept here and not as the button's checked property, so the description is
        // what tells assistive tools which choice is on.
        setAccessibleDescription(on ? QStringLiteral("selected") : QString());
        update();
    }
    bool on() const { return on_; }
    QSize sizeHint() const override {
        // The width is the circle of 14, a gap of 6, the text and 2 spare points. paintEvent()
        // starts the text at 20, the sum of the first two, so these numbers must change together.
        return QSize(14 + 6 + fontMetrics().horizontalAdvance(text()) + 2, std::max(18, fontMetrics().height() + 2));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!isEnabled())
            p.setOpacity(0.5);
        // The circle is centred in the height: in a row 18 high it starts at 2.
        paintRadio(p, QRectF(0, (height() - 14) / 2.0, 14, 14), on_);
        p.setPen(Theme::text);
        p.drawText(QRect(20, 0, width() - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool on_ = false;
};

// One of the two RAW choices: a clickable card with a radio and its texts.
class ChoiceCard : public QAbstractButton {
public:
    ChoiceCard(const QString& name, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(name);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        content_ = new QVBoxLayout(this);
        // The left margin of 36 keeps the texts clear of the radio: 12 to its edge, 14 for the
        // circle and 10 as a gap. paintEvent() draws the circle at x 12 to match.
        content_->setContentsMargins(12 + 14 + 10, 10, 12, 10);
        content_->setSpacing(4);
    }
    QVBoxLayout* content() const { return content_; }
    // As with RadioRow, the state comes from refresh() and not from the click itself.
    void setOn(bool on) {
        if (on_ == on)
            return;
        on_ = on;
        setAccessibleDescription(on ? QStringLiteral("selected") : QString());
        update();
    }
    bool on() const { return on_; }
    QSize sizeHint() const override { return content_->sizeHint(); }
    QSize minimumSizeHint() const override { return content_->minimumSize(); }
    // The notes in the card wrap, so its height depends on the width it gets. The layout's answer
    // is passed on, as otherwise the parent could give the card too little height for its lines.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return content_->heightForWidth(w); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.5);
        QPainterPath path;
        // The half point inset puts the one point border on whole pixels, which keeps its straight
        // edges sharp.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QColor fill = accent();
        // The chosen card is tinted with 16 percent of the accent colour, so the texts on it stay
        // readable. The other card gets a transparent fill.
        fill.setAlphaF(0.16f);
        p.fillPath(path, on_ ? fill : QColor(Qt::transparent));
        p.setPen(QPen(on_ ? accent() : Theme::border, 1));
        p.drawPath(path);
        // The circle lies in the left margin reserved by the constructor, one point below the top
        // margin of 10, next to the title line.
        paintRadio(p, QRectF(12, 10 + 1, 14, 14), on_);
    }

private:
    QVBoxLayout* content_;
    bool on_ = false;
};

// The symbol before a result line.
class StatusMark : public QWidget {
public:
    explicit StatusMark(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }
    void set(bool failed) {
        failed_ = failed;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(1, 1, 14, 14);
        // A failure draws the warning symbol alone. The disc and tick below belong to success.
        if (failed_) {
            Symbols::draw(p, Symbol::warning, box, Theme::reject);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::ok);
        p.drawEllipse(box);
        Symbols::draw(p, Symbol::checkmark, box.adjusted(3.5, 3.5, -3.5, -3.5), Theme::bar, 1.8);
    }

private:
    bool failed_ = false;
};

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* mark = new StatusMark(this);
    // mark_ holds the StatusMark under a more general type. set() casts it back without a check,
    // so nothing else may be stored in it.
    mark_ = mark;
    layout->addWidget(mark, 0, Qt::AlignTop);
    label_ = Look::label(QString(), 12, QFont::Normal, Theme::ok, this);
    label_->setObjectName(QStringLiteral("status.text"));
    label_->setWordWrap(true);
    layout->addWidget(label_, 1);
}

// Text, symbol and colour change together here, so a line cannot keep the red of an earlier
// failure after a success.
void StatusLine::set(const QString& text, bool failed) {
    failed_ = failed;
    static_cast<StatusMark*>(mark_)->set(failed);
    label_->setText(text);
    // palette() gives a constant reference. The copy has to be changed and then set on the label
    // for the colour to take effect.
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, failed ? Theme::reject : Theme::ok);
    label_->setPalette(pal);
}

QString StatusLine::text() const {
    return label_->text();
}

// ---------------------------------------------------------------- texts

ExportPhotosSheet::RawStats ExportPhotosSheet::rawStats(const QList<Photo>& photos) {
    // A pair is a photo with a RAW file whose display file is a different one. For a RAW with a
    // JPEG, a lone RAW and a lone JPEG the result is total 3, raw 2, pairs 1. Pairs cannot exceed
    // raw, nor raw the total, so the differences taken from them are not negative.
    RawStats s;
    s.total = int(photos.size());
    for (const Photo& p : photos) {
        if (!p.rawURL)
            continue;
        ++s.raw;
        if (p.displayURL != *p.rawURL)
            ++s.pairs;
    }
    return s;
}

// Total 3, raw 2 and pairs 1 give "2 of the 3 are RAW", followed by "1 also have a camera JPEG".
// An empty list would read "All 0 are RAW", but refresh() hides the section when there is no RAW
// file.
QString ExportPhotosSheet::rawCountsText(const RawStats& s) {
    QString text = s.raw == s.total ? QStringLiteral("All %1 are RAW").arg(s.raw)
                                    : QStringLiteral("%1 of the %2 are RAW").arg(s.raw).arg(s.total);
    if (s.pairs >= 1)
        text += QStringLiteral(" \u00B7 %1 also have a camera JPEG").arg(s.pairs);
    return text;
}

// In camera look one fixed sentence is enough. For developing, the text is put together from the
// counts: with total 3, raw 2 and pairs 1 it says that 1 camera JPEG is ignored, 2 files are
// developed and 1 photo without a RAW file is exported as it is.
QString ExportPhotosSheet::rawNote(const RawStats& s, bool developRAW) {
    if (!developRAW)
        return QStringLiteral("Edits from Lightroom or Capture One are not applied in either mode.");
    QString text = s.pairs >= 1 ? QStringLiteral("The %1 camera JPEGs are ignored; all %2 RAW files are developed. ")
                                      .arg(s.pairs)
                                      .arg(s.raw)
                                : QStringLiteral("All %1 RAW files are developed. ").arg(s.raw);
    if (s.total - s.raw >= 1)
        text += QStringLiteral("Photos without a RAW file (%1) are exported as they are. ").arg(s.total - s.raw);
    return text + QStringLiteral("Edits from Lightroom or Capture One are not applied.");
}

QString ExportPhotosSheet::metadataDescription(ExportMetadata metadata) {
    switch (metadata) {
        case ExportMetadata::all:
            return QStringLiteral(
                "Camera details (camera, lens, settings, date), GPS, and title, caption, keywords, creator and "
                "copyright from Kelvo.");
        case ExportMetadata::noLocation:
            return QStringLiteral("Same as Keep all, without GPS, city and country. For sharing online.");
        case ExportMetadata::none:
            return QStringLiteral("Nothing: no camera details, date, location, keywords or copyright.");
    }
    // Reached for a value that is none of the three, for instance one cast from a number. The note
    // is then empty.
    return {};
}

QString ExportPhotosSheet::qualityText(double quality) {
    // Rounding matters because the product may fall just short: 0.57 * 100 comes out slightly
    // below 57, and cutting it off would show 56. A value that is not finite gives 0, as lround()
    // has no defined result for it.
    const double percent = quality * 100;
    return QString::number(std::isfinite(percent) ? std::lround(percent) : 0);
}

// ---------------------------------------------------------------- the sheet

ExportPhotosSheet::ExportPhotosSheet(const PhotoListParts& parts, Exports& exports, std::function<void()> dismiss,
                                     bool settingsOnly, QWidget* parent)
    : QWidget(parent), parts_(parts), exports_(exports), dismiss_(std::move(dismiss)), settingsOnly_(settingsOnly) {
    // The state is settled before the widgets exist: which photos to start with, a format that can
    // be written, and whether the folder is on a card. A selection comes before the picks, and the
    // shown photos stand in when no still is picked.
    Look::sheetSurface(this, settingsOnly ? QStringLiteral("sheet.exportSettings") : QStringLiteral("sheet.export"));
    setFixedWidth(sheetWidth);
    setFocusPolicy(Qt::StrongFocus);

    // What happens when the sheet is shown, once per showing.
    if (settingsOnly_)
        which_ = choosePicks;
    else if (!parts_.browse.selectedKeys().isEmpty())
        which_ = chooseSelected;
    else if (parts_.pickedStillCount() == 0)
        which_ = chooseShown;
    // A stored format that cannot be written here is replaced by JPEG once, when the sheet opens.
    // A missing or unknown name is left in the store, and refresh() treats it as JPEG.
    const auto stored = exportFormatFromString(ExportSettings::text(settings(), ExportKeys::format, {}));
    if (stored && !ExportFormats::isAvailable(*stored))
        store(ExportKeys::format, QStringLiteral("jpeg"));
    if (const auto& folder = parts_.folder.folderURL()) {
        // A check that was set replaces both real tests. Without one, either test is enough to
        // treat the folder as being on a card: lying on a mounted memory card, or being recognised
        // as a card itself.
        onCard_ = cardCheck() ? cardCheck()(*folder)
                              : ExportSettings::isOnCard(*folder, CardState::mountedMemoryCards()) ||
                                    CardState::isMemoryCard(*folder);
    }

    // refresh() uses the widgets without testing them for null, so build() must come first, and
    // the signals are connected after both.
    build();
    refresh();
    // The sheet takes ownership of the notice, so it lives as long as the connections below need
    // it.
    parts_.notice->setParent(this);
    connect(parts_.notice, &PhotoListNotice::changed, this, [this] { refresh(); });
    connect(parts_.notice, &PhotoListNotice::folderChanged, this, [this] { refresh(); });
}

// A sheet destroyed during a run has to lower the shared flag itself. The callbacks in start()
// return at once when the sheet is gone, so they would leave it raised.
ExportPhotosSheet::~ExportPhotosSheet() {
    if (working_)
        SheetWork::shared().setRunning(false);
}

Settings& ExportPhotosSheet::settings() const {
    return parts_.settings;
}

void ExportPhotosSheet::setCardCheck(std::function<bool(const QString&)> check) {
    cardCheck() = std::move(check);
}

// Writes the key and nothing more. A handler calls refresh() afterwards when other controls, notes
// or previews depend on the value.
void ExportPhotosSheet::store(const char* key, const QJsonValue& value) {
    settings().set(QLatin1String(key), value);
}

// Used both as the placeholder of the prefix field and as the fallback given to the export
// options, so the field shows the name the options receive.
QString ExportPhotosSheet::prefixFallback() const {
    const auto& folder = parts_.folder.folderURL();
    return folder ? lastPathComponent(*folder) : QStringLiteral("Photo");
}

// In settings mode the choice is fixed to the picks, since those are what Finish exports.
void ExportPhotosSheet::setWhich(int which) {
    if (settingsOnly_)
        return;
    which_ = which;
    refresh();
}

// The selection is held as keys and not as ids. Going through the folder's photos gives folder
// order, drops keys that belong to no photo there, and leaves out videos.
QList<Photo> ExportPhotosSheet::selected() const {
    QList<Photo> out;
    const QSet<QString>& keys = parts_.browse.selectedKeys();
    if (keys.isEmpty())
        return out;
    for (const Photo& p : parts_.folder.photos())
        if (!p.isVideo && keys.contains(p.key()))
            out.append(p);
    return out;
}

// The photos a run would get at this moment. Videos are left out in all three cases. Picks and
// selected photos come in folder order, the shown ones in browse order.
QList<Photo> ExportPhotosSheet::selection() const {
    const QList<Photo>& photos = parts_.folder.photos();
    QList<Photo> out;
    switch (settingsOnly_ ? int(choosePicks) : which_) {
        case chooseSelected:
            return this->selected();
        case chooseShown:
            // The ids are used as indexes, so those outside the list are skipped before photos[id]
            // is read.
            for (const qint64 id : parts_.browse.visible())
                if (id >= 0 && id < photos.size() && !photos[id].isVideo)
                    out.append(photos[id]);
            return out;
        default: {
            const auto& marks = parts_.marks.marks();
            for (const Photo& p : photos) {
                // A photo that has no entry in the marks counts as not picked.
                const auto m = marks.constFind(p.id);
                if (m != marks.constEnd() && m->flag == Flag::pick && !p.isVideo)
                    out.append(p);
            }
            return out;
        }
    }
}

ExportOptions ExportPhotosSheet::options() const {
    // The stored format is laid over the options built from the settings. If its name is missing
    // or unknown, the format already in the options stays.
    ExportOptions o = ExportSettings::options(prefixFallback(), settings());
    // The stored format as it stands: one this system cannot write keeps the
    // Export button off rather than turning into JPEG behind the user's back.
    if (const auto stored = exportFormatFromString(ExportSettings::text(settings(), ExportKeys::format, {})))
        o.format = *stored;
    return o;
}

// An empty setting means that no folder was chosen, and the default folder takes its place. The
// sheet shows this path when the copies do not go next to the originals.
QString ExportPhotosSheet::chosenFolder() const {
    const QString folder = ExportSettings::text(settings(), ExportKeys::folder, {});
    return folder.isEmpty() ? ExportSettings::defaultFolder() : folder;
}

// The names come from the same baseName() as the options offer, called with the position from 0
// and the full count, so the preview follows the naming settings. One photo gives one name, two
// give both, and from three on an ellipsis follows the second.
QString ExportPhotosSheet::namePreview(const QList<Photo>& photos) const {
    if (photos.isEmpty())
        return {};
    const ExportOptions o = options();
    const int n = int(photos.size());
    const QString ext = QLatin1Char('.') + ExportFormats::fileExtension(o.format);
    QStringList names{o.baseName(photos[0], 0, n) + ext};
    if (n >= 2)
        names.append(o.baseName(photos[1], 1, n) + ext);
    QString text = names.join(QStringLiteral(", "));
    if (n >= 3)
        text += QStringLiteral(" \u2026");
    return text;
}

// The folder of the first photo stands for the rest. If a later photo lies elsewhere, "e.g." is
// put in front: photos in /a and /b with the folder name Export give "e.g. /a/Export".
QString ExportPhotosSheet::pathPreview(const QList<Photo>& photos) const {
    if (photos.isEmpty())
        return {};
    const QString first = QFileInfo(photos.front().displayURL).absolutePath();
    bool several = false;
    for (const Photo& p : photos)
        if (QFileInfo(p.displayURL).absolutePath() != first) {
            several = true;
            break;
        }
    // The name passes through safeFolderName() before it is shown, so the preview may differ from
    // what was typed.
    const QString name = ExportSettings::safeFolderName(
        ExportSettings::text(settings(), ExportKeys::folderName, QStringLiteral("Export")));
    const QString path = tildePath(first + QLatin1Char('/') + name);
    return several ? QStringLiteral("e.g. ") + path : path;
}

QString ExportPhotosSheet::summaryText(const ExportSummary& s) const {
    const ExportFormat format =
        exportFormatFromString(ExportSettings::text(settings(), ExportKeys::format, {})).value_or(ExportFormat::jpeg);
    // The first clause stands even when nothing was exported. The later ones are added when they
    // apply, so 3 skipped files in a stopped run add "3 skipped (already there)" and "stopped", in
    // that order.
    QStringList clauses{QStringLiteral("%1 exported as %2").arg(s.exported).arg(ExportFormats::title(format))};
    if (s.fromCameraJPEG > 0)
        clauses
            << QStringLiteral("%1 exported from the camera JPEG: the RAW could not be developed").arg(s.fromCameraJPEG);
    if (s.fromRawPreview > 0)
        clauses << QStringLiteral("%1 exported from the preview in the RAW: the RAW could not be developed")
                       .arg(s.fromRawPreview);
    if (s.skipped > 0)
        clauses << QStringLiteral("%1 skipped (already there)").arg(s.skipped);
    if (s.stopped)
        clauses << QStringLiteral("stopped");
    if (s.overLimit > 0) {
        const double mb = ExportSettings::number(settings(), ExportKeys::maxMB, 2);
        clauses << QStringLiteral("%1 still over %2 MB at the lowest quality")
                       .arg(s.overLimit)
                       .arg(QLocale().toString(mb, 'g', QLocale::FloatingPointShortest));
    }
    if (!s.failed.isEmpty()) {
        // A reason that names its photo stands alone; the others follow the name.
        QStringList shown;
        // At most three failures are spelled out, while the number in front counts all of them:
        // five failures read "5 failed: " and three entries. The list of reasons may be shorter
        // than the list of names, so its length is checked before reading.
        for (qsizetype i = 0; i < std::min<qsizetype>(s.failed.size(), 3); ++i) {
            const QString& name = s.failed[i];
            const QString reason = i < s.reasons.size() ? s.reasons[i] : QString();
            if (reason.isEmpty())
                shown << name;
            else if (reason.contains(name))
                shown << reason;
            else
                shown << name + QStringLiteral(" (") + reason + QLatin1Char(')');
        }
        clauses << QStringLiteral("%1 failed: ").arg(s.failed.size()) + shown.join(QStringLiteral(", "));
    }
    return clauses.join(QStringLiteral(" \u00B7 "));
}

// ---------------------------------------------------------------- building

void ExportPhotosSheet::build() {
    // The form scrolls when the window is too low for it; the footer stays.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The sheet follows its size hint. fitHeight() sets the height of the scroll area, and the
    // whole sheet gets taller or lower with it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("export.body"));
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(inset, inset, inset, 0);
    column->setSpacing(14);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("export.scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setFixedWidth(sheetWidth);
    // The body already has its layout here, as QScrollArea needs for a widget to show properly.
    // The call also makes the scroll area the owner of body_, which was created without a parent.
    scroll_->setWidget(body_);
    // setWidget() turns the body's background fill on. Both fills are switched off after it, so
    // the surface of the sheet shows through; before it, the second call would be undone.
    scroll_->viewport()->setAutoFillBackground(false);
    body_->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    // The order of these calls is the order on the sheet. The RAW section is kept as one widget
    // because refresh() hides it when the chosen photos have no RAW file.
    buildHeader(column);
    buildFormatAndSize(column);
    rawSection_ = buildRawSection();
    column->addWidget(rawSection_);
    buildOutputChoices(column);

    // Progress, then the result line, under the scrolling form and over the
    // footer: a run's outcome is seen however far the form was scrolled.
    runBox_ = new QWidget(this);
    runBox_->setObjectName(QStringLiteral("export.run"));
    auto* run = new QVBoxLayout(runBox_);
    run->setContentsMargins(inset, 14, inset, 0);
    run->setSpacing(14);
    outer->addWidget(runBox_);
    progressBox_ = new QWidget(runBox_);
    auto* progress = stack(4);
    progressBox_->setLayout(progress);
    progressBar_ = new QProgressBar(progressBox_);
    progressBar_->setObjectName(QStringLiteral("export.progressBar"));
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(6);
    progress->addWidget(progressBar_);
    progressText_ = Look::label(QString(), 11, QFont::Normal, Theme::text, progressBox_);
    progressText_->setObjectName(QStringLiteral("export.progress"));
    progress->addWidget(progressText_);
    run->addWidget(progressBox_);
    resultLine_ = new StatusLine(runBox_);
    resultLine_->setObjectName(QStringLiteral("export.result"));
    // A fixed width of 600 - 2 * 24 = 552 makes a long summary wrap instead of widening the sheet.
    resultLine_->setFixedWidth(sheetWidth - 2 * inset);
    run->addWidget(resultLine_);
    buildFooter(outer);
}

// The title, the explanation and, for an export, which photos.
void ExportPhotosSheet::buildHeader(QVBoxLayout* column) {
    auto* header = stack(8);
    header->addWidget(
        Look::label(settingsOnly_ ? QStringLiteral("Export settings for Finish") : QStringLiteral("Export photos"), 18,
                    QFont::DemiBold, Theme::text, this));
    // The text stays empty in settings mode until refresh() fills in the number of picks.
    // refresh() finds the label by its object name, so the name must be the same in both places.
    QLabel* explanation = note(QString(), 12, this);
    explanation->setObjectName(QStringLiteral("export.explanation"));
    explanation->setFixedWidth(sheetWidth - 2 * inset);
    header->addWidget(explanation);
    // The group exists in both modes but gets buttons for an export alone. In settings mode its
    // button() would give null, and refresh() does not ask there.
    photoChoice_ = new QButtonGroup(this);
    photoChoice_->setExclusive(true);
    if (!settingsOnly_) {
        explanation->setText(
            QStringLiteral("Converts copies of the photos now. The originals stay as they are, and nothing else "
                           "changes: rejects are not trashed (that's Finish)."));
        auto* photosLine = line(10);
        photosLine->addWidget(Look::label(QStringLiteral("Photos"), 13, QFont::Normal, Theme::text, this));
        // The segments start without text because their labels hold counts, which refresh() sets.
        // Their ids are the values that setWhich() takes.
        QWidget* segs =
            segments(photoChoice_, {{QString(), choosePicks}, {QString(), chooseSelected}, {QString(), chooseShown}},
                     QStringLiteral("export.photos."), {"picks", "selected", "shown"}, this);
        picksSegment_ = photoChoice_->button(choosePicks);
        selectedSegment_ = photoChoice_->button(chooseSelected);
        shownSegment_ = photoChoice_->button(chooseShown);
        photosLine->addWidget(segs);
        photosLine->addStretch(1);
        header->addLayout(photosLine);
        connect(photoChoice_, &QButtonGroup::idClicked, this, [this](int id) { setWhich(id); });
    }
    column->addLayout(header);
}

// Format, quality, size and the size limit.
void ExportPhotosSheet::buildFormatAndSize(QVBoxLayout* column) {
    // The group is one widget so that refresh() can disable everything in it with one call while a
    // run is going on.
    firstGroup_ = new QWidget(this);
    auto* first = stack(12);
    firstGroup_->setLayout(first);

    formatChoice_ = new QButtonGroup(this);
    formatChoice_->setExclusive(true);
    QList<std::pair<QString, int>> formats;
    QStringList formatNames;
    // The button id is the number of the format, so the click handler can cast it back and
    // refresh() can find the button of a format.
    for (const ExportFormat f : allExportFormats) {
        formats.append({ExportFormats::title(f), int(f)});
        formatNames.append(toString(f));
    }
    auto* formatLine = line(0);
    QWidget* formatSegs = segments(formatChoice_, formats, QStringLiteral("export.format."), formatNames, firstGroup_);
    formatSegs->setFixedWidth(280);
    formatLine->addWidget(formatSegs);
    formatLine->addStretch(1);
    first->addWidget(row(QStringLiteral("Format"), formatLine, firstGroup_));
    connect(formatChoice_, &QButtonGroup::idClicked, this, [this](int id) {
        store(ExportKeys::format, toString(ExportFormat(id)));
        refresh();
    });

    auto* qualityLine = line(8);
    quality_ = new QSlider(Qt::Horizontal, firstGroup_);
    quality_->setObjectName(QStringLiteral("export.quality"));
    // The slider works in whole percent and the store in fractions: 88 is saved as 0.88. A stored
    // value below 0.40 leaves the slider at its lower end, and showing_ keeps that 40 from being
    // written back.
    quality_->setRange(40, 100);
    quality_->setSingleStep(1);
    quality_->setPageStep(5);
    qualityLine->addWidget(quality_, 1);
    qualityValue_ = Look::label(QString(), 12, QFont::Normal, Theme::text, firstGroup_);
    qualityValue_->setObjectName(QStringLiteral("export.qualityValue"));
    qualityValue_->setFixedWidth(30);
    qualityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    qualityLine->addWidget(qualityValue_);
    qualityRow_ = row(QStringLiteral("Quality"), qualityLine, firstGroup_);
    first->addWidget(qualityRow_);
    // valueChanged also fires when refresh() moves the slider. Without the test of showing_ that
    // would store the value again and enter refresh() a second time.
    connect(quality_, &QSlider::valueChanged, this, [this](int v) {
        if (showing_)
            return;
        store(ExportKeys::quality, v / 100.0);
        refresh();
    });

    auto* sizeLine = line(4);
    resize_ = new QComboBox(firstGroup_);
    resize_->setObjectName(QStringLiteral("export.resize"));
    resize_->setFont(Look::font(12));
    // refresh() picks the entry by the number of the enum value, so the entries must stay in the
    // order of ExportResize. The text to be stored travels with the entry as its data.
    resize_->addItem(QStringLiteral("Original size"), toString(ExportResize::original));
    resize_->addItem(QStringLiteral("Long edge"), toString(ExportResize::longEdge));
    resize_->addItem(QStringLiteral("Percent"), toString(ExportResize::percent));
    resize_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sizeLine->addWidget(resize_);
    longEdge_ = field(QStringLiteral("export.longEdge"), 70, firstGroup_);
    longEdge_->setAccessibleName(QStringLiteral("Long edge"));
    longEdge_->setValidator(new QIntValidator(0, std::numeric_limits<int>::max(), longEdge_));
    sizeLine->addWidget(longEdge_);
    longEdgeUnit_ = Look::label(QStringLiteral("px"), 12, QFont::Normal, Theme::text2, firstGroup_);
    sizeLine->addWidget(longEdgeUnit_);
    percent_ = field(QStringLiteral("export.percent"), 54, firstGroup_);
    percent_->setAccessibleName(QStringLiteral("Percent"));
    percent_->setValidator(new QIntValidator(0, std::numeric_limits<int>::max(), percent_));
    sizeLine->addWidget(percent_);
    percentUnit_ = Look::label(QStringLiteral("%"), 12, QFont::Normal, Theme::text2, firstGroup_);
    sizeLine->addWidget(percentUnit_);
    sizeLine->addStretch(1);
    first->addWidget(row(QStringLiteral("Size"), sizeLine, firstGroup_));
    // activated comes from a choice made by the user and not from setCurrentIndex(), so this
    // handler needs no test of showing_.
    connect(resize_, &QComboBox::activated, this, [this](int at) {
        store(ExportKeys::resize, resize_->itemData(at).toString());
        refresh();
    });
    // Reads the number in the user's locale first, where group separators may be allowed, and then
    // in plain C form. Empty text fails both ways and gives no value, so clearing the field to
    // type a new number leaves the last one in the store.
    const auto wholeNumber = [](const QString& text) -> std::optional<int> {
        bool ok = false;
        const int v = QLocale().toInt(text, &ok);
        if (ok)
            return v;
        const int c = QLocale::c().toInt(text, &ok);
        return ok ? std::optional<int>(c) : std::nullopt;
    };
    // textEdited reports typing and not setText(), so the values that refresh() writes into the
    // field do not come back here.
    connect(longEdge_, &QLineEdit::textEdited, this, [this, wholeNumber](const QString& text) {
        if (const auto v = wholeNumber(text))
            store(ExportKeys::longEdge, *v);
    });
    connect(percent_, &QLineEdit::textEdited, this, [this, wholeNumber](const QString& text) {
        if (const auto v = wholeNumber(text))
            store(ExportKeys::percent, *v);
    });

    auto* limitStack = stack(4);
    auto* limitLine = line(4);
    limitSize_ = new QCheckBox(QStringLiteral("Limit each file to"), firstGroup_);
    limitSize_->setObjectName(QStringLiteral("export.limitSize"));
    limitSize_->setFont(Look::font(13));
    limitSize_->setStyleSheet(QString::fromLatin1(checkStyle));
    limitLine->addWidget(limitSize_);
    maxMB_ = field(QStringLiteral("export.maxMB"), 54, firstGroup_);
    maxMB_->setAccessibleName(QStringLiteral("Megabytes"));
    auto* mbValidator = new QDoubleValidator(0, 1e12, 3, maxMB_);
    // Standard notation keeps input such as 1e5 out of the field.
    mbValidator->setNotation(QDoubleValidator::StandardNotation);
    maxMB_->setValidator(mbValidator);
    limitLine->addWidget(maxMB_);
    limitLine->addWidget(Look::label(QStringLiteral("MB"), 12, QFont::Normal, Theme::text2, firstGroup_));
    limitLine->addStretch(1);
    limitStack->addLayout(limitLine);
    limitStack->addWidget(note(QStringLiteral("Kelvo lowers the quality only as far as needed for each photo to fit, "
                                              "and makes the photo smaller only if even low quality is too big. For "
                                              "upload forms or email."),
                               11, firstGroup_));
    limitRow_ = row(QStringLiteral("Max file size"), limitStack, firstGroup_);
    first->addWidget(limitRow_);
    // toggled fires for setChecked() as well, so changes made by refresh() are filtered out here.
    connect(limitSize_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_)
            return;
        store(ExportKeys::limitSize, on);
        refresh();
    });
    // A locale with a decimal comma reads "2,5" as 2.5. Text it refuses is tried again with a
    // decimal point. Nothing is stored when both fail or the result is not finite.
    connect(maxMB_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        double v = QLocale().toDouble(text, &ok);
        if (!ok)
            v = QLocale::c().toDouble(text, &ok);
        if (ok && std::isfinite(v))
            store(ExportKeys::maxMB, v);
    });
    column->addWidget(firstGroup_);
}

// Metadata, frame, names and where the copies go.
void ExportPhotosSheet::buildOutputChoices(QVBoxLayout* column) {
    // Must exist before buildDestination() is called below, because that method uses it as a
    // parent. Like the first group, it is disabled as a whole during a run.
    secondGroup_ = new QWidget(this);
    auto* second = stack(12);
    secondGroup_->setLayout(second);

    auto* metaStack = stack(4);
    metadata_ = new QComboBox(secondGroup_);
    metadata_->setObjectName(QStringLiteral("export.metadata"));
    metadata_->setFont(Look::font(12));
    // The entries follow the order of ExportMetadata, whose number refresh() uses as the index.
    metadata_->addItem(QStringLiteral("Keep all"), toString(ExportMetadata::all));
    metadata_->addItem(QStringLiteral("Remove location"), toString(ExportMetadata::noLocation));
    metadata_->addItem(QStringLiteral("Remove all"), toString(ExportMetadata::none));
    metadata_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* metaLine = line(0);
    metaLine->addWidget(metadata_);
    metaLine->addStretch(1);
    metaStack->addLayout(metaLine);
    metadataNote_ = note(QString(), 11, secondGroup_);
    metadataNote_->setObjectName(QStringLiteral("export.metadataNote"));
    metaStack->addWidget(metadataNote_);
    second->addWidget(row(QStringLiteral("Metadata"), metaStack, secondGroup_));
    connect(metadata_, &QComboBox::activated, this, [this](int at) {
        store(ExportKeys::metadata, metadata_->itemData(at).toString());
        refresh();
    });

    auto* frameStack = stack(4);
    auto* frameLine = line(8);
    frameOn_ = new QCheckBox(QStringLiteral("Add a frame with the camera details"), secondGroup_);
    frameOn_->setObjectName(QStringLiteral("export.frameOn"));
    frameOn_->setFont(Look::font(13));
    frameOn_->setStyleSheet(QString::fromLatin1(checkStyle));
    frameLine->addWidget(frameOn_);
    QPushButton* editFrame =
        smallButton(QStringLiteral("Edit Frame\u2026"), QStringLiteral("export.editFrame"), secondGroup_);
    frameLine->addWidget(editFrame);
    frameLine->addStretch(1);
    frameStack->addLayout(frameLine);
    frameNote_ = note(QStringLiteral("Colour, sizes, font and what each line says are in Settings \u203A Frame. The "
                                     "size above is the size of the framed photo."),
                      11, secondGroup_);
    frameNote_->setObjectName(QStringLiteral("export.frameNote"));
    frameStack->addWidget(frameNote_);
    second->addWidget(row(QStringLiteral("Frame"), frameStack, secondGroup_));
    // Guarded like the other check boxes, since refresh() sets this one from the store.
    connect(frameOn_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_)
            return;
        store(ExportKeys::frameOn, on);
        refresh();
    });
    // The sheet stays open; the settings window comes forward on its Frame tab.
    connect(editFrame, &QAbstractButton::clicked, this, [] { FrameSettingsRequest::request(); });

    auto* namesStack = stack(6);
    namesChoice_ = new QButtonGroup(this);
    namesChoice_->setExclusive(true);
    // The ids 0 and 1 stand for the stored rename flag, false and true. The handler and refresh()
    // both depend on this.
    QWidget* nameSegs =
        segments(namesChoice_, {{QStringLiteral("Original"), 0}, {QStringLiteral("Prefix + number"), 1}},
                 QStringLiteral("export.names."), {"original", "prefix"}, secondGroup_);
    nameSegs->setFixedWidth(240);
    namesStack->addWidget(nameSegs, 0, Qt::AlignLeft);
    prefix_ = field(QStringLiteral("export.prefix"), 240, secondGroup_);
    prefix_->setAccessibleName(QStringLiteral("Prefix"));
    namesStack->addWidget(prefix_, 0, Qt::AlignLeft);
    namePreview_ = new FittedLabel(11, QFont::Normal, Theme::text2, secondGroup_);
    namePreview_->setObjectName(QStringLiteral("export.namePreview"));
    namePreview_->setFont(Look::font(11, QFont::Normal, true));
    // Cutting in the middle keeps the start of the first name and the end of the text in sight
    // when the line is too long.
    namePreview_->setElideMode(Qt::ElideMiddle);
    namesStack->addWidget(namePreview_);
    second->addWidget(row(QStringLiteral("Names"), namesStack, secondGroup_));
    connect(namesChoice_, &QButtonGroup::idClicked, this, [this](int id) {
        store(ExportKeys::rename, id == 1);
        refresh();
    });
    // Typing refreshes the sheet so that the name preview follows. refresh() leaves a field with
    // focus alone, so the text and cursor are not disturbed.
    connect(prefix_, &QLineEdit::textEdited, this, [this](const QString& text) {
        store(ExportKeys::prefix, text);
        refresh();
    });

    auto* destStack = stack(0);
    destStack->addWidget(buildDestination());
    second->addWidget(row(QStringLiteral("Save to"), destStack, secondGroup_));
    column->addWidget(secondGroup_);
}

// Show in File Manager, Cancel, Stop, Done and Export, below the scrolling form.
void ExportPhotosSheet::buildFooter(QVBoxLayout* outer) {
    // All five buttons are created in both modes, and refresh() decides which are visible. In
    // settings mode Done is the one that shows, hence its primary look there.
    auto* footer = line(10);
    reveal_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Show in File Manager"), this);
    reveal_->setObjectName(QStringLiteral("export.reveal"));
    footer->addWidget(reveal_);
    footer->addStretch(1);
    cancel_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("export.cancel"));
    footer->addWidget(cancel_);
    stop_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("export.stop"));
    footer->addWidget(stop_);
    doneButton_ = new StyledButton(settingsOnly_ ? StyledButton::Look::primary : StyledButton::Look::secondary, 30,
                                   QStringLiteral("Done"), this);
    doneButton_->setObjectName(QStringLiteral("export.done"));
    footer->addWidget(doneButton_);
    export_ = new StyledButton(StyledButton::Look::primary, 30, QStringLiteral("Export"), this);
    export_->setObjectName(QStringLiteral("export.start"));
    footer->addWidget(export_);
    auto* footerBox = new QWidget(this);
    // Replaces the zero margins set by line(). The bottom inset of the whole sheet is here, as the
    // form above has none.
    footer->setContentsMargins(inset, 14, inset, inset);
    footerBox->setLayout(footer);
    outer->addWidget(footerBox);
    // A clicked button does not take the focus, so Escape and Return still reach keyPressEvent().
    for (QAbstractButton* b : {reveal_, cancel_, stop_, doneButton_, export_})
        b->setFocusPolicy(Qt::NoFocus);
    // Shows the first folder of the result. When a run ends with the reveal setting on, the full
    // list of folders is shown instead.
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (result_ && !result_->folders.isEmpty())
            FileManager::showItems({result_->folders.front()});
    });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { close(); });
    connect(doneButton_, &QAbstractButton::clicked, this, [this] { close(); });
    connect(stop_, &QAbstractButton::clicked, this, [this] { stop(); });
    // selection() is read at the click, so the run gets the photos as they are chosen at that
    // moment.
    connect(export_, &QAbstractButton::clicked, this, [this] {
        if (export_->isEnabled())
            start(selection());
    });
}

QWidget* ExportPhotosSheet::buildRawSection() {
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("export.raw"));
    // The rule is tied to the object name because QLabel is a QFrame too, and a plain QFrame rule
    // would draw a box around each label inside. The dot in the name is escaped, since a style
    // sheet would read it as the start of a class.
    box->setStyleSheet(
        QStringLiteral("QFrame#export\\.raw{background:rgb(28,28,28);border:1px solid rgb(44,44,44);"
                       "border-radius:10px;}"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    auto* head = line(8);
    head->addWidget(Look::label(QStringLiteral("RAW files"), 13, QFont::DemiBold, Theme::text, box));
    head->addStretch(1);
    rawCounts_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, box);
    rawCounts_->setObjectName(QStringLiteral("export.raw.counts"));
    head->addWidget(rawCounts_);
    v->addLayout(head);

    cameraLook_ = new ChoiceCard(QStringLiteral("export.raw.camera"), box);
    auto* title = line(4);
    // The labels are children of the card, which makes them part of its layout and lets them be
    // greyed out with it.
    title->addWidget(Look::label(QStringLiteral("Camera look"), 13, QFont::DemiBold, Theme::text, cameraLook_));
    title->addWidget(Look::label(QStringLiteral("(recommended)"), 13, QFont::Normal, Theme::text2, cameraLook_));
    title->addStretch(1);
    cameraLook_->content()->addLayout(title);
    for (const char* text :
         {"Looks exactly like Kelvo shows it, with your camera's colours, film simulation or picture style. Fast.",
          "1. The camera JPEG, if you shot RAW + JPEG", "2. Otherwise the full-size JPEG preview inside the RAW",
          "3. Otherwise developed from RAW"})
        cameraLook_->content()->addWidget(note(QString::fromUtf8(text), 11, cameraLook_));
    v->addWidget(cameraLook_);

    developCard_ = new ChoiceCard(QStringLiteral("export.raw.develop"), box);
    developCard_->content()->addWidget(
        Look::label(QStringLiteral("Develop from RAW"), 13, QFont::DemiBold, Theme::text, developCard_));
    developCard_->content()->addWidget(note(
        QStringLiteral("LibRaw develops every RAW file from the sensor data. Neutral colours and the full resolution, "
                       "with more detail kept in bright and dark areas. Camera styles are not applied. Slower."),
        11, developCard_));
    v->addWidget(developCard_);

    rawNote_ = note(QString(), 11, box);
    rawNote_->setObjectName(QStringLiteral("export.raw.note"));
    v->addWidget(rawNote_);

    // Both handlers write the same flag with opposite values. refresh() sets both cards from it,
    // so one is on and the other off, also when the chosen card is clicked again.
    connect(cameraLook_, &QAbstractButton::clicked, this, [this] {
        store(ExportKeys::developRAW, false);
        refresh();
    });
    connect(developCard_, &QAbstractButton::clicked, this, [this] {
        store(ExportKeys::developRAW, true);
        refresh();
    });
    return box;
}

// Creates the rows for both destinations. refresh() shows the ones that fit the stored choice and
// the card state.
QWidget* ExportPhotosSheet::buildDestination() {
    auto* box = new QWidget(secondGroup_);
    auto* v = stack(8);
    box->setLayout(v);

    nextRow_ = new QWidget(box);
    auto* next = line(6);
    nextRow_->setLayout(next);
    nextRadio_ = new RadioRow(QStringLiteral("Next to the originals, in a folder named"),
                              QStringLiteral("export.dest.next"), nextRow_);
    next->addWidget(nextRadio_);
    folderName_ = field(QStringLiteral("export.folderName"), 120, nextRow_);
    folderName_->setAccessibleName(QStringLiteral("Folder name"));
    folderName_->setPlaceholderText(QStringLiteral("Export"));
    next->addWidget(folderName_);
    next->addStretch(1);
    v->addWidget(nextRow_);

    pathPreview_ = new FittedLabel(11, QFont::Normal, Theme::text2, box);
    pathPreview_->setObjectName(QStringLiteral("export.dest.preview"));
    pathPreview_->setFont(Look::font(11, QFont::Normal, true));
    pathPreview_->setElideMode(Qt::ElideMiddle);
    v->addWidget(pathPreview_);

    otherRadio_ = new RadioRow(QStringLiteral("In another folder"), QStringLiteral("export.dest.other"), box);
    v->addWidget(otherRadio_, 0, Qt::AlignLeft);

    chosenRow_ = new QWidget(box);
    auto* chosen = line(8);
    chosenRow_->setLayout(chosen);
    chosenPath_ = new FittedLabel(11, QFont::Normal, Theme::text, chosenRow_);
    chosenPath_->setObjectName(QStringLiteral("export.dest.folder"));
    chosenPath_->setFont(Look::font(11, QFont::Normal, true));
    chosenPath_->setElideMode(Qt::ElideMiddle);
    chosen->addWidget(chosenPath_, 1);
    QPushButton* choose = smallButton(QStringLiteral("Choose\u2026"), QStringLiteral("export.dest.choose"), chosenRow_);
    chosen->addWidget(choose);
    v->addWidget(chosenRow_);

    cardWarning_ = new QLabel(box);
    cardWarning_->setObjectName(QStringLiteral("export.dest.cardWarning"));
    // Plain text keeps the label from looking for markup in the warning.
    cardWarning_->setTextFormat(Qt::PlainText);
    cardWarning_->setWordWrap(true);
    cardWarning_->setFont(Look::font(11));
    // "The folder above" is the row with the chosen path. refresh() shows that row whenever it
    // shows this warning, as a card rules out the place next to the originals.
    cardWarning_->setText(
        QStringLiteral("\u26A0 These photos are on a memory card. Kelvo doesn't write to cards, so "
                       "the export goes to the folder above."));
    cardWarning_->setStyleSheet(
        QStringLiteral("QLabel{color:rgb(242,217,160);background:rgb(58,46,18);border-radius:8px;padding:8px;}"));
    v->addWidget(cardWarning_);

    auto* exists = line(8);
    exists->addWidget(Look::label(QStringLiteral("If a file already exists"), 12, QFont::Normal, Theme::text, box));
    ifExists_ = new QComboBox(box);
    ifExists_->setObjectName(QStringLiteral("export.ifExists"));
    ifExists_->setFont(Look::font(12));
    // Again in the order of the enum, here ExportConflict, because refresh() selects by number.
    ifExists_->addItem(QStringLiteral("Add a number (-2, -3)"), toString(ExportConflict::number));
    ifExists_->addItem(QStringLiteral("Replace it"), toString(ExportConflict::replace));
    ifExists_->addItem(QStringLiteral("Skip it"), toString(ExportConflict::skip));
    ifExists_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    exists->addWidget(ifExists_);
    exists->addStretch(1);
    v->addLayout(exists);

    showInFinder_ = new QCheckBox(QStringLiteral("Show in File Manager when done"), box);
    showInFinder_->setObjectName(QStringLiteral("export.showInFinder"));
    showInFinder_->setFont(Look::font(13));
    showInFinder_->setStyleSheet(QString::fromLatin1(checkStyle));
    v->addWidget(showInFinder_);

    // The two radios share one flag. Each click stores it and lets refresh() set both circles, the
    // path preview and the folder row.
    connect(nextRadio_, &QAbstractButton::clicked, this, [this] {
        store(ExportKeys::nextToOriginals, true);
        refresh();
    });
    connect(otherRadio_, &QAbstractButton::clicked, this, [this] {
        store(ExportKeys::nextToOriginals, false);
        refresh();
    });
    connect(folderName_, &QLineEdit::textEdited, this, [this](const QString& text) {
        store(ExportKeys::folderName, text);
        refresh();
    });
    connect(choose, &QAbstractButton::clicked, this, [this] { chooseFolder(); });
    // No refresh() follows, because no other control or text depends on this setting.
    connect(ifExists_, &QComboBox::activated, this,
            [this](int at) { store(ExportKeys::ifExists, ifExists_->itemData(at).toString()); });
    connect(showInFinder_, &QCheckBox::toggled, this, [this](bool on) {
        if (!showing_)
            store(ExportKeys::showInFinder, on);
    });
    return box;
}

// ---------------------------------------------------------------- state into controls

void ExportPhotosSheet::refresh() {
    // Brings the whole sheet in line with settings, photos and run state. showing_ stays raised
    // through all the setters below, and a return added before it is lowered again would leave the
    // slider and check boxes unable to store anything.
    showing_ = true;
    const Settings& s = settings();
    // The list is built once here, and its counts, RAW figures and previews below all come from
    // it.
    const QList<Photo> list = selection();
    const int n = int(list.size());

    // The photo choice.
    if (!settingsOnly_) {
        // Counted with the same tests as in selection(), so the label agrees with what would be
        // exported.
        int shownCount = 0;
        const QList<Photo>& photos = parts_.folder.photos();
        for (const qint64 id : parts_.browse.visible())
            if (id >= 0 && id < photos.size() && !photos[id].isVideo)
                ++shownCount;
        picksSegment_->setText(QStringLiteral("%1 picks").arg(parts_.pickedStillCount()));
        selectedSegment_->setText(QStringLiteral("%1 selected").arg(selected().size()));
        shownSegment_->setText(QStringLiteral("%1 shown").arg(shownCount));
        setShown(selectedSegment_, !parts_.browse.selectedKeys().isEmpty());
        // A value other than shown or selected checks the picks segment, which matches the default
        // case of selection().
        const int checked = which_ == chooseShown || which_ == chooseSelected ? which_ : int(choosePicks);
        if (QAbstractButton* b = photoChoice_->button(checked))
            b->setChecked(true);
    } else {
        // The label was given this name in buildHeader(). The result is used without a null test,
        // so renaming it in one place would crash here.
        findChild<QLabel*>(QStringLiteral("export.explanation"))
            ->setText(QStringLiteral("Nothing is exported now. When you press Finish, your %1 picks are exported with "
                                     "these settings. They are also the settings of File \u203A Export Photos.")
                          .arg(parts_.pickedStillCount()));
    }

    // Format, quality, size, limit.
    const auto storedFormat = exportFormatFromString(ExportSettings::text(s, ExportKeys::format, {}));
    // A missing or unknown format counts as JPEG on the form. One that is known but cannot be
    // written keeps its segment checked and disabled, and the Export button is then off.
    const ExportFormat format = storedFormat.value_or(ExportFormat::jpeg);
    for (const ExportFormat f : allExportFormats) {
        QAbstractButton* b = formatChoice_->button(int(f));
        b->setEnabled(ExportFormats::isAvailable(f));
        if (f == format)
            b->setChecked(true);
    }
    // Quality and file size limit have a meaning for lossy formats, so both rows disappear for the
    // others.
    const bool lossy = ExportFormats::isLossy(format);
    setShown(qualityRow_, lossy);
    setShown(limitRow_, lossy);
    const double q = ExportSettings::number(s, ExportKeys::quality, 0.88);
    // 0.88 becomes 88, with rounding because the product may lie just beside the whole number. A
    // value that is not finite falls back to the same 88.
    quality_->setValue(std::isfinite(q) ? int(std::lround(q * 100)) : 88);
    setLabelText(qualityValue_, qualityText(q));
    const ExportResize resize =
        exportResizeFromString(ExportSettings::text(s, ExportKeys::resize, {})).value_or(ExportResize::original);
    // Depends on the order in which the entries were added in buildFormatAndSize().
    resize_->setCurrentIndex(int(resize));
    // A field with focus is left alone. Otherwise typing would be overwritten by the stored and
    // newly formatted number at the next refresh.
    const auto setNumber = [](QLineEdit* f, const QString& text) {
        if (!f->hasFocus() && f->text() != text)
            f->setText(text);
    };
    // The group separator is taken out, so 3000 does not appear as "3,000" in a field meant for
    // plain digits.
    setNumber(
        longEdge_,
        QLocale().toString(ExportSettings::integer(s, ExportKeys::longEdge, 3000)).remove(QLocale().groupSeparator()));
    setNumber(percent_, QString::number(ExportSettings::integer(s, ExportKeys::percent, 50)));
    // The casts give the list a single element type. A QLineEdit pointer next to a QLabel pointer
    // would not compile here.
    for (QWidget* w : {static_cast<QWidget*>(longEdge_), static_cast<QWidget*>(longEdgeUnit_)})
        setShown(w, resize == ExportResize::longEdge);
    for (QWidget* w : {static_cast<QWidget*>(percent_), static_cast<QWidget*>(percentUnit_)})
        setShown(w, resize == ExportResize::percent);
    const bool limit = ExportSettings::flag(s, ExportKeys::limitSize, false);
    limitSize_->setChecked(limit);
    maxMB_->setEnabled(limit);
    setNumber(maxMB_,
              QLocale().toString(ExportSettings::number(s, ExportKeys::maxMB, 2), 'g', QLocale::FloatingPointShortest));

    // RAW.
    const RawStats stats = rawStats(list);
    const bool develop = ExportSettings::flag(s, ExportKeys::developRAW, false);
    // Hidden as soon as the chosen photos hold no RAW file, so the section comes and goes with the
    // photo choice and the height is fitted again at the end.
    setShown(rawSection_, stats.raw >= 1);
    setLabelText(rawCounts_, rawCountsText(stats));
    cameraLook_->setOn(!develop);
    developCard_->setOn(develop);
    setLabelText(rawNote_, rawNote(stats, develop));

    // Metadata, frame, names.
    const ExportMetadata metadata =
        exportMetadataFromString(ExportSettings::text(s, ExportKeys::metadata, {})).value_or(ExportMetadata::all);
    metadata_->setCurrentIndex(int(metadata));
    setLabelText(metadataNote_, metadataDescription(metadata));
    const bool frame = ExportSettings::flag(s, ExportKeys::frameOn, false);
    frameOn_->setChecked(frame);
    setShown(frameNote_, frame);
    const bool rename = ExportSettings::flag(s, ExportKeys::rename, false);
    namesChoice_->button(rename ? 1 : 0)->setChecked(true);
    setShown(prefix_, rename);
    // The same rule as for the numbers: the text is not replaced while the user is typing in it.
    if (!prefix_->hasFocus()) {
        const QString stored = ExportSettings::text(s, ExportKeys::prefix, {});
        if (prefix_->text() != stored)
            prefix_->setText(stored);
    }
    prefix_->setPlaceholderText(prefixFallback());
    namePreview_->setText(namePreview(list));

    // Destination.
    const bool nextTo = ExportSettings::flag(s, ExportKeys::nextToOriginals, true);
    // A card overrides the stored choice without changing it. With the flag true and the photos on
    // a card, this is false: the other radio is on and the chosen folder shows, and the flag is
    // still true for the next folder that is not on a card.
    const bool here = nextTo && !onCard_;
    nextRadio_->setOn(here);
    nextRadio_->setEnabled(!onCard_);
    folderName_->setEnabled(nextTo && !onCard_);
    if (!folderName_->hasFocus()) {
        const QString stored = ExportSettings::text(s, ExportKeys::folderName, QStringLiteral("Export"));
        if (folderName_->text() != stored)
            folderName_->setText(stored);
    }
    nextRow_->setStyleSheet(onCard_ ? QStringLiteral("QLineEdit{color:#777777;}") : QString());
    // Without photos, or with another folder as destination, the preview is empty and its line is
    // hidden.
    const QString preview = here ? pathPreview(list) : QString();
    pathPreview_->setText(preview);
    setShown(pathPreview_, !preview.isEmpty());
    otherRadio_->setOn(!here);
    setShown(chosenRow_, !here);
    chosenPath_->setText(tildePath(chosenFolder()));
    setShown(cardWarning_, onCard_);
    ifExists_->setCurrentIndex(int(
        exportConflictFromString(ExportSettings::text(s, ExportKeys::ifExists, {})).value_or(ExportConflict::number)));
    showInFinder_->setChecked(ExportSettings::flag(s, ExportKeys::showInFinder, true));

    // Run state.
    firstGroup_->setEnabled(!working_);
    rawSection_->setEnabled(!working_);
    secondGroup_->setEnabled(!working_);
    setShown(progressBox_, working_);
    // The upper end is at least 1, because a range of 0 to 0 turns a progress bar into a busy
    // indicator. The value is capped at that end, as QProgressBar ignores one outside its range.
    progressBar_->setRange(0, std::max(n, 1));
    progressBar_->setValue(std::min(done_, std::max(n, 1)));
    // After Stop the run still finishes the photos it is writing, and counts them.
    setLabelText(progressText_,
                 stopping_ ? QStringLiteral("Stopping\u2026") : QStringLiteral("Exporting %1 of %2").arg(done_).arg(n));
    setShown(resultLine_, result_.has_value());
    // The box has margins of its own, so it is hidden when neither progress nor result is there.
    // Otherwise it would leave a gap above the footer.
    setShown(runBox_, working_ || result_.has_value());
    if (result_)
        resultLine_->set(summaryText(*result_), !result_->failed.isEmpty());

    // The footer.
    setShown(reveal_, !settingsOnly_ && result_ && !result_->folders.isEmpty());
    // Before a run Cancel and Export are visible, during it Stop, after it Done and, if files went
    // somewhere, the reveal button. In settings mode Done is the only one of the five.
    setShown(cancel_, !settingsOnly_ && !working_ && !result_);
    setShown(export_, !settingsOnly_ && !working_ && !result_);
    setShown(stop_, !settingsOnly_ && working_);
    stop_->setEnabled(!stopping_);
    setShown(doneButton_, settingsOnly_ || (!working_ && result_));
    export_->setText(QStringLiteral("Export %1").arg(n));
    // Needs at least one photo and a format that can be written. Return tests this same state in
    // keyPressEvent().
    export_->setEnabled(n > 0 && ExportFormats::isAvailable(format));
    showing_ = false;
    fitHeight();
}

void ExportPhotosSheet::fitHeight() {
    // Widgets may just have been shown or hidden. Activating the layout makes it work out its size
    // again, as the hint could otherwise still be the old one.
    body_->layout()->activate();
    const int want = body_->layout()->sizeHint().height();
    int limit = std::numeric_limits<int>::max();
    // Inside a window: the room below the sheet's top offset, less the footer.
    if (QWidget* host = parentWidget()) {
        // The height is taken from the parent of the host, or from the host itself when it has
        // none. A sheet without a host has no limit and shows its full form.
        const QWidget* window = host->parentWidget() ? host->parentWidget() : host;
        // A window 800 high leaves 800 - 60 - 12 - 68 = 660 for the form. The lower bound of 240
        // keeps part of it usable in a very low window.
        limit = std::max(240, window->height() - 60 - 12 - 68);
        if (runBox_->isVisibleTo(this)) {
            runBox_->layout()->activate();
            // The run box takes its height from the form: with 660 left and a box of 50, the form
            // gets 610. The bound is lower here, 160, so that the outcome still finds room.
            limit = std::max(160, limit - runBox_->sizeHint().height());
        }
    }
    // The form gets the height it wants when there is room, and scrolling starts when the limit is
    // smaller.
    scroll_->setFixedHeight(std::min(want, limit));
    adjustSize();
}

// Watches the host and its parent, the two widgets fitHeight() may measure. The event is handed on
// to the base class, so they still handle their own resizing.
bool ExportPhotosSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && parentWidget() &&
        (watched == parentWidget() || watched == parentWidget()->parentWidget()))
        fitHeight();
    return QWidget::eventFilter(watched, event);
}

void ExportPhotosSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWidget* host = parentWidget()) {
        // The host is known for certain once the sheet is shown. A repeated showing does no harm,
        // as Qt does not install the same filter twice on one object.
        host->installEventFilter(this);
        if (QWidget* window = host->parentWidget())
            window->installEventFilter(this);
    }
    fitHeight();
}

// ---------------------------------------------------------------- actions

void ExportPhotosSheet::chooseFolder() {
    // Cancelling leaves the stored folder as it was. The dialog may have been open for a while, so
    // refresh() runs after the new folder is stored.
    QFileDialog dialog(this, QStringLiteral("Choose a folder for the export"));
    dialog.setObjectName(QStringLiteral("export.chooseFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty())
        return;
    store(ExportKeys::folder, QDir::cleanPath(chosen.front()));
    refresh();
}

void ExportPhotosSheet::start(const QList<Photo>& photos) {
    // A finished run leaves result_ set and nothing clears it, so the sheet exports once. A second
    // call during a run is ignored as well.
    if (settingsOnly_ || working_ || result_)
        return;
    // Options, destination, folder name and the reveal flag are read here, before the run. A
    // setting changed later does not reach it.
    const ExportOptions o = options();
    const std::optional<QString> destination = ExportSettings::destination(onCard_, settings());
    const QString folderName = ExportSettings::text(settings(), ExportKeys::folderName, QStringLiteral("Export"));
    const bool reveal = ExportSettings::flag(settings(), ExportKeys::showInFinder, true);
    // Set before the call and not after it: if a callback came before exportPhotos() returned, the
    // state it leaves would otherwise be overwritten.
    working_ = true;
    SheetWork::shared().setRunning(true);
    done_ = 0;
    // The pointer turns null when the sheet is destroyed. The callbacks may be called after that,
    // so they test it before touching a member.
    QPointer<ExportPhotosSheet> self(this);
    const bool started = exports_.exportPhotos(
        photos, o, destination, folderName,
        [self](int handled) {
            if (!self)
                return;
            self->done_ = handled;
            self->refresh();
        },
        [self, reveal](const ExportSummary& summary) {
            if (!self)
                return;
            self->result_ = summary;
            // The run state is cleared before refresh(), which then switches from Stop to Done and
            // enables the form again.
            self->working_ = false;
            self->stopping_ = false;
            SheetWork::shared().setRunning(false);
            self->refresh();
            if (reveal && !summary.folders.isEmpty())
                FileManager::showItems(summary.folders);
        });
    // If the run was not started, the flags go back and result_ stays empty, so Export is offered
    // again.
    if (!started) {
        working_ = false;
        SheetWork::shared().setRunning(false);
    }
    refresh();
}

// Asks the run to end and marks it as stopping. working_ stays true until the summary arrives, so
// the sheet cannot be closed in between. The second test keeps the request from being sent twice.
void ExportPhotosSheet::stop() {
    if (!working_ || stopping_)
        return;
    exports_.stopExport();
    stopping_ = true;
    refresh();
}

// Does nothing while a run is going on; it has to be stopped or to finish first. There is nothing
// to save here, as the controls store their values when they change. This method hides
// QWidget::close() within the class.
void ExportPhotosSheet::close() {
    if (working_)
        return;
    if (dismiss_)
        dismiss_();
}

void ExportPhotosSheet::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is not in the test, so Enter on the number pad works like Return.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (event->key() == Qt::Key_Escape && plain) {
        // Escape stops a run; otherwise it is Cancel or Done.
        if (working_)
            stop();
        else
            close();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        if (settingsOnly_)
            close();
        else if (!working_ && !result_ && export_->isEnabled())
            start(selection());
        // Accepted even when nothing was started, so the key does not travel on to the parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- installing

void ExportPhotosSheet::install() {
    // Registers the factories for the photo export and the CSV list. The sheets keep references
    // into the library, so it must outlive them. The photo sheet is made here in export mode, with
    // settingsOnly false.
    Sheets::install(AppSheet::Kind::exportPhotos,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new ExportPhotosSheet(PhotoListParts::of(library), library.exports(), std::move(dismiss),
                                                     false, parent);
                    });
    Sheets::install(AppSheet::Kind::exportList,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new ExportListSheet(PhotoListParts::of(library), library.exports(), std::move(dismiss),
                                                   parent);
                    });
}
