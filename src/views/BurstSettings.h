#pragma once
// The header's bursts panel: whether and how photos taken in quick
// succession are grouped, whether the browsing views show one photo per
// burst, how many bursts the folder has, and the keys that walk them.

#include "views/PanelKit.h"

#include <QWidget>

class Library;
class QCheckBox;
class QComboBox;
class QLabel;
class ScaledSlider;

class BurstSettings : public PopoverPanel {
    Q_OBJECT
public:
    explicit BurstSettings(Library& library, QWidget* parent = nullptr);

    // The number of distinct bursts of the folder.
    static int burstCount(const Library& library);
    // "At most 2.0 s between photos".
    static QString gapText(double seconds);

    // For tests.
    QCheckBox* groupToggle() const { return group_; }
    ScaledSlider* gapSlider() const { return gap_; }
    QLabel* gapLabel() const { return gapLabel_; }
    QComboBox* splitPicker() const { return split_; }
    QCheckBox* collapseToggle() const { return collapse_; }
    QLabel* countLine() const { return count_; }
    // Hidden when it has nothing to say.
    QLabel* analysisNote() const { return analysisNote_; }

    void refresh();

private:
    Library& library_;
    QCheckBox* group_;
    QWidget* gapBlock_;
    QLabel* gapLabel_;
    ScaledSlider* gap_;
    QWidget* splitRow_;
    QComboBox* split_;
    QCheckBox* collapse_;
    QLabel* count_;
    QLabel* analysisNote_;
};
