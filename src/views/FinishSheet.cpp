/*
 * Shows a dialog whose choices live in the stored settings rather than in its widgets: a click
 * stores a value through store(), and refresh() then reads the settings back and sets the controls
 * from them. build() creates the widgets once, updateCounts() renews the numbers when the photo
 * list's notice fires, and run() hands the stored choices to the export part, which answers
 * through finished(). Two members give the phase: working_ while a run is under way and result_
 * once it has ended. With neither set, choices can still be made.
 */
#include "views/FinishSheet.h"

#include "export/ExportSettings.h"
#include "library/CardState.h"
#include "library/CullSession.h"
#include "library/Exports.h"
#include "library/Finish.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/SessionState.h"
#include "library/StorageState.h"
#include "model/MarkStore.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/ExportPhotosSheet.h"
#include "views/SessionSummaryView.h"
#include "views/SheetHost.h"
#include "views/Symbols.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

const QColor sheetColor{35, 35, 35};
const QColor tileColor{26, 26, 26};

// Kept in a function so it is constructed on first use, whatever the order of static
// initialisation. Every sheet shares it, and an empty function means the file dialog is used.
FinishSheet::FolderChooser& folderChooser() {
    static FinishSheet::FolderChooser chooser;
    return chooser;
}

// Shared in the same way. While it is empty, openExportSettings() uses makeExportSettings from the
// sheet's own parts.
FinishSheet::SettingsFormMaker& settingsFormMaker() {
    static FinishSheet::SettingsFormMaker maker;
    return maker;
}

QLabel* textLabel(const QString& text, double size, const QColor& color, QWidget* parent,
                  QFont::Weight weight = QFont::Normal) {
    // Wrapping makes the label's height depend on its width, which is why refresh() asks the
    // layout for its height at a given width.
    QLabel* label = Look::label(text, size, weight, color, parent);
    label->setWordWrap(true);
    return label;
}

// Drawn at a share of its opacity (a disabled row, an export left off).
void setOpacity(QWidget* w, double opacity) {
    // Null when the widget has no effect yet or one of another kind.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    // Full opacity takes the effect away instead of setting it to 1, so the widget is painted
    // directly again. The widget deletes the effect as it is removed, so the pointer must not be
    // used after this.
    if (opacity >= 1.0) {
        if (effect)
            w->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

void setTextColor(QWidget* w, const QColor& color) {
    // Labels and checkboxes take their text colour from different palette roles, depending on the
    // style, so all three are set and one helper serves both.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::ButtonText, color);
    w->setPalette(pal);
}

// A checkbox with a title and a line of explanation under it, 3 pt apart.
QCheckBox* option(const QString& objectName, const QString& note, QVBoxLayout* into, QWidget* parent,
                  QLabel** noteLabel = nullptr, double titleSize = 13, QFont::Weight weight = QFont::Medium) {
    // The checkbox comes back without a title. updateCounts() writes the titles that hold a
    // number, and build() writes the one for sub-folders.
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    auto* tick = new QCheckBox(box);
    tick->setObjectName(objectName);
    tick->setFont(Look::font(titleSize, weight));
    setTextColor(tick, Theme::text);
    col->addWidget(tick);
    QLabel* line = textLabel(note, 12, Theme::text2, box);
    // Under the title, not under the box.
    line->setContentsMargins(22, 0, 0, 0);
    col->addWidget(line);
    if (noteLabel)
        *noteLabel = line;
    into->addWidget(box);
    return tick;
}

// One line of a path, shortened in the middle to the width it is given so
// both ends show.
class PathLabel : public QLabel {
public:
    explicit PathLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        // The text's own width is ignored, so a long path cannot push the row wider than the
        // sheet. The label takes what the layout has left.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setPath(const QString& path) {
        path_ = path;
        // The whole path stays readable here, since text() may return the shortened one.
        setProperty("path", path);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Cut from path_ and not from the text on show, so letters come back when the label widens. A
    // width below 40 counts as 40: at 12 pixels the path is still shortened to fit 40.
    void elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, std::max(width(), 40))); }
    QString path_;
};

QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size, qreal ratio) {
    // The buffer is in device pixels and the drawing in logical ones: size 16 at ratio 2 gives 32
    // by 32 pixels, still addressed as 16 by 16. The ratio has to be set before the painter opens.
    // A margin of 1 leaves the symbol 14 by 14.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(p, symbol, QRectF(1, 1, size - 2, size - 2), color);
    return pixmap;
}

}  // namespace

// ------------------------------------------------------------------ StatTile

StatTile::StatTile(int value, const QString& label, const QColor& color, QWidget* parent)
    : QWidget(parent), value_(value) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(4);
    number_ = Look::label(QString::number(value), 22, QFont::Bold, color, this);
    number_->setObjectName(QStringLiteral("value"));
    col->addWidget(number_);
    col->addWidget(Look::label(label, 12, QFont::Normal, Theme::text2, this));
}

void StatTile::setValue(int value) {
    // The number and the label change together, so value() agrees with what is drawn.
    value_ = value;
    number_->setText(QString::number(value));
}

void StatTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A pen 1 wide is centred on its path, so the half-pixel inset puts the border on whole
    // pixels: a left edge at 0 moves to 0.5 and the line covers 0 to 1.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(path, tileColor);
    p.setPen(QPen(Theme::border, 1));
    p.drawPath(path);
}

// ------------------------------------------------------------------ FinishSheet

void FinishSheet::setFolderChooser(FolderChooser chooser) {
    // Read at each press of the button, so a change reaches sheets that are already open. An empty
    // function brings the dialog back.
    folderChooser() = std::move(chooser);
}

void FinishSheet::setSettingsFormMaker(SettingsFormMaker maker) {
    settingsFormMaker() = std::move(maker);
}

FinishParts FinishParts::of(Library& library) {
    // The parts hold references into the library, and the form maker captures it too, so the
    // library must outlive the parts and any sheet built from them. The form asks for a list of
    // its own, because the sheet makes itself the parent of the notice in the one it is given.
    return FinishParts{
        .list = PhotoListParts::of(library),
        .exports = library.exports(),
        .storage = library.storageState(),
        .sessionState = library.sessionState(),
        .slideshow = library.cullSession(),
        .makeExportSettings = [&library](std::function<void()> closed, QWidget* parent) -> QWidget* {
            return new ExportPhotosSheet(PhotoListParts::of(library), library.exports(), std::move(closed), true,
                                         parent);
        },
    };
}

FinishSheet::FinishSheet(const FinishParts& parts, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), parts_(parts), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("finishSheet"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, sheetColor);
    pal.setColor(QPalette::WindowText, Theme::text);
    setPalette(pal);
    setFixedWidth(540);
    // Found out once, before build() and refresh(), because the settings line depends on it. The
    // summary shown and the destination used by run() therefore rest on the same answer.
    onCard_ = ExportSettings::isOnCard(parts_.list.folder.folderURL(), CardState::mountedMemoryCards());
    // The order matters: updateCounts() and refresh() write into widgets that build() creates, and
    // refresh() comes last because it measures the height with the titles in place.
    build();
    updateCounts();
    refresh();
    // Marks change behind the sheet while a run is under way, and the
    // folder is read again after trashing.
    parts_.list.notice->setParent(this);
    // The notice is now the sheet's child and is deleted with it, so one set of parts serves one
    // sheet.
    connect(parts_.list.notice, &PhotoListNotice::changed, this, [this] { updateCounts(); });
}

