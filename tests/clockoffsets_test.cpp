// Camera clock offsets as the Library applies them: which capture time each
// photo gets, the folder's list of cameras, how an offset is set, stored per
// folder and read back, and which values are refused.

#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/PhotoDetails.h"
#include "model/Model.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

using namespace LibraryHarness;

namespace {

// The capture times below are written as distances from this moment, so the expected results can
// be worked out in seconds.
const QDateTime noon(QDate(2024, 6, 1), QTime(12, 0));

// Sets only the three fields the camera clocks depend on. An empty optional stands for metadata
// that lacks the field.
PhotoMeta shot(std::optional<QString> camera, std::optional<QString> serial, std::optional<QDateTime> when) {
    PhotoMeta m;
    m.camera = std::move(camera);
    m.serial = std::move(serial);
    m.captureDate = std::move(when);
    return m;
}

// Names are compared without folder and extension, so "A_1" finds A_1.JPG. A miss is recorded as a
// failure and returns an empty static photo, which keeps the returned reference valid while the
// test runs on.
const Photo& photoNamed(Library& lib, const QString& name) {
    for (const Photo& p : lib.folder().photos())
        if (QFileInfo(p.displayURL).completeBaseName() == name)
            return p;
    static const Photo none;
    ADD_FAILURE() << "no photo " << name.toStdString();
    return none;
}

// A folder of five photos from four cameras; A_1 and A_2 are one body, B_1
// has no capture time, U_1 names no camera but records a serial.
struct Shoot {
    Fixture f;
    // Asks the fixture each time instead of keeping a reference, so it can still be used after
    // resetLibrary().
    Library& lib() { return f.library(); }
    QString key(const char* name) { return photoNamed(lib(), QString::fromLatin1(name)).key(); }

    // The order is fixed: fill() looks up photo keys by name, so the folder has to be loaded
    // before it runs. The files carry no useful metadata of their own; fill() supplies it.
    bool open() {
        f.make({"A_1.JPG", "A_2.JPG", "B_1.JPG", "C_1.JPG", "C_2.JPG", "U_1.JPG"});
        if (!f.openAndWait(f.root()))
            return false;
        settle(lib());
        fill();
        return true;
    }
    void fill() {
        // Three different bodies share the model name "EOS R5": one without a serial, one with 042
        // and one with 043. An offset looked up by model alone would therefore move the wrong
        // photos.
        lib().photoDetails().setMeta({
            {key("A_1"), shot("EOS R5", std::nullopt, noon.addSecs(60))},
            {key("A_2"), shot("EOS R5", std::nullopt, noon.addSecs(120))},
            {key("B_1"), shot("EOS R5", QStringLiteral("042"), std::nullopt)},
            {key("C_1"), shot("EOS R5", QStringLiteral("043"), noon)},
            {key("C_2"), shot("EOS R5", QStringLiteral("043"), noon.addSecs(30))},
            {key("U_1"), shot(std::nullopt, QStringLiteral("77"), noon.addSecs(90))},
        });
    }
    // Needs an open folder, because the folder's path is part of the key and is dereferenced
    // unchecked. Tests that reset the library take the key beforehand.
    QString storeKey() { return QStringLiteral("cameraOffsets:") + *lib().folder().folderURL(); }
};

const QString r5 = QStringLiteral("EOS R5");
// A body's name is its model, followed by a middle dot and the serial if there is one. The serial
// is text, so the leading zero stays. Offsets are set and stored under exactly these names.
const QString r5a = QStringLiteral("EOS R5 \u00b7 #042");
const QString r5b = QStringLiteral("EOS R5 \u00b7 #043");
const QString unknown = QStringLiteral("Unknown camera \u00b7 #77");

}  // namespace

TEST(CameraClocks, CaptureDatesMoveOnlyForTheirOwnBody) {
    Shoot s;
    ASSERT_TRUE(s.open());
    Library& lib = s.lib();
    lib.photoDetails().setCameraOffset(3600, r5b);
    // U_1 was taken 90 seconds after noon, so -90.7 puts it at 700 milliseconds before noon. The
    // fraction must survive and not be rounded to whole seconds.
    lib.photoDetails().setCameraOffset(-90.7, unknown);
    lib.photoDetails().setCameraOffset(600, r5a);  // B_1 has no capture time: never moved

    struct Case {
        const char* name;
        QDateTime captured;
        bool inAdjusted;
    } cases[] = {
        {"A_1", noon.addSecs(60), true},
        {"A_2", noon.addSecs(120), true},
        {"B_1", photoNamed(lib, "B_1").date, false},
        {"C_1", noon.addSecs(3600), true},
        {"C_2", noon.addSecs(3630), true},
        {"U_1", noon.addMSecs(-700), true},
    };
    // This table holds each photo that has a capture time, also those whose body has no offset:
    // A_1 is in it with its time unchanged. B_1 is missing from it, and captureDate() falls back
    // to the photo's own date.
    const QHash<QString, QDateTime> adjusted = lib.details().adjustedDates();
    for (const Case& c : cases) {
        const Photo& p = photoNamed(lib, QString::fromLatin1(c.name));
        EXPECT_EQ(lib.photoDetails().captureDate(p), c.captured) << c.name;
        EXPECT_EQ(adjusted.contains(p.key()), c.inAdjusted) << c.name;
        if (c.inAdjusted) {
            EXPECT_EQ(adjusted.value(p.key()), c.captured) << c.name;
        }
    }
}

