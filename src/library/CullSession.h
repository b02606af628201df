#pragma once
// The slideshow, photo full screen and the culling session's account (its
// counts are SessionState's, on its clock). Main thread only. It publishes
// through the view notice and its own signals (the Library passes them on
// under the same names), and changes the view mode and the current photo
// through the hooks the Library sets.

#include "library/Changes.h"
#include "model/Model.h"
#include "platform/CoalescedNotice.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class BrowseState;
class FolderState;
class MarkBook;
class SessionState;
class ViewState;

class CullSession : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(ViewMode mode)> setMode;
        std::function<void(bool on)> setPhotoMode;
        std::function<void(qint64 id)> select;
        // Empties the multi-selection.
        std::function<void()> clearSelection;
        // Zooms the loupe back to fit.
        std::function<void()> zoomToFit;
        // Picks among the folder's photos.
        std::function<int()> pickCount;
    };

    CullSession(SessionState& session, const ViewState& view, const FolderState& folder, const BrowseState& browse,
                const MarkBook& marks, CoalescedNotice<ViewChanges>& viewNotice, Hooks hooks);
    ~CullSession() override;

    // Photo full screen on or off; from grid or map it goes to the loupe first.
    void togglePhotoMode();
    // Plays the shown photos (or their picks) in photo full screen; beeps
    // when there is nothing to play.
    void startSlideshow(bool picksOnly);
    void toggleSlideshowPause();
    // Ends the slideshow and photo full screen with it.
    void stopSlideshow();
    // Gives the current photo a full interval from now (nothing while paused).
    void scheduleSlide();

    std::optional<double> keepRate() const;
    QString sessionSummaryText() const;

signals:
    // Nothing to play: the shell sounds the system beep.
    void beep();
    // A slideshow began: the shell hides the mouse pointer until it moves.
    void slideshowStarted();

private:
    friend class CullSessionAccess;

    // The ids a slideshow plays: visible stills, in list order.
    QList<qint64> slideshowList(bool picksOnly) const;
    void advanceSlide();

    SessionState& session_;
    const ViewState& view_;
    const FolderState& folder_;
    const BrowseState& browse_;
    const MarkBook& marks_;
    CoalescedNotice<ViewChanges>& viewNotice_;
    Hooks hooks_;
};
