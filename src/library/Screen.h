#pragma once
// What is on screen for the current photo: the best image at hand at once and
// better ones as the image pipeline delivers them, the neighbours decoded
// ahead, the details, histogram and full resolution, the zoom, RAW mode and
// the overlays, compare sets, the clip player and the view mode. Main thread
// only; the pictures are DisplayState's and the modes ViewState's. It
// publishes through changed() (the Library passes it on as displayChanged)
// and the view and location notices, and reaches what other parts own
// through the hooks the Library sets.

#include "library/Changes.h"
#include "library/LibraryTypes.h"
#include "model/Model.h"
#include "model/ZoomCommand.h"
#include "platform/CoalescedNotice.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BrowseState;
class DisplayState;
class FolderState;
class ImagePipeline;
class LocationState;
class QImage;
class CullSession;
class SessionState;
class ViewState;
struct BurstInfo;
struct DecodedImage;
struct PhotoInfo;
struct RawStats;
enum class DecodeSource;

class Screen : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Remembers the current photo for the folder's next opening.
        std::function<void()> rememberCurrentPhoto;
        // Analyses the current photo for the faces strip.
        std::function<void()> analyzeCurrent;
        // Reads the locations of every photo (the map opens).
        std::function<void()> locateAll;
        std::function<void(bool on)> setPlacing;
        std::function<void(qint64 id)> select;
        std::function<void(QSet<QString> keys)> setSelectedKeys;
        std::function<std::optional<BurstInfo>()> currentBurst;
        std::function<std::optional<BurstInfo>(qint64 id)> burst;
    };

    Screen(DisplayState& display, ViewState& view, const FolderState& folder, const BrowseState& browse,
           SessionState& sessionState, CullSession& cullSession, LocationState& locations, ImagePipeline& pipeline,
           CoalescedNotice<ViewChanges>& viewNotice, CoalescedNotice<LocationChanges>& locationNotice, Hooks hooks);
    ~Screen() override;

    // ------------------------------------------------------------ view mode
    void setMode(ViewMode mode);
    void setPhotoMode(bool on);
    void setShowInspector(bool on);
    // Asks for the preview window on the current photo (raises previewRequest).
    void requestPreview();

    // ------------------------------------------------------------ the current photo's pictures
    // Shows the current photo after a move.
    void didMove();
    // Puts a decode of the current photo's display file on screen.
    void showDecode(const std::shared_ptr<const DecodedImage>& decoded, const QString& url);
    // The pipeline's call after every display decode that produced an image.
    void decoded(const QString& url);
    // The display URLs to decode ahead, most wanted first (what prefetchAround
    // hands to the image pipeline).
    QStringList prefetchList() const;
    void prefetchAround();
    void updateReadyAhead();
    void setDisplayImage(QImage image);
    void setOverlayImage(QImage image);
    // Whether a result made for the display URL belongs to the current photo.
    bool isCurrentURL(const QString& url) const;

    // ------------------------------------------------------------ zoom
    void zoom(ZoomCommand::Kind kind);
    void zoomReported(bool zoomed, int percent);
    // Asks for the current photo's full resolution (zooming onto a face
    // needs it too); an urgent request shows loading.
    void loadFullRes(bool urgent);

    // ------------------------------------------------------------ RAW display and overlays
    void setShowRaw(bool on);
    void setShowClipping(bool on);
    void setShowPeaking(bool on);
    bool rawMode() const;
    // RAW mode for a photo whose RAW LibRaw can develop: a failed one shows
    // its preview, as outside RAW mode.
    bool developsRaw() const;
    // Where the shown picture comes from, as the loupe's source pill says it.
    QString displaySourceText() const;

    // ------------------------------------------------------------ compare
    // The compare set as photo ids, in cell order; keys that match no photo are left out.
    QList<qint64> compareIndices() const;
    // Moves the current photo within the set, stopping at either end.
    void compareMove(int offset);
    // Replaces the set with the next burst, or the next two photos, further down the list.
    void compareNextSet();
    // Drops the current photo from a set of three or more.
    void compareRemoveCurrent();
    void setCompareZoom(const CompareZoom& zoom);
    // The zoom key in compare: 100 % around the stored centre from fit, else back to fit.
    void toggleCompareZoom();

    // ------------------------------------------------------------ clip playback
    // All through these three so at most one player exists
    // (display().videoPlayer(), published as ViewChange::videoPlayer).
    // Starts, pauses or resumes the current clip (loupe only).
    void toggleVideo();
    // Pauses and discards the player; nothing without one.
    void stopVideo();
    // Moves the playing clip by `seconds` (negative: back), within the clip.
    void skipVideo(double seconds);

signals:
    void changed();  // the current photo's images, details and ready-ahead counts

private:
    friend class ScreenAccess;

    std::optional<Photo> currentPhoto() const;
    std::optional<QString> currentKey() const;
    std::optional<qint64> index(const QString& key) const;

    void loadInfo(const Photo& photo);
    void applyInfo(const PhotoInfo& details, const QString& url, std::optional<int> fullLongEdge = std::nullopt);
    void applyHistogram(const QList<double>& bins, const QString& url);
    void scheduleFullResPrefetch(const Photo& photo);
    void applyFull(const QImage& image, DecodeSource source, const QString& url);
    void fullResFailed(const QString& url);
    void resetZoom();
    void setReadyAhead(int ready, int total);

    void rawModeChanged();
    void showRawRender(const Photo& photo, const QString& raw);
    // The display file's picture, as outside RAW mode.
    void showDisplayFile(const QString& url);
    void rawRenderFailed(const QString& raw, const QString& url);
    void loadRawFullRes(const QString& raw, const QString& url, bool urgent);
    void loadRawStats(const Photo& photo);
    // Takes RAW statistics measured for the photo of `key` while it is current.
    void applyRawStats(std::optional<RawStats> stats, const QString& key);
    void updateOverlay();

    // The set compare mode would open on now: the selection, else the burst, else two neighbours.
    QStringList makeCompareKeys() const;
    // Takes the new set on entering compare; false when there is nothing to compare.
    bool enteredCompare();
    void startCompare();

    DisplayState& display_;
    ViewState& view_;
    const FolderState& folder_;
    const BrowseState& browse_;
    SessionState& sessionState_;
    CullSession& cullSession_;
    LocationState& locations_;
    ImagePipeline& pipeline_;
    CoalescedNotice<ViewChanges>& viewNotice_;
    CoalescedNotice<LocationChanges>& locationNotice_;
    Hooks hooks_;
};
