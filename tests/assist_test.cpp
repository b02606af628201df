// Assist's notes over hand-made analyses: the reasons and their texts, the
// score, the shoot and burst references, the best of each burst, and the
// exposure rules alone and against a burst.

#include "assist/Assist.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

FaceInfo face(double sharpness, std::optional<double> openness = {}, std::optional<double> quality = {}) {
    FaceInfo f;
    f.rect = QRectF(0.4, 0.3, 0.1, 0.1);  // 1 % of the frame: a main face
    f.sharpness = sharpness;
    f.eyeOpenness = openness;
    f.quality = quality;
    return f;
}

PhotoAnalysis shot(double sharpness, QList<FaceInfo> faces = {}, int longEdge = 0,
                   std::optional<Exposure> exposure = Exposure{0.45, 0.05, 0.9, 0}) {
    PhotoAnalysis a;
    a.sharpness = sharpness;
    a.faces = std::move(faces);
    a.longEdge = longEdge;
    a.exposure = exposure;
    return a;
}

BurstInfo burstOf(int id, const QStringList& members, int index) {
    return BurstInfo{.id = id, .index = index, .count = int(members.size()), .members = members};
}

QHash<QString, BurstInfo> oneBurst(const QStringList& members, int id = 0) {
    QHash<QString, BurstInfo> b;
    for (int i = 0; i < members.size(); ++i)
        b.insert(members[i], burstOf(id, members, i));
    return b;
}

}  // namespace

TEST(Assist, NotesOnlyForAnalysedPhotos) {
    const QStringList keys = {"a", "b", "c"};
    EXPECT_TRUE(Assist::notes(keys, {}, {}, {}).isEmpty());
    // b is in a burst but has no analysis: it has no note all the same.
    const auto notes = Assist::notes(keys, {{"a", shot(50)}, {"c", shot(60)}, {"x", shot(70)}}, oneBurst({"a", "b"}),
                                     AssistSettings{});
    EXPECT_EQ(QSet<QString>(notes.keyBegin(), notes.keyEnd()), (QSet<QString>{"a", "c"}));
}

TEST(Assist, BlurAgainstTheSharpestOfTheBurst) {
    struct Case {
        double sharpness;
        double blur;
        QStringList reasons;
    } cases[] = {
        {39.6, 0.4, {"Blurry: 40% as sharp as the sharpest in its burst"}},
        {40.0, 0.4, {}},
        {10.0, 0.4, {"Blurry: 10% as sharp as the sharpest in its burst"}},
        {10.0, 0.0, {}},  // the criterion off
        {20.0, 0.15, {}},
        {12.5, 0.15, {"Blurry: 13% as sharp as the sharpest in its burst"}},  // halves away from zero
    };
    for (const Case& c : cases) {
        const auto notes = Assist::notes(QStringList{"a", "b"}, {{"a", shot(100)}, {"b", shot(c.sharpness)}},
                                         oneBurst({"a", "b"}), AssistSettings{.blur = c.blur});
        EXPECT_EQ(notes["b"].reasons, c.reasons) << c.sharpness << " " << c.blur;
        EXPECT_EQ(notes["b"].suggestReject, !c.reasons.isEmpty());
        EXPECT_TRUE(notes["a"].bestInBurst);
        EXPECT_FALSE(notes["b"].bestInBurst);
    }
}

TEST(Assist, FacesComparedOnlyWhenTwoFramesHaveThem) {
    // Both with faces: the faces are compared and the reason names the face.
    auto notes = Assist::notes(QStringList{"a", "b"}, {{"a", shot(100, {face(100)})}, {"b", shot(100, {face(20)})}},
                               oneBurst({"a", "b"}), {});
    // b's subject: max(20, 100 / 2) = 50 of a's 100.
    EXPECT_EQ(notes["b"].reasons, QStringList{}) << notes["b"].reasons.join("|").toStdString();
    notes = Assist::notes(QStringList{"a", "b"}, {{"a", shot(100, {face(100)})}, {"b", shot(60, {face(10)})}},
                          oneBurst({"a", "b"}), {});
    EXPECT_EQ(notes["b"].reasons, QStringList{"Face not sharp: 30% as sharp as the sharpest in its burst"});
    // Only b has a face: the whole photos are compared, and it reads "Blurry".
    notes =
        Assist::notes(QStringList{"a", "b"}, {{"a", shot(100)}, {"b", shot(20, {face(90)})}}, oneBurst({"a", "b"}), {});
    EXPECT_EQ(notes["b"].reasons, QStringList{"Blurry: 20% as sharp as the sharpest in its burst"});
}

