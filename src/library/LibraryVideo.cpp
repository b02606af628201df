// Clip playback in the loupe. The display part holds the one player and the
// Library publishes it; every start, pause, seek and stop goes through here,
// and every change of photo, folder or view mode stops it, so a player never
// outlives its clip.

#include "library/Library.h"

#include "library/ViewState.h"

#include "imaging/VideoPlayback.h"
#include "library/DisplayState.h"

void Library::toggleVideo() {
    if (view_->mode() != ViewMode::loupe)
        return;
    const std::optional<Photo> photo = currentPhoto();
    if (!photo || !photo->isVideo)
        return;
    VideoPlayback& video = display_->video();
    if (!video.player()) {
        // The clip plays at fit size; the zoom must be asked for before the
        // player exists, since zoom does nothing while a clip is loaded.
        if (view_->zoomed())
            zoom(ZoomCommand::Kind::fit);
        video.toggle(photo->displayURL);
        viewNotice_.add(ViewChange::videoPlayer);
        return;
    }
    video.toggle(video.clip());
}

void Library::stopVideo() {
    VideoPlayback& video = display_->video();
    if (!video.player())
        return;
    video.stop();
    viewNotice_.add(ViewChange::videoPlayer);
}

void Library::skipVideo(double seconds) {
    display_->video().skip(seconds);
}
