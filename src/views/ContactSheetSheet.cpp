/*
 * Lets the user choose photos, title and page layout, then writes them to a PDF in the background
 * while showing progress and the outcome. The widgets hold the layout choices and storeSettings
 * keeps them for the next opening; the state of a run lives in working_, done_, total_, error_ and
 * result_. Code that changes this state calls refresh afterwards, which brings the rows and
 * buttons in line with it. save copies what it needs into plain values before handing over to the
 * exports queue, and the worker reports back by posting to the main thread.
 */
#include "views/ContactSheetSheet.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FileManager.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/MarkBook.h"
#include "platform/FileNames.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "views/CommonWidgets.h"
#include "views/Panes.h"
#include "views/SheetHost.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 500;
constexpr int inset = 24;
constexpr int pickerWidth = 130;

const QString columnsKey = QStringLiteral("sheetColumns");
const QString a4Key = QStringLiteral("sheetA4");
const QString landscapeKey = QStringLiteral("sheetLandscape");
const QString marksKey = QStringLiteral("sheetMarks");
const QString titlesKey = QStringLiteral("sheetTitles");

// One chooser for all sheets, kept in a function so that it is built on first use. It is empty
// until setFileChooser fills it, and save then falls back to askForFile.
ContactSheetSheet::FileChooser& fileChooser() {
    static ContactSheetSheet::FileChooser chooser;
    return chooser;
}

// Blocks until the dialog closes. A cancelled dialog, or anything but exactly one named file,
// gives no value, which save takes as a wish to stop. The default suffix turns a typed "proof"
// into "proof.pdf". Without a folder the dialog picks its own starting place.
std::optional<QString> askForFile(QWidget* parent, const QString& proposed, const std::optional<QString>& folder) {
    QFileDialog dialog(parent, QStringLiteral("Save contact sheet"));
    dialog.setObjectName(QStringLiteral("contactSheet.dialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (folder)
        dialog.setDirectory(*folder);
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty())
        return std::nullopt;
    return QDir::cleanPath(chosen.front());
}

QLabel* caption(const QString& text, QWidget* parent) {
    return Look::label(text, 13, QFont::Normal, Theme::text, parent);
}

}  // namespace

void ContactSheetSheet::setFileChooser(FileChooser chooser) {
    fileChooser() = std::move(chooser);
}

