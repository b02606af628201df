#pragma once
// The Finish sheet: how many photos are picked, rejected and unrated, the
// three steps a Finish can take (rejects to the Trash, picks copied to a
// folder, picks exported with the stored export settings), and the line of
// what the run did. The choices are stored, so the sheet opens the next time
// as it was left; the run itself belongs to the library and goes on when the
// sheet is closed.

#include "views/PhotoListParts.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Exports;
class Library;
class SessionState;
class CullSession;
class StorageState;
class QCheckBox;
class QLabel;
class SheetHost;
class StyledButton;
struct FinishResult;

// One count: a big number in its colour over its word.
class StatTile : public QWidget {
    Q_OBJECT
public:
    StatTile(int value, const QString& label, const QColor& color, QWidget* parent = nullptr);
    int value() const { return value_; }
    void setValue(int value);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int value_;
    QLabel* number_;
};

// What the Finish sheet reads and runs: the folder's photos and counts, the
// export part that runs Finish, where the marks are kept, the session card's
// figures, and the settings-only export form its "Settings…" button shows
// (which calls `closed` when it closes).
struct FinishParts {
    PhotoListParts list;
    Exports& exports;
    const StorageState& storage;
    const SessionState& sessionState;
    const CullSession& slideshow;
    std::function<QWidget*(std::function<void()> closed, QWidget* parent)> makeExportSettings;

    static FinishParts of(Library& library);
};

class FinishSheet : public QWidget {
    Q_OBJECT
public:
    // The stored keys of the choices.
    static constexpr char trashKey[] = "finishTrashRejects";
    static constexpr char copyKey[] = "finishCopyPicks";
    static constexpr char folderKey[] = "finishCopyFolder";
    static constexpr char keepFoldersKey[] = "finishKeepFolders";
    static constexpr char exportKey[] = "finishExportPicks";

    FinishSheet(const FinishParts& parts, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~FinishSheet() override;

    // How the copy folder is chosen: a folder dialog unless a test puts
    // its own chooser in.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;
    static void setFolderChooser(FolderChooser chooser);
    // The settings-only export form the "Settings…" button shows (the
    // Export Photos sheet's, unless another is put in); it calls the
    // function it is given when it closes.
    using SettingsFormMaker = std::function<QWidget*(std::function<void()> closed, QWidget* parent)>;
    static void setSettingsFormMaker(SettingsFormMaker maker);

    // The copy folder chosen; none when no path is stored.
    std::optional<QString> destination() const;
    // Starts Finish with the choices as they are; returns at once.
    void run();
    void chooseFolder();
    void openExportSettings();
    bool working() const { return working_; }
    const std::optional<QString>& result() const { return result_; }
    // The sentence under the title, which says where the marks are kept.
    QString introText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void refresh();
    // The counts in the tiles and the options' titles, as the marks stand.
    void updateCounts();
    void store(const char* key, bool on);
    bool stored(const char* key, bool fallback) const;
    void finished(const FinishResult& result);
    void closeSettingsForm();

    FinishParts parts_;
    std::function<void()> dismiss_;
    bool onCard_ = false;
    bool working_ = false;
    std::optional<QString> result_;
    QPointer<SheetHost> settingsHost_;

    QLabel* intro_ = nullptr;
    StatTile* tiles_[3] = {};
    QCheckBox* trash_ = nullptr;
    QCheckBox* copy_ = nullptr;
    QWidget* folderRow_ = nullptr;
    QLabel* folderField_ = nullptr;
    QCheckBox* keepFolders_ = nullptr;
    QLabel* keepFoldersNote_ = nullptr;
    QWidget* keepFoldersRow_ = nullptr;
    QWidget* exportGroup_ = nullptr;
    QCheckBox* export_ = nullptr;
    QLabel* settingsLine_ = nullptr;
    QWidget* resultRow_ = nullptr;
    QLabel* resultIcon_ = nullptr;
    QLabel* resultText_ = nullptr;
    QLabel* failures_ = nullptr;
    StyledButton* keepCulling_ = nullptr;
    StyledButton* finish_ = nullptr;
    StyledButton* done_ = nullptr;
};
