/*
 * Builds the inspector column once, in the constructor, and afterwards only refills and shows or
 * hides its widgets from the library's current state. Library signals and key binding changes lead
 * to refresh(), which pulls fresh values for the histogram, facts, assistant, metadata, location
 * and footer; nothing is carried in the signals but the kind of detail change. The histogram
 * source is kept in the settings rather than in the pane, so the switch writes it there and the
 * redraw reads it back. The footer sits outside the scroll area and stays in view while the blocks
 * above it scroll.
 */
#include "views/InspectorPane.h"

#include "app/core/KeyBindings.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/PhotoDetails.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "model/MarkStore.h"
#include "platform/Settings.h"
#include "views/AssistSection.h"
#include "views/CommonWidgets.h"
#include "views/InspectorSections.h"
#include "views/KeyTitle.h"
#include "views/LocationSection.h"
#include "views/PaneNotices.h"
#include "views/Theme.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The RAW clipping line: "RAW clipped" and its two figures 10 points apart on
// one line where the column is wide enough, else the figures on a second
// line under the caption. No text of it is ever shortened.
class ClippingRow : public QWidget {
public:
    explicit ClippingRow(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setHorizontalSpacing(10);
        grid_->setVerticalSpacing(2);
    }
    // Does the first placement as well as storing the pointers, so all three widgets must exist by
    // now. The labels stay children of the row throughout; the grid only positions them.
    void set(QWidget* caption, QLabel* highlights, QLabel* shadows) {
        caption_ = caption;
        highlights_ = highlights;
        shadows_ = shadows;
        arrange();
    }
    bool oneLine() const { return oneLine_; }
    // Chooses between the two layouts from the current size hints, so it has to run again after a
    // text change as well as after a resize: a longer figure can need the second line although the
    // row's width is the same.
    void arrange() {
        // A resize may come before set() has supplied the widgets.
        if (!caption_)
            return;
        // The 20 is the two gaps of 10 between three items. With hints of 70, 95 and 85 the line
        // needs 270: a row 280 wide keeps one line, a row 260 wide breaks into two.
        const int needed =
            caption_->sizeHint().width() + highlights_->sizeHint().width() + shadows_->sizeHint().width() + 20;
        // A row without a width yet counts as wide enough, so it starts on one line and is decided
        // properly by the first real resize.
        const bool one = width() <= 0 || needed <= width();
        // The count matters on the first call: oneLine_ starts as true, so without it a row that
        // begins on one line would never get its widgets into the empty grid. Later it spares the
        // grid a rebuild on resizes that change nothing.
        if (one == oneLine_ && grid_->count() == 3)
            return;
        oneLine_ = one;
        // Taking a widget out of the grid neither hides nor deletes it; without this step the same
        // widget would be held by two cells after the layout switches.
        for (QWidget* w : {caption_, static_cast<QWidget*>(highlights_), static_cast<QWidget*>(shadows_)})
            grid_->removeWidget(w);
        for (int c = 0; c < 4; ++c)
            grid_->setColumnStretch(c, 0);
        if (one) {
            grid_->addWidget(caption_, 0, 0);
            grid_->addWidget(highlights_, 0, 1);
            grid_->addWidget(shadows_, 0, 2);
        } else {
            // The caption spans three columns so that its width doesn't push the two figures on
            // the second line apart.
            grid_->addWidget(caption_, 0, 0, 1, 3);
            grid_->addWidget(highlights_, 1, 0);
            grid_->addWidget(shadows_, 1, 1);
        }
        // The empty fourth column takes up the spare width, which keeps the texts together at the
        // left in both layouts.
        grid_->setColumnStretch(3, 1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }

private:
    QGridLayout* grid_;
    QWidget* caption_ = nullptr;
    QLabel* highlights_ = nullptr;
    QLabel* shadows_ = nullptr;
    bool oneLine_ = true;
};

// Changes one role in a copy of the widget's palette, leaving its other colours as they were. It
// suits labels, which draw their text with WindowText.
void colour(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// The footer's line across its top edge.
class Footer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints inside the footer's own top edge; the 12 point top margin set in makeFooter() keeps
    // the rows clear of the line.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), Theme::border);
    }
};

