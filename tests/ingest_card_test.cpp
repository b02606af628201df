// Importing a real card: a FAT card image with a DCIM folder, on a loop
// device and mounted where removable media go (needs root; .ci/run runs it
// as root), or a plain folder of the same files where that cannot be done.
// Every copy is checked, in both destinations, and afterwards the card is
// let go: ejected through udisks2 where it runs, else synced and then said
// to be safe to remove. A folder on a fixed disk is never ejected.

#include "ingest/Ingester.h"
#include "library/CardEject.h"
#include "platform/MainThread.h"
#include "support/CardImage.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace CardImages;

namespace {

const QStringList shoot = {"DCIM/100TEST/IMG_0001.JPG"};

// Fills the card's DCIM folder with distinct real camera files and a clip
// with its side files; gives the names the import must bring over.
QStringList fill(const QString& card) {
    const QString folder = card + "/DCIM/100TEST";
    QStringList names = TestSupport::copyCameraJpegs(folder, 4);
    QFile::copy(TestSupport::fixture("video/small_video.mp4"), folder + "/C0001.MP4");
    TestSupport::writeFile(folder, "C0001M01.XML", "<?xml version=\"1.0\"?><NonRealTimeMeta/>");
    TestSupport::writeFile(folder, "C0001.THM", QByteArray(3000, 't'));
    names << "C0001.MP4"
          << "C0001M01.XML"
          << "C0001.THM"
          << "IMG_0001.JPG";
    names.sort();
    return names;
}

void importAndCheck(const QString& card, const QStringList& names, const QString& where) {
    LibraryHarness::application();
    QTemporaryDir out;
    IngestOptions options{.source = card,
                          .primary = out.filePath("archive"),
                          .backup = out.filePath("backup"),
                          .folderPattern = "",
                          .namePattern = "{name}",
                          .skipExisting = true,
                          .verify = true};
    IngestProgress progress;
    const IngestResult result = Ingester::run(options, progress);
    EXPECT_EQ(result.failed, QStringList()) << where.toStdString();
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.copied, 6);  // four stills, the card's own photo, the clip
    for (const QString& destination : {options.primary, *options.backup}) {
        QStringList copied = QDir(destination).entryList(QDir::Files);
        copied.sort();
        EXPECT_EQ(copied, names) << destination.toStdString();
        for (const QString& name : names)
            EXPECT_EQ(Ingester::hashFile(destination + "/" + name), Ingester::hashFile(card + "/DCIM/100TEST/" + name))
                << name.toStdString();
    }
}

}  // namespace

TEST(CardImport, FromALoopMountedFATCardThenLetsItGo) {
    if (!TestSupport::runningAsRoot())
        GTEST_SKIP() << "needs root to attach a loop device and mount it (.ci/run runs this test as root); "
                        "CardImport.FromAPlainFolder covers the import without it";
    MediaPlace place;
    ASSERT_FALSE(place.path().isEmpty());
    CardImage image;
    if (const QString why = image.make("CARD", shoot); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString point = place.at("CARD");
    ASSERT_EQ(image.mount(point), QString());
    const QStringList names = fill(point);
    ::sync();
    ASSERT_TRUE(CardState::isMemoryCard(point));
    importAndCheck(point, names, "card");

    const CardEject::Result outcome = CardEject::eject(point);
    if (outcome.outcome == CardEject::Outcome::ejected) {
        EXPECT_FALSE(CardState::mountPoints().contains(point));
    } else {
        // No disk service here: the card was synced and stays mounted.
        EXPECT_EQ(outcome.outcome, CardEject::Outcome::safeToRemove) << outcome.message.toStdString();
        EXPECT_EQ(outcome.message, "The card can now be removed safely.");
        EXPECT_TRUE(image.unmount());
    }
}

TEST(CardImport, FromAPlainFolder) {
    QTemporaryDir dir;
    const QString card = dir.filePath("CARD");
    // The card image's own photo, as CardImage writes it.
    TestSupport::writeFile(card, shoot.first(),
                           TestSupport::readAll(TestSupport::fixture("jpeg/camera/Canon EOS D60.jpg")));
    importAndCheck(card, fill(card), "folder");

    // A folder on a fixed disk is no card: nothing is ejected or synced.
    const CardEject::Result outcome = CardEject::eject(card);
    EXPECT_EQ(outcome.outcome, CardEject::Outcome::notACard);
    EXPECT_EQ(outcome.message, "");
}
