#pragma once
// The small pieces every pane uses: captions over the photo (Pill), coloured
// tags (Badge), the flag mark of a thumbnail (FlagDot), the action bar's flag
// buttons (FlagButton), round buttons over the photo (RoundIconButton), the
// note for a photo that cannot be read (UnreadableNote), the Assist tag, and
// key caps. Each has a paint function (for the custom-painted views) and, where
// a pane places it as a control, a small widget around it.

#include "assist/Grouping.h"
#include "model/Model.h"
#include "views/Symbols.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

// A tooltip that shows its text as written: text computed at run time (keys,
// names, reasons) that looks like markup is escaped and shown as rich text,
// so it can never be rendered as HTML.
QString plainToolTip(const QString& text);

namespace SmallPaint {

// The desktop's sans (or monospace) font at a size in points of the layout.
QFont font(double size, QFont::Weight weight = QFont::Normal, bool mono = false);

QSizeF pillSize(const QString& text, bool mono);
void pill(QPainter& painter, QRectF box, const QString& text, bool mono, const QColor& color);

QSizeF badgeSize(const QString& text);
void badge(QPainter& painter, QRectF box, const QString& text, const QColor& fill, const QColor& ink);

// No flag takes no space.
QSizeF flagDotSize(Flag flag, double size);
void flagDot(QPainter& painter, QRectF box, Flag flag);

QSizeF keyCapSize(const QString& text);
void keyCap(QPainter& painter, QRectF box, const QString& text, bool dark);

// Nothing (an empty size) unless the note suggests a reject or is the best of its burst.
QSizeF assistTagSize(const AssistNote& note);
void assistTag(QPainter& painter, QRectF box, const AssistNote& note);

}  // namespace SmallPaint

class Pill : public QWidget {
    Q_OBJECT
public:
    explicit Pill(QWidget* parent = nullptr);
    void set(const QString& text, bool mono, const QColor& color);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    // A pill is never squeezed: a row that lacks room drops pills instead.
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
    bool mono_ = false;
    QColor color_;
};

class Badge : public QWidget {
    Q_OBJECT
public:
    explicit Badge(QWidget* parent = nullptr);
    void set(const QString& text, const QColor& fill, const QColor& ink);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor fill_, ink_;
};

class FlagButton : public QAbstractButton {
    Q_OBJECT
public:
    FlagButton(const QString& title, Symbol symbol, const QColor& fill, const QColor& ink, QWidget* parent = nullptr);
    void setKey(const QString& key);
    void setActive(bool active);
    bool active() const { return active_; }
    // In a narrow bar the button gives way: 1 drops the key cap, 2 the
    // title as well (the symbol alone; the tooltip still names both).
    void setCompact(int level);
    int compact() const { return compact_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Where the symbol, the title and the key cap are painted (those shown).
    QList<QRectF> partRects() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString title_;
    Symbol symbol_;
    QColor fill_, ink_;
    QString key_;
    bool active_ = false;
    int compact_ = 0;
};

class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(Symbol symbol, const QString& help, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent*) override;
    // Only the circle counts: a click in a corner of the square misses.
    bool hitButton(const QPoint& pos) const override;

private:
    Symbol symbol_;
};

class UnreadableNote : public QWidget {
    Q_OBJECT
public:
    explicit UnreadableNote(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {360, 130}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

class AssistTag : public QWidget {
    Q_OBJECT
public:
    explicit AssistTag(QWidget* parent = nullptr);
    // Hidden (and taking no space) when the note shows nothing.
    void setNote(const std::optional<AssistNote>& note);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AssistNote note_;
};
