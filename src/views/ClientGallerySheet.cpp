/*
 * Lets the user choose photos, a title and an image size, then writes a web gallery into a folder
 * of their choice. The widgets mostly mirror a few members: the chosen scope, whether work is
 * running, the progress counts, and a result or an error; whoever changes one of these calls
 * refresh(), which redraws everything from them. create() gathers its input on the main thread,
 * passes copies to the exports queue, and gets progress and outcome posted back to the main
 * thread, where alone the members are touched. Closing the sheet does not stop the writing.
 */
#include "views/ClientGallerySheet.h"

#include "export/ClientGallery.h"
#include "ingest/Ingester.h"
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

// Full-width rows are sheetWidth less an inset on both sides: 520 - 2 * 24 = 472.
constexpr int sheetWidth = 520;
constexpr int inset = 24;

// The name under which the chosen size is stored; renaming it would lose the user's earlier
// choice.
const QString longEdgeKey = QStringLiteral("galleryLongEdge");

// A static inside a function is made on first use, so it does not depend on the order in which
// globals are set up. It starts empty, and create() then asks with the dialog.
ClientGallerySheet::FolderChooser& folderChooser() {
    static ClientGallerySheet::FolderChooser chooser;
    return chooser;
}

// Blocks in the dialog's own event loop until the user answers. Nothing is returned on cancel or
// unless exactly one folder was chosen.
std::optional<QString> askForFolder(QWidget* parent, const std::optional<QString>& near) {
    QFileDialog dialog(parent, QStringLiteral("Choose where to create the gallery"));
    dialog.setObjectName(QStringLiteral("clientGallery.dialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Create Gallery Here"));
    if (near)
        dialog.setDirectory(*near);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty())
        return std::nullopt;
    // Tidies the path, so "/photos/out/" and "/photos/./out" both become "/photos/out".
    return QDir::cleanPath(chosen.front());
}

}  // namespace

// Replaces the question for all sheets, not just one. Setting an empty function brings the dialog
// back.
void ClientGallerySheet::setFolderChooser(FolderChooser chooser) {
    folderChooser() = std::move(chooser);
}

