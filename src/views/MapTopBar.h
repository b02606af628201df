#pragma once
// The row over the map's top edge: how many photos are on the map and how
// many still lack a location, progress while locations are written into or
// read from the files, the way into and out of placing mode, fitting the
// camera to every photo, and the map's three display settings. It keeps no
// state: the map pane tells it what it shows and it reads the rest from the
// Library; the settings it changes are stored at once.

#include <QList>
#include <QWidget>

#include <functional>

class Library;
class Pill;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class StyledButton;
class SymbolButton;

// The settings of the map, in the user's settings file.
namespace MapSettings {
inline constexpr char satellite[] = "mapSatellite";
inline constexpr char heat[] = "mapHeat";
inline constexpr char gpx[] = "mapGPX";
}  // namespace MapSettings

class MapTopBar : public QWidget {
    Q_OBJECT
public:
    // shown: the ids the map shows (the filtered list); fitAll: frames
    // every located photo of them.
    MapTopBar(Library& library, std::function<QList<qint64>()> shown, std::function<void()> fitAll,
              QWidget* parent = nullptr);

    // The pane's count of photos on the map; redraws the bar.
    void setPinCount(int count);
    void refresh();

    // Photos of the shown list whose location is known to be absent.
    int missingCount() const;

    Pill* status() const { return status_; }
    QWidget* writingPill() const { return writing_; }
    QWidget* readingPill() const { return reading_; }
    QString writingText() const;
    QString readingText() const;
    StyledButton* showAllButton() const { return showAll_; }
    StyledButton* showMissingButton() const { return showMissing_; }
    StyledButton* fitAllButton() const { return fitAll_; }
    QPushButton* heatToggle() const { return heat_; }
    QPushButton* gpxToggle() const { return gpx_; }
    QAbstractButton* mapStyleButton(bool satellite) const;

signals:
    // A display setting changed (heat, GPX path or map style).
    void settingsChanged();

protected:
    bool event(QEvent* event) override;

private:
    void setSetting(const char* key, bool on);
    void updateMask();

    Library& lib_;
    std::function<QList<qint64>()> shown_;
    std::function<void()> fitAllAction_;
    int pinCount_ = 0;
    Pill* status_;
    QWidget* writing_;
    QLabel* writingLabel_;
    QWidget* reading_;
    QLabel* readingLabel_;
    StyledButton* showAll_;
    StyledButton* showMissing_;
    StyledButton* fitAll_;
    QPushButton* heat_;
    QPushButton* gpx_;
    QButtonGroup* style_;
};
