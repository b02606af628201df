#pragma once
// The strip under the loupe and the comparison: Reject, the five stars, Pick,
// the four colour labels and the Space hint, each showing its bound key, and
// each mirroring the current photo's mark. No state of its own.

#include <QWidget>

#include <array>

class FlagButton;
class KeyBindings;
class MarkCommands;
class MarkModel;
class QAbstractButton;

class ActionBar : public QWidget {
    Q_OBJECT
public:
    // MarkLink::makeActionBar builds one on a Library.
    ActionBar(const MarkModel& model, MarkCommands& commands, const KeyBindings& keys, QWidget* parent = nullptr);

    FlagButton& rejectButton() { return *reject_; }
    FlagButton& pickButton() { return *pick_; }
    QAbstractButton& starButton(int stars) { return *stars_[stars - 1]; }
    QAbstractButton& labelButton(int index) { return *labels_[index]; }
    QSize sizeHint() const override { return {900, 56}; }
    // The width of the most compact step: the bar never asks for more, and
    // gives way in steps to whatever width it gets.
    QSize minimumSizeHint() const override { return {leastWidth_, 56}; }

    // How far the bar has given way to a narrow window (0: not at all,
    // mostCompact: every step taken).
    int compactness() const { return compact_; }
    static constexpr int mostCompact = 7;

    // The title of a bound key as the bar shows it: a mouse button's name, else the key upper-cased.
    static QString keyTitle(const QString& key);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void applyCompactness(int level);
    void fitWidth();

    const MarkModel& model_;
    MarkCommands& commands_;
    const KeyBindings& keys_;
    FlagButton* reject_;
    FlagButton* pick_;
    std::array<QAbstractButton*, 5> stars_{};
    std::array<QAbstractButton*, 4> labels_{};
    class QHBoxLayout* row_ = nullptr;
    class QHBoxLayout* labelBox_ = nullptr;
    class QSpacerItem* capGap_ = nullptr;
    class QSpacerItem* hintGap_ = nullptr;
    QWidget* starsCap_ = nullptr;
    QWidget* hintCap_ = nullptr;
    QWidget* hintText_ = nullptr;
    int compact_ = 0;
    int leastWidth_ = 0;
};