// The dot after a successful save.
class SavedDot : public QWidget {
public:
    explicit SavedDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without a pen the circle fills the 6 by 6 widget exactly; an outline would reach past
        // its edge and be cut off.
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::ok);
        p.drawEllipse(QRectF(0, 0, 6, 6));
    }
};

// The capture facts from the folder's metadata pass, while the photo's own
// details are still being read: the same texts, without the pixel size.
PhotoInfo fromMeta(const PhotoMeta& meta) {
    // Values the metadata pass didn't find stay empty. A photo with only an ISO of 400 known gets
    // "400" there and no shutter, aperture, focal length or date.
    PhotoInfo info;
    info.camera = meta.camera;
    info.lens = meta.lens;
    if (meta.shutter)
        info.shutter = PhotoInfo::shutterText(*meta.shutter);
    if (meta.aperture)
        info.aperture = PhotoInfo::apertureText(*meta.aperture);
    if (meta.iso)
        info.iso = QString::number(*meta.iso);
    if (meta.focal)
        info.focal = PhotoInfo::focalText(*meta.focal);
    if (meta.captureDate)
        info.taken = meta.captureDate->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return info;
}

}  // namespace

InspectorPane::InspectorPane(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    // paintEvent() fills the whole pane itself, margins included, so Qt needn't fill it first.
    setAutoFillBackground(false);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(16, 16, 16, 16);
    frame->setSpacing(20);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("inspector.scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the bar doesn't stop the wheel from scrolling the blocks when they are taller than
    // the pane.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget() below hands it to the scroll area, which then owns it
    // together with the blocks inside.
    auto* content = new QWidget;
    // The scroll area, its viewport and the content can each paint a background, so all three get
    // the panel colour to match what paintEvent() puts around them.
    for (QWidget* w : {static_cast<QWidget*>(scroll_), scroll_->viewport(), content}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, Theme::panel);
        pal.setColor(QPalette::Base, Theme::panel);
        w->setPalette(pal);
    }
    auto* blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(20);

    // Histogram: heading (with the source switch while the photo has RAW
    // figures), the well and the RAW clipping line.
    auto* histogramBlock = new QWidget(content);
    histogramBlock->setObjectName(QStringLiteral("inspector.histogram"));
    auto* h = new QVBoxLayout(histogramBlock);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(new SectionTitle(QStringLiteral("Histogram"), histogramBlock), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    titleRow->addWidget(makeSourceSwitch(histogramBlock), 0, Qt::AlignVCenter);
    h->addLayout(titleRow);
    histogram_ = new HistogramWell(histogramBlock);
    h->addWidget(histogram_);
    auto* clipping = new ClippingRow(histogramBlock);
    clippingLine_ = clipping;
    clippingLine_->setObjectName(QStringLiteral("inspector.clipping"));
    auto* caption = new FittedLabel(11, QFont::Normal, Theme::text2, clippingLine_);
    caption->setObjectName(QStringLiteral("inspector.clippingCaption"));
    caption->setText(QStringLiteral("RAW clipped"));
    highlights_ = Look::label(QString(), 11, QFont::Normal, Theme::text, clippingLine_);
    shadows_ = Look::label(QString(), 11, QFont::Normal, Theme::text, clippingLine_);
    // Called only once the caption and both figures exist, since it places them at once. The
    // figures are still empty here and are measured again in refreshHistogram().
    clipping->set(caption, highlights_, shadows_);
    h->addWidget(clippingLine_);
    blocks->addWidget(histogramBlock);

    facts_ = new InfoSection(QStringLiteral("Capture"), 7, 1, content);
    facts_->setObjectName(QStringLiteral("inspector.facts"));
    blocks->addWidget(facts_);

    // Shown once the photo has been analysed.
    assist_ = new AssistSection(library_.assistant(), library_.browse(), content);
    blocks->addWidget(assist_);

    file_ = new InfoSection(QStringLiteral("File"), 7, 1, content);
    file_->setObjectName(QStringLiteral("inspector.file"));
    blocks->addWidget(file_);

    metadataBlock_ = new QWidget(content);
    metadataBlock_->setObjectName(QStringLiteral("inspector.metadata"));
    auto* m = new QVBoxLayout(metadataBlock_);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(8);
    metadata_ = new InfoSection(QStringLiteral("Metadata"), 6, 2, metadataBlock_);
    // The way into editing the values: the metadata sheet.
    editMetadata_ = new QPushButton(QStringLiteral("Edit…"), metadata_);
    editMetadata_->setObjectName(QStringLiteral("inspector.editMetadata"));
    editMetadata_->setFlat(true);
    // Clicking the button leaves the keyboard focus where it was, so keys keep going to the same
    // widget as before.
    editMetadata_->setFocusPolicy(Qt::NoFocus);
    editMetadata_->setCursor(Qt::PointingHandCursor);
    editMetadata_->setFont(Look::font(11));
    editMetadata_->setStyleSheet(
        QStringLiteral("QPushButton{border:none;background:transparent;padding:0;color:%1;}").arg(Theme::pick.name()));
    connect(editMetadata_, &QPushButton::clicked, this,
            [this] { library_.setSheet(AppSheet{.kind = AppSheet::Kind::metadata}); });
    metadata_->addToHeading(editMetadata_);
    m->addWidget(metadata_);
    metadataEmpty_ =
        Look::label(QStringLiteral("No title or keywords"), 12, QFont::Normal, Theme::text2, metadataBlock_);
    m->addWidget(metadataEmpty_);
    blocks->addWidget(metadataBlock_);

    location_ = new LocationSection(
        library_.locations(), library_.folder(), library_.browse(), library_.view(),
        [this] { library_.setMode(ViewMode::map); }, *PaneNotices::of(library_, this), content);
    blocks->addWidget(location_);

    // Keeps the blocks at the top when together they are shorter than the visible area.
    blocks->addStretch(1);
    // Set after the layout is in place on the content, as the scroll area takes its size from that
    // layout.
    scroll_->setWidget(content);
    frame->addWidget(scroll_, 1);
    frame->addWidget(makeFooter());

    // The tooltips of the clipping line and the "Edit…" button name their keys, so a changed
    // binding has to rebuild them.
    connect(&KeyBindings::of(library_), &KeyBindings::changed, this, &InspectorPane::refresh);
    connect(&library_, &Library::currentChanged, this, &InspectorPane::refresh);
    connect(&library_, &Library::photosChanged, this, &InspectorPane::refresh);
    connect(&library_, &Library::folderChanged, this, &InspectorPane::refresh);
    connect(&library_, &Library::visibleChanged, this, &InspectorPane::refresh);
    connect(&library_, &Library::displayChanged, this, &InspectorPane::refresh);
    connect(&library_, &Library::storageChanged, this, &InspectorPane::refresh);
    // New metadata touches several blocks and needs the full refresh, which covers the assistant
    // block too; a change carrying both iptc and analysis is therefore served by the first branch
    // alone. Analysis results or notes by themselves redraw just the assistant block.
    connect(&library_, &Library::detailsChanged, this, [this](DetailChanges changes) {
        if (changes & (DetailChange::meta | DetailChange::iptc))
            refresh();
        else if (changes & (DetailChange::analysis | DetailChange::assistNotes))
            assist_->refresh();
    });
    // Comes last because refresh() uses widgets from every block and from the footer without
    // checking for null.
    refresh();
}

// Creates the two-button switch and keeps both buttons for refreshHistogram(), which sets their
// checked state from the stored source. It must run before the first refresh.
QWidget* InspectorPane::makeSourceSwitch(QWidget* parent) {
    sourceSwitch_ = new QWidget(parent);
    sourceSwitch_->setObjectName(QStringLiteral("inspector.source"));
    sourceSwitch_->setFixedWidth(96);
    sourceSwitch_->setToolTip(QStringLiteral(
        "RAW: measured from the sensor data. JPEG: the camera JPEG or embedded preview, which clips earlier."));
    auto* row = new QHBoxLayout(sourceSwitch_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(sourceSwitch_);
    // One segment stays checked: clicking the checked one again can't release it, and checking one
    // releases the other.
    group->setExclusive(true);
    auto segment = [&](const QString& title, const QString& value) {
        auto* b = new QToolButton(sourceSwitch_);
        b->setText(title);
        b->setCheckable(true);
        b->setFont(Look::font(10));
        b->setFixedHeight(18);
        // With no spacing between them, the two expanding segments share the fixed 96 points as 48
        // each.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setFocusPolicy(Qt::NoFocus);
        // The chosen source must read at a glance, as a segmented control's does.
        b->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; padding: 0 6px; }"
                           "QToolButton:checked { color: %4; background: %5; border-color: %5; }")
                .arg(Theme::text2.name(), Theme::control.name(), Theme::controlBorder.name(), Theme::pickInk.name(),
                     Theme::pick.name()));
        group->addButton(b);
        row->addWidget(b);
        // clicked comes from the user and not from setChecked(), so refreshHistogram() can set the
        // buttons without storing the source again. The value is captured by copy because the
        // connection outlives this call.
        connect(b, &QToolButton::clicked, this, [this, value] { setHistogramSource(value); });
        return b;
    };
    rawButton_ = segment(QStringLiteral("RAW"), QStringLiteral("raw"));
    jpegButton_ = segment(QStringLiteral("JPEG"), QStringLiteral("jpeg"));
    return sourceSwitch_;
}