void FinishSheet::updateCounts() {
    // The indexes follow the order of the table in build(): picks, rejects, unrated.
    tiles_[0]->setValue(parts_.list.pickCount());
    tiles_[1]->setValue(parts_.list.rejectCount());
    tiles_[2]->setValue(parts_.list.unratedCount());
    trash_->setText(QStringLiteral("Move ") + QString::number(parts_.list.rejectCount()) +
                    QStringLiteral(" rejects to Trash"));
    copy_->setText(QStringLiteral("Copy ") + QString::number(parts_.list.pickCount()) +
                   QStringLiteral(" picks to a folder"));
    // Export has a count of its own, which can be lower than the one for copying. With pickCount()
    // at 12 and pickedStillCount() at 9, the titles read "Copy 12 picks" and "Export 9 picks".
    export_->setText(QStringLiteral("Export ") + QString::number(parts_.list.pickedStillCount()) +
                     QStringLiteral(" picks"));
    // With nothing to export the whole group is disabled, but the stored choice stays as it was.
    exportGroup_->setEnabled(parts_.list.pickedStillCount() > 0);
}

QString FinishSheet::introText() const {
    const QString first = QStringLiteral("Nothing changes on disk until you press Finish. ");
    // Where the marks really are: the sentence must not promise sidecars
    // that a store-file folder does not have.
    switch (parts_.storage.storage()) {
        case MarkStorage::sidecars:
            return first + QStringLiteral("Ratings are already saved as XMP sidecars.");
        case MarkStorage::folderFile:
            return first + QStringLiteral(
                               "Ratings are already saved in the folder's Kelvo.json; copied picks get "
                               "XMP sidecars.");
        case MarkStorage::library:
            return first + QStringLiteral(
                               "Ratings are already saved on this computer; copied picks get XMP "
                               "sidecars.");
    }
    // Reached only for a value that no case names. Leaving out a default lets a compiler that
    // checks enum switches point to a new MarkStorage value.
    return first;
}