ContactSheetSheet::ContactSheetSheet(const PhotoListParts& parts, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), parts_(parts), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.contactSheet"));
    setFixedWidth(sheetWidth);
    setFocusPolicy(Qt::StrongFocus);
    const Settings& settings = parts_.settings;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(14);
    // Keeps the sheet at the size its layout asks for, so it grows and shrinks as the progress,
    // error and saved rows come and go.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(Look::label(QStringLiteral("Contact sheet"), 18, QFont::DemiBold, Theme::text, this));
    QLabel* line =
        Look::label(QStringLiteral("A PDF proof with thumbnails, file names and marks, to print or send to a client."),
                    12, QFont::Normal, Theme::text2, this);
    line->setWordWrap(true);
    line->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(line);

    scope_.emplace(column, QStringLiteral("contactSheet"),
                   QList<ScopeChoice::Scope>{ScopeChoice::shown, ScopeChoice::picks, ScopeChoice::selected}, this,
                   [this](int id) { setWhich(id); });

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(10);
    titleLine->addWidget(caption(QStringLiteral("Title"), this));
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("contactSheet.title"));
    const auto& folder = parts_.folder.folderURL();
    // The folder's own name serves as the first title; the user's edits are not stored with the
    // other settings.
    title_->setText(folder ? lastPathComponent(*folder) : QStringLiteral("Contact sheet"));
    titleLine->addWidget(title_, 1);
    column->addLayout(titleLine);

    auto* layoutLine = new QHBoxLayout;
    layoutLine->setSpacing(16);
    // A picker is its caption and its menu together, 130 points wide in all,
    // the menu taking what the caption leaves.
    const auto picker = [this](const QString& title, const QString& name, QComboBox* box) {
        auto* unit = new QWidget(this);
        unit->setObjectName(name);
        auto* row = new QHBoxLayout(unit);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(caption(title, unit));
        box->setParent(unit);
        row->addWidget(box, 1);
        unit->setFixedWidth(pickerWidth);
        return unit;
    };
    columns_ = new QComboBox(this);
    columns_->setObjectName(QStringLiteral("contactSheet.columns"));
    for (int c = 2; c <= 8; ++c)
        columns_->addItem(QString::number(c), c);
    const int storedColumns = settings.intValue(columnsKey).value_or(4);
    // findData gives -1 for a stored number the menu lacks, and max turns that into the first
    // entry: a stored 12 shows 2 columns, while nothing stored shows 4.
    columns_->setCurrentIndex(std::max(0, columns_->findData(storedColumns)));
    layoutLine->addWidget(picker(QStringLiteral("Columns"), QStringLiteral("contactSheet.columnsPicker"), columns_));
    paper_ = new QComboBox(this);
    paper_->setObjectName(QStringLiteral("contactSheet.paper"));
    paper_->addItem(QStringLiteral("A4"), true);
    paper_->addItem(QStringLiteral("Letter"), false);
    paper_->setCurrentIndex(settings.boolValue(a4Key).value_or(true) ? 0 : 1);
    layoutLine->addWidget(picker(QStringLiteral("Paper"), QStringLiteral("contactSheet.paperPicker"), paper_));
    landscape_ = new QCheckBox(QStringLiteral("Landscape"), this);
    landscape_->setObjectName(QStringLiteral("contactSheet.landscape"));
    landscape_->setChecked(settings.boolValue(landscapeKey).value_or(false));
    layoutLine->addWidget(landscape_);
    layoutLine->addStretch(1);
    column->addLayout(layoutLine);

    auto* printLine = new QHBoxLayout;
    printLine->setSpacing(16);
    marks_ = new QCheckBox(QStringLiteral("Stars, pick and label"), this);
    marks_->setObjectName(QStringLiteral("contactSheet.marks"));
    marks_->setChecked(settings.boolValue(marksKey).value_or(true));
    titles_ = new QCheckBox(QStringLiteral("Titles"), this);
    titles_->setObjectName(QStringLiteral("contactSheet.titles"));
    titles_->setChecked(settings.boolValue(titlesKey).value_or(true));
    printLine->addWidget(marks_);
    printLine->addWidget(titles_);
    printLine->addStretch(1);
    column->addLayout(printLine);

    // Connected only after the stored values are in place, so filling the controls does not write
    // the settings back.
    for (QComboBox* box : {columns_, paper_})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { storeSettings(); });
    for (QCheckBox* box : {landscape_, marks_, titles_})
        connect(box, &QCheckBox::toggled, this, [this] { storeSettings(); });

    progressRow_ = new QWidget(this);
    auto* progressColumn = new QVBoxLayout(progressRow_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(4);
    progress_ = new QProgressBar(progressRow_);
    progress_->setObjectName(QStringLiteral("contactSheet.progress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progressLabel_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, progressRow_);
    progressLabel_->setObjectName(QStringLiteral("contactSheet.progressLabel"));
    progressColumn->addWidget(progress_);
    progressColumn->addWidget(progressLabel_);
    progressRow_->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(progressRow_);

    errorLine_ = Look::label(QString(), 12, QFont::Normal, Theme::reject, this);
    errorLine_->setObjectName(QStringLiteral("contactSheet.error"));
    errorLine_->setWordWrap(true);
    errorLine_->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(errorLine_);

    savedRow_ = new QWidget(this);
    auto* savedLine = new QHBoxLayout(savedRow_);
    savedLine->setContentsMargins(0, 0, 0, 0);
    savedLine->setSpacing(10);
    auto* mark = new SymbolButton(Symbol::checkmark, 13, QSize(16, 16), savedRow_);
    mark->setColor(Theme::ok);
    mark->setFocusPolicy(Qt::NoFocus);
    // The button serves only as a picture of a check mark, so clicks pass through it and it takes
    // no focus.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    savedLine->addWidget(mark);
    savedLabel_ = Look::label(QString(), 12, QFont::Normal, Theme::ok, savedRow_);
    savedLabel_->setObjectName(QStringLiteral("contactSheet.saved"));
    savedLine->addWidget(savedLabel_);
    savedLine->addStretch(1);
    auto* open = new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Open"), savedRow_);
    open->setObjectName(QStringLiteral("contactSheet.open"));
    auto* reveal =
        new StyledButton(StyledButton::Look::secondary, 26, QStringLiteral("Show in File Manager"), savedRow_);
    reveal->setObjectName(QStringLiteral("contactSheet.reveal"));
    // Clicking these leaves the focus where it was, so Return and Escape still reach
    // keyPressEvent.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(open), static_cast<QAbstractButton*>(reveal)}) {
        b->setFocusPolicy(Qt::NoFocus);
        savedLine->addWidget(b);
    }
    connect(open, &QAbstractButton::clicked, this, [this] {
        if (result_)
            QDesktopServices::openUrl(QUrl::fromLocalFile(*result_));
    });
    connect(reveal, &QAbstractButton::clicked, this, [this] {
        if (result_)
            FileManager::showItems({*result_});
    });
    savedRow_->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(savedRow_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addStretch(1);
    close_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Cancel"), this);
    close_->setObjectName(QStringLiteral("contactSheet.close"));
    save_ = new StyledButton(StyledButton::Look::primary, 30, QStringLiteral("Save PDF\u2026"), this);
    save_->setObjectName(QStringLiteral("contactSheet.save"));
    for (QAbstractButton* b : {close_, save_}) {
        b->setFocusPolicy(Qt::NoFocus);
        footer->addWidget(b);
    }
    column->addLayout(footer);
    // Closing the sheet does not stop a running write, even while the button reads Cancel.
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });

    // A selection is offered first.
    if (!parts_.browse.selectedKeys().isEmpty())
        which_ = selected;
    // Needs every widget above to exist and which_ to be settled, since it reads the chosen photos
    // to enable the save button.
    refresh();
    // As a child the notice is deleted together with the sheet. Its signal keeps the counts and
    // the save button current while the photo list changes beneath an open sheet.
    parts_.notice->setParent(this);
    connect(parts_.notice, &PhotoListNotice::changed, this, [this] { refresh(); });
}

