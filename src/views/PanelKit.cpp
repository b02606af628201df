#include "views/PanelKit.h"

#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace PanelKit {

QLabel* title(const QString& text, QWidget* parent) {
    return Look::label(text, 14, QFont::DemiBold, Theme::text, parent);
}

QLabel* note(const QString& text, QWidget* parent) {
    QLabel* label = Look::label(text, 11, QFont::Normal, Theme::text2, parent);
    label->setWordWrap(true);
    return label;
}

QCheckBox* toggle(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setFont(Look::font(13));
    setToggleText(box, text);
    return box;
}

void setToggleText(QCheckBox* box, const QString& text) {
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    box->setText(shown);
}

namespace {
void fitNow(QWidget* panel) {
    // Rows shown or hidden since the last layout leave cached answers about
    // wrapping behind in the layouts of the widgets around them.
    for (QLayout* inner : panel->findChildren<QLayout*>())
        inner->invalidate();
    if (QLayout* own = panel->layout())
        own->invalidate();
    panel->updateGeometry();
    QWidget* top = panel->window();
    if (top == panel || top->windowType() != Qt::Popup || !top->layout())
        return;
    top->layout()->activate();
    top->adjustSize();
}
}  // namespace

void fitPopup(QWidget* panel) {
    // Once the rows that changed have told their layouts about it.
    QTimer::singleShot(0, panel, [panel] { fitNow(panel); });
}

}  // namespace PanelKit

QSize PopoverPanel::sizeHint() const {
    const QSize natural = QWidget::sizeHint();
    QLayout* own = layout();
    if (!own || !own->hasHeightForWidth())
        return natural;
    // The popup fixes the width; the height follows from it.
    const int w = minimumWidth() == maximumWidth() ? maximumWidth() : natural.width();
    return QSize(w, own->totalHeightForWidth(w));
}

void PopoverPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // After the popup has placed and sized itself for this opening.
    PanelKit::fitPopup(this);
}

ScaledSlider::ScaledSlider(double from, double to, int steps, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), from_(from), to_(to) {
    setRange(0, steps);
    connect(this, &QSlider::valueChanged, this, [this] {
        if (!showing_)
            emit moved(fractionalValue());
    });
}

double ScaledSlider::fractionalValue() const {
    return from_ + (to_ - from_) * double(value()) / double(std::max(1, maximum()));
}

void ScaledSlider::showValue(double value) {
    const double clamped = std::clamp(value, from_, to_);
    const int position = int(std::lround((clamped - from_) / (to_ - from_) * maximum()));
    showing_ = true;
    setValue(position);
    showing_ = false;
}