void FinishSheet::build() {
    // Widgets are created here with their fixed texts and first counts. Ticks, the folder, the
    // settings line and which rows and buttons show are left to refresh(), so the rules for them
    // stand in one place.
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(28, 28, 28, 28);
    col->setSpacing(18);

    auto* head = new QVBoxLayout;
    head->setSpacing(6);
    head->addWidget(Look::label(QStringLiteral("Finish culling"), 18, QFont::DemiBold, Theme::text, this));
    intro_ = textLabel(introText(), 13, Theme::text2, this);
    intro_->setObjectName(QStringLiteral("finish.intro"));
    head->addWidget(intro_);
    col->addLayout(head);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    const struct {
        const char* name;
        int value;
        const char* label;
        QColor color;
    } counts[] = {{"picks", parts_.list.pickCount(), "picks", Theme::pick},
                  {"rejects", parts_.list.rejectCount(), "rejects", Theme::reject},
                  {"unrated", parts_.list.unratedCount(), "unrated", Theme::text}};
    int n = 0;
    // The position in the table becomes the index in tiles_, which updateCounts() relies on. The
    // name becomes part of the object name, such as "finish.tile.picks".
    for (const auto& c : counts) {
        auto* tile = new StatTile(c.value, QString::fromLatin1(c.label), c.color, this);
        tile->setObjectName(QStringLiteral("finish.tile.") + QLatin1String(c.name));
        tiles->addWidget(tile, 1);
        tiles_[n++] = tile;
    }
    col->addLayout(tiles);

    // Decided once, as the sheet is built. The summary is not added later.
    if (SessionSummaryView::worthShowing(parts_.sessionState))
        col->addWidget(new SessionSummaryView(parts_.sessionState, parts_.slideshow, this));

    // Trash.
    auto* trashBox = new QVBoxLayout;
    trash_ = option(QStringLiteral("finish.trash"),
                    QStringLiteral("RAW, JPG and sidecar together \u00B7 can be restored from Trash"), trashBox, this);
    // clicked is sent for a user's click but not for setChecked(). That lets refresh() set the
    // ticks without storing them again and calling itself; toggled would do both. The other
    // checkboxes are connected the same way.
    connect(trash_, &QAbstractButton::clicked, this, [this](bool on) { store(trashKey, on); });
    col->addLayout(trashBox);

    // Copy.
    auto* copyBox = new QVBoxLayout;
    copyBox->setSpacing(8);
    copy_ = option(QStringLiteral("finish.copy"),
                   QStringLiteral("The original files (RAW, JPEG, XMP), unchanged, for your archive or editing"),
                   copyBox, this);
    connect(copy_, &QAbstractButton::clicked, this, [this](bool on) { store(copyKey, on); });
    folderRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(folderRow_);
    // The indent of 22 matches the one option() gives its note, so the row lines up under the
    // title.
    row->setContentsMargins(22, 0, 0, 0);
    row->setSpacing(8);
    auto* field = new QWidget(folderRow_);
    field->setObjectName(QStringLiteral("finish.folderBox"));
    field->setFixedHeight(30);
    // The dot in the object name is escaped, as a bare dot in a style sheet selector would start a
    // class name and the rule would not match.
    field->setStyleSheet(
        QStringLiteral("#finish\\.folderBox { background: rgb(26,26,26); border: 1px solid "
                       "rgb(58,58,58); border-radius: 7px; }"));
    // Asks for the style sheet's background to be painted on a plain QWidget.
    field->setAttribute(Qt::WA_StyledBackground);
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(10, 0, 10, 0);
    // Held as a QLabel because PathLabel is known only in this source file. refresh() casts it
    // back, so nothing but a PathLabel may be put here.
    folderField_ = new PathLabel(field);
    folderField_->setObjectName(QStringLiteral("finish.folder"));
    folderField_->setFont(Look::font(12, QFont::Normal, true));
    fieldRow->addWidget(folderField_, 1);
    row->addWidget(field, 1);
    auto* choose = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Choose…"), folderRow_);
    choose->setObjectName(QStringLiteral("finish.choose"));
    connect(choose, &QAbstractButton::clicked, this, &FinishSheet::chooseFolder);
    row->addWidget(choose);
    copyBox->addWidget(folderRow_);
    keepFoldersRow_ = new QWidget(this);
    auto* keepCol = new QVBoxLayout(keepFoldersRow_);
    keepCol->setContentsMargins(22, 0, 0, 0);
    // The note starts empty and its label is kept, because refresh() changes the sentence with the
    // tick.
    keepFolders_ = option(QStringLiteral("finish.keepFolders"), QString(), keepCol, keepFoldersRow_, &keepFoldersNote_,
                          13, QFont::Normal);
    keepFolders_->setText(QStringLiteral("Keep sub-folders"));
    connect(keepFolders_, &QAbstractButton::clicked, this, [this](bool on) { store(keepFoldersKey, on); });
    copyBox->addWidget(keepFoldersRow_);
    col->addLayout(copyBox);

    // Export.
    exportGroup_ = new QWidget(this);
    auto* exportBox = new QVBoxLayout(exportGroup_);
    exportBox->setContentsMargins(0, 0, 0, 0);
    exportBox->setSpacing(8);
    export_ =
        option(QStringLiteral("finish.export"),
               QStringLiteral("New converted files (e.g. JPEG for a client or the web), with your export settings"),
               exportBox, exportGroup_);
    connect(export_, &QAbstractButton::clicked, this, [this](bool on) { store(exportKey, on); });
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(22, 0, 0, 0);
    settingsRow->setSpacing(8);
    settingsLine_ = textLabel(QString(), 12, Theme::text, exportGroup_);
    settingsLine_->setObjectName(QStringLiteral("finish.settingsLine"));
    settingsRow->addWidget(settingsLine_, 1, Qt::AlignTop);
    auto* settings = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Settings…"), exportGroup_);
    settings->setObjectName(QStringLiteral("finish.exportSettings"));
    connect(settings, &QAbstractButton::clicked, this, &FinishSheet::openExportSettings);
    settingsRow->addWidget(settings, 0, Qt::AlignTop);
    exportBox->addLayout(settingsRow);
    col->addWidget(exportGroup_);

    // Result.
    resultRow_ = new QWidget(this);
    auto* resultCol = new QVBoxLayout(resultRow_);
    resultCol->setContentsMargins(0, 0, 0, 0);
    resultCol->setSpacing(6);
    auto* resultLine = new QHBoxLayout;
    resultLine->setSpacing(6);
    resultIcon_ = new QLabel(resultRow_);
    resultIcon_->setFixedSize(16, 16);
    resultLine->addWidget(resultIcon_, 0, Qt::AlignTop);
    resultText_ = textLabel(QString(), 13, Theme::ok, resultRow_);
    resultText_->setObjectName(QStringLiteral("finish.result"));
    resultLine->addWidget(resultText_, 1);
    resultCol->addLayout(resultLine);
    // Each file that failed, by name and why (a card without a Trash among them).
    failures_ = textLabel(QString(), 12, Theme::text2, resultRow_);
    failures_->setObjectName(QStringLiteral("finish.failures"));
    failures_->setContentsMargins(22, 0, 0, 0);
    resultCol->addWidget(failures_);
    col->addWidget(resultRow_);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // All three buttons are built at once. refresh() shows Keep culling and Finish until there is
    // a result, and then Done alone. Keep culling is not disabled during a run, so the sheet can
    // be closed while the work goes on.
    keepCulling_ = new StyledButton(StyledButton::Look::secondary, 34, QStringLiteral("Keep culling"), this);
    keepCulling_->setObjectName(QStringLiteral("finish.keepCulling"));
    connect(keepCulling_, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    buttons->addWidget(keepCulling_);
    finish_ = new StyledButton(StyledButton::Look::primary, 34, QStringLiteral("Finish"), this);
    finish_->setObjectName(QStringLiteral("finish.run"));
    connect(finish_, &QAbstractButton::clicked, this, &FinishSheet::run);
    buttons->addWidget(finish_);
    done_ = new StyledButton(StyledButton::Look::primary, 34, QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("finish.done"));
    connect(done_, &QAbstractButton::clicked, this, [this] { dismiss_(); });
    buttons->addWidget(done_);
    col->addLayout(buttons);
}

bool FinishSheet::stored(const char* key, bool fallback) const {
    // The fallback counts until the choice is first stored, so refresh() and run() must pass the
    // same one for a key. Both use true for trash and false for the rest; otherwise the sheet
    // would show one thing and do another.
    return parts_.list.settings.boolValue(QLatin1String(key)).value_or(fallback);
}

void FinishSheet::store(const char* key, bool on) {
    parts_.list.settings.set(QLatin1String(key), on);
    // One choice affects more than its own tick, such as the folder row and the Finish button, so
    // the whole sheet is brought up to date.
    refresh();
}

std::optional<QString> FinishSheet::destination() const {
    const QString path = parts_.list.settings.stringValue(QLatin1String(folderKey)).value_or(QString());
    // An empty stored path is treated like a missing one, so callers have a single case to test.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void FinishSheet::refresh() {
    // Everything is read afresh from the settings and the two phase members, so this can be called
    // after any change and as often as needed.
    const bool trash = stored(trashKey, true);
    const bool copy = stored(copyKey, false);
    const bool keep = stored(keepFoldersKey, false);
    const bool exporting = stored(exportKey, false);
    const std::optional<QString> folder = destination();
    // False during a run and also after it, when the result is on show.
    const bool choosing = !result_ && !working_;

    trash_->setChecked(trash);
    copy_->setChecked(copy);
    static_cast<PathLabel*>(folderField_)->setPath(folder ? *folder : QStringLiteral("No folder chosen"));
    folderField_->setToolTip(folder ? *folder : QString());
    setTextColor(folderField_, folder ? Theme::text : Theme::text2);
    folderRow_->setEnabled(copy);
    setOpacity(folderRow_, copy ? 1.0 : 0.5);
    // With fewer than two folders there is no structure to keep. run() applies the same limit.
    keepFoldersRow_->setVisible(parts_.list.folder.folderCount() >= 2);
    keepFolders_->setChecked(keep);
    keepFoldersNote_->setText(keep ? QStringLiteral("e.g. DCIM/100CANON is recreated in the destination")
                                   : QStringLiteral("All picks side by side \u00B7 clashing names get a suffix "
                                                    "(IMG_0001-2)"));
    keepFoldersRow_->setEnabled(copy);
    setOpacity(keepFoldersRow_, copy ? 1.0 : 0.5);
    export_->setChecked(exporting);
    settingsLine_->setText(ExportSettings::summary(onCard_, parts_.list.settings));
    setTextColor(settingsLine_, exporting ? Theme::text : Theme::text2);
    exportGroup_->setEnabled(parts_.list.pickedStillCount() > 0);
    setOpacity(exportGroup_, exporting ? 1.0 : 0.6);

    // The presence of a result, not working_, swaps the buttons and shows the result row.
    resultRow_->setVisible(result_.has_value());
    keepCulling_->setVisible(!result_);
    finish_->setVisible(!result_);
    done_->setVisible(result_.has_value());
    finish_->setText(working_ ? QStringLiteral("Working…") : QStringLiteral("Finish"));
    // At least one step must be chosen, and a copy without a folder blocks the whole run, whatever
    // else is ticked. With copy and export on and no folder, the first test passes and the second
    // fails, so the button is off; choosing a folder turns it on.
    finish_->setEnabled(!working_ && (trash || copy || exporting) && !(copy && !folder));
    // Mouse clicks pass these by unless choices can still be made, without the greying of a
    // disabled widget. For the group this covers its children too, the Settings button among them.
    for (QWidget* w : {static_cast<QWidget*>(trash_), static_cast<QWidget*>(copy_), exportGroup_})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, !choosing);
    // Wrapped lines need the height they take at the sheet's width.
    layout()->activate();
    // Comes after every change of text and visibility above, because hidden rows take no room. The
    // sheet grows when the result row appears.
    setFixedHeight(layout()->totalHeightForWidth(width()));
}

