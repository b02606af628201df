// The saved-analysis file: what is written comes back equal, and any other
// byte string either decodes completely or not at all.

#include "assist/SavedAnalysis.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Fills every field that expectSame compares. The second face leaves leftEye, eyeOpenness and
// quality unset, so a face with parts missing is covered as well.
PhotoAnalysis full() {
    PhotoAnalysis a;
    a.sharpness = 123.5;
    a.highlightsClipped = 0.0125;
    FaceInfo big;
    big.rect = QRectF(0.1, 0.2, 0.3, 0.4);
    big.leftEye = QPointF(0.2, 0.3);
    big.rightEye = QPointF(0.3, 0.31);
    big.eyeOpenness = 0.21;
    big.quality = 0.8;
    big.sharpness = 55;
    FaceInfo small;
    small.rect = QRectF(0.7, 0.7, 0.05, 0.06);
    small.rightEye = QPointF(0.72, 0.72);
    small.sharpness = 3;
    a.faces = {big, small};
    a.labels = {{QStringLiteral("dog"), 0.9}, {QStringLiteral("hot air"), 0.25}};
    // The second string has 9 characters but 12 bytes in UTF-8, which would expose a length
    // counted in the wrong unit.
    a.text = {QStringLiteral("Ljubljana"), QStringLiteral("Žale – 12")};
    a.longEdge = 6000;
    a.exposure = Exposure{0.45, 0.02, 0.97, 0.01};
    a.featurePrint = FeaturePrint({0.5f, -1.25f, 3.0f, 0.0f});
    return a;
}

// The counterpart of full(): no exposure, no feature print and empty lists.
PhotoAnalysis bare() {
    PhotoAnalysis a;
    a.sharpness = 7;
    return a;
}

// Compares field by field, so a failure names the field and the rest are still checked. Doubles
// must match exactly, without a tolerance. A field without a line here is not covered by the round
// trip.
void expectSame(const PhotoAnalysis& a, const PhotoAnalysis& b) {
    EXPECT_EQ(a.sharpness, b.sharpness);
    EXPECT_EQ(a.highlightsClipped, b.highlightsClipped);
    EXPECT_EQ(a.faces, b.faces);
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.longEdge, b.longEdge);
    EXPECT_EQ(a.exposure, b.exposure);
    EXPECT_EQ(a.featurePrint, b.featurePrint);
}

SavedAnalysis::Entries sample() {
    return {{QStringLiteral("/shoot/img_0001|4096"), full()}, {QStringLiteral("/shoot/day2/img_0002|10"), bare()}};
}

// The offset of the first entry's sharpness: magic, version, count, key length and key.
qsizetype firstSharpnessAt(const QString& key) {
    return 8 + 4 + 4 + 4 + key.toUtf8().size();
}

// Takes the array by value, so the caller's copy stays intact. Four bytes must exist from the
// offset on, as nothing checks this.
QByteArray withU32(QByteArray data, qsizetype at, quint32 value) {
    qToLittleEndian(value, data.data() + at);
    return data;
}

}  // namespace

TEST(SavedAnalysis, RoundTripKeepsEveryField) {
    const SavedAnalysis::Entries entries = sample();
    const auto back = SavedAnalysis::decode(SavedAnalysis::encode(entries));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(back->contains(it.key()));
        expectSame(back->value(it.key()), it.value());
    }
    // Values that were never set must come back as absent, not as zeros.
    EXPECT_FALSE(back->value(QStringLiteral("/shoot/day2/img_0002|10")).exposure);
    EXPECT_FALSE(back->value(QStringLiteral("/shoot/day2/img_0002|10")).featurePrint);
}

TEST(SavedAnalysis, EmptyTableRoundTrips) {
    // A table without entries is still a valid file, unlike the empty byte string, which is
    // refused below.
    const auto back = SavedAnalysis::decode(SavedAnalysis::encode({}));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEmpty());
}

TEST(SavedAnalysis, EveryTruncationIsRefused) {
    const QByteArray file = SavedAnalysis::encode(sample());
    // Stops one short of the full length, which is valid. A cut exactly between the two entries
    // must fail too, because the count still says two.
    for (qsizetype n = 0; n < file.size(); ++n)
        EXPECT_FALSE(SavedAnalysis::decode(QByteArrayView(file).first(n))) << "cut at " << n;
}

