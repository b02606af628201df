// The image pipeline's queues, caches, joining of requests, priorities,
// prefetch, refinement, cancellation and main-thread delivery. The decoders
// are the real ones on real files, wrapped where a test must hold a decode
// back or count the calls.

#include "imaging/ImagePipeline.h"
#include "imaging/MemoryCache.h"
#include "platform/OperationQueue.h"
#include "platform/ThreadPriority.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

using TestSupport::fixture;

namespace {

QCoreApplication& app() {
    return LibraryHarness::application();
}

// A generous deadline: the threaded suites also run under ThreadSanitizer.
bool spinUntil(const std::function<bool()>& done) {
    return LibraryHarness::runUntil(done, 30000);
}

// Holds decodes back until released.
class Gate {
public:
    void wait() {
        std::unique_lock l(m);
        ++waiting;
        changed.notify_all();
        changed.wait(l, [&] { return open; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        changed.notify_all();
    }
    void awaitWaiting(int n) {
        std::unique_lock l(m);
        changed.wait(l, [&] { return waiting >= n; });
    }

private:
    std::mutex m;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
};

const QString jpegA() {
    return fixture("jpeg/camera/Nikon D70.jpg");
}
const QString jpegB() {
    return fixture("jpeg/gps/Apple iPhone 4.jpg");
}
const QString cr3() {
    return fixture("raw/canon-cr3/canon-r6.cr3");
}  // 1620-pixel preview only
const QString broken() {
    return fixture("jpeg/edge/corrupted.jpg");
}

// Real decoders with a call counter for the display and full decodes.
struct Counted {
    std::atomic<int> display{0}, full{0};
    ImagePipeline::Decoders decoders() {
        auto d = ImagePipeline::Decoders::standard();
        d.display = [this](const QString& url, int m) {
            ++display;
            return Decode::display(url, m);
        };
        d.full = [this](const QString& url, std::optional<int> m) {
            ++full;
            return Decode::full(url, m);
        };
        return d;
    }
};

}  // namespace

TEST(MemoryCache, CountAndCostLimitsEvictTheLeastRecentlyUsed) {
    MemoryCache<int> byCount(3, 0);
    for (int i = 0; i < 3; ++i)
        byCount.setObject(QString::number(i), i, 1'000'000);
    (void)byCount.object("0");  // now the most recently used
    byCount.setObject("3", 3, 1);
    EXPECT_EQ(byCount.count(), 3);
    EXPECT_TRUE(byCount.contains("0"));
    EXPECT_FALSE(byCount.contains("1"));

    MemoryCache<int> byCost(100, 1000);
    byCost.setObject("a", 1, 400);
    byCost.setObject("b", 2, 400);
    byCost.setObject("a", 3, 500);  // replacing an entry replaces its cost
    EXPECT_EQ(byCost.totalCost(), 900);
    byCost.setObject("c", 4, 200);
    EXPECT_FALSE(byCost.contains("b"));
    EXPECT_EQ(byCost.object("a"), 3);
    EXPECT_EQ(byCost.totalCost(), 700);
    byCost.setObject("huge", 5, 5000);  // larger than the whole limit: not kept
    EXPECT_FALSE(byCost.contains("huge"));
    EXPECT_LE(byCost.totalCost(), 1000);
}

TEST(OperationQueue, PriorityOrderRaisingAndCancellation) {
    OperationQueue queue("kelvo.test", 1, QualityOfService::userInitiated);
    queue.setSuspended(true);
    std::mutex m;
    QStringList ran;
    const auto op = [&](const char* name, OperationPriority p) {
        auto o = std::make_shared<Operation>(
            [&, name](Operation&) {
                std::lock_guard l(m);
                ran.append(name);
            },
            p);
        queue.add(o);
        return o;
    };
    op("low", OperationPriority::low);
    op("normal 1", OperationPriority::normal);
    auto raised = op("raised", OperationPriority::veryLow);
    op("normal 2", OperationPriority::normal);
    auto cancelled = op("cancelled", OperationPriority::veryHigh);
    raised->setPriority(OperationPriority::high);
    cancelled->cancel();
    EXPECT_EQ(queue.queuedCount(), 4);
    queue.setSuspended(false);
    queue.waitUntilIdle();
    EXPECT_EQ(ran, QStringList({"raised", "normal 1", "normal 2", "low"}));
    EXPECT_FALSE(cancelled->isFinished());
}

TEST(OperationQueue, RunningWorkThatGivesWayLeavesItsPlaceToTheNextAtOnce) {
    OperationQueue queue("kelvo.test", 1, QualityOfService::userInitiated);
    const ThreadPriority::Level before = ThreadPriority::current();
    Gate stale;
    std::mutex m;
    QStringList ran;
    std::optional<ThreadPriority::Level> staleEnded;
    std::optional<ThreadPriority::Level> nextRan;
    auto passed = std::make_shared<Operation>([&](Operation&) {
        stale.wait();
        std::lock_guard l(m);
        staleEnded = ThreadPriority::current();
        ran.append("passed");
    });
    queue.add(passed);
    stale.awaitWaiting(1);  // it runs, holding the queue's only place
    std::atomic<bool> currentDone{false};
    queue.add(std::make_shared<Operation>(
        [&](Operation&) {
            std::lock_guard l(m);
            ran.append("current");
            currentDone = true;
        },
        OperationPriority::veryHigh));
    passed->giveWay();
    EXPECT_TRUE(passed->gaveWay());
    EXPECT_TRUE(passed->isCancelled());
    EXPECT_EQ(queue.givenWayCount(), 1);
    // The current work runs while the passed one still waits at its gate.
    ASSERT_TRUE(spinUntil([&] { return currentDone.load(); }));
    {
        std::lock_guard l(m);
        EXPECT_EQ(ran, QStringList({"current"}));
    }
    stale.release();
    queue.waitUntilIdle();
    EXPECT_EQ(queue.givenWayCount(), 0);
    // It ends at its own priority: a starved thread of the idle class could
    // hold locks the main thread waits for.
    ASSERT_TRUE(staleEnded);
    EXPECT_EQ(*staleEnded, before);
    EXPECT_EQ(ran, QStringList({"current", "passed"}));
    // The worker that took its place runs at the queue's own priority, and
    // giving way again once the work ended changes nothing.
    passed->giveWay();
    EXPECT_EQ(queue.givenWayCount(), 0);
    queue.addBlock([&] {
        std::lock_guard l(m);
        nextRan = ThreadPriority::current();
    });
    queue.waitUntilIdle();
    ASSERT_TRUE(nextRan);
    EXPECT_EQ(*nextRan, before);
}

TEST(ImagePipeline, DecodeOfAPhotoSteppedFarPastGivesWayToTheCurrentOne) {
    // One display worker, held by the decode of a photo the user has left.
    Gate gate;
    const QString passed = jpegB();
    auto decoders = ImagePipeline::Decoders::standard();
    std::atomic<bool> passedEnded{false};
    decoders.display = [&](const QString& url, int m) {
        if (url == passed) {
            gate.wait();
            passedEnded = true;
        }
        return Decode::display(url, m);
    };
    ImagePipeline pipeline(800, decoders);
    OperationQueue& queue = pipeline.queue(ImagePipeline::Queue::display);
    pipeline.requestDisplay(passed, OperationPriority::veryHigh);
    gate.awaitWaiting(1);
    // Stepped on: the passed photo is not among those wanted now.
    QStringList wanted;
    for (const char* name : {"DSCN0010", "DSCN0012", "DSCN0021"})
        wanted.append(fixture(QStringLiteral("shoot/DCIM/102NIKON/%1.jpg").arg(name)));
    std::atomic<bool> shown{false};
    pipeline.requestDisplay(wanted[0], OperationPriority::veryHigh, [&](DecodedImagePtr p) { shown = bool(p); });
    pipeline.prefetch(wanted);
    EXPECT_FALSE(pipeline.pendingPriority(ImagePipeline::Queue::display, passed));
    EXPECT_EQ(queue.givenWayCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return shown.load(); }));
    EXPECT_FALSE(passedEnded.load());
    gate.release();
    queue.waitUntilIdle();
    EXPECT_TRUE(passedEnded.load());
    // What it made is kept for a step back.
    EXPECT_TRUE(pipeline.display.contains(passed));
    EXPECT_EQ(queue.givenWayCount(), 0);
}