ClientGallerySheet::ClientGallerySheet(const PhotoListParts& parts, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), parts_(parts), dismiss_(std::move(dismiss)) {
    Look::sheetSurface(this, QStringLiteral("sheet.clientGallery"));
    setFixedWidth(sheetWidth);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(14);
    // Ties the sheet's size to what the layout asks for, so it grows and shrinks as the progress,
    // result and error rows come and go.
    column->setSizeConstraint(QLayout::SetFixedSize);

    column->addWidget(Look::label(QStringLiteral("Client gallery"), 18, QFont::DemiBold, Theme::text, this));
    QLabel* line = Look::label(QStringLiteral("Makes a folder with a web page and JPEGs. Share it (Dropbox, Google "
                                              "Drive, any web space) or zip it; your client clicks a heart on their "
                                              "favourites and sends you the list. Then use File › Import Client "
                                              "Selection."),
                               12, QFont::Normal, Theme::text2, this);
    line->setWordWrap(true);
    line->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(line);

    scope_.emplace(column, QStringLiteral("clientGallery"),
                   QList<ScopeChoice::Scope>{ScopeChoice::picks, ScopeChoice::shown, ScopeChoice::selected}, this,
                   [this](int id) { setWhich(id); });

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(0);
    QLabel* titleCaption = Look::label(QStringLiteral("Title"), 13, QFont::Normal, Theme::text, this);
    titleCaption->setFixedWidth(60);
    titleLine->addWidget(titleCaption);
    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("clientGallery.title"));
    // Shows the title create() will use if the field is left empty.
    title_->setPlaceholderText(defaultTitle());
    titleLine->addWidget(title_, 1);
    column->addLayout(titleLine);

    auto* sizeLine = new QHBoxLayout;
    // The picker is its caption and its menu together, 220 points wide in
    // all, the menu taking what the caption leaves.
    auto* sizePicker = new QWidget(this);
    sizePicker->setObjectName(QStringLiteral("clientGallery.sizePicker"));
    auto* sizeRow = new QHBoxLayout(sizePicker);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(8);
    sizeRow->addWidget(Look::label(QStringLiteral("Size"), 13, QFont::Normal, Theme::text, sizePicker));
    size_ = new QComboBox(sizePicker);
    size_->setObjectName(QStringLiteral("clientGallery.size"));
    for (const int edge : {1200, 1600, 2400})
        size_->addItem(QStringLiteral("%1 px").arg(edge), edge);
    // Any other stored size is used as it is, and shown as such.
    const int stored = parts_.settings.intValue(longEdgeKey).value_or(1600);
    // A stored 2000 is not among the three fixed sizes, so it gets a fourth entry; findData()
    // below then always finds one to select.
    if (size_->findData(stored) < 0)
        size_->addItem(QStringLiteral("%1 px").arg(stored), stored);
    size_->setCurrentIndex(size_->findData(stored));
    sizeRow->addWidget(size_, 1);
    sizePicker->setFixedWidth(220);
    // Connected after the stored size has been selected, so opening the sheet does not write the
    // setting; only a later change does.
    connect(size_, &QComboBox::currentIndexChanged, this,
            [this] { parts_.settings.set(longEdgeKey, size_->currentData().toInt()); });
    sizeLine->addWidget(sizePicker);
    sizeLine->addStretch(1);
    column->addLayout(sizeLine);

    progressRow_ = new QWidget(this);
    auto* progressColumn = new QVBoxLayout(progressRow_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(4);
    progress_ = new QProgressBar(progressRow_);
    progress_->setObjectName(QStringLiteral("clientGallery.progress"));
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progressLabel_ = Look::label(QString(), 11, QFont::Normal, Theme::text2, progressRow_);
    progressLabel_->setObjectName(QStringLiteral("clientGallery.progressLabel"));
    progressColumn->addWidget(progress_);
    progressColumn->addWidget(progressLabel_);
    progressRow_->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(progressRow_);

    writtenRow_ = new QWidget(this);
    auto* writtenLine = new QHBoxLayout(writtenRow_);
    writtenLine->setContentsMargins(0, 0, 0, 0);
    writtenLine->setSpacing(8);
    // A button used merely as a picture: it takes neither focus nor clicks.
    auto* mark = new SymbolButton(Symbol::checkmark, 13, QSize(16, 16), writtenRow_);
    mark->setColor(Theme::ok);
    mark->setFocusPolicy(Qt::NoFocus);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    writtenLine->addWidget(mark);
    writtenLabel_ = Look::label(QString(), 12, QFont::Normal, Theme::ok, writtenRow_);
    writtenLabel_->setObjectName(QStringLiteral("clientGallery.written"));
    writtenLine->addWidget(writtenLabel_, 1);
    writtenRow_->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(writtenRow_);

    errorLine_ = Look::label(QString(), 12, QFont::Normal, Theme::reject, this);
    errorLine_->setObjectName(QStringLiteral("clientGallery.error"));
    errorLine_->setWordWrap(true);
    errorLine_->setFixedWidth(sheetWidth - 2 * inset);
    column->addWidget(errorLine_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    reveal_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Show in File Manager"), this);
    reveal_->setObjectName(QStringLiteral("clientGallery.reveal"));
    open_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Open"), this);
    open_->setObjectName(QStringLiteral("clientGallery.open"));
    close_ = new StyledButton(StyledButton::Look::secondary, 30, QStringLiteral("Cancel"), this);
    close_->setObjectName(QStringLiteral("clientGallery.close"));
    create_ = new StyledButton(StyledButton::Look::primary, 30, QStringLiteral("Create\u2026"), this);
    create_->setObjectName(QStringLiteral("clientGallery.create"));
    footer->addWidget(reveal_);
    footer->addWidget(open_);
    footer->addStretch(1);
    footer->addWidget(close_);
    footer->addWidget(create_);
    // Clicking a button leaves the focus where it was, so the title keeps its cursor and Space
    // cannot trigger a button by way of focus.
    for (QAbstractButton* b : {reveal_, open_, close_, create_})
        b->setFocusPolicy(Qt::NoFocus);
    column->addLayout(footer);
    // The button is hidden until there is a result, but the optional is checked all the same
    // because reading an empty one is undefined.
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        if (result_)
            FileManager::showItems({*result_});
    });
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (result_)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(*result_).filePath(QStringLiteral("index.html"))));
    });
    // Also works during a run, where it closes the sheet and leaves the writing to go on.
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    connect(create_, &QAbstractButton::clicked, this, [this] { create(); });

    // Needs all widgets above to exist, so it stays at the end of the setup.
    refresh();
    // As a child of the sheet the notice is deleted with it. Its signal covers changes made
    // elsewhere, such as in the photo lists, which can alter the selection and so whether Create
    // is available.
    parts_.notice->setParent(this);
    connect(parts_.notice, &PhotoListNotice::changed, this, [this] { refresh(); });
}

// Registers how to build this sheet for its kind; nothing is created until the sheet is asked for.
void ClientGallerySheet::install() {
    Sheets::install(AppSheet::Kind::clientGallery,
                    [](Library& library, const AppSheet&, std::function<void()> dismiss, QWidget* parent) -> QWidget* {
                        return new ClientGallerySheet(PhotoListParts::of(library), std::move(dismiss), parent);
                    });
}

// Redraws because another scope may hold no photos, which decides whether Create is enabled.
void ClientGallerySheet::setWhich(int which) {
    which_ = which;
    refresh();
}

// For the folder "/photos/Wedding" this is "Wedding"; with no folder open it is "Gallery".
QString ClientGallerySheet::defaultTitle() const {
    const auto& folder = parts_.folder.folderURL();
    return folder ? lastPathComponent(*folder) : QStringLiteral("Gallery");
}

