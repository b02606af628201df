#pragma once
// The culling session's counts and the slideshow.

#include "library/LibraryTypes.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

class SessionState {
public:
    // Seconds; a longer pause between two actions is not culling.
    static constexpr double maxActiveGap = 60;
    // Where "now" comes from; tests hand in a clock of their own.
    using Clock = std::function<QDateTime()>;

    SessionState();
    ~SessionState();

    const SessionStats& session() const { return session_; }
    // A new folder starts counting from nothing.
    void startSession() { session_ = SessionStats{.started = clock_()}; }
    void setClock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(&QDateTime::currentDateTime); }
    QDateTime now() const { return clock_(); }
    // An action of the user: the time since the last one counts as active,
    // up to maxActiveGap, never less than nothing. Gives the time added.
    double sessionTick(const QDateTime& now);
    double sessionTick() { return sessionTick(clock_()); }
    // The photo was looked at; only its first look counts, and is an action.
    void sessionSaw(const QString& key, const QDateTime& now);
    void sessionSaw(const QString& key) { sessionSaw(key, clock_()); }
    // Photos marked by hand or by Assist.
    void sessionMarked(bool byHand, int count, const QDateTime& now);
    void sessionMarked(bool byHand, int count) { sessionMarked(byHand, count, clock_()); }

    // "under a minute", "12 min", "1 h 05 min".
    static QString duration(double seconds);
    // Photos looked at per active minute, once a minute has been culled.
    static std::optional<qint64> perMinute(const SessionStats& stats);
    // Picks among the folder's items, none for an empty folder.
    static std::optional<double> keepRate(qsizetype picks, qsizetype items);
    // The whole percentage of a keep rate ("15").
    static qint64 percent(double rate);
    // The one-sentence account of the session, counts in the locale's form.
    // No folder name reads "a shoot".
    static QString summary(const SessionStats& stats, qsizetype picks, qsizetype items, const QString& folderName,
                           const QLocale& locale = QLocale());

    const std::optional<SlideshowState>& slideshow() const { return slideshow_; }
    void setSlideshow(std::optional<SlideshowState> slideshow) { slideshow_ = std::move(slideshow); }
    double slideshowInterval() const { return slideshowInterval_; }
    void setSlideshowInterval(double seconds) { slideshowInterval_ = seconds; }
    bool slideshowLoops() const { return slideshowLoops_; }
    void setSlideshowLoops(bool on) { slideshowLoops_ = on; }
    // The pending step to the next slide.
    DelayedWork& slideshowWork() { return slideshowWork_; }
    bool slidePending() const { return slideshowWork_.isPending(); }
    // The interval choices the settings offer, in seconds.
    static constexpr double slideshowIntervals[] = {2, 3, 4, 5, 8, 10, 15};

private:
    Clock clock_ = &QDateTime::currentDateTime;
    SessionStats session_;
    std::optional<SlideshowState> slideshow_;
    DelayedWork slideshowWork_;
    double slideshowInterval_ = 4.0;
    bool slideshowLoops_ = true;
};