// Registers how to build this sheet, and has to run before one is asked for. The parts are
// gathered from the library anew at each opening.
void ContactSheetSheet::install() {
    Sheets::install(AppSheet::Kind::contactSheet,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new ContactSheetSheet(PhotoListParts::of(library), std::move(dismiss), parent);
                    });
}

void ContactSheetSheet::setWhich(int which) {
    which_ = which;
    refresh();
}

// Worked out afresh at each call, so the result follows the current filter, marks and selection
// until save takes its copy.
QList<Photo> ContactSheetSheet::photos() const {
    return scope_->photos(which_, parts_.folder, parts_.browse, parts_.marks);
}

QString ContactSheetSheet::proposedName() const {
    const QString title = title_->text();
    return (title.isEmpty() ? QStringLiteral("Contact sheet") : title) + QStringLiteral(".pdf");
}

// Joins each photo with its mark, found by id, and its title, found by key. A photo without IPTC
// details gets an empty title but still has its place on the sheet, and the order of the photos is
// kept.
QList<ContactSheet::Entry> ContactSheetSheet::entries(const QList<Photo>& photos) const {
    const auto& marks = parts_.marks.marks();
    const auto& iptc = parts_.details.iptc();
    QList<ContactSheet::Entry> out;
    out.reserve(photos.size());
    for (const Photo& p : photos) {
        const auto iptcEntry = iptc.constFind(p.key());
        out.append(
            {p.displayURL, p.name, marks.value(p.id), iptcEntry != iptc.constEnd() ? iptcEntry->title : QString()});
    }
    return out;
}

// The paper and column values come from the data behind the menu entries, not from their texts, so
// the wording can change freely.
ContactSheet::Options ContactSheetSheet::options() const {
    ContactSheet::Options o;
    o.title = title_->text().isEmpty() ? QStringLiteral("Contact sheet") : title_->text();
    o.columns = columns_->currentData().toInt();
    o.a4 = paper_->currentData().toBool();
    o.landscape = landscape_->isChecked();
    o.showMarks = marks_->isChecked();
    o.showTitles = titles_->isChecked();
    return o;
}

// Writes all five values whichever control changed; the title and the choice of photos are not
// among them.
void ContactSheetSheet::storeSettings() {
    Settings& settings = parts_.settings;
    settings.set(columnsKey, columns_->currentData().toInt());
    settings.set(a4Key, paper_->currentData().toBool());
    settings.set(landscapeKey, landscape_->isChecked());
    settings.set(marksKey, marks_->isChecked());
    settings.set(titlesKey, titles_->isChecked());
}

