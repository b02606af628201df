#pragma once
// The header's target panel: how many photos the shoot has to deliver, how
// far the picks are from it, and the fill that picks the rest in one step.

#include "views/PanelKit.h"

#include <QWidget>

#include <optional>

class DetailsState;
class PaneNotices;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TargetCommands;

class TargetPanel : public PopoverPanel {
    Q_OBJECT
public:
    TargetPanel(const DetailsState& details, TargetCommands& commands, PaneNotices& notices, QWidget* parent = nullptr);

    // The target a typed text asks for: a whole number of at least 1, with an
    // optional sign and blanks around it; anything else asks for none. The
    // library counts in int, so larger numbers stand for the largest it holds.
    static std::optional<int> parse(const QString& text);

    // For tests.
    QLineEdit* field() const { return field_; }
    QPushButton* setButton() const { return set_; }
    QPushButton* clearButton() const { return clear_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* statusLine() const { return line_; }
    QPushButton* fillButton() const { return fill_; }
    QLabel* caption() const { return caption_; }
    QLabel* filledLine() const { return filledLine_; }
    QWidget* statusArea() const { return status_; }

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();
    void clear();
    void fill();

    const DetailsState& details_;
    TargetCommands& commands_;
    std::optional<int> filled_;
    QLineEdit* field_;
    QPushButton* set_;
    QPushButton* clear_;
    QWidget* status_;
    QProgressBar* progress_;
    QLabel* line_;
    QPushButton* fill_;
    QLabel* caption_;
    QLabel* filledLine_;
};
