#pragma once
// The Auto Cull sheet: the options of a first pass of flags from Assist's
// analysis, what that pass would do to the open folder, and one button that
// applies exactly the plan whose counts are on screen, as one undo step. The
// options are settings shared by all folders; the rest lives while the sheet
// is open.

#include "assist/AutoCull.h"

#include <QJsonValue>
#include <QWidget>

#include <functional>
#include <optional>

class Library;
class QCheckBox;
class QLabel;
class QSlider;
class Spinner;
class StyledButton;

class AutoCullSheet : public QWidget {
    Q_OBJECT
public:
    AutoCullSheet(Library& library, std::function<void()> dismiss, QWidget* parent = nullptr);

    // Installs the sheet for the Photo menu's "Auto Cull…".
    static void install();

    // "Pick those with a score of at least 70": the threshold in hundredths,
    // truncated.
    static QString singlesText(double threshold);

    // The options as the controls and settings hold them now.
    AutoCullOptions options() const;
    // The photos the plan considers: the shown ones or all, in list order.
    QList<qint64> ids() const;
    // The plan on screen: what Cull applies (empty in the applied phase).
    const AutoCullPlan& plan() const { return plan_; }
    bool appliedPhase() const { return applied_.has_value(); }
    // Whether Undo would take back the Cull's own step and nothing else.
    bool canUndo() const;

    // What the buttons do, also for tests.
    void cull();
    void undo();
    void review(Flag flag);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    // Stores a changed choice; the plan follows at once.
    void change(const std::function<void(AutoCullOptions&)>& edit);

    Library& lib_;
    std::function<void()> dismiss_;
    bool useTarget_ = true;
    bool onlyShown_ = false;
    // What the Cull applied, with the undo step that is its own.
    std::optional<AutoCullApplied> applied_;
    AutoCullPlan plan_;

    QWidget* analysisRow_;
    Spinner* spinner_;
    QLabel* analysisText_;
    StyledButton* analyse_;
    QCheckBox* bestOfBurst_;
    QCheckBox* restOfBurst_;
    QCheckBox* singles_;
    QSlider* threshold_;
    QCheckBox* suggested_;
    QCheckBox* target_;
    QCheckBox* shown_;
    QWidget* planning_;
    QLabel* summary_;
    StyledButton* cull_;
    QWidget* appliedBlock_;
    QLabel* appliedText_;
    StyledButton* undo_;
};