void FinishSheet::chooseFolder() {
    std::optional<QString> chosen;
    // A chooser that has been put in replaces the dialog altogether.
    if (folderChooser()) {
        chosen = folderChooser()(this);
    } else {
        QFileDialog dialog(this, QStringLiteral("Choose a folder for the picks"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    // Cancelling, or an empty answer, leaves the folder stored earlier in place.
    if (!chosen || chosen->isEmpty())
        return;
    parts_.list.settings.set(QLatin1String(folderKey), *chosen);
    refresh();
}

void FinishSheet::openExportSettings() {
    // One form at a time. The QPointer becomes null when the host is deleted, so a form can be
    // opened again even if the host went away by other means.
    if (settingsHost_)
        return;
    // The host lies over the sheet's parent where there is one, and otherwise over the sheet
    // itself.
    QWidget* over = parentWidget() ? parentWidget() : this;
    settingsHost_ = new SheetHost(over);
    // The form keeps this function and may call it when the sheet is already gone, so the sheet is
    // held weakly and checked first.
    QPointer<FinishSheet> self(this);
    auto closed = [self] {
        if (self)
            self->closeSettingsForm();
    };
    QWidget* form = settingsFormMaker() ? settingsFormMaker()(closed, settingsHost_)
                                        : parts_.makeExportSettings(closed, settingsHost_);
    // Escape ends in the same method as the form's own closing, so both store the export choice.
    connect(settingsHost_, &SheetHost::escapePressed, this, &FinishSheet::closeSettingsForm);
    settingsHost_->present(form);
}

void FinishSheet::closeSettingsForm() {
    // Null on a second call, for instance when both ways of closing fire. The rest then runs again
    // with the same effect.
    if (settingsHost_) {
        settingsHost_->hide();
        // The call can come from a signal of the host or from inside the form, so deleting at once
        // would destroy an object whose code is still running. Clearing the pointer now lets a new
        // form open before the old one is gone.
        settingsHost_->deleteLater();
        settingsHost_ = nullptr;
    }
    // However the form closed, the export is meant to run with what it set.
    parts_.list.settings.set(QLatin1String(exportKey), true);
    refresh();
    // Focus returns to the sheet so that keyPressEvent() receives the keys again.
    setFocus(Qt::OtherFocusReason);
}

void FinishSheet::run() {
    // A sheet runs once: further calls do nothing, either during the run or after its result.
    if (working_ || result_)
        return;
    working_ = true;
    // Shared beyond this sheet, so it has to be set back on each way out: by finished(), or by the
    // destructor if the sheet goes first.
    SheetWork::shared().setRunning(true);
    std::optional<FinishExport> exportPicks;
    if (stored(exportKey, false)) {
        // The folder's last part goes into the export options: "/Photos/Iceland" gives "Iceland".
        // Without a folder, "Photo" is used.
        const std::optional<QString> folder = parts_.list.folder.folderURL();
        FinishExport e;
        e.options = ExportSettings::options(folder ? QFileInfo(*folder).fileName() : QStringLiteral("Photo"),
                                            parts_.list.settings);
        e.destination = ExportSettings::destination(onCard_, parts_.list.settings);
        e.folderName =
            parts_.list.settings.stringValue(QLatin1String(ExportKeys::folderName)).value_or(QStringLiteral("Export"));
        exportPicks = e;
    }
    // None when copying is off, and also when it is on with no folder stored.
    const std::optional<QString> copyTo = stored(copyKey, false) ? destination() : std::nullopt;
    // A stored choice means nothing for a folder without sub-folders.
    const bool keep = parts_.list.folder.folderCount() >= 2 && stored(keepFoldersKey, false);
    // Shows "Working…" before the work is handed over. It stands ahead of finish() so that a
    // result, however soon it comes, is the last thing drawn.
    refresh();
    QPointer<FinishSheet> self(this);
    // The sheet may be closed before the answer comes. The weak pointer is then null and the
    // result is dropped.
    parts_.exports.finish(stored(trashKey, true), copyTo, keep, exportPicks, [self](const FinishResult& result) {
        if (self)
            self->finished(result);
    });
}

void FinishSheet::finished(const FinishResult& result) {
    working_ = false;
    SheetWork::shared().setRunning(false);
    // From here on the sheet counts as finished, and run() will not start again.
    result_ = result.line;
    // Success is judged by the wording: a line containing "failed", in lower case, gets the
    // warning symbol and the reject colour. Whoever words the result line has to keep to that.
    const bool failed = result.line.contains(QStringLiteral("failed"));
    const QColor color = failed ? Theme::reject : Theme::ok;
    resultText_->setText(result.line);
    setTextColor(resultText_, color);
    resultIcon_->setPixmap(symbolPixmap(failed ? Symbol::warning : Symbol::checkmark, color, 16, devicePixelRatioF()));
    // The first few by name; a card without a Trash can fail hundreds.
    constexpr int shown = 8;
    // mid() stops at the end of a shorter list. With 11 failures, 8 lines are shown and then "…
    // and 3 more"; with exactly 8 there is no extra line.
    QStringList lines = result.failures.mid(0, shown);
    if (result.failures.size() > shown)
        lines.append(QStringLiteral("… and ") + QString::number(result.failures.size() - shown) +
                     QStringLiteral(" more"));
    failures_->setText(lines.join(QLatin1Char('\n')));
    failures_->setVisible(!result.failures.isEmpty());
    // Comes after the texts are set, so that the height includes them, and before the focus moves,
    // because Done is hidden until now.
    refresh();
    done_->setFocus(Qt::OtherFocusReason);
}

void FinishSheet::keyPressEvent(QKeyEvent* event) {
    // Escape closes the sheet up to the result, during a run as well. Return and Enter close it
    // only afterwards, and before that they start nothing from here.
    if (event->key() == Qt::Key_Escape && !result_) {
        dismiss_();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && result_) {
        dismiss_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FinishSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sheet takes the focus itself, so its keys work without a click first.
    setFocus(Qt::OtherFocusReason);
}

// Once the sheet is gone, the callback in run() finds a null pointer and finished() is not called,
// so the shared flag is put back here. After a finished run working_ is false and the flag is left
// alone, as it may by then stand for other work.
FinishSheet::~FinishSheet() {
    // Closed while its work goes on (the work is not stopped and ends by
    // itself): the other sheets are offered again.
    if (working_)
        SheetWork::shared().setRunning(false);
}