// Works out the photos afresh on each call and drops videos. A scope with nothing but videos is
// therefore empty, and Create stays disabled for it.
QList<Photo> ClientGallerySheet::selection() const {
    QList<Photo> out = scope_->photos(which_, parts_.folder, parts_.browse, parts_.marks);
    out.removeIf([](const Photo& p) { return p.isVideo; });
    return out;
}

// Runs on the main thread up to the handover to the queue. Leaving early, on an empty selection or
// a cancelled question, changes no state.
void ClientGallerySheet::create() {
    // Taken before the folder question, so what gets written is what was selected when Create was
    // pressed.
    const QList<Photo> photos = selection();
    if (photos.isEmpty() || working_)
        return;
    const std::optional<QString> parent =
        folderChooser() ? folderChooser()(this) : askForFolder(this, parts_.folder.folderURL());
    if (!parent || parent->isEmpty())
        return;
    // Typed titles are used as typed, spaces and all.
    const QString title = title_->text().isEmpty() ? defaultTitle() : title_->text();
    // Only the folder name uses the sanitized title; the gallery itself is given the title as
    // typed.
    const QString folder = ClientGallery::folderFor(*parent, Ingester::sanitize(title));
    // The captions and the size are copied here so the background work does not read the library
    // or a widget from another thread.
    const QHash<QString, IPTCMeta> iptc = parts_.details.iptc();
    const int longEdge = size_->currentData().toInt();
    working_ = true;
    SheetWork::shared().setRunning(true);
    done_ = 0;
    total_ = int(photos.size());
    // Clears the message of a failed earlier attempt, as Create remains available after an error.
    error_.reset();
    refresh();
    // The sheet may be closed before the work ends. A QPointer turns null when its object is
    // destroyed, where a plain this would be left dangling.
    const QPointer<ClientGallerySheet> self(this);
    Background::run(WorkQueue::exports, [self, photos, folder, title, iptc, longEdge] {
        const Result<QString> outcome = ClientGallery::create(photos, folder, title, iptc, longEdge, [self](int k) {
            MainThread::post(self, [self, k] {
                // Progress never runs backwards: if 5 is reported before 4, the count stays at 5.
                self->done_ = std::max(self->done_, k);
                self->refresh();
            });
        });
        MainThread::post(self, [self, outcome] {
            self->working_ = false;
            SheetWork::shared().setRunning(false);
            // Either the result or the error is set. A result hides Create for good, while an
            // error leaves it there for another try.
            if (outcome.ok())
                self->result_ = outcome.value();
            else
                self->error_ = outcome.error().text;
            self->refresh();
            // Sent after the redraw, so a listener finds the sheet in its final state.
            emit self->finished();
        });
    });
}

// Brings every widget in line with the members and changes none of them, so it can be called after
// any change.
void ClientGallerySheet::refresh() {
    scope_->update(which_, picks, parts_.folder, parts_.browse, parts_.pickCount());

    progressRow_->setVisible(working_);
    // At least 1, because QProgressBar takes a range of 0 to 0 as a busy indicator. Before the
    // first run total_ is 0 and the bar spans 0 to 1. The value is capped to the same limit
    // because the bar ignores values outside its range.
    progress_->setRange(0, std::max(1, total_));
    progress_->setValue(std::min(done_, std::max(1, total_)));
    progressLabel_->setText(QStringLiteral("Writing %1 of %2").arg(done_).arg(total_));
    writtenRow_->setVisible(result_.has_value());
    writtenLabel_->setText(result_ ? QStringLiteral("Gallery written to ") + lastPathComponent(*result_) : QString());
    errorLine_->setVisible(error_.has_value());
    errorLine_->setText(error_.value_or(QString()));
    reveal_->setVisible(result_.has_value());
    open_->setVisible(result_.has_value());
    close_->setText(result_ ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    // Once a gallery has been written the sheet offers only to show, open or close it; a second
    // one needs a new sheet.
    create_->setVisible(!result_);
    create_->setEnabled(!working_ && !selection().isEmpty());
    // Comes after all the visibility changes so the new size counts only the rows now shown.
    adjustSize();
}

// Shift does not count as a modifier here, so Shift+Return creates just as Return does.
void ClientGallerySheet::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    if (event->key() == Qt::Key_Escape && plain) {
        if (dismiss_)
            dismiss_();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        // Follows the button's own state, so Return cannot do what a click could not. The key is
        // accepted even when nothing happens, which keeps it from reaching the widgets behind the
        // sheet.
        if (create_->isVisible() && create_->isEnabled())
            create();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Once a run has ended working_ is false, so closing the sheet then leaves the shared flag alone.
ClientGallerySheet::~ClientGallerySheet() {
    // Closed while its work goes on (the work is not stopped and ends by
    // itself): the other sheets are offered again.
    if (working_)
        SheetWork::shared().setRunning(false);
}
