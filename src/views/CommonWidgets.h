#pragma once
// The small widgets that give the whole window one look: key caps, section
// headings, coloured counts, the bar of key hints, the two button looks, a
// spinner and a button of one line symbol. They only draw what they are
// given and read nothing from the library.

#include "views/Symbols.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QLayout;

class QTimer;

namespace Look {
// The system font at a point size and weight, with equal-width digits or a
// monospaced design on request.
QFont font(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// The font with digits of equal width, so figures that change do not
// shift: the font itself when its own digits are (Qt 6.4 has no font
// feature to ask for tabular figures), else the same size and weight in the
// first installed sans family whose digits are.
QFont equalDigits(QFont font);
bool hasEqualDigits(const QFont& font);
// Shown key texts use the desktop's modifier names ("⌘O" becomes "Ctrl+O").
QString shownKey(const QString& key);
// A plain-text label (file and folder names are never read as markup) in the
// font and colour given. Equal-width digits come with the font's default
// figures: Qt 6.4 has no font feature to ask for them.
QLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent);
// The least width a layout needs now, its nested layouts measured afresh
// (a bar that gives way in steps asks after each step).
int leastWidth(QLayout* layout);
// Names a sheet (tests and the sheet host find it by that name) and fills it
// with the bar colour, so it stands out over the photo behind it.
void sheetSurface(QWidget* sheet, const QString& objectName);
// A row of joined toggle buttons, one per object name (titles may be empty
// and set later), added to the exclusive group with ids 0, 1, …; the first
// and last round their outer corners.
QWidget* segmented(QButtonGroup* group, const QStringList& objectNames, const QStringList& titles, QWidget* parent);
}  // namespace Look

// A one-line plain-text label that shortens its text with "…" to the width
// it is given instead of cutting it; it asks for no width of its own.
class FittedLabel : public QWidget {
    Q_OBJECT
public:
    FittedLabel(double size, QFont::Weight weight, const QColor& color, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    // Where the "…" goes; paths keep both ends with Qt::ElideMiddle.
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor color_;
    Qt::TextElideMode elide_ = Qt::ElideRight;
};

// The key that names a shortcut; dark when it sits on a pick-coloured button.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    KeyCap(const QString& text, bool dark, QWidget* parent = nullptr);
    QString text() const { return text_; }
    bool dark() const { return dark_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    bool dark_;
};

// The upper-case heading of a panel section.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& text, QWidget* parent = nullptr);
    QString shownText() const { return text_.toUpper(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};

// A number in its colour, a space and its label in the secondary text colour.
class CountLabel : public QWidget {
    Q_OBJECT
public:
    CountLabel(int value, const QString& label, const QColor& color, QWidget* parent = nullptr);
    void set(int value, const QString& label, const QColor& color);
    int value() const { return value_; }
    QString label() const { return label_; }
    QColor color() const { return color_; }
    QString text() const { return QString::number(value_) + QLatin1Char(' ') + label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int value_;
    QString label_;
    QColor color_;
};

// The 36-point bar of (key, label) hints along the bottom of a screen. Every
// pair is drawn in order, also two with the same key text.
class ShortcutFooter : public QWidget {
    Q_OBJECT
public:
    using Items = QList<QPair<QString, QString>>;
    explicit ShortcutFooter(const Items& items = {}, QWidget* parent = nullptr);
    void setItems(const Items& items);
    const Items& items() const { return items_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, barHeight); }

    static constexpr int barHeight = 36;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Items items_;
};

// The filled main-action button and the outlined secondary one, of a fixed
// height; the width follows the label. Pressing dims the fill; a disabled
// button is drawn faded as a whole; focus and the default state change
// nothing of the look.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { primary, secondary };
    static constexpr double disabledOpacity = 0.4;
    StyledButton(Look look, int height, const QString& text, QWidget* parent = nullptr);
    // A key cap drawn 10 points after the label (the start view's "Open Folder…").
    void setKeyCap(const QString& key);
    // A symbol drawn before the label, in the label's colour.
    void setSymbol(Symbol symbol);
    Look look() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
    int height_;
    QString keyCap_;
    std::optional<Symbol> symbol_;
};

// An indeterminate spinner; sizes 10 (mini), 16 (small) and 32 (regular).
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int size_;
    int angle_ = 0;
    QTimer* timer_;
};

// A plain symbol button: the symbol in its colour, optionally followed by a
// text, clickable as a whole.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(Symbol kind, double symbolSize, QSize minimum, QWidget* parent = nullptr);
    void setSymbol(Symbol kind);
    void setColor(const QColor& color);
    void setLabel(const QString& text, double size, bool semibold);
    QColor color() const { return color_; }
    Symbol symbol() const { return kind_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Symbol kind_;
    double symbolSize_;
    QSize minimum_;
    QColor color_;
    QString label_;
    double labelSize_ = 12;
    bool semibold_ = false;
};