TEST(ImagePipeline, DisplaySize) {
    EXPECT_EQ(ImagePipeline::displayMaxPixelFor(1512, 2), 2419);
    EXPECT_EQ(ImagePipeline::displayMaxPixelFor(3840, 1), 3000);
    EXPECT_EQ(ImagePipeline::displayMaxPixelFor(std::nullopt, 1), 2764);
    app();
    EXPECT_EQ(ImagePipeline::screenDisplayMaxPixel(), 2764);  // no screen in a core application
}

TEST(ImagePipeline, RequestsForOneFileJoinOneDecodeAndAnswerLaterInOrder) {
    Counted counted;
    ImagePipeline pipeline(1000, counted.decoders());
    int decodedCalls = 0;
    pipeline.onDecoded = [&](const QString&) { ++decodedCalls; };
    QList<std::pair<int, DecodedImagePtr>> answers;
    pipeline.requestDisplay(jpegA(), OperationPriority::normal, [&](DecodedImagePtr p) { answers.append({1, p}); });
    pipeline.requestDisplay(jpegA(), OperationPriority::normal, [&](DecodedImagePtr p) { answers.append({2, p}); });
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(counted.display.load(), 1);
    EXPECT_EQ(answers[0].first, 1);
    EXPECT_EQ(answers[1].first, 2);
    ASSERT_TRUE(answers[0].second);
    EXPECT_EQ(answers[0].second, answers[1].second);
    EXPECT_EQ(ImageDecoding::longEdge(answers[0].second->image), 1000);
    EXPECT_EQ(answers[0].second->source, DecodeSource::full);
    EXPECT_EQ(decodedCalls, 1);

    // From the cache: never inside the request call, always on the main thread.
    bool answered = false;
    pipeline.requestDisplay(jpegA(), OperationPriority::normal, [&](DecodedImagePtr p) {
        EXPECT_EQ(QThread::currentThread(), app().thread());
        EXPECT_EQ(p, answers[0].second);
        answered = true;
    });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_EQ(counted.display.load(), 1);

    // A file that cannot be decoded answers nothing and is not cached.
    bool failed = false;
    pipeline.requestDisplay(broken(), OperationPriority::high, [&](DecodedImagePtr p) { failed = !p; });
    EXPECT_TRUE(spinUntil([&] { return failed; }));
    EXPECT_FALSE(pipeline.display.contains(broken()));
    EXPECT_EQ(decodedCalls, 1);
}

