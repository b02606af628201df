#pragma once
// What the header's popover panels share: their title and note texts, the
// key a culling action is bound to as the panels name it, a slider over a
// range of fractional values, and the popup that grows or shrinks with the
// panel inside it.

#include <QSlider>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QWidget;

namespace PanelKit {

// The panel's title: 14 points, semibold.
QLabel* title(const QString& text, QWidget* parent);
// A note in the secondary colour at 11 points, wrapped to the panel's width.
QLabel* note(const QString& text, QWidget* parent);
// A toggle whose text is shown as written ("&" is no mnemonic).
QCheckBox* toggle(const QString& text, QWidget* parent);
void setToggleText(QCheckBox* box, const QString& text);
// After the panel's rows changed: the popup window that holds it takes the
// panel's new height, so no row is cut off and no empty space is left.
void fitPopup(QWidget* panel);

}  // namespace PanelKit

// A panel shown in a popover: it asks for the height its wrapped notes need
// at the width it is given, and each time it is shown its popup takes it.
class PopoverPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
};

// A slider over [from, to] in fractional steps: Qt's slider counts in whole
// numbers, so the range is cut into `steps` parts.
class ScaledSlider : public QSlider {
    Q_OBJECT
public:
    ScaledSlider(double from, double to, int steps, QWidget* parent = nullptr);
    double from() const { return from_; }
    double to() const { return to_; }
    double fractionalValue() const;
    // Shows the value (clamped to the range) without reporting a move.
    void showValue(double value);

signals:
    // The user moved the slider (drag, click, wheel or keys).
    void moved(double value);

private:
    double from_;
    double to_;
    bool showing_ = false;
};
