// Memory cards reaching a real Library: the offer rules, taking the offer,
// and real FAT card images with a DCIM folder, attached to loop devices and
// mounted where removable media are mounted (that part needs root; CI runs it
// as root from .ci/run).

#include "library/CardState.h"
#include "library/FolderState.h"
#include "library/ViewState.h"
#include "platform/Paths.h"
#include "support/CardImage.h"
#include "support/LibraryHarness.h"
#include "support/MemoryCardsAccess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <iostream>
#include <utility>

using namespace LibraryHarness;

// ---------------------------------------------------------------- without a mount

TEST(MemoryCards, EveryMountCountsAndOnlyACardIsOffered) {
    Fixture f;
    Library& lib = f.library();
    const int start = lib.cards().cardsChanged();
    // A DCIM folder on a fixed disk is no card, whatever the setting.
    QDir(f.root()).mkpath("DCIM/100TEST");
    for (const bool offer : {true, false}) {
        lib.setOfferInsertedCards(offer);
        MemoryCardsAccess(lib.memoryCards()).cardMounted(f.root());
        EXPECT_FALSE(lib.cards().insertedCard()) << offer;
    }
    EXPECT_EQ(lib.cards().cardsChanged(), start + 2);
    EXPECT_FALSE(CardState::isMemoryCard(f.root()));
    EXPECT_FALSE(CardState::isMemoryCard(f.at("DCIM/100TEST")));
    EXPECT_FALSE(CardState::volumeRoot(f.root()).isEmpty());
}

TEST(MemoryCards, TheOfferEndsWhenItsCardLeaves) {
    Fixture f;
    Library& lib = f.library();
    const int start = lib.cards().cardsChanged();
    lib.memoryCards().setInsertedCard("/media/u/CARD");
    // Another volume leaving, even one whose name begins the same, changes nothing.
    MemoryCardsAccess(lib.memoryCards()).cardUnmounted("/media/u/CARD1");
    MemoryCardsAccess(lib.memoryCards()).cardUnmounted("/media/u");
    EXPECT_EQ(lib.cards().insertedCard(), "/media/u/CARD");
    MemoryCardsAccess(lib.memoryCards()).cardUnmounted("/media/u/CARD/");
    EXPECT_FALSE(lib.cards().insertedCard());
    EXPECT_EQ(lib.cards().cardsChanged(), start + 3);
}

TEST(MemoryCards, CullOpensTheCardImportOpensTheImportSheet) {
    Fixture f;
    Library& lib = f.library();
    f.make({"CARD/DCIM/100TEST/IMG_0001.JPG", "CARD/DCIM/100TEST/IMG_0002.JPG"});
    const QString card = f.at("CARD");

    // Nothing offered: both do nothing.
    lib.setSheet(AppSheet{.kind = AppSheet::Kind::metadata});
    lib.memoryCards().cullInsertedCard();
    lib.memoryCards().importInsertedCard();
    EXPECT_EQ(lib.view().sheet(), AppSheet{.kind = AppSheet::Kind::metadata});
    EXPECT_FALSE(lib.folder().folderURL());

    lib.memoryCards().setInsertedCard(card);
    lib.memoryCards().importInsertedCard();
    EXPECT_FALSE(lib.cards().insertedCard());
    ASSERT_TRUE(lib.view().sheet());
    EXPECT_EQ(*lib.view().sheet(), (AppSheet{.kind = AppSheet::Kind::ingest, .source = card}));
    EXPECT_EQ(lib.view().sheet()->id(), "ingest:" + card);
    EXPECT_FALSE(lib.folder().folderURL());

    lib.memoryCards().setInsertedCard(card);
    lib.memoryCards().cullInsertedCard();
    EXPECT_FALSE(lib.cards().insertedCard());
    EXPECT_FALSE(lib.view().sheet());
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading() && lib.folder().folderURL() == card; }));
    EXPECT_EQ(f.names(), (QStringList{"DCIM/100TEST/IMG_0001.JPG", "DCIM/100TEST/IMG_0002.JPG"}));
}

// ---------------------------------------------------------------- real card images

using namespace CardImages;

namespace {

const QStringList shoot = {"DCIM/100TEST/IMG_0001.JPG", "DCIM/100TEST/IMG_0002.JPG"};

#define SKIP_UNLESS_ROOT()             \
    if (!TestSupport::runningAsRoot()) \
    GTEST_SKIP() << "needs root to attach a loop device and mount it (.ci/run runs this test as root)"
#define SKIP_IF(why)                                     \
    if (const QString reason = (why); !reason.isEmpty()) \
    GTEST_SKIP() << reason.toStdString()

}  // namespace