TEST(ImagePipeline, PendingPrioritiesAreRaisedNeverLowered) {
    ImagePipeline pipeline(800);
    pipeline.queue(ImagePipeline::Queue::display).setSuspended(true);
    pipeline.requestDisplay(jpegA(), OperationPriority::normal);
    pipeline.requestDisplay(jpegA(), OperationPriority::veryHigh);
    pipeline.requestDisplay(jpegB(), OperationPriority::veryHigh);
    pipeline.requestDisplay(jpegB(), OperationPriority::low);
    EXPECT_EQ(pipeline.pendingPriority(ImagePipeline::Queue::display, jpegA()), OperationPriority::veryHigh);
    EXPECT_EQ(pipeline.pendingPriority(ImagePipeline::Queue::display, jpegB()), OperationPriority::veryHigh);
}

TEST(ImagePipeline, PrefetchPrioritisesByPositionAndDropsFarWorkWithoutWaiters) {
    ImagePipeline pipeline(800);
    OperationQueue& queue = pipeline.queue(ImagePipeline::Queue::display);
    queue.setSuspended(true);
    const QString far = fixture("jpeg/gps/HTC Desire.jpg"), waited = fixture("jpeg/gps/FujiFilm FinePixS2Pro.jpg");
    pipeline.requestDisplay(far, OperationPriority::normal);
    bool waiterCalled = false;
    pipeline.requestDisplay(waited, OperationPriority::normal, [&](DecodedImagePtr) { waiterCalled = true; });

    QStringList list;
    for (const char* name :
         {"DSCN0010", "DSCN0012", "DSCN0021", "DSCN0025", "DSCN0027", "DSCN0029", "DSCN0038", "DSCN0040"})
        list.append(fixture(QStringLiteral("shoot/DCIM/102NIKON/%1.jpg").arg(name)));
    pipeline.prefetch(list);
    const OperationPriority expected[] = {
        OperationPriority::veryHigh, OperationPriority::high,   OperationPriority::high, OperationPriority::normal,
        OperationPriority::normal,   OperationPriority::normal, OperationPriority::low,  OperationPriority::low};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(pipeline.pendingPriority(ImagePipeline::Queue::display, list[i]), expected[i]) << i;
    EXPECT_FALSE(pipeline.pendingPriority(ImagePipeline::Queue::display, far));
    EXPECT_TRUE(pipeline.pendingPriority(ImagePipeline::Queue::display, waited));
    EXPECT_EQ(queue.queuedCount(), 9);

    queue.setSuspended(false);
    EXPECT_TRUE(spinUntil([&] { return waiterCalled; }));
    queue.waitUntilIdle();
    EXPECT_FALSE(pipeline.display.contains(far));
}