QWidget* InspectorPane::assistBlock() const {
    return assist_;
}

// Reads the settings on each call and falls back to "raw" while nothing has been stored.
QString InspectorPane::histogramSource() const {
    return library_.settings().stringValue(histogramSourceKey).value_or(QStringLiteral("raw"));
}

void InspectorPane::setHistogramSource(const QString& source) {
    // A click on the segment already in use ends here, with no write and no redraw.
    if (source == histogramSource())
        return;
    // Stored before the redraw, because refreshHistogram() reads the source back from the
    // settings. The choice applies to later photos too, not just the current one.
    library_.settings().set(histogramSourceKey, source);
    refreshHistogram();
}

QWidget* InspectorPane::makeFooter() {
    auto* footer = new Footer(this);
    footer->setObjectName(QStringLiteral("inspector.footer"));
    auto* rows = new QVBoxLayout(footer);
    rows->setContentsMargins(0, 12, 0, 0);
    rows->setSpacing(8);
    // Adds a caption at the left and its value at the right, and returns the caption so that the
    // "Marks" one can be kept for its tooltip.
    auto row = [&](const QString& title, QWidget* value) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* label = Look::label(title, 11, QFont::Normal, Theme::text2, footer);
        line->addWidget(label, 0, Qt::AlignVCenter);
        line->addStretch(1);
        line->addWidget(value, 0, Qt::AlignVCenter);
        rows->addLayout(line);
        return label;
    };
    readyAhead_ = Look::label(QString(), 11, QFont::Normal, Theme::text, footer);
    readyAhead_->setObjectName(QStringLiteral("inspector.readyAhead"));
    row(QStringLiteral("Previews ready ahead"), readyAhead_);
    lastDecode_ = Look::label(InspectorRows::missing, 11, QFont::Normal, Theme::text, footer);
    lastDecode_->setFont(Look::font(11, QFont::Normal, true));
    lastDecode_->setObjectName(QStringLiteral("inspector.lastDecode"));
    row(QStringLiteral("Last decode"), lastDecode_);

    // Three alternatives stacked in one place: a save error, a note, or the storage line with its
    // dot. refreshFooter() shows one of them at a time, and the hidden ones take no room.
    auto* marks = new QWidget(footer);
    auto* stack = new QVBoxLayout(marks);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    marksError_ = Look::label(QString(), 11, QFont::Normal, Theme::reject, marks);
    marksNote_ = Look::label(QString(), 11, QFont::Normal, Theme::text, marks);
    marksNote_->setWordWrap(true);
    storageLine_ = new QWidget(marks);
    auto* line = new QHBoxLayout(storageLine_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    savedDot_ = new SavedDot(storageLine_);
    storageName_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, storageLine_);
    unwritten_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, storageLine_);
    unwritten_->setToolTip(InspectorRows::unwrittenHelp);
    line->addWidget(savedDot_, 0, Qt::AlignVCenter);
    line->addWidget(storageName_);
    line->addWidget(unwritten_);
    stack->addWidget(marksError_);
    stack->addWidget(marksNote_);
    stack->addWidget(storageLine_);
    marksLabel_ = row(QStringLiteral("Marks"), marks);
    return footer;
}

void InspectorPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::panel);
}

// Picks the bins and fills the clipping line. The stored source is only a preference: with "raw"
// chosen but no RAW figures for the photo, the display's histogram is drawn and the switch is
// hidden, while the preference stays for the next photo that has them.
void InspectorPane::refreshHistogram() {
    const DisplayState& display = library_.display();
    const std::optional<RawStats>& raw = display.rawStats();
    const QString source = histogramSource();
    // Without RAW figures there is nothing to choose between. The buttons are still updated while
    // hidden, so they are right when the switch returns.
    sourceSwitch_->setVisible(raw.has_value());
    rawButton_->setChecked(source == QLatin1String("raw"));
    jpegButton_->setChecked(source == QLatin1String("jpeg"));
    if (raw && source == QLatin1String("raw"))
        histogram_->setBins(QList<double>(raw->histogram.begin(), raw->histogram.end()));
    else
        histogram_->setBins(display.histogram());
    clippingLine_->setVisible(raw.has_value());
    // The hidden clipping line keeps its old texts; they are replaced before it is next shown with
    // figures.
    if (!raw)
        return;
    highlights_->setText(QStringLiteral("highlights ") + InspectorRows::percentText(raw->highlights));
    colour(highlights_, InspectorRows::highlightsColor(raw->highlights));
    shadows_->setText(QStringLiteral("shadows ") + InspectorRows::percentText(raw->shadows));
    colour(shadows_, InspectorRows::shadowsColor(raw->shadows));
    // The new texts may be wider or narrower than the old ones without the row being resized, so
    // the layout is decided again here, after both are set.
    static_cast<ClippingRow*>(clippingLine_)->arrange();
    const QString key = KeyBindings::of(library_).map().keys.value(KeyAction::clipping);
    clippingLine_->setToolTip(InspectorRows::clippingHelp(key));
}

