// The location rules of the open folder: which source of a photo's location
// wins, how file reads are merged, and the bookkeeping of a running read.

#include "library/LocationState.h"

#include "model/PhotoScanner.h"

#include <gtest/gtest.h>

namespace {

const GeoPoint paris{48.8566, 2.3522};
const GeoPoint oslo{59.9139, 10.7522};

}  // namespace

TEST(LocationState, SidecarLocationsWinOverThoseInTheFiles) {
    LocationState state;
    state.setSidecarLocations({{"both", paris}, {"sidecar", oslo}});
    state.setFileLocations({{"both", oslo}, {"file", paris}, {"none", std::nullopt}});
    struct Case {
        const char* key;
        std::optional<GeoPoint> location;
        bool known;
    } cases[] = {
        {"both", paris, true},           {"sidecar", oslo, true},
        {"file", paris, true},           {"none", std::nullopt, true},  // read, and the file holds none
        {"unread", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(state.location(c.key), c.location) << c.key;
        EXPECT_EQ(state.isKnown(c.key), c.known) << c.key;
    }
}

TEST(LocationState, FileReadsReplaceOrOnlyFillGaps) {
    LocationState state;
    state.setFileLocations({{"a", paris}, {"b", std::nullopt}});
    const QHash<QString, std::optional<GeoPoint>> read{{"a", oslo}, {"b", paris}, {"c", std::nullopt}};

    const auto replaced = state.withFileLocations(read, false);
    EXPECT_EQ(replaced, read);

    const auto filled = state.withFileLocations(read, true);
    const QHash<QString, std::optional<GeoPoint>> expected{{"a", paris}, {"b", std::nullopt}, {"c", std::nullopt}};
    EXPECT_EQ(filled, expected);

    // Neither touches what the state holds until it is set.
    EXPECT_EQ(state.fileLocations().size(), 2);
    EXPECT_EQ(state.location("a"), paris);
}

TEST(LocationState, ARunningReadIsCountedAndCancelledOnce) {
    LocationState state;
    auto token = std::make_shared<ScanProgress>();
    state.beginLocate(token, 30);
    EXPECT_TRUE(state.locating());
    EXPECT_EQ(state.locateTotal(), 30);
    EXPECT_EQ(state.locateDone(), 0);
    state.addLocated(20);
    state.addLocated(10);
    EXPECT_EQ(state.locateDone(), 30);

    EXPECT_TRUE(state.cancelLocate());
    EXPECT_TRUE(token->cancelled());
    EXPECT_FALSE(state.locating());
    EXPECT_FALSE(state.locateToken());
    EXPECT_FALSE(state.cancelLocate()) << "nothing runs any more";

    // A read that ends by itself is not cancelled; the next one counts from zero.
    auto next = std::make_shared<ScanProgress>();
    state.beginLocate(next, 5);
    EXPECT_EQ(state.locateDone(), 0);
    state.endLocate();
    EXPECT_FALSE(next->cancelled());
    EXPECT_FALSE(state.locating());
}

TEST(LocationState, AReadStillRunningIsCancelledWithTheState) {
    auto token = std::make_shared<ScanProgress>();
    {
        LocationState state;
        state.beginLocate(token, 1);
    }
    EXPECT_TRUE(token->cancelled());
}
