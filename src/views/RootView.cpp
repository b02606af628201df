#include "views/RootView.h"

#include "library/CardState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/MemoryCards.h"
#include "library/Saving.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "views/NoteBar.h"
#include "views/Panes.h"
#include "views/SessionView.h"
#include "views/SheetHost.h"
#include "views/StartView.h"
#include "views/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class Dim : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 115)); }
    void mousePressEvent(QMouseEvent*) override {}
};

QString lastComponent(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// Folder and card names go into the messages: shown as typed, never as markup.
void plainInformativeText(QMessageBox* box) {
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

}  // namespace

RootView::RootView(Library& library, QWidget* parent) : QWidget(parent), library_(library) {
    setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Above both screens: a failed save must be seen whether a folder is
    // open or not, and the settings note comes before any folder opens.
    saveNote_ = new NoteBar(Theme::reject, {}, this);
    saveNote_->setObjectName(QStringLiteral("saveNote"));
    layout->addWidget(saveNote_);
    settingsNote_ = new NoteBar(
        Theme::star, [this] { library_.saving().dismissSettingsNote(); }, this);
    settingsNote_->setObjectName(QStringLiteral("settingsNote"));
    layout->addWidget(settingsNote_);
    // Files the scan had to leave out stay named for as long as the folder is open.
    skippedNote_ = new NoteBar(Theme::text2, {}, this);
    skippedNote_->setObjectName(QStringLiteral("skippedNote"));
    layout->addWidget(skippedNote_);
    layout->setSpacing(0);
    screens_ = new QStackedWidget(this);
    start_ = new StartView(library_, screens_);
    session_ = new SessionView(library_, screens_);
    screens_->addWidget(start_);
    screens_->addWidget(session_);
    layout->addWidget(screens_);

    // The dimmed window with the loading card, over whichever screen lies beneath.
    dim_ = new Dim(this);
    dim_->setObjectName(QStringLiteral("loadingOverlay"));
    auto* dl = new QVBoxLayout(dim_);
    loadingCard_ = new LoadingView(library_, dim_);
    dl->addWidget(loadingCard_, 0, Qt::AlignCenter);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dim_);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { library_.cancelLoading(); });
    dim_->hide();

    sheets_ = new SheetHost(this);
    connect(sheets_, &SheetHost::escapePressed, this, [this] { library_.setSheet(std::nullopt); });

    connect(&library_, &Library::photosChanged, this, &RootView::refreshScreens);
    connect(&library_, &Library::loadingChanged, this, [this] {
        refreshLoading();
        refreshLargeFolder();
        skippedNote_->setNote(library_.folder().skippedNote());
    });
    connect(&library_, &Library::memoryCardsChanged, this, &RootView::refreshCard);
    connect(&library_, &Library::storageChanged, this, &RootView::refreshNotes);
    connect(&library_, &Library::viewChanged, this, [this](ViewChanges changes) {
        if (changes & ViewChange::settingsNote)
            refreshNotes();
        if (changes & ViewChange::sheet)
            refreshSheet();
        if (changes & ViewChange::photoMode)
            QTimer::singleShot(0, this, [this] { syncFullScreen(); });
    });
    refreshScreens();
    refreshLoading();
    refreshNotes();
}

std::optional<QString> RootView::saveNoteText(const StorageState& storage) {
    const auto& error = storage.saveError();
    if (!error)
        return std::nullopt;
    const qsizetype count = storage.saveFailures().size();
    if (count <= 1)
        return *error;
    return *error + QStringLiteral("  (%1 files not saved)").arg(count);
}

void RootView::refreshNotes() {
    saveNote_->setNote(saveNoteText(library_.storageState()));
    settingsNote_->setNote(library_.storageState().settingsNote());
    skippedNote_->setNote(library_.folder().skippedNote());
}

void RootView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dim_->setGeometry(rect());
}

void RootView::refreshScreens() {
    // The culling view takes over with the first batch of photos.
    screens_->setCurrentWidget(library_.folder().photos().isEmpty() ? static_cast<QWidget*>(start_) : session_);
}

bool RootView::loadingShown() const {
    return !dim_->isHidden();
}

void RootView::refreshLoading() {
    const bool on = library_.folder().isLoading() && !library_.folder().streaming();
    if (on == loadingShown())
        return;
    dim_->setGeometry(rect());
    dim_->setVisible(on);
    if (on)
        dim_->raise();
    sheets_->raise();
}

// ------------------------------------------------------------------ prompts

QString RootView::largeFolderMessage(const QString& folder, int photos, int folders) {
    return lastComponent(folder) + QStringLiteral(" already has ") + QLocale().toString(photos) +
           QStringLiteral(" photos in ") + QString::number(folders) +
           QStringLiteral(" folders, and Kelvo is still reading it. Did you mean to open one shoot or memory card?");
}

void RootView::refreshLargeFolder() {
    const auto& large = library_.folder().largeFolder();
    if (!large) {
        // Answered elsewhere: closing it now answers nothing more.
        if (largePrompt_) {
            largePrompt_->disconnect(this);
            largePrompt_->close();
        }
        return;
    }
    if (!largePrompt_) {
        auto* box = new QMessageBox(window());
        box->setObjectName(QStringLiteral("largeFolderPrompt"));
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Warning);
        box->setTextFormat(Qt::PlainText);
        box->setText(QStringLiteral("This folder is very large"));
        box->addButton(QStringLiteral("Keep reading"), QMessageBox::AcceptRole);
        QPushButton* stop = box->addButton(QStringLiteral("Stop here"), QMessageBox::RejectRole);
        box->setEscapeButton(stop);
        connect(box, &QMessageBox::finished, this, [this, box, stop] {
            // Closed in any way: the prompt is answered.
            // This box is done; a later prompt gets a new one.
            largePrompt_ = nullptr;
            const bool stopping = box->clickedButton() == stop;
            library_.setLargeFolder(std::nullopt);
            if (stopping)
                library_.cancelLoading();
            // Either answer leaves the window as before the prompt: the
            // keyboard goes back to culling, as after a sheet.
            if (session_->isVisible())
                session_->setFocus(Qt::OtherFocusReason);
        });
        largePrompt_ = box;
    }
    largePrompt_->setInformativeText(largeFolderMessage(large->url, large->photoCount, large->folderCount));
    plainInformativeText(largePrompt_);
    if (!largePrompt_->isVisible())
        largePrompt_->open();
}

