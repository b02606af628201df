/*
 * Draws a header tool with an optional badge and opens its panel in a popup window. setState()
 * changes the badge and tint, while sizeHint() and paintEvent() measure the badge with the same
 * font and gap. The first toggleBelow() calls build(), which makes the popup and its content;
 * later openings only size, place and show it again. An event filter on the popup watches its
 * presses and its hiding, and reports the latter as closed().
 */
#include "views/HeaderPopoverButton.h"

#include "views/CommonWidgets.h"
#include "views/Theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int faceSide = 26;
constexpr double symbolSize = 13;
constexpr int gap = 3;

QFont badgeFont() {
    return Look::font(11, QFont::DemiBold);
}

}  // namespace

// The factory is only stored here, so a tool that is never opened never builds its panel.
HeaderPopoverButton::HeaderPopoverButton(Symbol symbol, const QString& help, Content content, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), make_(std::move(content)) {
    setToolTip(help);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { toggleBelow(this); });
}

void HeaderPopoverButton::setState(const QString& badge, bool active) {
    if (badge == badge_ && active == active_)
        return;
    badge_ = badge;
    active_ = active;
    // The badge is part of sizeHint(), so the layout has to ask for the size again; update() alone
    // would repaint in the old width.
    updateGeometry();
    update();
}

QColor HeaderPopoverButton::color() const {
    return active_ ? Theme::pick : Theme::text2;
}

bool HeaderPopoverButton::popoverOpen() const {
    return popover_ && popover_->isVisible();
}

QSize HeaderPopoverButton::sizeHint() const {
    // Without a badge 13 + 8 = 21 is raised to 26. A badge 14 wide gives 13 + 3 + 14 = 30, so the
    // button is 38 wide.
    double w = symbolSize;
    if (!badge_.isEmpty())
        w += gap + QFontMetricsF(badgeFont()).horizontalAdvance(badge_);
    // The whole face reacts to clicks, at least 26 by 26.
    return QSize(std::max(faceSide, int(std::ceil(w)) + 8), faceSide);
}

void HeaderPopoverButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = isDown() ? color().darker(130) : color();
    const QFontMetricsF metrics(badgeFont());
    const double badgeW = badge_.isEmpty() ? 0 : gap + metrics.horizontalAdvance(badge_);
    const double x = (width() - (symbolSize + badgeW)) / 2.0;
    Symbols::draw(p, symbol_, QRectF(x, (height() - symbolSize) / 2.0, symbolSize, symbolSize), c);
    if (!badge_.isEmpty()) {
        p.setFont(badgeFont());
        p.setPen(c);
        p.drawText(QRectF(x + symbolSize + gap, 0, badgeW, height()), Qt::AlignLeft | Qt::AlignVCenter, badge_);
    }
}

bool HeaderPopoverButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popover_) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                // A press outside a popup closes it and is then passed on to
                // whatever lies under it; on the anchor that would open the
                // popover again at once. Such a press only closes it.
                auto* press = static_cast<QMouseEvent*>(event);
                const QPoint global = press->globalPosition().toPoint();
                const bool outside = !popover_->rect().contains(popover_->mapFromGlobal(global));
                const bool onAnchor =
                    anchor_ && anchor_->isVisible() && anchor_->rect().contains(anchor_->mapFromGlobal(global));
                popover_->setAttribute(Qt::WA_NoMouseReplay, outside && onAnchor);
                break;
            }
            // Qt hides the popup however it gets closed, so closed() is emitted here and not
            // beside the hide() calls.
            case QEvent::Hide:
                emit closed();
                break;
            default:
                break;
        }
    }
    return QAbstractButton::eventFilter(watched, event);
}

void HeaderPopoverButton::build() {
    popover_ = new QFrame(this, Qt::Popup);
    popover_->setObjectName(QStringLiteral("popover"));
    popover_->setAutoFillBackground(true);
    QPalette pal = popover_->palette();
    pal.setColor(QPalette::Window, Theme::bar);
    pal.setColor(QPalette::WindowText, Theme::text);
    popover_->setPalette(pal);
    popover_->setFrameShape(QFrame::NoFrame);
    auto* l = new QVBoxLayout(popover_);
    l->setContentsMargins(popoverMargin, popoverMargin, popoverMargin, popoverMargin);
    l->setSpacing(0);
    // Ties the popover to its layout's size hint, so it follows a panel that grows or shrinks
    // while open.
    l->setSizeConstraint(QLayout::SetFixedSize);
    content_ = make_ ? make_(popover_) : new QWidget(popover_);
    // Exactly the popover's width less the margins, whatever the panel asks for.
    content_->setFixedWidth(popoverWidth - 2 * popoverMargin);
    l->addWidget(content_, 0, Qt::AlignLeft | Qt::AlignTop);
    popover_->installEventFilter(this);
}

void HeaderPopoverButton::closePopover() {
    if (popoverOpen())
        popover_->hide();
}

void HeaderPopoverButton::toggleBelow(QWidget* anchor) {
    if (popoverOpen()) {
        popover_->hide();
        return;
    }
    if (!popover_)
        build();
    anchor_ = anchor;
    // The last closing press may have left the attribute set.
    popover_->setAttribute(Qt::WA_NoMouseReplay, false);
    // The size must be settled before placeBelow() centres the popover with it.
    popover_->adjustSize();
    popover_->move(placeBelow(anchor, popover_->size()));
    popover_->show();
}

QPoint HeaderPopoverButton::placeBelow(QWidget* anchor, const QSize& size) {
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - size.width() / 2, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // On a screen from 0 to 1919 a popover 320 wide gets at most x = 1920 - 320 = 1600. The
        // inner max keeps the upper bound from falling below the lower one when the popover is
        // wider than the screen, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    }
    return at;
}
