#pragma once
// The column at the right of the culling session that describes the current
// photo: its tone histogram, capture or clip facts, file facts, IPTC values
// and location, with three status rows below that never scroll. It reads
// only what the Library has published (nothing here touches a file) and
// follows the Library's signals, so stepping through photos never waits.

#include "views/InspectorRows.h"

#include <QWidget>

class AssistSection;
class HistogramWell;
class InfoSection;
class LocationSection;
class Library;
class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class SectionTitle;

class InspectorPane : public QWidget {
    Q_OBJECT
public:
    explicit InspectorPane(Library& library, QWidget* parent = nullptr);

    // Re-reads everything shown from the Library.
    void refresh();

    // Which bars a RAW photo shows, "raw" or "jpeg"; kept in the settings
    // for every photo and every run.
    static inline const QString histogramSourceKey = QStringLiteral("histogramSource");
    QString histogramSource() const;
    void setHistogramSource(const QString& source);

    // What is on screen, for the tests and the check modes.
    HistogramWell* histogram() const { return histogram_; }
    InfoSection* facts() const { return facts_; }
    InfoSection* fileSection() const { return file_; }
    InfoSection* metadata() const { return metadata_; }
    QWidget* metadataBlock() const { return metadataBlock_; }
    QLabel* metadataEmpty() const { return metadataEmpty_; }
    QWidget* assistBlock() const;
    AssistSection* assistSection() const { return assist_; }
    QPushButton* editMetadataButton() const { return editMetadata_; }
    QWidget* sourceSwitch() const { return sourceSwitch_; }
    QAbstractButton* rawButton() const { return rawButton_; }
    QAbstractButton* jpegButton() const { return jpegButton_; }
    QWidget* clippingLine() const { return clippingLine_; }
    QLabel* highlightsText() const { return highlights_; }
    QLabel* shadowsText() const { return shadows_; }
    LocationSection* locationSection() const { return location_; }
    QLabel* readyAheadValue() const { return readyAhead_; }
    QLabel* lastDecodeValue() const { return lastDecode_; }
    QLabel* marksLabel() const { return marksLabel_; }
    // The "Marks" value as read: the error, the note or the storage line.
    QString marksText() const;
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* makeSourceSwitch(QWidget* parent);
    QWidget* makeFooter();
    void refreshHistogram();
    void refreshFacts();
    void refreshMetadata();
    void refreshFooter();

    Library& library_;
    QScrollArea* scroll_ = nullptr;
    HistogramWell* histogram_ = nullptr;
    QWidget* sourceSwitch_ = nullptr;
    QAbstractButton* rawButton_ = nullptr;
    QAbstractButton* jpegButton_ = nullptr;
    QWidget* clippingLine_ = nullptr;
    QLabel* highlights_ = nullptr;
    QLabel* shadows_ = nullptr;
    InfoSection* facts_ = nullptr;
    AssistSection* assist_ = nullptr;
    InfoSection* file_ = nullptr;
    QWidget* metadataBlock_ = nullptr;
    InfoSection* metadata_ = nullptr;
    QLabel* metadataEmpty_ = nullptr;
    QPushButton* editMetadata_ = nullptr;
    LocationSection* location_ = nullptr;
    QLabel* readyAhead_ = nullptr;
    QLabel* lastDecode_ = nullptr;
    QLabel* marksLabel_ = nullptr;
    QLabel* marksError_ = nullptr;
    QLabel* marksNote_ = nullptr;
    QWidget* storageLine_ = nullptr;
    QWidget* savedDot_ = nullptr;
    QLabel* storageName_ = nullptr;
    QLabel* unwritten_ = nullptr;
};