QString RootView::cardTitle(const CardState& cards) {
    const auto& card = cards.insertedCard();
    if (!card)
        return QStringLiteral("Memory card inserted");
    return QStringLiteral("Memory card “") + lastComponent(*card) + QStringLiteral("” inserted");
}

QString RootView::cardMessage(const Library& library) {
    if (library.folder().photos().isEmpty())
        return QStringLiteral("Cull the photos right on the card, or import a verified copy to your disk first.");
    const QString here =
        library.folder().folderURL() ? lastComponent(*library.folder().folderURL()) : QStringLiteral("this folder");
    return QStringLiteral("Cull it instead of ") + here +
           QStringLiteral("? Your marks here are already saved. Or import a verified copy to your disk first.");
}

void RootView::refreshCard() {
    const auto& card = library_.cards().insertedCard();
    if (!card) {
        alertedCard_.clear();
        if (cardPrompt_) {
            cardPrompt_->disconnect(this);
            cardPrompt_->close();
        }
        return;
    }
    if (!cardPrompt_) {
        auto* box = new QMessageBox(window());
        box->setObjectName(QStringLiteral("cardPrompt"));
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        QPushButton* cull = box->addButton(QStringLiteral("Cull Card"), QMessageBox::AcceptRole);
        QPushButton* import = box->addButton(QStringLiteral("Import…"), QMessageBox::ActionRole);
        QPushButton* later = box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        box->setEscapeButton(later);
        connect(box, &QMessageBox::finished, this, [this, box, cull, import] {
            cardPrompt_ = nullptr;
            if (box->clickedButton() == cull)
                library_.memoryCards().cullInsertedCard();
            else if (box->clickedButton() == import)
                library_.memoryCards().importInsertedCard();
            else
                library_.memoryCards().setInsertedCard(std::nullopt);  // not offered again until mounted again
        });
        cardPrompt_ = box;
    }
    // A card inserted while another application is in front: the taskbar
    // entry asks for attention, as the desktop shows it; again for a newer
    // card that takes the prompt over.
    if (*card != alertedCard_) {
        alertedCard_ = *card;
        ++cardAlerts_;
        QApplication::alert(window(), 0);
    }
    cardPrompt_->setText(cardTitle(library_.cards()));
    cardPrompt_->setInformativeText(cardMessage(library_));
    plainInformativeText(cardPrompt_);
    if (!cardPrompt_->isVisible())
        cardPrompt_->open();
}

// ------------------------------------------------------------------ sheets

void RootView::refreshSheet() {
    const auto& sheet = library_.view().sheet();
    // A card culled, a file opened from outside or any other request while
    // the shown sheet copies, exports or writes: the sheet stays, and the
    // library is told which one is shown.
    const QString wanted = sheet ? sheet->id() : QString();
    if (SheetWork::shared().running() && (wanted != shownSheetId_ || bool(sheet) != hasSheet_)) {
        library_.setSheet(hasSheet_ ? shownSheet_ : std::nullopt);
        return;
    }
    if (!sheet) {
        if (hasSheet_)
            sheets_->clear();
        hasSheet_ = false;
        shownSheetId_.clear();
        return;
    }
    // A request with another identity replaces the shown sheet.
    if (hasSheet_ && sheet->id() == shownSheetId_)
        return;
    hasSheet_ = true;
    shownSheetId_ = sheet->id();
    shownSheet_ = sheet;
    // A sheet's own Done or Cancel always closes it: one that allows that
    // while its work goes on has let go of that work.
    sheets_->present(Sheets::make(
        *sheet, library_,
        [this] {
            SheetWork::shared().setRunning(false);
            library_.setSheet(std::nullopt);
        },
        sheets_));
}

// ------------------------------------------------------------------ full screen

void RootView::syncFullScreen() {
    QWidget* win = window();
    if (win != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = win;
        win->installEventFilter(this);
    }
    const bool full = win->isFullScreen();
    if (library_.view().photoMode()) {
        if (fullScreen_.active)
            return;
        fullScreen_.active = true;
        fullScreen_.wasFull = full;
        if (!full)
            win->setWindowState(win->windowState() | Qt::WindowFullScreen);
    } else {
        if (!fullScreen_.active)
            return;
        // Cleared first, so that this exit is not taken for the user's.
        fullScreen_.active = false;
        if (full && !fullScreen_.wasFull)
            win->setWindowState(win->windowState() & ~Qt::WindowFullScreen);
    }
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
        if (!watchedWindow_->isFullScreen())
            QTimer::singleShot(0, this, [this] {
                // Left full screen by other means while photo mode held it.
                if (fullScreen_.active && watchedWindow_ && !watchedWindow_->isFullScreen()) {
                    fullScreen_.active = false;
                    library_.setPhotoMode(false);
                }
            });
    }
    return QWidget::eventFilter(watched, event);
}