TEST(ImagePipeline, PrefetchReranksQueuedWorkAsTheUserMoves) {
    ImagePipeline pipeline(800);
    OperationQueue& queue = pipeline.queue(ImagePipeline::Queue::display);
    queue.setSuspended(true);
    QStringList photo;
    for (const char* name :
         {"DSCN0010", "DSCN0012", "DSCN0021", "DSCN0025", "DSCN0027", "DSCN0029", "DSCN0038", "DSCN0040", "DSCN0042"})
        photo.append(fixture(QStringLiteral("shoot/DCIM/102NIKON/%1.jpg").arg(name)));
    using P = OperationPriority;
    const auto priority = [&](int i) { return pipeline.pendingPriority(ImagePipeline::Queue::display, photo[i]); };

    // On photo 0, asked for as the photo on screen (with a waiter), then its neighbours.
    bool shown = false;
    pipeline.requestDisplay(photo[0], P::veryHigh, [&](DecodedImagePtr decoded) { shown = bool(decoded); });
    pipeline.prefetch({photo[0], photo[1], photo[2], photo[3]});
    // One step on, photo 0 is behind: it takes its new rank, lower than before.
    pipeline.prefetch({photo[1], photo[2], photo[3], photo[0], photo[4], photo[5], photo[6]});
    EXPECT_EQ(priority(1), P::veryHigh);
    EXPECT_EQ(priority(2), P::high);
    EXPECT_EQ(priority(0), P::normal);
    EXPECT_EQ(priority(6), P::low);
    // Far on, photo 0 is kept only for its waiter and goes last; the photo now
    // on screen is the only one at the top.
    pipeline.prefetch({photo[7], photo[8], photo[6]});
    EXPECT_EQ(priority(0), P::veryLow);
    EXPECT_EQ(priority(7), P::veryHigh);
    EXPECT_EQ(priority(6), P::high);
    EXPECT_FALSE(priority(1));  // no waiter: dropped
    // A request still only raises.
    pipeline.requestDisplay(photo[6], P::low);
    EXPECT_EQ(priority(6), P::high);

    queue.setSuspended(false);
    EXPECT_TRUE(spinUntil([&] { return shown; }));
}

