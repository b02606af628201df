#pragma once
// The strip between the header and the browsing panes: one click per choice
// narrows the shown photos by media kind, flag, stars and colour label, ends
// an Assist view, tells for every choice how many photos of the folder match
// it, and says how many are shown.

#include "model/Model.h"
#include "views/Symbols.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <optional>

class Library;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

// A capsule toggle with an optional symbol or colour dot, a text and a count.
class FilterChip : public QAbstractButton {
    Q_OBJECT
public:
    FilterChip(const QString& text, const QColor& tint, QWidget* parent = nullptr);
    void setSymbol(Symbol symbol, double size, bool bold = false);
    void setDot(const QColor& color);
    // The symbol drawn after the text (the Assist chip's close mark).
    void setTrailingSymbol(Symbol symbol, double size);
    void setOn(bool on);
    bool isOn() const { return on_; }
    void setCount(std::optional<int> count);
    std::optional<int> count() const { return count_; }
    QString label() const { return text_; }
    void setLabel(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int chipHeight = 30;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QColor tint_;
    bool on_ = false;
    std::optional<int> count_;
    std::optional<Symbol> symbol_;
    double symbolSize_ = 10;
    bool symbolBold_ = false;
    std::optional<QColor> dot_;
    std::optional<Symbol> trailing_;
    double trailingSize_ = 9;
};

class FilterBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(Library& library, QWidget* parent = nullptr);

    static constexpr int barHeight = 48;

    // The marks of every photo of the folder, in list order (clips included).
    static QList<Mark> markList(const Library& library);
    // Marks whose stars satisfy the operator against the rating.
    static int ratingCount(const QList<Mark>& marks, RatingOp op, int rating);
    static QString description(RatingOp op);

    // For tests.
    FilterChip* photosChip() const { return photos_; }
    FilterChip* videosChip() const { return videos_; }
    FilterChip* flagChip(Flag flag) const { return flags_[int(flag)]; }
    FilterChip* unratedChip() const { return unrated_; }
    FilterChip* labelChip(LabelColor color) const { return labels_[int(color)]; }
    FilterChip* noLabelChip() const { return noLabel_; }
    FilterChip* assistChip() const { return assist_; }
    QAbstractButton* star(int number) const { return stars_[number - 1]; }
    QToolButton* operatorMenu() const { return operator_; }
    QLabel* ratingCountLabel() const { return ratingCount_; }
    QWidget* showGroup() const { return showGroup_; }
    QLabel* summary() const { return summary_; }
    QPushButton* clearButton() const { return clear_; }
    QWidget* starCapsule() const { return starCapsule_; }

    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void changeMarks(const std::function<void(MarkFilter&)>& change);

    Library& library_;
    QScrollArea* scroll_ = nullptr;
    QWidget* showGroup_ = nullptr;
    QWidget* showDivider_ = nullptr;
    FilterChip* photos_ = nullptr;
    FilterChip* videos_ = nullptr;
    FilterChip* flags_[3] = {};  // by Flag
    QToolButton* operator_ = nullptr;
    QWidget* starCapsule_ = nullptr;
    QAbstractButton* stars_[5] = {};
    QLabel* ratingCount_ = nullptr;
    FilterChip* unrated_ = nullptr;
    FilterChip* labels_[4] = {};  // by LabelColor
    FilterChip* noLabel_ = nullptr;
    QWidget* assistDivider_ = nullptr;
    FilterChip* assist_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* clear_ = nullptr;
};
