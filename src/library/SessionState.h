#pragma once
// The culling session's counts and the slideshow.

#include "library/LibraryTypes.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QString>

#include <optional>

class SessionState {
public:
    // Seconds; a longer pause between two actions is not culling.
    static constexpr double maxActiveGap = 60;

    SessionState();
    ~SessionState();

    const SessionStats& session() const { return session_; }
    // A new folder starts counting from nothing.
    void startSession() { session_ = SessionStats(); }
    // An action of the user: the time since the last one counts as active,
    // up to maxActiveGap.
    void sessionTick(const QDateTime& now = QDateTime::currentDateTime());
    // The photo was looked at; only its first look counts, and is an action.
    void sessionSaw(const QString& key, const QDateTime& now = QDateTime::currentDateTime());
    // Photos marked by hand or by Assist.
    void sessionMarked(bool byHand, int count, const QDateTime& now = QDateTime::currentDateTime());

    const std::optional<SlideshowState>& slideshow() const { return slideshow_; }
    void setSlideshow(std::optional<SlideshowState> slideshow) { slideshow_ = std::move(slideshow); }
    double slideshowInterval() const { return slideshowInterval_; }
    void setSlideshowInterval(double seconds) { slideshowInterval_ = seconds; }
    bool slideshowLoops() const { return slideshowLoops_; }
    void setSlideshowLoops(bool on) { slideshowLoops_ = on; }
    // The pending step to the next slide.
    DelayedWork& slideshowWork() { return slideshowWork_; }

private:
    SessionStats session_;
    std::optional<SlideshowState> slideshow_;
    DelayedWork slideshowWork_;
    double slideshowInterval_ = 4.0;
    bool slideshowLoops_ = true;
};
