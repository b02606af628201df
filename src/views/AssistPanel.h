/*
 * Declares a popover widget that reads the app's state and shows it through child widgets whose
 * pointers it keeps. The details, folder, browse and view states come in as const references, so
 * the panel can look at them but not change them through these members, while the commands and key
 * bindings are kept as mutable references. Outside code calls refresh() to bring the widgets in
 * line with the state, and reaches single widgets through the getters.
 */
#pragma once
// The header's Assist panel: starts and follows the analysis, chooses which
// weak photos Assist suggests rejecting, and reviews or rejects the
// suggestions, or shows the best photo of each burst.

#include "views/PanelKit.h"

#include <QWidget>

class AssistCommands;
class BrowseState;
class DetailsState;
class FolderState;
class KeyBindings;
class PaneNotices;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class ScaledSlider;
class ViewState;

class AssistPanel : public PopoverPanel {
    Q_OBJECT
public:
    // The panel stores six of these arguments as references, so the objects behind them must
    // outlive it. notices gets no member of its own in this class.
    AssistPanel(const DetailsState& details, const FolderState& folder, const BrowseState& browse,
                const ViewState& view, AssistCommands& commands, KeyBindings& keys, PaneNotices& notices,
                QWidget* parent = nullptr);

    // "Below 40% of the sharpest in its burst": the fraction dropped, not rounded.
    static QString blurCaption(double blur);

    // For tests.
    QProgressBar* progress() const { return progress_; }
    QLabel* progressLabel() const { return progressLabel_; }
    QPushButton* analyseButton() const { return analyse_; }
    QCheckBox* blurToggle() const { return blur_; }
    ScaledSlider* blurSlider() const { return blurSlider_; }
    QLabel* blurCaptionLabel() const { return blurCaption_; }
    QWidget* blurBlock() const { return blurBlock_; }
    QCheckBox* eyesToggle() const { return eyes_; }
    QCheckBox* exposureToggle() const { return exposure_; }
    QCheckBox* onlyBestToggle() const { return onlyBest_; }
    QLabel* countLine() const { return count_; }
    QLabel* helpText() const { return help_; }
    QPushButton* reviewButton() const { return review_; }
    QPushButton* rejectAllButton() const { return rejectAll_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* bestOfBurstButton() const { return best_; }

    void refresh();

private:
    const DetailsState& details_;
    const FolderState& folder_;
    const BrowseState& browse_;
    const ViewState& view_;
    AssistCommands& commands_;
    KeyBindings& keys_;
    // These pointers have no default value, so the constructor has to set each one before
    // refresh() or a getter uses it.
    QWidget* progressRow_;
    QProgressBar* progress_;
    QLabel* progressLabel_;
    QPushButton* analyse_;
    QCheckBox* blur_;
    QWidget* blurBlock_;
    ScaledSlider* blurSlider_;
    QLabel* blurCaption_;
    QCheckBox* eyes_;
    QCheckBox* exposure_;
    QCheckBox* onlyBest_;
    QLabel* count_;
    QLabel* help_;
    QPushButton* review_;
    QPushButton* rejectAll_;
    QPushButton* done_;
    QPushButton* best_;
};