TEST(Assist, ABlurryPhotoOutsideABurstOnlyScoresLower) {
    QHash<QString, PhotoAnalysis> analysis;
    QStringList keys;
    for (int i = 0; i < 9; ++i) {
        keys << QString::number(i);
        analysis.insert(keys.last(), shot(i == 0 ? 10 : 100));
    }
    const auto notes = Assist::notes(keys, analysis, {}, {});
    EXPECT_TRUE(notes["0"].reasons.isEmpty());
    EXPECT_LT(notes["0"].score, notes["1"].score);
    // r = 10 / 100 with l = 1, e = 0.5, h = 0.25.
    EXPECT_NEAR(notes["0"].score, 0.025 + 0.065 + 0.25, 1e-9);
    EXPECT_NEAR(notes["1"].score, 0.025 + 0.65 + 0.25, 1e-9);
    // Fewer than 8 photos give no shoot reference: r = 1 for all.
    const auto few = Assist::notes(keys.mid(0, 7), analysis, {}, {});
    EXPECT_NEAR(few["0"].score, few["1"].score, 1e-12);
}

TEST(Assist, SmallCopiesDoNotSetTheShootReference) {
    QHash<QString, PhotoAnalysis> analysis;
    QStringList keys;
    // 8 large photos at sharpness 50, one small one at 500 (long edge 400).
    for (int i = 0; i < 8; ++i) {
        keys << QString::number(i);
        analysis.insert(keys.last(), shot(50, {}, i == 0 ? 0 : 1000));  // 0 counts as large
    }
    keys << "small";
    analysis.insert("small", shot(500, {}, 400));
    const auto notes = Assist::notes(keys, analysis, {}, {});
    // Reference 50 from the large ones: every large photo has r = 1.
    // Long-edge reference: 90th percentile of [400, 1000 x 7] = 1000; small gets l = 0.4.
    EXPECT_NEAR(notes["1"].score, 1.0 * (0.025 + 0.65 + 0.25), 1e-9);
    EXPECT_NEAR(notes["small"].score, (0.33 * std::sqrt(0.4) + 0.67) * (0.025 + 0.65 + 0.25), 1e-9);
}

TEST(Assist, EyesClosedReasons) {
    struct Case {
        QList<FaceInfo> faces;
        bool eyesSetting;
        QStringList reasons;
        bool closed;
    } cases[] = {
        {{face(50, 0.05)}, true, {"Eyes closed"}, true},
        {{face(50, 0.05), face(50, 0.1), face(50, 0.3)}, true, {"Eyes closed: 2 of 3 people"}, true},
        {{face(50, 0.13)}, true, {}, false},
        {{face(50)}, true, {}, false},  // openness unknown: open
        {{face(50, 0.05)}, false, {}, true},
    };
    for (const Case& c : cases) {
        const auto notes =
            Assist::notes(QStringList{"a"}, {{"a", shot(50, c.faces)}}, {}, AssistSettings{.eyes = c.eyesSetting});
        EXPECT_EQ(notes["a"].reasons, c.reasons);
        EXPECT_EQ(notes["a"].eyesClosed, c.closed);
    }
    // Two of three closed: h = 0.3 x 1/3; best known quality 0.8 counts.
    const auto n = Assist::notes(QStringList{"a"},
                                 {{"a", shot(50, {face(50, 0.05, 0.8), face(50, 0.1, 0.2), face(50, 0.3)})}}, {}, {});
    EXPECT_NEAR(n["a"].score, 0.05 * 0.8 + 0.65 + 0.1, 1e-9);
}