TEST(ImagePipeline, PreviewsAreRefinedOnlyForTheMostWantedPhotos) {
    // The CR3 gives a 1620-pixel stored preview, not final at 2764 pixels.
    struct Case {
        OperationPriority requested;
        std::optional<OperationPriority> refinement;
    };
    const Case cases[] = {
        {OperationPriority::veryHigh, OperationPriority::high},
        {OperationPriority::high, OperationPriority::low},
        {OperationPriority::normal, std::nullopt},
    };
    for (const Case& c : cases) {
        Counted counted;
        // The queue stops once the preview is decoded, so the refinement waits to be looked at.
        OperationQueue* queueOf = nullptr;
        auto decoders = counted.decoders();
        decoders.display = [&, display = decoders.display](const QString& url, int m) {
            auto d = display(url, m);
            queueOf->setSuspended(true);
            return d;
        };
        ImagePipeline pipeline(2764, decoders);
        OperationQueue& queue = pipeline.queue(ImagePipeline::Queue::display);
        queueOf = &queue;
        int decodedCalls = 0;
        pipeline.onDecoded = [&](const QString&) { ++decodedCalls; };
        DecodedImagePtr first;
        pipeline.requestDisplay(cr3(), c.requested, [&](DecodedImagePtr p) { first = p; });
        ASSERT_TRUE(spinUntil([&] { return first != nullptr; }));
        EXPECT_EQ(first->source, DecodeSource::embedded);
        EXPECT_FALSE(first->isFinal);
        // A second request while the refinement waits adds none.
        pipeline.requestDisplay(cr3(), c.requested);
        EXPECT_EQ(pipeline.pendingRefinePriority(cr3()), c.refinement) << int(c.requested);
        EXPECT_EQ(queue.queuedCount(), c.refinement ? 1 : 0);
        queue.setSuspended(false);
        queue.waitUntilIdle();
        // This CR3's sensor data was cut away, so the refinement finds nothing
        // better: the preview stays and nothing more is reported.
        EXPECT_EQ(counted.full.load(), c.refinement ? 1 : 0);
        ASSERT_TRUE(pipeline.display.object(cr3()));
        EXPECT_EQ(*pipeline.display.object(cr3()), first);
        QCoreApplication::processEvents();
        EXPECT_EQ(decodedCalls, 1);
    }
}

TEST(ImagePipeline, ARefinementReplacesThePreviewWithAFinalFullDecode) {
    // A display decoder that calls the camera JPEG's picture a preview.
    auto decoders = ImagePipeline::Decoders::standard();
    decoders.display = [](const QString& url, int m) -> std::optional<DisplayDecode> {
        auto d = Decode::display(url, m / 2);
        if (d) {
            d->source = DecodeSource::embedded;
            d->isFinal = false;
        }
        return d;
    };
    ImagePipeline pipeline(1200, decoders);
    QStringList decoded;
    pipeline.onDecoded = [&](const QString& url) { decoded.append(url); };
    pipeline.requestDisplay(jpegA(), OperationPriority::veryHigh);
    ASSERT_TRUE(spinUntil([&] { return decoded.size() == 2; }));
    const auto now = pipeline.display.object(jpegA());
    ASSERT_TRUE(now);
    EXPECT_TRUE((*now)->isFinal);
    EXPECT_EQ((*now)->source, DecodeSource::full);
    EXPECT_EQ(ImageDecoding::longEdge((*now)->image), 1200);
    EXPECT_FALSE(pipeline.pendingRefinePriority(jpegA()));
}

TEST(ImagePipeline, FullResolutionCancellationAndFailureReports) {
    Gate gate;
    auto decoders = ImagePipeline::Decoders::standard();
    decoders.fullResolution = [&](const QString& url) {
        gate.wait();
        return Decode::fullResolution(url);
    };
    ImagePipeline pipeline(1000, decoders);
    const QString a = jpegA(), b = jpegB(), c = fixture("jpeg/gps/HTC Desire.jpg");
    QStringList answered;
    std::optional<bool> failedGotPicture;
    const auto note = [&](const QString& name) {
        return [&, name](std::optional<SourcedImage> p) { answered.append(name + (p ? "" : " failed")); };
    };
    pipeline.requestFullRes(b, false, note("B"));
    gate.awaitWaiting(1);  // B is running
    pipeline.requestFullRes(a, false, note("A"));
    pipeline.requestFullRes(c, false, note("C"));
    pipeline.cancelFullRes(a);
    pipeline.requestFullRes(broken(), true, [&](std::optional<SourcedImage> p) { failedGotPicture = p.has_value(); });
    gate.release();
    ASSERT_TRUE(spinUntil([&] { return answered.size() == 2 && failedGotPicture.has_value(); }));
    pipeline.queue(ImagePipeline::Queue::fullRes).waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, QStringList({"B", "A"}));
    // The failed decode is reported, so its caller can stop showing that it loads.
    EXPECT_EQ(failedGotPicture, false);
    EXPECT_FALSE(pipeline.fullRes.contains(c));
    ASSERT_TRUE(pipeline.fullRes.object(a));
    EXPECT_EQ(pipeline.fullRes.object(a)->image.size(), QSize(3008, 2000));
}

