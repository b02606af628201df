#pragma once
// The column of the open folder's sub-folders at the left of the culling
// view: a header with the hide button over an indented, foldable tree. The
// tree, the chosen folder and the folded rows all live in the Library; the
// sidebar only draws them and forwards clicks. While a scan streams in, the
// rows grow under the reader's eyes: the row at the top of the list stays
// where it is.

#include "model/FolderTree.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <optional>

class Library;
class QPainter;
class SymbolButton;

// One row of the tree: how it is laid out and painted.
struct FolderRow {
    FolderNode node;
    bool selected = false;
    bool collapsed = false;

    static constexpr double height = 26;
    static constexpr double indentStep = 14;
    static constexpr double leading = 2;
    static constexpr double trailing = 8;
    static constexpr double spacing = 4;
    static constexpr QSizeF chevronSize{14, 22};
    static constexpr double iconWidth = 16;

    // Where the node's items sit in a row of this rectangle.
    static QRectF chevronRect(const QRectF& row, int depth);
    static QRectF iconRect(const QRectF& row, int depth);
    static QRectF nameRect(const QRectF& row, int depth, const QString& count);
    static QRectF countRect(const QRectF& row, const QString& count);
    // The name as drawn in that width: shortened in the middle.
    static QString shownName(const QString& name, bool root, double width);
    static QString toolTip(const FolderNode& node) { return node.path.isEmpty() ? node.name : node.path; }

    void paint(QPainter& painter, const QRectF& row) const;
};

// The scrolling list of rows, custom-painted.
class FolderList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit FolderList(Library& library, QWidget* parent = nullptr);

    const QList<FolderNode>& rows() const { return rows_; }
    // In viewport coordinates, at the current scroll offset; none when the
    // path is not among the shown rows.
    std::optional<QRectF> rowRect(const QString& path) const;
    std::optional<QRectF> chevronRect(const QString& path) const;
    // The row under a viewport point.
    std::optional<int> rowAt(QPointF point) const;
    int scrollTop() const;
    void setScrollTop(int top);
    // The path of the row at the top edge of the list.
    std::optional<QString> topPath() const;
    double contentHeight() const;

    static constexpr double rowGap = 1;
    static constexpr double sidePadding = 6;
    static constexpr double bottomPadding = 12;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void reload();
    void updateRange();
    QRectF rectAt(int index) const;

    Library& lib_;
    QList<FolderNode> rows_;
};

class FolderSidebar : public QWidget {
    Q_OBJECT
public:
    explicit FolderSidebar(Library& library, QWidget* parent = nullptr);

    FolderList* list() const { return list_; }
    SymbolButton* hideButton() const { return hide_; }

    static constexpr int headerHeight = 38;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Library& lib_;
    FolderList* list_;
    SymbolButton* hide_;
};