TEST(Assist, ExposureReasonsAlone) {
    struct Case {
        Exposure e;
        std::optional<QString> reason;
    } cases[] = {
        {{0.10, 0.0, 0.3, 0}, QString("Too dark: almost nothing above the shadows")},
        {{0.10, 0.0, 0.5, 0.01}, std::nullopt},  // a night scene with real lights
        {{0.85, 0.3, 0.99, 0.2}, std::nullopt},  // bright snow with mid tones
        {{0.85, 0.45, 0.99, 0.02}, QString("Too bright: no dark tones anywhere")},
        {{0.75, 0.2, 1.0, 0.346}, QString("Too bright: 35% of the photo is blown out")},
        {{0.5, 0.1, 0.9, 0}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Assist::exposureReason(c.e, std::nullopt), c.reason) << c.e.mean;
    EXPECT_EQ(Assist::exposureReason(std::nullopt, std::nullopt), std::nullopt);
}

TEST(Assist, ExposureAgainstTheBurst) {
    const QList<double> p = {0.45, 0.47, 0.44, 0.12};
    EXPECT_EQ(Assist::exposureReason(Exposure{0.45, 0.05, 0.9, 0}, p), std::nullopt);
    EXPECT_EQ(Assist::exposureReason(Exposure{0.12, 0.01, 0.4, 0}, p),
              QString("Too dark: about 4.2 stops darker than the rest of its burst"));
    EXPECT_EQ(Assist::exposureReason(Exposure{0.95, 0.5, 1, 0.9}, QList<double>{0.3, 0.3, 0.95}),
              QString("Too bright: about 3.7 stops brighter than the rest of its burst"));
    // Dark throughout: no reason although the absolute rule would give one.
    EXPECT_EQ(Assist::exposureReason(Exposure{0.1, 0, 0.3, 0}, QList<double>{0.1, 0.11, 0.1}), std::nullopt);
    // Two frames: the absolute rules.
    EXPECT_EQ(Assist::exposureReason(Exposure{0.45, 0.05, 0.9, 0}, QList<double>{0.45, 0.1}), std::nullopt);
    EXPECT_EQ(Assist::exposureReason(Exposure{0.1, 0, 0.3, 0}, QList<double>{0.45, 0.1}),
              QString("Too dark: almost nothing above the shadows"));
    // Twice the light, gamma encoded, is one stop.
    EXPECT_NEAR(Assist::stops(0.5 * std::pow(2.0, 1 / 2.2), 0.5), 1.0, 1e-9);
}

TEST(Assist, ExposureSettingOffStillLowersTheScore) {
    const Exposure dark{0.1, 0, 0.3, 0};
    const auto on =
        Assist::notes(QStringList{"a"}, {{"a", shot(50, {}, 0, dark)}}, {}, AssistSettings{.exposure = true});
    const auto off =
        Assist::notes(QStringList{"a"}, {{"a", shot(50, {}, 0, dark)}}, {}, AssistSettings{.exposure = false});
    const auto fine = Assist::notes(QStringList{"a"}, {{"a", shot(50)}}, {}, {});
    EXPECT_EQ(on["a"].reasons, QStringList{"Too dark: almost nothing above the shadows"});
    EXPECT_TRUE(on["a"].badExposure);
    EXPECT_TRUE(off["a"].reasons.isEmpty());
    EXPECT_FALSE(off["a"].badExposure);
    EXPECT_FALSE(off["a"].suggestReject);
    EXPECT_NEAR(off["a"].score, fine["a"].score * 0.6, 1e-12);
    EXPECT_NEAR(on["a"].score, off["a"].score, 1e-12);
}

TEST(Assist, BestOfBurstAndOnlyBest) {
    // Equal top scores: the first in list order is the best.
    const QStringList keys = {"c", "a", "b"};
    const QHash<QString, PhotoAnalysis> analysis = {{"a", shot(100)}, {"b", shot(10)}, {"c", shot(100)}};
    auto notes = Assist::notes(keys, analysis, oneBurst({"a", "b", "c"}), {});
    EXPECT_TRUE(notes["c"].bestInBurst);
    EXPECT_FALSE(notes["a"].bestInBurst);
    EXPECT_FALSE(notes["a"].suggestReject);
    notes = Assist::notes(keys, analysis, oneBurst({"a", "b", "c"}), AssistSettings{.onlyBest = true});
    EXPECT_EQ(notes["a"].reasons, QStringList{"Not the best of its burst"});
    EXPECT_EQ(notes["b"].reasons,
              (QStringList{"Blurry: 10% as sharp as the sharpest in its burst", "Not the best of its burst"}));
    EXPECT_TRUE(notes["b"].suggestReject);
    EXPECT_TRUE(notes["c"].reasons.isEmpty());
}

TEST(Assist, SameInputSameNotes) {
    QHash<QString, PhotoAnalysis> analysis;
    QStringList keys;
    for (int i = 0; i < 30; ++i) {
        keys << QStringLiteral("p%1").arg(i);
        analysis.insert(keys.last(), shot(20 + (i * 37) % 90, i % 3 ? QList<FaceInfo>{} : QList{face(i, 0.1 * (i % 4))},
                                          800 + i * 10, Exposure{0.1 + 0.02 * i, 0.05, 0.6, 0}));
    }
    QHash<QString, BurstInfo> bursts = oneBurst(keys.mid(3, 5), 0);
    bursts.insert(oneBurst(keys.mid(12, 4), 1));
    const auto first = Assist::notes(keys, analysis, bursts, {});
    QHash<QString, PhotoAnalysis> copy;
    for (qsizetype i = keys.size() - 1; i >= 0; --i)
        copy.insert(keys[i], analysis[keys[i]]);  // another table, filled the other way round
    EXPECT_EQ(Assist::notes(keys, copy, bursts, {}), first);
}
