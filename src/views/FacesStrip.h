#pragma once
// The close-ups of the current photo's faces laid over the loupe, so eyes
// and expressions can be judged without zooming: each crop framed by whether
// it is the face zoomed to or its eyes look closed; a click zooms the loupe
// to that face, and the key cap at the end names the key for the next one.

#include <QImage>
#include <QList>
#include <QWidget>

#include <optional>

#include "assist/Analysis.h"

class KeyCap;
class LoupeCommands;
class LoupeModel;
class ViewState;

// One face's crop, 64 by 64.
class FaceThumb : public QWidget {
    Q_OBJECT
public:
    explicit FaceThumb(QWidget* parent = nullptr);
    static constexpr int side = 64;

    void set(const QImage& image, const FaceInfo& face, bool active);
    bool active() const { return active_; }
    bool eyesClosed() const;
    // The crop shown, in the image's pixels; none when the placeholder shows.
    std::optional<QRect> shownCrop() const { return crop_; }

    // The square around the face box, half as large again as its longer
    // side, clipped to the image and widened to whole pixels; none when the
    // clipped square is under 4 pixels on a side.
    static std::optional<QRect> cropRect(QSize image, const QRectF& face);
    // Eyes look closed: an openness known and below 0.13.
    static bool eyesLookClosed(const FaceInfo& face);

    QSize sizeHint() const override { return QSize(side, side); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    FaceInfo face_;
    bool active_ = false;
    std::optional<QRect> crop_;
    QImage cut_;
    qint64 cutFrom_ = 0;
    bool pressed_ = false;
};

class FacesStrip : public QWidget {
    Q_OBJECT
public:
    FacesStrip(const ViewState& view, const LoupeModel& model, LoupeCommands& commands, QWidget* parent = nullptr);

    // Re-reads the faces, the face zoomed to and the key; crops come from image
    // (the loupe's full-resolution image when it has one, else its display image).
    void refresh(const QImage& image);
    QList<FaceThumb*> thumbs() const { return thumbs_; }
    KeyCap* keyCap() const { return cap_; }
    // Whether the loupe should show it: faces are on and the photo has some.
    bool wanted() const { return wanted_; }

    static QString help(bool eyesClosed, const QString& nextFaceKey);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const ViewState& view_;
    const LoupeModel& model_;
    LoupeCommands& commands_;
    class QHBoxLayout* row_;
    QList<FaceThumb*> thumbs_;
    QWidget* capBox_ = nullptr;
    KeyCap* cap_ = nullptr;
    QString capText_;
    bool wanted_ = false;
};