TEST(CameraClocks, BodiesInCodePointOrderWithTheirOwnClocksSpan) {
    Shoot s;
    ASSERT_TRUE(s.open());
    Library& lib = s.lib();
    lib.photoDetails().setCameraOffset(3600, r5b);  // the span is the camera's own clock
    // Each entry gives the name, the number of photos, and the earliest and latest capture time.
    // The bare model sorts before the names that extend it, and #042 before #043. B_1 is counted
    // although it adds no time to its body's span.
    const QList<CameraBody> expected = {
        {r5, 2, noon.addSecs(60), noon.addSecs(120)},
        {r5a, 1, std::nullopt, std::nullopt},
        {r5b, 2, noon, noon.addSecs(30)},
        {unknown, 1, noon.addSecs(90), noon.addSecs(90)},
    };
    EXPECT_EQ(lib.photoDetails().cameraBodies(), expected);

    lib.photoDetails().setMeta({});
    EXPECT_TRUE(lib.photoDetails().cameraBodies().isEmpty()) << "nothing counts before the metadata is read";
}

TEST(CameraClocks, SettingAnOffsetKeepsRemovesOrRefusesIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Half a second is the limit: 0.4 either way counts as no offset and removes the entry, while
    // 0.5 is kept as it is. Larger values are not rounded either, so 90.7 stays 90.7.
    struct Case {
        double seconds;
        std::optional<double> stored;  // none: no entry afterwards
    } cases[] = {
        {0.4, std::nullopt}, {-0.4, std::nullopt}, {0, std::nullopt}, {0.5, 0.5},
        {-0.5, -0.5},        {90.7, 90.7},         {3600, 3600},      {-7200, -7200},
    };
    Shoot s;
    ASSERT_TRUE(s.open());
    Library& lib = s.lib();
    int published = 0;
    QObject::connect(&lib, &Library::detailsChanged, [&](DetailChanges c) {
        if (c & DetailChange::cameraOffsets)
            ++published;
    });
    for (const Case& c : cases) {
        // Gives another body an entry that must survive the change under test. Its own signal is
        // let through before the counter is cleared, so only the change to r5 is counted.
        lib.photoDetails().setCameraOffset(12, r5b);
        runFor(50);
        published = 0;
        lib.photoDetails().setCameraOffset(c.seconds, r5);
        runFor(50);
        // One announcement is expected even in the first round, where 0.4 finds no entry to
        // remove.
        EXPECT_EQ(published, 1) << c.seconds;
        const QHash<QString, double> offsets = lib.details().cameraOffsets();
        EXPECT_EQ(offsets.contains(r5), c.stored.has_value()) << c.seconds;
        if (c.stored) {
            EXPECT_EQ(offsets.value(r5), *c.stored) << c.seconds;
        }
        EXPECT_EQ(offsets.value(r5b), 12) << "other bodies keep theirs";
        // A missing setting becomes an empty object here, so it fails the comparison instead of
        // breaking the test.
        const QJsonObject written = s.f.settings().value(s.storeKey()).value_or(QJsonValue()).toObject();
        EXPECT_EQ(DetailsState::cameraOffsetsFrom(written), offsets) << "written whole after each change";
    }

    // Values no clock can be off by change nothing at all.
    lib.photoDetails().setCameraOffset(30, r5);
    const QHash<QString, double> before = lib.details().cameraOffsets();
    // Each value is tried on a body that has an offset and on a name that has none. A refused
    // value must neither replace or remove the 30 already set nor create a new entry.
    for (double bad : {nan, inf, -inf, 1e12, -1e12}) {
        lib.photoDetails().setCameraOffset(bad, r5);
        lib.photoDetails().setCameraOffset(bad, QStringLiteral("Z 8"));
        EXPECT_EQ(lib.details().cameraOffsets(), before) << bad;
    }
}

