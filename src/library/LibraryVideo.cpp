// Clip playback in the loupe. The Library owns the one player and publishes
// it; every start, pause, seek and stop goes through here, and every change
// of photo, folder or view mode stops it, so a player never outlives its clip.

#include "library/Library.h"

#include "library/ViewState.h"

#include "imaging/VideoPlayback.h"

QMediaPlayer* Library::videoPlayer() const {
    return video_ ? video_->player() : nullptr;
}

void Library::toggleVideo() {
    if (view_->mode() != ViewMode::loupe)
        return;
    const std::optional<Photo> photo = currentPhoto();
    if (!photo || !photo->isVideo)
        return;
    if (!video_->player()) {
        // The clip plays at fit size; the zoom must be asked for before the
        // player exists, since zoom does nothing while a clip is loaded.
        if (view_->zoomed())
            zoom(ZoomCommand::Kind::fit);
        video_->toggle(photo->displayURL);
        viewNotice_.add(ViewChange::videoPlayer);
        return;
    }
    video_->toggle(video_->clip());
}

void Library::stopVideo() {
    if (!video_ || !video_->player())
        return;
    video_->stop();
    viewNotice_.add(ViewChange::videoPlayer);
}

void Library::skipVideo(double seconds) {
    video_->skip(seconds);
}
