#pragma once
// The Export Photos sheet: converted copies of the picks, the shown photos or
// the selected ones, with every choice stored the moment it is made (the
// export keys of ExportSettings). In its settings-only form it is the editor
// of those same stored settings that Finish exports with: no photo choice,
// no export, only "Done".
//
// The sheet holds no export logic: the Export button hands the photos and
// the options built from the stored settings to Exports::exportPhotos, then
// shows the run's progress and the summary line.

#include "export/ExportOptions.h"
#include "export/ExportRun.h"
#include "model/Model.h"
#include "views/PhotoListParts.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class FittedLabel;
class Exports;
class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class Settings;
class StatusLine;
class ChoiceCard;
class RadioRow;

class ExportPhotosSheet : public QWidget {
    Q_OBJECT
public:
    // Which photos an export started now takes; the stored numbers of the
    // "Photos" picker (any other value counts as the picks).
    enum Which { choosePicks = 0, chooseShown = 1, chooseSelected = 2 };

    // The normal form (settingsOnly false) or the one Finish opens (true);
    // dismiss closes it.
    ExportPhotosSheet(const PhotoListParts& parts, Exports& exports, std::function<void()> dismiss,
                      bool settingsOnly = false, QWidget* parent = nullptr);
    ~ExportPhotosSheet() override;

    // Puts this sheet and the CSV list sheet behind their menu items.
    static void install();

    bool settingsOnly() const { return settingsOnly_; }
    int which() const { return which_; }
    void setWhich(int which);

    // The stills an export started now would take, in export order.
    QList<Photo> selection() const;
    // The stills of the multi-selection, in list order.
    QList<Photo> selected() const;

    struct RawStats {
        int raw = 0;    // photos with a RAW file
        int pairs = 0;  // of those, the ones with a camera JPEG (or other image) beside it
        int total = 0;
        bool operator==(const RawStats&) const = default;
    };
    static RawStats rawStats(const QList<Photo>& photos);
    // "All 3 are RAW", "3 of the 5 are RAW · 3 also have a camera JPEG".
    static QString rawCountsText(const RawStats& stats);
    // The note under the two RAW choices.
    static QString rawNote(const RawStats& stats, bool developRAW);
    // The description under the metadata choice.
    static QString metadataDescription(ExportMetadata metadata);
    // 0.88 gives "88".
    static QString qualityText(double quality);

    // "Wedding-001.jpg, Wedding-002.jpg …" for the photos, with the stored
    // names and format; empty for no photos.
    QString namePreview(const QList<Photo>& photos) const;
    // The result line of a finished run, with the stored format and size limit.
    QString summaryText(const ExportSummary& summary) const;
    // The options an export started now would use.
    ExportOptions options() const;
    // Where an export goes when not next to the originals (not created here).
    QString chosenFolder() const;
    // "~/Pictures/Shoot/Export", "e.g. …" when the photos lie in several folders;
    // empty when there is no preview to show.
    QString pathPreview(const QList<Photo>& photos) const;
    bool onCard() const { return onCard_; }

    // The footer's Export, Stop and folder chooser.
    void start(const QList<Photo>& photos);
    void stop();
    void chooseFolder();

    bool working() const { return working_; }
    int done() const { return done_; }
    const std::optional<ExportSummary>& result() const { return result_; }

    // Whether a folder lies on a memory card; tests stand in for mounted cards.
    static void setCardCheck(std::function<bool(const QString& folder)> check);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Settings& settings() const;
    void fitHeight();
    void build();
    void buildHeader(QVBoxLayout* column);
    void buildFormatAndSize(QVBoxLayout* column);
    void buildOutputChoices(QVBoxLayout* column);
    void buildFooter(QVBoxLayout* outer);
    QWidget* buildDestination();
    QWidget* buildRawSection();
    void store(const char* key, const QJsonValue& value);
    // Shows the state in the controls; the controls write only on user changes.
    void refresh();
    void close();
    QString prefixFallback() const;

    PhotoListParts parts_;
    Exports& exports_;
    std::function<void()> dismiss_;
    const bool settingsOnly_;
    int which_ = choosePicks;
    bool onCard_ = false;
    bool working_ = false;
    bool stopping_ = false;  // Stop asked; the photos under way are still being written
    int done_ = 0;
    std::optional<ExportSummary> result_;
    bool showing_ = false;

    QWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QButtonGroup* photoChoice_ = nullptr;
    QAbstractButton* picksSegment_ = nullptr;
    QAbstractButton* selectedSegment_ = nullptr;
    QAbstractButton* shownSegment_ = nullptr;
    QWidget* firstGroup_ = nullptr;
    QWidget* secondGroup_ = nullptr;
    QButtonGroup* formatChoice_ = nullptr;
    QWidget* qualityRow_ = nullptr;
    QSlider* quality_ = nullptr;
    QLabel* qualityValue_ = nullptr;
    QComboBox* resize_ = nullptr;
    QLineEdit* longEdge_ = nullptr;
    QLabel* longEdgeUnit_ = nullptr;
    QLineEdit* percent_ = nullptr;
    QLabel* percentUnit_ = nullptr;
    QWidget* limitRow_ = nullptr;
    QCheckBox* limitSize_ = nullptr;
    QLineEdit* maxMB_ = nullptr;

    QWidget* rawSection_ = nullptr;
    QLabel* rawCounts_ = nullptr;
    ChoiceCard* cameraLook_ = nullptr;
    ChoiceCard* developCard_ = nullptr;
    QLabel* rawNote_ = nullptr;

    QComboBox* metadata_ = nullptr;
    QLabel* metadataNote_ = nullptr;
    QCheckBox* frameOn_ = nullptr;
    QLabel* frameNote_ = nullptr;
    QButtonGroup* namesChoice_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    FittedLabel* namePreview_ = nullptr;

    QWidget* nextRow_ = nullptr;
    RadioRow* nextRadio_ = nullptr;
    QLineEdit* folderName_ = nullptr;
    FittedLabel* pathPreview_ = nullptr;
    RadioRow* otherRadio_ = nullptr;
    QWidget* chosenRow_ = nullptr;
    FittedLabel* chosenPath_ = nullptr;
    QLabel* cardWarning_ = nullptr;
    QComboBox* ifExists_ = nullptr;
    QCheckBox* showInFinder_ = nullptr;

    QWidget* runBox_ = nullptr;  // progress and result, outside the scrolling form
    QWidget* progressBox_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressText_ = nullptr;
    StatusLine* resultLine_ = nullptr;

    QAbstractButton* reveal_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QAbstractButton* export_ = nullptr;
    QAbstractButton* stop_ = nullptr;
    QAbstractButton* doneButton_ = nullptr;
};

// A line of text after a check mark in the success colour, or after the
// warning sign in the reject colour; the text wraps and is plain.
class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);
    void set(const QString& text, bool failed);
    QString text() const;
    bool failed() const { return failed_; }

private:
    QWidget* mark_;
    QLabel* label_;
    bool failed_ = false;
};
