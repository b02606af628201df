#pragma once
// A header tool that opens its panel in a popover below itself; tinted while
// the setting it opens is in effect, with an optional badge (a count) after
// the symbol. What the popover holds is built by the caller's factory, once,
// on the first opening; the panel reads the library itself.

#include "views/Symbols.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>

#include <functional>

class HeaderPopoverButton : public QAbstractButton {
    Q_OBJECT
public:
    // content builds the panel, parented to the popover it goes into.
    using Content = std::function<QWidget*(QWidget* parent)>;

    HeaderPopoverButton(Symbol symbol, const QString& help, Content content, QWidget* parent = nullptr);

    // The popover is this wide; the panel in it gets the width less the margins.
    static constexpr int popoverWidth = 320;
    static constexpr int popoverMargin = 16;

    void setState(const QString& badge, bool active);
    QString badge() const { return badge_; }
    bool active() const { return active_; }
    Symbol symbol() const { return symbol_; }
    QColor color() const;
    bool popoverOpen() const;
    // The popover window, once it has been opened; its panel is content().
    QWidget* popover() const { return popover_; }
    QWidget* content() const { return content_; }
    // Opens the panel below another widget (the overflow button, while this
    // one has given way in a narrow bar), or closes it when it is open.
    void toggleBelow(QWidget* anchor);
    void closePopover();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Where a popover of the given size opens below anchor, on screen:
    // centred under it, kept on its screen.
    static QPoint placeBelow(QWidget* anchor, const QSize& size);

signals:
    // The popover has closed, however it was closed.
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();

    Symbol symbol_;
    Content make_;
    QString badge_;
    bool active_ = false;
    QFrame* popover_ = nullptr;
    QWidget* content_ = nullptr;
    // What the popover was opened below: a press on it closes the popover
    // and must not reach it as well, or the same click would open it again.
    QPointer<QWidget> anchor_;
};
