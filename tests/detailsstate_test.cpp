// The rules the per-photo details own: capture times moved by camera clock
// offsets, how offsets are set and stored, burst and Assist lookups, and the
// tokens of the reads that fill them.

#include "library/DetailsState.h"

#include "model/PhotoScanner.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Fills in just the three fields the date tests depend on. A serial or capture time given as
// std::nullopt stays missing, which stands for a body that reports no serial or a photo with no
// date.
PhotoMeta shot(const char* camera, std::optional<QString> serial, std::optional<QDateTime> when) {
    PhotoMeta m;
    m.camera = QString::fromLatin1(camera);
    m.serial = std::move(serial);
    m.captureDate = std::move(when);
    return m;
}

const QDateTime noon(QDate(2024, 6, 1), QTime(12, 0));

}  // namespace

TEST(DetailsState, CaptureDatesMoveByTheirOwnCamerasOffset) {
    DetailsState details;
    details.setMeta({
        {"a", shot("EOS R5", QStringLiteral("042"), noon)},
        {"b", shot("EOS R5", std::nullopt, noon)},
        {"c", shot("X-T5", std::nullopt, noon)},
        {"d", shot("X-T5", std::nullopt, std::nullopt)},
    });
    // The body with a serial is another camera than the one without.
    details.setCameraOffsets({{"EOS R5 \u00b7 #042", -90.5}, {"X-T5", 3600}});
    // Offsets are found by a camera label that includes the serial when there is one. Photo "a"
    // therefore takes -90.5 seconds, or -90500 ms, while "b" matches neither label and stays at
    // noon.
    const QHash<QString, QDateTime> dates = details.adjustedDates();
    EXPECT_EQ(dates.size(), 3) << "a photo without a capture time has no date";
    EXPECT_EQ(dates.value("a"), noon.addMSecs(-90500));
    EXPECT_EQ(dates.value("b"), noon);
    EXPECT_EQ(dates.value("c"), noon.addSecs(3600));
    EXPECT_FALSE(dates.contains("d"));
}

TEST(DetailsState, OffsetsUnderHalfASecondMeanTheCameraIsRight) {
    struct Case {
        double seconds;
        std::optional<double> kept;
    } cases[] = {
        {0, std::nullopt}, {0.49, std::nullopt}, {-0.49, std::nullopt}, {0.5, 0.5}, {-0.5, -0.5}, {-7200, -7200},
    };
    // The camera starts with an offset of 12 seconds in each round, so a missing entry afterwards
    // shows that a tiny value removes the old offset. 0.49 removes it and 0.5 is kept, with either
    // sign.
    for (const Case& c : cases) {
        DetailsState details;
        details.setCameraOffsets({{"EOS R5", 12}, {"X-T5", 30}});
        const QHash<QString, double> offsets = details.withCameraOffset(c.seconds, "EOS R5");
        EXPECT_EQ(offsets.contains("EOS R5"), c.kept.has_value()) << c.seconds;
        if (c.kept) {
            EXPECT_DOUBLE_EQ(offsets.value("EOS R5"), *c.kept) << c.seconds;
        }
        EXPECT_DOUBLE_EQ(offsets.value("X-T5"), 30) << "other cameras keep theirs";
    }
}

TEST(DetailsState, StoredOffsetsAreUsedOnlyWhenEveryEntryIsANumber) {
    QJsonObject good{{"EOS R5", 12.5}, {"X-T5", -3600}};
    // Qt's implicit sharing makes this a separate table once it is changed, so good stays all
    // numbers. The expected result for mixed is empty: one text entry discards the two valid
    // offsets as well.
    QJsonObject mixed = good;
    mixed.insert("Z 8", "ten");
    struct Case {
        const char* name;
        std::optional<QJsonValue> stored;
        QHash<QString, double> offsets;
    } cases[] = {
        {"absent", std::nullopt, {}},
        {"not a table", QJsonValue(12), {}},
        {"a list", QJsonValue(QJsonArray({1, 2})), {}},
        {"one text entry", QJsonValue(mixed), {}},
        {"numbers", QJsonValue(good), {{"EOS R5", 12.5}, {"X-T5", -3600}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetailsState::cameraOffsetsFrom(c.stored), c.offsets) << c.name;

    // What is stored is read back as it was.
    DetailsState details;
    // withCameraOffset returns a whole table, which setCameraOffsets then stores. The second call
    // builds on the first, so the trip through JSON is made with two cameras, one of them with a
    // negative offset.
    details.setCameraOffsets(details.withCameraOffset(-42, "EOS R5"));
    details.setCameraOffsets(details.withCameraOffset(7.25, "X-T5"));
    EXPECT_EQ(DetailsState::cameraOffsetsFrom(QJsonValue(details.cameraOffsetsJson())), details.cameraOffsets());
}

TEST(DetailsState, BurstsAndNotesAreFoundByPhotoKey) {
    DetailsState details;
    const BurstInfo burst{.id = 3, .index = 1, .count = 2, .members = {"a", "b"}};
    AssistNote note;
    note.bestInBurst = true;
    // Both members have an entry of their own that differs only in index, so finding the right one
    // for "b" shows the lookup goes by photo key and not by burst id.
    details.setBursts({{"a", BurstInfo{.id = 3, .index = 0, .count = 2, .members = {"a", "b"}}}, {"b", burst}});
    details.setAssistNotes({{"b", note}});
    EXPECT_EQ(details.burst("b"), burst);
    EXPECT_EQ(details.burst("c"), std::nullopt);
    EXPECT_EQ(details.note("b"), note);
    EXPECT_EQ(details.note("a"), std::nullopt) << "a burst member need not have a note";
}

TEST(DetailsState, MetadataReadsAreCancelledButEndedOnesAreNot) {
    DetailsState details;
    // The test holds its own shared pointer to each token, so the cancelled flag can still be read
    // after the state has let go of the token or has itself been destroyed.
    auto ended = std::make_shared<ScanProgress>();
    details.beginMetaRead(ended);
    EXPECT_EQ(details.metaToken(), ended);
    details.endMetaRead();
    EXPECT_FALSE(details.metaToken());
    EXPECT_FALSE(ended->cancelled());

    auto dropped = std::make_shared<ScanProgress>();
    details.beginMetaRead(dropped);
    details.cancelMetaRead();
    EXPECT_TRUE(dropped->cancelled());
    EXPECT_FALSE(details.metaToken());

    auto running = std::make_shared<ScanProgress>();
    {
        DetailsState gone;
        gone.beginMetaRead(running);
    }
    EXPECT_TRUE(running->cancelled()) << "a read still running stops with its state";
}