TEST(SavedAnalysis, DamagedFilesAreIgnoredWhole) {
    const QString key = QStringLiteral("/a/b|1");
    const SavedAnalysis::Entries one = {{key, full()}};
    const QByteArray file = SavedAnalysis::encode(one);
    const qsizetype sharpnessAt = firstSharpnessAt(key);
    // The key takes 6 bytes, so sharpness is at 20 + 6 = 26. Two eight-byte values and the
    // four-byte long edge follow, which puts the flags at 46 and, 1 + 32 bytes later, the face
    // count at 79.
    const qsizetype flagsAt = sharpnessAt + 8 + 8 + 4;

    QByteArray nan = file;
    // The bit pattern is written as an integer in the file's byte order. The length stays right,
    // so only the value itself can be the reason for refusal.
    qToLittleEndian(std::bit_cast<quint64>(std::numeric_limits<double>::quiet_NaN()), nan.data() + sharpnessAt);
    QByteArray infinite = file;
    qToLittleEndian(std::bit_cast<quint64>(std::numeric_limits<double>::infinity()), infinite.data() + sharpnessAt);
    QByteArray flags = file;
    flags[flagsAt] = char(0x80 | 0x03);
    // All bits set reads as -1 in a signed 32-bit number.
    QByteArray negativeEdge = withU32(file, sharpnessAt + 16, 0xFFFFFFFFu);
    QByteArray badUtf8 = file;
    badUtf8[8 + 4 + 4 + 4] = char(0xC0);  // an overlong form in the key
    const QByteArray twice = [&] {
        // The same entry twice, the count saying two.
        QByteArray body = file.mid(16);
        // The first 16 bytes are magic, version and count; the rest is one whole entry. With the
        // count at offset 12 raised to two, the repeated key is all that is wrong.
        return withU32(file.left(16) + body + body, 12, 2);
    }();

    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"wrong magic", QByteArray("KELVOANX") + file.mid(8)},
        {"version 1", withU32(file, 8, 1)},
        {"version 3", withU32(file, 8, 3)},
        {"count one too many", withU32(file, 12, 2)},
        {"count zero with an entry left over", withU32(file, 12, 0)},
        {"huge count", withU32(file, 12, 0xFFFFFFFFu)},
        {"huge key length", withU32(file, 16, 0x7FFFFFFFu)},
        {"key longer than the file", withU32(file, 16, quint32(file.size()))},
        {"huge face count", withU32(file, flagsAt + 1 + 32, 0x40000000u)},
        {"not a number", nan},
        {"infinity", infinite},
        {"unknown flag", flags},
        {"negative long edge", negativeEdge},
        {"key not UTF-8", badUtf8},
        {"key given twice", twice},
        {"a byte left over", file + QByteArray(1, '\0')},
    };
    // The undamaged file has to decode first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(SavedAnalysis::decode(file));
    for (const auto& c : cases)
        EXPECT_FALSE(SavedAnalysis::decode(c.data)) << c.name;
}

TEST(SavedAnalysis, EverySingleByteChangeDecodesWholeOrNotAtAll) {
    // Flipping any one byte must never crash; what decodes has every entry.
    const QByteArray file = SavedAnalysis::encode(sample());
    // Counts the variants that decode, so that a decoder refusing everything cannot pass.
    int decoded = 0;
    for (qsizetype i = 0; i < file.size(); ++i) {
        QByteArray changed = file;
        // XOR with a nonzero value changes every byte, whatever it held: 0x00 becomes 0x5A and
        // 0x5A becomes 0x00.
        changed[i] = char(changed[i] ^ 0x5A);
        if (const auto back = SavedAnalysis::decode(changed)) {
            ++decoded;
            // Refusal is fine, a partial table is not. Changing the low byte of the count turns 2
            // into 88, for instance, and must not yield just the entries that are there.
            EXPECT_EQ(back->size(), 2) << "byte " << i;
        }
    }
    // Most bytes are numbers, whose changed values are still numbers.
    EXPECT_GT(decoded, 0);
}
