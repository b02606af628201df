#pragma once
// The "Import photos" sheet: what to copy (a card or any folder), where to
// (a primary folder and, if wanted, a backup), how folders and files are
// named, and whether to skip what is there, verify and eject. The import
// runs in the background while the sheet shows photos, files and bytes;
// afterwards it shows what was done and every problem, and offers to cull
// the imported photos.

#include "ingest/Ingester.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Library;
class Settings;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class StyledButton;
class FolderField;

class IngestSheet : public QWidget {
    Q_OBJECT
public:
    // What the sheet may ask of the library: the marks of the open folder
    // written before a card is read (its folder may be on the card), and
    // the imported folder opened for culling.
    struct Commands {
        std::function<void()> flushStore;
        std::function<void(const QString& folder)> open;

        static Commands of(Library& library);
    };

    IngestSheet(Settings& settings, Commands commands, std::optional<QString> initialSource,
                std::function<void()> dismiss, QWidget* parent = nullptr);
    ~IngestSheet() override;

    // Registers the sheet for AppSheet::Kind::ingest.
    static void install();

    // The folder dialog: given the sheet and the dialog's title, the chosen
    // folder or nothing. Replaceable, so that a test can answer it.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& title)>;
    static void setFolderChooser(FolderChooser chooser);

    // "2026-12-27/IMG_0001.CR3": the patterns as typed, for the first photo
    // of a camera named "Camera" taken now.
    static QString example(const QString& folderPattern, const QString& namePattern);
    // "12 photos copied and verified · 3 already there · 1 beside a
    // different file of the same name · 1 problems", and a clause for a
    // stopped run.
    static QString summary(const IngestResult& result);
    // "3 of 40 · IMG_0003.CR2 · 7 of 80 files · 0.1 of 1.2 GB".
    static QString progressLine(const IngestProgress& progress);

    bool isRunning() const { return running_; }
    const std::optional<IngestResult>& result() const { return result_; }
    // The card's eject message once the eject after the run is over.
    QString ejectMessage() const;
    bool importEnabled() const;
    void start();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void chooseSource();
    void choosePrimary();
    void chooseBackup();
    void refresh();
    void finished(IngestResult result, bool eject);
    void cull();

    Settings& settings_;
    Commands commands_;
    std::function<void()> dismiss_;
    std::optional<QString> source_;
    std::shared_ptr<IngestProgress> progress_;
    bool running_ = false;
    std::optional<IngestResult> result_;

    FolderField* sourceField_ = nullptr;
    FolderField* primaryField_ = nullptr;
    FolderField* backupField_ = nullptr;
    QCheckBox* useBackup_ = nullptr;
    QLineEdit* folderPattern_ = nullptr;
    QLineEdit* namePattern_ = nullptr;
    QLabel* variables_ = nullptr;
    QCheckBox* skipExisting_ = nullptr;
    QCheckBox* verify_ = nullptr;
    QCheckBox* eject_ = nullptr;
    QWidget* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* line_ = nullptr;
    QPlainTextEdit* problems_ = nullptr;
    QLabel* ejectLine_ = nullptr;
    StyledButton* cancel_ = nullptr;
    StyledButton* import_ = nullptr;
    StyledButton* stop_ = nullptr;
    StyledButton* close_ = nullptr;
    StyledButton* cull_ = nullptr;
};
