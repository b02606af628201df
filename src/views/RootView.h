#pragma once
// The content of the main window: the start view or the culling view, the
// dimmed window with the loading card while a folder's first photos are
// found, the two prompts (a very large folder, an inserted memory card), the
// one sheet the library asks for, and photo full screen kept in step with
// the window's full screen.

#include "library/LibraryTypes.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class CardState;
class Library;
class NoteBar;
class QMessageBox;
class QStackedWidget;
class SessionView;
class SheetHost;
class StartView;
class StorageState;

class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(Library& library, QWidget* parent = nullptr);

    StartView* startView() const { return start_; }
    SessionView* sessionView() const { return session_; }
    bool loadingShown() const;
    QMessageBox* largeFolderPrompt() const { return largePrompt_; }
    QMessageBox* cardPrompt() const { return cardPrompt_; }
    // How often an offered card has asked for the user's attention.
    int cardAlerts() const { return cardAlerts_; }
    SheetHost* sheetHost() const { return sheets_; }
    // Failed saves still standing, and the note about a settings file that
    // was set aside; each hidden while it has nothing to tell.
    NoteBar* saveNote() const { return saveNote_; }
    NoteBar* settingsNote() const { return settingsNote_; }
    NoteBar* skippedNote() const { return skippedNote_; }
    static std::optional<QString> saveNoteText(const StorageState& storage);

    // Texts of the prompts for a library state.
    static QString largeFolderMessage(const QString& folder, int photos, int folders);
    static QString cardTitle(const CardState& cards);
    static QString cardMessage(const Library& library);

    // Photo full screen and the window's full screen (a window's own exit
    // from full screen turns photo mode off).
    struct FullScreenSync {
        bool active = false;
        bool wasFull = false;
    };
    const FullScreenSync& fullScreen() const { return fullScreen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshScreens();
    void refreshLoading();
    void refreshLargeFolder();
    void refreshCard();
    void refreshSheet();
    void refreshNotes();
    void syncFullScreen();

    Library& library_;
    QStackedWidget* screens_ = nullptr;
    StartView* start_ = nullptr;
    SessionView* session_ = nullptr;
    QWidget* dim_ = nullptr;
    QWidget* loadingCard_ = nullptr;
    QPointer<QMessageBox> largePrompt_;
    QPointer<QMessageBox> cardPrompt_;
    QString alertedCard_;  // the card the last attention request was for
    int cardAlerts_ = 0;
    QString shownSheetId_;
    std::optional<AppSheet> shownSheet_;
    bool hasSheet_ = false;
    SheetHost* sheets_ = nullptr;
    NoteBar* saveNote_ = nullptr;
    NoteBar* settingsNote_ = nullptr;
    NoteBar* skippedNote_ = nullptr;
    FullScreenSync fullScreen_;
    QPointer<QWidget> watchedWindow_;
};