TEST(ImagePipeline, ThumbnailsAndRAWRenders) {
    ImagePipeline pipeline(900);
    std::optional<std::optional<QImage>> good, bad;
    pipeline.requestThumb(jpegA(), OperationPriority::normal, [&](std::optional<QImage> p) { good = p; });
    pipeline.requestThumb(broken(), OperationPriority::normal, [&](std::optional<QImage> p) { bad = p; });
    ASSERT_TRUE(spinUntil([&] { return good && bad; }));
    ASSERT_TRUE(*good);
    EXPECT_LE(ImageDecoding::longEdge(**good), ImagePipeline::thumbMaxPixel);
    EXPECT_TRUE(pipeline.thumbs.contains(jpegA()));
    // The thumbnail lookup of the views answers from the cache at once.
    bool atOnce = false;
    pipeline.thumbnail(jpegA(), [&](std::optional<QImage> p) { atOnce = p.has_value(); });
    EXPECT_TRUE(atOnce);

    // RAW renders: the real developer on a complete DNG; a failure is reported.
    const QString dng = fixture("raw/dng/colorchart.dng");
    DecodedImagePtr render;
    int renders = 0;
    std::optional<bool> failed;
    pipeline.requestRaw(dng, [&](DecodedImagePtr p) {
        render = p;
        ++renders;
    });
    pipeline.requestRaw(dng, [&](DecodedImagePtr) { ++renders; });
    pipeline.requestRaw(broken(), [&](DecodedImagePtr p) { failed = !p; });
    ASSERT_TRUE(spinUntil([&] { return renders == 2 && failed; }));
    ASSERT_TRUE(render);
    EXPECT_EQ(ImageDecoding::longEdge(render->image), 900);
    EXPECT_EQ(render->source, DecodeSource::full);
    EXPECT_TRUE(*failed);
    EXPECT_TRUE(pipeline.raw.contains(dng));
    std::optional<std::optional<QImage>> fullRender;
    pipeline.requestRawFullRes(broken(), [&](std::optional<QImage> p) { fullRender = p; });
    ASSERT_TRUE(spinUntil([&] { return fullRender.has_value(); }));
    EXPECT_FALSE(*fullRender);
}

TEST(ImagePipeline, PrefetchCancelsARefinementThatIsNoLongerAmongTheFirstThree) {
    OperationQueue* queueOf = nullptr;
    auto decoders = ImagePipeline::Decoders::standard();
    decoders.display = [&](const QString& url, int m) {
        auto d = Decode::display(url, m);
        queueOf->setSuspended(true);
        return d;
    };
    ImagePipeline pipeline(2764, decoders);
    queueOf = &pipeline.queue(ImagePipeline::Queue::display);
    DecodedImagePtr preview;
    pipeline.requestDisplay(cr3(), OperationPriority::veryHigh, [&](DecodedImagePtr p) { preview = p; });
    ASSERT_TRUE(spinUntil([&] { return preview != nullptr; }));
    ASSERT_EQ(pipeline.pendingRefinePriority(cr3()), OperationPriority::high);
    pipeline.prefetch({jpegA(), jpegB(), cr3()});  // third: it stays
    EXPECT_TRUE(pipeline.pendingRefinePriority(cr3()));
    pipeline.prefetch({jpegA(), jpegB(), broken(), cr3()});  // fourth: cancelled
    EXPECT_FALSE(pipeline.pendingRefinePriority(cr3()));
    EXPECT_EQ(pipeline.display.object(cr3()), preview);  // the preview is kept
}
