#pragma once
// The horizontal strip of the visible photos' thumbnails under the loupe and
// the map (or floating over the photo in photo mode). Custom-painted and
// virtualised: only the cells on screen are painted and only theirs loaded.
// A click makes a photo current (Shift and Ctrl extend the selection); a drag
// carries the photos' keys, one per line; the current photo stays centred.

#include "views/ClipLengths.h"
#include "views/ThumbPainter.h"
#include "views/ThumbsModel.h"

#include <QTimer>
#include <QWidget>

#include <optional>

class ThumbnailCache;

class Filmstrip : public QWidget {
    Q_OBJECT
public:
    // ThumbsLink::makeFilmstrip builds one on a Library.
    Filmstrip(const ThumbsParts& parts, ThumbsCommands& commands, ThumbnailCache& thumbnails,
              QWidget* parent = nullptr);

    void setFloating(bool floating);
    bool floating() const { return floating_; }
    double offset() const { return offset_; }
    void setOffset(double x);
    QSize sizeHint() const override;
    // The keys a drag of this cell carries: the whole multi-selection when the
    // cell is in it, else its photo alone; in photo order.
    QStringList dragKeys(qint64 id) const;
    QString dragText(qint64 id) const { return dragKeys(id).join(QLatin1Char('\n')); }
    // The cells painted by the last paint (for tests and the benchmark).
    int lastPaintedCells() const { return painted_; }

signals:
    // A click in map mode: the preview window shows the (new) current photo.
    void previewRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    mutable ClipLengths lengths_{this, [this] { update(); }};
    ThumbCellValues values(qint64 id) const;
    std::optional<qint64> idAt(QPointF point) const;
    void centreOnCurrent();
    void loadVisible();
    QSize thumbPixels() const;

    void changed(ThumbsChanges changes);

    ThumbsParts parts_;
    ThumbsCommands& commands_;
    ThumbnailCache& thumbs_;
    bool floating_ = false;
    double offset_ = 0;
    int painted_ = 0;
    QTimer loadTimer_;
    std::optional<qint64> pressed_;
    QPointF pressAt_;
};
