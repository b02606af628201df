#include "library/DisplayState.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The display part with the current photo's display URL under the test's control.
struct Display {
    QString current = "/shoot/a.jpg";
    DisplayState state{[this](const QString& url) { return url == current; }};
};

QImage filled(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

DecodedImagePtr decodeOf(int width, DecodeSource source, double ms) {
    auto d = std::make_shared<DecodedImage>();
    d->image = filled(width, width * 2 / 3);
    d->source = source;
    d->decodeMs = ms;
    return d;
}

}  // namespace

TEST(DisplayState, ResultsMadeForAnotherPhotoAreNotTaken) {
    Display d;
    PhotoInfo info;
    info.camera = "Camera A";
    PhotoInfo other;
    other.camera = "Camera B";

    EXPECT_FALSE(d.state.applyInfo(other, "/shoot/b.jpg", 4000));
    EXPECT_FALSE(d.state.applyHistogram({0.5, 0.5}, "/shoot/b.jpg"));
    EXPECT_FALSE(d.state.applyFull(filled(40, 30), DecodeSource::full, "/shoot/b.jpg"));
    EXPECT_FALSE(d.state.info().camera);
    EXPECT_TRUE(d.state.histogram().isEmpty());
    EXPECT_TRUE(d.state.fullImage().isNull());

    EXPECT_TRUE(d.state.applyInfo(info, "/shoot/a.jpg", 6000));
    EXPECT_TRUE(d.state.applyHistogram({0.25, 0.75}, "/shoot/a.jpg"));
    EXPECT_TRUE(d.state.applyFull(filled(60, 40), DecodeSource::extracted, "/shoot/a.jpg"));
    EXPECT_EQ(d.state.info().camera, "Camera A");
    EXPECT_EQ(d.state.histogram(), QList<double>({0.25, 0.75}));
    EXPECT_EQ(d.state.fullImage().width(), 60);
    EXPECT_EQ(d.state.fullSource(), DecodeSource::extracted);

    // Once the user moved on, the old photo's late results change nothing.
    d.current = "/shoot/b.jpg";
    EXPECT_FALSE(d.state.applyInfo(other, "/shoot/a.jpg", 1));
    EXPECT_FALSE(d.state.fullResFailed("/shoot/a.jpg"));
    EXPECT_EQ(d.state.info().camera, "Camera A");
}

TEST(DisplayState, FullLongEdgeIsOnlyEverTheCurrentPhotosOwn) {
    Display d;
    EXPECT_FALSE(d.state.fullLongEdge());  // nothing read yet
    d.state.applyInfo(PhotoInfo(), "/shoot/a.jpg", 6000);
    EXPECT_EQ(d.state.fullLongEdge(), 6000);

    d.current = "/shoot/b.jpg";  // moved on before b's details arrived
    EXPECT_FALSE(d.state.fullLongEdge());
    d.current = "/shoot/a.jpg";  // and back: a's own value is still right
    EXPECT_EQ(d.state.fullLongEdge(), 6000);

    d.current = "/shoot/b.jpg";
    d.state.applyInfo(PhotoInfo(), "/shoot/b.jpg", 8192);
    EXPECT_EQ(d.state.fullLongEdge(), 8192);
    d.current = "/shoot/a.jpg";  // a's value was replaced by b's: none now
    EXPECT_FALSE(d.state.fullLongEdge());

    // A file whose size could not be read leaves no stale value behind.
    d.state.applyInfo(PhotoInfo(), "/shoot/a.jpg", std::nullopt);
    EXPECT_FALSE(d.state.fullLongEdge());
}

TEST(DisplayState, FullResolutionRequestsAreNotRepeatedUnlessStrongerOrAfterAFailure) {
    Display d;
    struct Step {
        const char* url;
        bool urgent;
        bool sent;
    };
    const Step steps[] = {
        {"/shoot/a.jpg", false, true}, {"/shoot/a.jpg", false, false},  // the same on its way
        {"/shoot/a.jpg", true, true},                                   // an urgent one is stronger
        {"/shoot/a.jpg", true, false}, {"/shoot/a.jpg", false, false},  // weaker than the one on its way
        {"/shoot/b.jpg", false, true},                                  // another file
    };
    for (const Step& s : steps)
        EXPECT_EQ(d.state.requestFullRes(s.url, s.urgent), s.sent) << s.url << " urgent " << s.urgent;

    d.state.resetFull();
    EXPECT_TRUE(d.state.requestFullRes("/shoot/a.jpg", true));
    EXPECT_TRUE(d.state.fullLoading());
    EXPECT_FALSE(d.state.requestFullRes("/shoot/a.jpg", true));
    // A failed decode ends the loading; the zoom reports that follow ask
    // nothing more of that file until the photo is shown anew.
    EXPECT_TRUE(d.state.fullResFailed("/shoot/a.jpg"));
    EXPECT_FALSE(d.state.fullLoading());
    for (int report = 0; report < 3; ++report)
        EXPECT_FALSE(d.state.requestFullRes("/shoot/a.jpg", true));
    EXPECT_FALSE(d.state.fullLoading());
    EXPECT_TRUE(d.state.requestFullRes("/shoot/b.jpg", true));
    d.state.resetFull();
    EXPECT_TRUE(d.state.requestFullRes("/shoot/a.jpg", true));

    EXPECT_TRUE(d.state.applyFull(filled(60, 40), DecodeSource::full, "/shoot/a.jpg"));
    EXPECT_FALSE(d.state.fullLoading());
    d.state.resetFull();
    EXPECT_TRUE(d.state.fullImage().isNull());
    EXPECT_FALSE(d.state.fullSource());
    EXPECT_TRUE(d.state.requestFullRes("/shoot/a.jpg", false));
}

TEST(DisplayState, TravelIsSetOnlyByFastSingleSteps) {
    Display d;
    const qint64 fast = DisplayState::fastStepMs - 1;
    struct Move {
        qint64 position;
        qint64 afterMs;
        int travel;
    };
    const Move moves[] = {
        {10, 0, 0},     // the first move has nothing to compare with
        {11, fast, 1},  // forwards, fast
        {12, fast, 1},
        {11, fast, -1},                     // backwards, fast
        {13, fast, 0},                      // a jump
        {14, DisplayState::fastStepMs, 0},  // one step, but slowly
        {15, fast, 1},
        {-1, fast, 0},  // the photo is hidden
        {0, fast, 0},   // from a hidden one
    };
    qint64 now = 1000;
    for (const Move& m : moves) {
        now += m.afterMs;
        d.state.noteMove(m.position, now);
        EXPECT_EQ(d.state.travel(), m.travel) << "to " << m.position << " after " << m.afterMs << " ms";
    }
}

TEST(DisplayState, ARealDecodeReplacesThePlaceholderAndIsKnownByIdentity) {
    Display d;
    d.state.setPlaceholder(true);
    d.state.setDisplayImage(filled(16, 10));
    const DecodedImagePtr first = decodeOf(300, DecodeSource::embedded, 12.5);
    d.state.takeDecode(first);
    EXPECT_FALSE(d.state.displayIsPlaceholder());
    EXPECT_EQ(d.state.displayImage().width(), 300);
    EXPECT_EQ(d.state.lastSource(), DecodeSource::embedded);
    EXPECT_EQ(d.state.lastDecodeMs(), 12.5);
    EXPECT_TRUE(d.state.isShown(first));
    // An equal picture from another decode is a new one to show.
    EXPECT_FALSE(d.state.isShown(decodeOf(300, DecodeSource::embedded, 12.5)));
}