void ContactSheetSheet::save() {
    // The photos are settled before the dialog opens, while their marks and the layout options are
    // read after it closes.
    const QList<Photo> chosen = photos();
    // Checked here as well, because the button's enabled state is only as fresh as the last
    // refresh.
    if (chosen.isEmpty() || working_)
        return;
    const QString proposed = proposedName();
    const std::optional<QString> file =
        fileChooser() ? fileChooser()(this, proposed) : askForFile(this, proposed, parts_.folder.folderURL());
    // An empty path from an installed chooser counts as cancelled too.
    if (!file || file->isEmpty())
        return;
    // The snapshot: later marking or filtering does not reach a running write.
    const QList<ContactSheet::Entry> list = entries(chosen);
    const ContactSheet::Options opts = options();
    // From here until the finishing step a second save is refused. The old error and result are
    // cleared before the refresh, so the rows of an earlier run vanish as the progress row
    // appears.
    working_ = true;
    SheetWork::shared().setRunning(true);
    done_ = 0;
    total_ = int(chosen.size());
    error_.reset();
    result_.reset();
    refresh();
    const QPointer<ContactSheetSheet> self(this);
    const QString path = *file;
    // The worker gets copies of the entries, options and path and does not read the library or the
    // widgets. Changes to the sheet's state are posted to the main thread, where the widgets live.
    Background::run(WorkQueue::exports, [self, list, opts, path] {
        const Result<void> written = ContactSheet::write(list, opts, path, [self](int k) {
            MainThread::post(self, [self, k] {
                // The count can only rise, so a report that arrives with a smaller number does not
                // move the bar back.
                self->done_ = std::max(self->done_, k);
                self->refresh();
            });
        });
        const std::optional<QString> message = failureText(written);
        MainThread::post(self, [self, message, path] {
            // The run is marked as ended before refresh, so the save button can come back, and
            // finished is sent last, so listeners find either error_ or result_ already set.
            self->working_ = false;
            SheetWork::shared().setRunning(false);
            if (message)
                self->error_ = *message;
            else
                self->result_ = path;
            self->refresh();
            emit self->finished();
        });
    });
}

// Sets everything that depends on state from scratch, so it may be called at any time and as often
// as needed. Exactly what is visible follows from working_, error_ and result_.
void ContactSheetSheet::refresh() {
    scope_->update(which_, shown, parts_.folder, parts_.browse, parts_.pickCount());

    progressRow_->setVisible(working_);
    // A range of 0 to 0 would make Qt show a busy animation, so the upper end is at least 1. The
    // value is held inside the range because QProgressBar ignores one outside it.
    progress_->setRange(0, std::max(1, total_));
    progress_->setValue(std::min(done_, std::max(1, total_)));
    progressLabel_->setText(QStringLiteral("Placing %1 of %2\u2026").arg(done_).arg(total_));
    errorLine_->setVisible(error_.has_value());
    errorLine_->setText(error_.value_or(QString()));
    savedRow_->setVisible(result_.has_value());
    savedLabel_->setText(result_ ? QStringLiteral("Saved ") + lastPathComponent(*result_) : QString());
    close_->setText(result_ ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    // Saving is possible again after a finished run, for example with another layout, as long as
    // the choice holds a photo.
    save_->setEnabled(!working_ && !photos().isEmpty());
    adjustSize();
}

void ContactSheetSheet::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad flag do not count, so the keypad's Enter works like Return, while
    // Ctrl+Return goes on to the base class.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (event->key() == Qt::Key_Escape && plain) {
        if (dismiss_)
            dismiss_();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        // With nothing to save, or during a run, the key does nothing, yet it is still accepted so
        // that no parent acts on it.
        if (save_->isEnabled())
            save();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The finishing step in save clears working_, so a sheet closed after its run has ended leaves the
// shared flag alone, which another sheet may have set by then.
ContactSheetSheet::~ContactSheetSheet() {
    // Closed while its work goes on (the work is not stopped and ends by
    // itself): the other sheets are offered again.
    if (working_)
        SheetWork::shared().setRunning(false);
}
