#pragma once
// The single-photo pane: the current photo in the zoom view (colour made
// right for the screen), and over it the pill row (name, folder, flag, stars,
// label, burst, overlays, image state, source, position, zoom, Lock Zoom),
// the Assist tag, the faces strip, previous / next buttons, the rendering
// pill, and in photo mode a floating filmstrip with hover-revealed overlays.
// The wheel steps photos while the photo is not zoomed. The pane keeps no
// culling state: it reads the parts it is given, and redraws the regions a
// notice of its model names.

#include "views/LoupeModel.h"
#include "views/core/PhotoWheel.h"

#include <QImage>
#include <QWidget>

class Badge;
class Fade;
class Filmstrip;
class Pill;
class RoundIconButton;
class UnreadableNote;
class AssistTag;
class ZoomableImage;
class LockButton;
class LabelDot;
class FacesStrip;
class QHBoxLayout;
class PlayButton;
class VideoPlayerView;

class LoupePane : public QWidget {
    Q_OBJECT
public:
    // LoupeLink::makeLoupe builds one on a Library.
    LoupePane(const LoupeParts& parts, LoupeCommands& commands, QWidget* parent = nullptr);

    ZoomableImage& zoomView() { return *zoom_; }
    Filmstrip& floatingFilmstrip() { return *filmstrip_; }
    // The texts of the pill row as shown, left to right (for tests).
    QStringList pillTexts() const;
    QString lockHelp() const;
    QWidget* lockButton() const;
    // The hosted clip player while one exists, else null; the play button
    // over a clip (for tests).
    VideoPlayerView* playerView() const { return playerView_; }
    PlayButton& playButton() { return *play_; }
    bool topShown() const { return showTop_; }
    // How many pills the row has dropped for a narrow pane (0: none).
    int pillSteps() const { return pillSteps_; }
    static constexpr int mostPillSteps = 7;
    bool bottomShown() const { return showBottom_; }
    // The fades of the top overlay and of the floating filmstrip.
    const Fade& topFade() const { return *topFade_; }
    const Fade& filmstripFade() const { return *filmstripFade_; }
    // Pointer tracking in pane coordinates (y downwards); none: the pointer left.
    void pointerAt(std::optional<QPointF> point);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void leaveEvent(QEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void refresh(LoupeChanges changes);
    void refreshOverlays();
    void refreshImages();
    // What the faces strip crops from: the picture as the zoom view shows it.
    QImage facesImage() const;
    void refreshFaces(const QImage& image);
    void refreshPills();
    void refreshVideo();
    void place();
    void fitPillRow();
    bool wheel(QWheelEvent* event);

    LoupeParts parts_;
    LoupeCommands& commands_;
    ZoomableImage* zoom_;
    UnreadableNote* note_;
    QWidget* top_;
    QHBoxLayout* row_;
    Pill* name_;
    Pill* folder_;
    Badge* flag_;
    Pill* stars_;
    LabelDot* label_;
    Pill* burst_;
    Pill* clipping_;
    Pill* peaking_;
    Pill* state_;
    Pill* source_;
    Pill* position_;
    Pill* zoomPill_;
    LockButton* lock_;
    AssistTag* assist_;
    FacesStrip* faces_;

public:
    FacesStrip* facesStrip() const { return faces_; }

private:
    Pill* rendering_;
    Pill* slideshowBadge_;
    RoundIconButton* previous_;
    RoundIconButton* next_;
    Filmstrip* filmstrip_;
    PlayButton* play_;
    Fade* topFade_;
    Fade* filmstripFade_;
    VideoPlayerView* playerView_ = nullptr;
    PhotoWheel photoWheel_;
    bool nearTop_ = false;
    bool nearBottom_ = false;
    bool showTop_ = true;
    bool showBottom_ = false;
    int pillSteps_ = 0;
};
