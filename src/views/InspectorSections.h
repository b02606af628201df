#pragma once
// The blocks of the inspector column: the titled list of facts, the
// histogram well, the IPTC summary and the location lines. Every text from a
// file is shown as plain text: a caption holding markup reads as written.

#include "views/InspectorRows.h"

#include <QLabel>
#include <QList>
#include <QWidget>

class QGridLayout;
class QVBoxLayout;
class SectionTitle;

// A one-line value that keeps both ends of a long text and drops its middle.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();
    QString full_;
};

// A value of at most `lines` lines, the rest cut off with "…".
class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    LineLimitedLabel(int lines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString fitted(int width) const;
    int lines_;
    QString full_;
};

// A heading and a two-column grid of labels and values.
class InfoSection : public QWidget {
    Q_OBJECT
public:
    // `rowSpacing` 7 for the facts, 6 for the metadata; `valueLines` 1 keeps a
    // value on one line shortened in the middle, more wraps and cuts the end.
    InfoSection(const QString& title, int rowSpacing = 7, int valueLines = 1, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const { return title_; }
    // Puts a control at the trailing end of the heading row.
    void addToHeading(QWidget* widget);
    void setRows(const InspectorRows::Rows& rows);
    const InspectorRows::Rows& rows() const { return rows_; }
    // The value text on screen for a label ("—" when missing); empty when no
    // row has that label.
    QString shownValue(const QString& label) const;
    QLabel* valueLabel(const QString& label) const;

private:
    QString title_;
    int valueLines_;
    SectionTitle* heading_;
    class QHBoxLayout* headingRow_;
    QVBoxLayout* column_;
    QGridLayout* grid_;
    InspectorRows::Rows rows_;
    QList<QLabel*> labels_;
    QList<QLabel*> values_;
};

// The 44 tone bars on their well.
class HistogramWell : public QWidget {
    Q_OBJECT
public:
    explicit HistogramWell(QWidget* parent = nullptr);
    void setBins(const QList<double>& bins);
    const QList<double>& bins() const { return bins_; }
    QSize sizeHint() const override { return QSize(100, wellHeight); }
    QSize minimumSizeHint() const override { return QSize(0, wellHeight); }

    static constexpr int wellHeight = 64;
    static constexpr int barArea = 52;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<double> bins_;
};