// Reads everything anew from the library, so it can be called at any time after construction and
// in any order with other changes.
void InspectorPane::refresh() {
    refreshHistogram();
    refreshFacts();
    assist_->refresh();
    refreshMetadata();
    location_->refresh();
    refreshFooter();
}

// Fills both the capture and the file block from one PhotoInfo, so the two agree on which photo's
// details they show.
void InspectorPane::refreshFacts() {
    const std::optional<Photo> photo = library_.currentPhoto();
    const DisplayState& display = library_.display();
    // The photo's own details once read; until then what the folder's
    // metadata pass knows, never another photo's details.
    PhotoInfo info;
    // The display's details may still belong to the photo shown before. They count only when their
    // URL is the current photo's; otherwise the metadata pass fills in, and with no photo the info
    // stays empty.
    if (photo && display.infoURL() == photo->displayURL) {
        info = display.info();
    } else if (photo) {
        const QHash<QString, PhotoMeta>& meta = library_.details().meta();
        // Videos don't use the folder's metadata here, so their rows work from an empty info until
        // their own details arrive.
        if (const auto key = library_.currentKey(); key && meta.contains(*key) && !photo->isVideo)
            info = fromMeta(meta.value(*key));
    }
    if (photo && photo->isVideo) {
        facts_->setTitle(QStringLiteral("Video"));
        facts_->setRows(InspectorRows::video(info));
    } else {
        facts_->setTitle(QStringLiteral("Capture"));
        facts_->setRows(InspectorRows::capture(info));
    }
    file_->setRows(InspectorRows::file(photo, photo ? library_.folderLabel(*photo) : QString(), info));
}