TEST(CameraClocks, TheListIsResortedOnlyWhenSortedByTime) {
    for (SortOrder order : allSortOrders) {
        // A new folder and library for each order, so no offset from the round before is carried
        // over.
        Shoot s;
        s.lib().setSortOrder(order);
        ASSERT_TRUE(s.open());
        Library& lib = s.lib();
        // The capture times were filled in after the folder was listed, so the list is sorted
        // again to get a starting order that takes them into account.
        LibraryAccess(lib).resort();
        const QStringList before = s.f.names();
        // In seconds after noon, A_1 goes from 60 to 3660 and A_2 from 120 to 3720. U_1 stays at
        // 90, so it moves from between them to in front of both.
        lib.photoDetails().setCameraOffset(3600, r5);  // A_1 and A_2 move past the other capture times
        const QStringList after = s.f.names();
        if (order == SortOrder::time) {
            // B_1 has no capture time and keeps its file date, today.
            EXPECT_EQ(before, QStringList({"C_1.JPG", "C_2.JPG", "A_1.JPG", "U_1.JPG", "A_2.JPG", "B_1.JPG"}));
            EXPECT_EQ(after, QStringList({"C_1.JPG", "C_2.JPG", "U_1.JPG", "A_1.JPG", "A_2.JPG", "B_1.JPG"}));
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

TEST(CameraClocks, OffsetsComeBackWithTheFolderAndAResetStoresAnEmptyTable) {
    Shoot s;
    ASSERT_TRUE(s.open());
    s.lib().photoDetails().setCameraOffset(90.7, r5b);
    s.lib().photoDetails().setCameraOffset(-3600, r5);
    const QString key = s.storeKey();

    // On disk too, as the next run of the application reads them.
    s.f.settings().flush();
    // A second Settings object on the same file sees only what flush() wrote, not what the first
    // one holds in memory.
    Settings fromDisk(s.f.settings().file());
    EXPECT_EQ(DetailsState::cameraOffsetsFrom(fromDisk.value(key)), (QHash<QString, double>{{r5b, 90.7}, {r5, -3600}}));

    s.f.resetLibrary();
    ASSERT_TRUE(s.f.openAndWait(s.f.root()));
    EXPECT_EQ(s.lib().details().cameraOffsets(), (QHash<QString, double>{{r5b, 90.7}, {r5, -3600}}));

    s.lib().photoDetails().setCameraOffset(0, r5b);
    // Like 0, 0.2 is below half a second and removes the entry, which leaves the table empty.
    s.lib().photoDetails().setCameraOffset(0.2, r5);
    const std::optional<QJsonValue> stored = s.f.settings().value(key);
    // An empty table is stored as an empty object under the same key, not by deleting the key.
    ASSERT_TRUE(stored.has_value()) << "the key stays";
    EXPECT_TRUE(stored->isObject());
    EXPECT_TRUE(stored->toObject().isEmpty());

    s.f.resetLibrary();
    ASSERT_TRUE(s.f.openAndWait(s.f.root()));
    EXPECT_TRUE(s.lib().details().cameraOffsets().isEmpty());
}

TEST(CameraClocks, AStoredTableWithAnyUnusableValueIsNotUsed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QJsonValue bad;
    } cases[] = {
        {"text", QJsonValue(QStringLiteral("12"))},
        {"null", QJsonValue()},
        {"NaN", QJsonValue(nan)},
        {"infinite", QJsonValue(-inf)},
        {"beyond ten years", QJsonValue(4e8)},
    };
    for (const Case& c : cases) {
        // Two good entries stand beside the bad one. The result must be empty, because a single
        // unusable value discards the whole table and not just its own entry.
        QJsonObject table{{r5, 12.5}, {r5b, -3600}};
        table.insert(r5a, c.bad);
        EXPECT_TRUE(DetailsState::cameraOffsetsFrom(QJsonValue(table)).isEmpty()) << c.name;
    }
    // Ten years are about 3.15e8 seconds, so 3e8 (about 9.5 years) is accepted and the 4e8 above
    // (about 12.7 years) is not.
    EXPECT_EQ(DetailsState::cameraOffsetsFrom(QJsonValue(QJsonObject{{r5, 3e8}})).value(r5), 3e8)
        << "under ten years is a clock set wrong, not a broken value";

    // Through the settings of a folder, as a reopen reads them.
    Shoot s;
    ASSERT_TRUE(s.open());
    const QString key = s.storeKey();
    s.f.resetLibrary();
    // Stored before the folder is opened again, so that opening it reads this table. The good 12.5
    // has to go along with the 1e12.
    s.f.settings().set(key, QJsonObject{{r5, 12.5}, {r5b, 1e12}});
    ASSERT_TRUE(s.f.openAndWait(s.f.root()));
    EXPECT_TRUE(s.lib().details().cameraOffsets().isEmpty());
}
