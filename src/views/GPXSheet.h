#pragma once
// The Match GPX sheet: places the open folder's photos from GPX files (at
// first the folder's own), with a shift for a camera clock set wrong and a
// limit on how far in time a photo may lie from the track. It previews in
// one sentence what Place will do, and Place is one undo step.

#include "location/GPXTrack.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class FittedLabel;
class Library;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class StyledButton;

class GPXSheet : public QWidget {
    Q_OBJECT
public:
    GPXSheet(Library& library, std::function<void()> dismiss, QWidget* parent = nullptr);

    static void install();

    // The photos Place would place with the current settings, and the ones
    // taken during the track that keep their location.
    QHash<QString, GeoPoint> matched() const;
    int alreadyPlaced() const;

    // Works with these files from now on, as choosing them does.
    void useFiles(const QStringList& files, bool drawPath);
    void choose();
    void place();

    const QStringList& files() const { return files_; }
    const std::optional<QString>& result() const { return result_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool known(const QString& key) const;
    double offsetHours() const;
    double maxGapSeconds() const;
    bool onlyMissing() const;
    void refresh();

    Library& library_;
    std::function<void()> dismiss_;
    QStringList files_;
    GPXTrack track_;
    std::optional<QString> result_;

    StyledButton* chooseButton_ = nullptr;
    FittedLabel* fileName_ = nullptr;
    QLabel* points_ = nullptr;
    QDoubleSpinBox* offset_ = nullptr;
    QComboBox* gap_ = nullptr;
    QCheckBox* onlyMissing_ = nullptr;
    QLabel* preview_ = nullptr;
    QLabel* resultLine_ = nullptr;
    StyledButton* cancel_ = nullptr;
    StyledButton* place_ = nullptr;
};
