#pragma once
// The one process-wide producer of every picture the windows show: display
// pictures of the current photo and its neighbours (with a sharper refinement
// when the first one was only a preview), full resolution for 100 % zoom, RAW
// renders, and thumbnails. Work runs on four queues; each file is decoded at
// most once at a time per kind of picture (later requests join the pending
// work); results are cached and handed to requesters on the main thread,
// always later than the request call, also when they come from a cache.

#include "imaging/ImageDecoding.h"
#include "imaging/InFlight.h"
#include "imaging/MemoryCache.h"
#include "imaging/PhotoInfo.h"
#include "platform/OperationQueue.h"

#include <QHash>
#include <QObject>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class ImagePipeline : public QObject {
    Q_OBJECT

public:
    // Completions run on the main thread. "Nothing" means the file could not be decoded.
    using DisplayCompletion = std::function<void(DecodedImagePtr)>;  // null: nothing
    using FullResCompletion = std::function<void(std::optional<SourcedImage>)>;
    using RawCompletion = std::function<void(DecodedImagePtr)>;  // null: failed
    using ImageCompletion = std::function<void(std::optional<QImage>)>;

    // The decoders the pipeline runs; the standard ones unless a test wraps them.
    struct Decoders {
        std::function<std::optional<DisplayDecode>(const QString&, int)> display;
        std::function<std::optional<QImage>(const QString&, std::optional<int>)> full;
        std::function<std::optional<SourcedImage>(const QString&)> fullResolution;
        std::function<std::optional<QImage>(const QString&, int)> thumb;
        static Decoders standard();
    };

    enum class Queue { display, fullRes, raw, thumbs };

    static ImagePipeline& shared();

    explicit ImagePipeline(int displayMaxPixel, Decoders decoders = Decoders::standard());
    ~ImagePipeline() override;

    // Called on the main thread with a file when a display decode or a refinement
    // of it ends with a picture. Installed by the Library.
    std::function<void(const QString& url)> onDecoded;

    int displayMaxPixel() const { return displaySize; }
    static constexpr int thumbMaxPixel = 400;

    void requestDisplay(const QString& url, OperationPriority priority, DisplayCompletion completion = {});
    // Re-prioritises display work for these files, most wanted first.
    void prefetch(const QStringList& urls);
    void requestFullRes(const QString& url, bool urgent, FullResCompletion completion);
    // Drops every full-resolution request that has not started, except the one for `except`.
    void cancelFullRes(const std::optional<QString>& except);
    void requestRaw(const QString& url, RawCompletion completion);
    void requestRawFullRes(const QString& url, ImageCompletion completion);
    void requestThumb(const QString& url, OperationPriority priority, ImageCompletion completion);
    // Main thread: the cached thumbnail at once, else the answer of a high-priority request.
    void thumbnail(const QString& url, ImageCompletion completion);

    // The caches; readable from any thread at any time.
    MemoryCache<DecodedImagePtr> display{40, 1'500'000'000};
    MemoryCache<SourcedImage> fullRes{5, 1'600'000'000};
    MemoryCache<QImage> thumbs{20'000, 600'000'000};
    MemoryCache<DecodedImagePtr> raw{12, 0};
    MemoryCache<QImage> rawFull{2, 0};

    // For inspection: the queue of a kind of work, and the priority of a file's
    // pending operation of that kind (display, full resolution, thumbnail).
    OperationQueue& queue(Queue which);
    std::optional<OperationPriority> pendingPriority(Queue which, const QString& url) const;
    std::optional<OperationPriority> pendingRefinePriority(const QString& url) const;

    // The display size for a screen's longer side in points and its backing
    // scale, or for no screen at all.
    static int displayMaxPixelFor(std::optional<double> longSidePoints, double scale);
    // The display size for the main screen of this process (none when headless).
    static int screenDisplayMaxPixel();

private:
    void runDisplay(const QString& url, Operation& op);
    void refineIfWanted(const QString& url, OperationPriority requested);
    void runRefine(const QString& url, Operation& op);
    void runFullRes(const QString& url, Operation& op);
    void runRaw(const QString& url, Operation& op);
    void runRawFullRes(const QString& url, Operation& op);
    void runThumb(const QString& url, Operation& op);

    const int displaySize;
    const Decoders decoders;

    // The queues come before the requests that feed them; the destructor stops
    // them (and so ends their work) before anything that work touches goes away.
    std::unique_ptr<OperationQueue> displayQueue, fullResQueue, rawQueue, thumbQueue;

    InFlight<QString, DecodedImagePtr> displayRequests;
    InFlight<QString, DecodedImagePtr> refineRequests;  // no cache: a refinement replaces a display picture
    InFlight<QString, SourcedImage> fullResRequests;
    InFlight<QString, DecodedImagePtr> rawRequests;
    InFlight<QString, QImage> rawFullRequests;
    InFlight<QString, QImage> thumbRequests;
};