void InspectorPane::refreshMetadata() {
    const std::optional<Photo> photo = library_.currentPhoto();
    metadataBlock_->setVisible(photo.has_value());
    // The block is already hidden, so its old rows can stay until a photo is current again.
    if (!photo)
        return;
    const IPTCMeta values = library_.photoDetails().iptcMeta(*photo);
    InspectorRows::Rows rows;
    for (const auto& [label, value] : values.summaryRows())
        rows.append({label, value});
    // Set even when there are no rows, which clears those of the previous photo.
    metadata_->setRows(rows);
    metadataEmpty_->setVisible(values == IPTCMeta());
    editMetadata_->setToolTip(QStringLiteral("Title, caption, keywords, copyright (") +
                              keyTitle(library_, KeyAction::metadata) + QStringLiteral(")"));
}

void InspectorPane::refreshFooter() {
    const DisplayState& display = library_.display();
    readyAhead_->setText(QStringLiteral("%1/%2").arg(display.readyAhead()).arg(display.aheadTotal()));
    // Full strength once the two counts meet: 3/8 is dimmed, 8/8 is not, and neither is 0/0, where
    // nothing is waited for.
    colour(readyAhead_, display.readyAhead() == display.aheadTotal() ? Theme::text : Theme::text2);
    lastDecode_->setText(InspectorRows::decodeText(display.lastDecodeMs(), display.lastSource()));

    const StorageState& storage = library_.storageState();
    marksLabel_->setToolTip(InspectorRows::storageHelp(storage.storage()));
    const bool error = storage.saveError().has_value();
    // An error outranks a note. If both are present only the error shows, and the note appears
    // once the error is gone, provided it is still set.
    const bool note = !error && storage.sidecarNote().has_value();
    marksError_->setVisible(error);
    marksNote_->setVisible(note);
    storageLine_->setVisible(!error && !note);
    marksError_->setText(storage.saveError().value_or(QString()));
    marksNote_->setText(storage.sidecarNote().value_or(QString()));
    const bool saved = storage.lastSaved().has_value();
    savedDot_->setVisible(saved);
    storageName_->setText(InspectorRows::storageName(storage.storage()));
    colour(storageName_, saved ? Theme::text : Theme::text2);
    // Counts only while there is a store and at least one sidecar is outstanding; three of them
    // read "· 3 not in XMP".
    const bool unwritten = storage.store() && storage.unwrittenSidecars() >= 1;
    unwritten_->setVisible(unwritten);
    unwritten_->setText(QStringLiteral("· %1 not in XMP").arg(storage.unwrittenSidecars()));
}

// Gives the marks text as the footer shows it, taken from the labels themselves, so it is as
// current as the last refreshFooter(). It tests them in the same order of precedence: error, note,
// storage line.
QString InspectorPane::marksText() const {
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the pane or its window isn't shown, and the error would then be passed over.
    if (!marksError_->isHidden())
        return marksError_->text();
    if (!marksNote_->isHidden())
        return marksNote_->text();
    QString text = storageName_->text();
    // The count already begins with its own dot, so one space is enough to join it to the storage
    // name.
    if (!unwritten_->isHidden())
        text += QLatin1Char(' ') + unwritten_->text();
    return text;
}
