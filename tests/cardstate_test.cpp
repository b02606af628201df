// The recent-folder list and the card watcher's view of the mounts.

#include "library/CardState.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CardState, RecentFoldersAreNewestFirstOnceEachAndAtMostSix) {
    ASSERT_EQ(CardState::recentLimit, 6);
    CardState cards;
    // Seven different folders go in against a limit of six, so "/p/1", the oldest, drops off the
    // end.
    for (const char* f : {"/p/1", "/p/2", "/p/3", "/p/4", "/p/5", "/p/6", "/p/7"})
        cards.addRecent(f);
    EXPECT_EQ(cards.recentFolders(), (QStringList{"/p/7", "/p/6", "/p/5", "/p/4", "/p/3", "/p/2"}));
    // Opened again, under another spelling of the same folder: moved to the
    // front as now spelled, not listed twice.
    cards.addRecent("/p/4/");
    EXPECT_EQ(cards.recentFolders(), (QStringList{"/p/4/", "/p/7", "/p/6", "/p/5", "/p/3", "/p/2"}));
    // The folder is now already at the front under this very spelling. Adding it again must
    // neither grow the list nor push out "/p/2" at the end.
    cards.addRecent("/p/4/");
    EXPECT_EQ(cards.recentFolders().size(), 6);
    EXPECT_EQ(cards.recentFolders().count("/p/4/"), 1);
}

TEST(CardState, ALookAtTheMountsTellsWhatCameAndWhatWent) {
    CardState cards;
    // The first look: everything is new to it.
    CardState::MountChange first = cards.updateMounts({"/", "/home"});
    EXPECT_EQ(first.mounted, (QSet<QString>{"/", "/home"}));
    EXPECT_TRUE(first.unmounted.isEmpty());

    // Each look is compared with the set kept from the look before. "/" is in both sets and so
    // appears in neither answer, "/home" is only in the old one, and the two volumes are only in
    // the new one.
    const CardState::MountChange change = cards.updateMounts({"/", "/media/u/CARD", "/media/u/USB"});
    EXPECT_EQ(change.mounted, (QSet<QString>{"/media/u/CARD", "/media/u/USB"}));
    EXPECT_EQ(change.unmounted, QSet<QString>{"/home"});
    EXPECT_EQ(cards.mounts(), (QSet<QString>{"/", "/media/u/CARD", "/media/u/USB"}));

    const CardState::MountChange none = cards.updateMounts(cards.mounts());
    EXPECT_TRUE(none.mounted.isEmpty());
    EXPECT_TRUE(none.unmounted.isEmpty());
}

TEST(CardState, ADCIMFolderOnAFixedDiskIsNoCardAndSystemMountsAreNotVolumes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A DCIM folder is not enough by itself: the volume under it has to count as removable as
    // well.
    ASSERT_TRUE(QDir(dir.path()).mkdir("DCIM"));
    EXPECT_FALSE(CardState::isMemoryCard(dir.path()));
    EXPECT_FALSE(CardState::mountedMemoryCards().contains(dir.path()));
    const QSet<QString> points = CardState::mountPoints();
    // An empty set would let the three checks below pass without proving anything, so it is ruled
    // out first.
    EXPECT_FALSE(points.isEmpty());
    for (const char* hidden : {"/proc", "/sys", "/dev"})
        EXPECT_FALSE(points.contains(QString::fromLatin1(hidden))) << hidden;
}