TEST(MemoryCardMount, KelvoNoticesOffersOpensAndSeesACardLeave) {
    SKIP_UNLESS_ROOT();
    MediaPlace place;
    ASSERT_FALSE(place.path().isEmpty());
    CardImage card;
    SKIP_IF(card.make("CARD", shoot));
    EXPECT_FALSE(card.asideWasCard());

    Fixture f;
    Library& lib = f.library();
    const QString point = place.at("CARD");
    int changes = lib.cards().cardsChanged();
    ASSERT_EQ(card.mount(point), QString());
    ASSERT_TRUE(runUntil([&] { return lib.cards().insertedCard() == point; }));
    EXPECT_GT(lib.cards().cardsChanged(), changes);
    EXPECT_TRUE(CardState::isMemoryCard(point));
    // A folder on the card is judged by the card's root.
    EXPECT_TRUE(CardState::isMemoryCard(point + "/DCIM/100TEST"));
    EXPECT_EQ(CardState::volumeRoot(point + "/DCIM/100TEST"), point);
    EXPECT_TRUE(CardState::mountedMemoryCards().contains(point));

    // Pulled out while offered: the offer goes.
    changes = lib.cards().cardsChanged();
    ASSERT_TRUE(card.unmount());
    ASSERT_TRUE(runUntil([&] { return !lib.cards().insertedCard(); }));
    EXPECT_GT(lib.cards().cardsChanged(), changes);
    EXPECT_FALSE(CardState::mountedMemoryCards().contains(point));

    // In again, and culled where it is.
    ASSERT_EQ(card.mount(point), QString());
    ASSERT_TRUE(runUntil([&] { return lib.cards().insertedCard() == point; }));
    lib.setSheet(AppSheet{.kind = AppSheet::Kind::metadata});
    lib.memoryCards().cullInsertedCard();
    EXPECT_FALSE(lib.cards().insertedCard());
    EXPECT_FALSE(lib.view().sheet());
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading() && lib.folder().folderURL() == point; }));
    EXPECT_EQ(f.names(), shoot);

    // It can leave while open, and its leaving is seen. Reads still running
    // (camera metadata, analysis) may hold it busy for a moment, as any
    // program's would; once they end, nothing of Kelvo keeps it.
    changes = lib.cards().cardsChanged();
    ASSERT_TRUE(runUntil([&] { return card.unmount(); }));
    EXPECT_TRUE(runUntil([&] { return lib.cards().cardsChanged() > changes; }));
}

TEST(MemoryCardMount, OfferRules) {
    SKIP_UNLESS_ROOT();
    MediaPlace place;
    ASSERT_FALSE(place.path().isEmpty());
    CardImage card, card1, usb;
    SKIP_IF(card.make("CARD", shoot));
    SKIP_IF(card1.make("CARD1", shoot));
    SKIP_IF(usb.make("USB", {"Documents/notes.jpg"}));

    Fixture f;
    Library& lib = f.library();
    const auto mounted = [&](CardImage& image, const QString& name) {
        const int changes = lib.cards().cardsChanged();
        EXPECT_EQ(image.mount(place.at(name)), QString());
        return runUntil([&] { return lib.cards().cardsChanged() > changes; });
    };
    const auto unmounted = [&](CardImage& image) {
        const int changes = lib.cards().cardsChanged();
        // The open card may be busy for a moment with reads still running.
        EXPECT_TRUE(runUntil([&] { return image.unmount(); }));
        return runUntil([&] { return lib.cards().cardsChanged() > changes; });
    };

    // A card on CARD1 is offered and culled.
    ASSERT_TRUE(mounted(card1, "CARD1"));
    ASSERT_EQ(lib.cards().insertedCard(), place.at("CARD1"));
    lib.memoryCards().cullInsertedCard();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading() && lib.folder().folderURL() == place.at("CARD1"); }));

    // A removable volume without DCIM is no card.
    ASSERT_TRUE(mounted(usb, "USB"));
    EXPECT_FALSE(lib.cards().insertedCard());
    EXPECT_FALSE(CardState::isMemoryCard(place.at("USB")));

    // Asking switched off: counted, not offered.
    lib.setOfferInsertedCards(false);
    ASSERT_TRUE(mounted(card, "CARD"));
    EXPECT_FALSE(lib.cards().insertedCard());
    ASSERT_TRUE(unmounted(card));
    lib.setOfferInsertedCards(true);

    // The open folder lies on this card: nothing to offer.
    ASSERT_TRUE(unmounted(card1));
    ASSERT_TRUE(mounted(card1, "CARD1"));
    EXPECT_FALSE(lib.cards().insertedCard());

    // CARD is another card than CARD1, where the open folder lies.
    ASSERT_TRUE(mounted(card, "CARD"));
    EXPECT_EQ(lib.cards().insertedCard(), place.at("CARD"));
}
