/*
 * Derives a sharpness value for a photo's subject from its faces, and converts faces and exposure
 * figures to and from QVariant maps. The encoders leave out optional values that are not set. The
 * decoders are strict: they check kinds and sizes through number() and point(), and one wrong
 * entry rejects the whole object instead of yielding a partly filled one.
 */
#include "assist/Analysis.h"

#include <algorithm>
#include <cmath>

QList<FaceInfo> PhotoAnalysis::mainFaces() const {
    QList<FaceInfo> main;
    for (const FaceInfo& face : faces)
        if (std::abs(face.rect.width()) * std::abs(face.rect.height()) >= 0.004)
            main.append(face);
    return main;
}

// The sharpest main face decides, but never below half the photo's own value. For a photo at 0.8,
// a best face of 0.6 gives 0.6 and one of 0.3 gives 0.4; with no main face the result is 0.8.
double PhotoAnalysis::subjectSharpness() const {
    const QList<FaceInfo> main = mainFaces();
    if (main.isEmpty())
        return sharpness;
    double best = 0;
    for (const FaceInfo& face : main)
        best = std::max(best, face.sharpness);
    return std::max(best, sharpness / 2);
}

namespace AnalysisCoding {

namespace {

QVariantList pair(double a, double b) {
    return {QVariant(a), QVariant(b)};
}

std::optional<double> number(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            const double v = value.toDouble();
            if (std::isfinite(v))
                return v;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<QPointF> point(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() != 2)
        return std::nullopt;
    const auto x = number(list[0]);
    const auto y = number(list[1]);
    if (!x || !y)
        return std::nullopt;
    return QPointF(*x, *y);
}

// An optional key: absent is fine, present with the wrong kind is not.
template <typename T, typename Read>
bool readOptional(const QVariantMap& map, const char* key, std::optional<T>& out, Read read) {
    // An absent key leaves the output empty and succeeds. A key that is present but unreadable
    // also leaves it empty, yet returns false, so the caller can tell the two apart.
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.constEnd())
        return true;
    out = read(*it);
    return out.has_value();
}

}  // namespace

// The rectangle is stored as two pairs, origin then size: x 1, y 2, width 3, height 4 become [[1,
// 2], [3, 4]]. decodeFace() expects exactly this nesting.
QVariantMap encode(const FaceInfo& face) {
    QVariantMap map;
    map.insert(QStringLiteral("rect"),
               QVariantList{pair(face.rect.x(), face.rect.y()), pair(face.rect.width(), face.rect.height())});
    map.insert(QStringLiteral("sharpness"), face.sharpness);
    if (face.leftEye)
        map.insert(QStringLiteral("leftEye"), pair(face.leftEye->x(), face.leftEye->y()));
    if (face.rightEye)
        map.insert(QStringLiteral("rightEye"), pair(face.rightEye->x(), face.rightEye->y()));
    if (face.eyeOpenness)
        map.insert(QStringLiteral("eyeOpenness"), *face.eyeOpenness);
    if (face.quality)
        map.insert(QStringLiteral("quality"), *face.quality);
    return map;
}

std::optional<FaceInfo> decodeFace(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant rect = map.value(QStringLiteral("rect"));
    if (rect.typeId() != QMetaType::QVariantList || rect.toList().size() != 2)
        return std::nullopt;
    const auto origin = point(rect.toList()[0]);
    // The size has the same two-number form as a point, so the same reader serves; x carries the
    // width and y the height.
    const auto size = point(rect.toList()[1]);
    const auto sharpness = number(map.value(QStringLiteral("sharpness")));
    if (!origin || !size || !sharpness)
        return std::nullopt;
    FaceInfo face;
    face.rect = QRectF(origin->x(), origin->y(), size->x(), size->y());
    face.sharpness = *sharpness;
    if (!readOptional(map, "leftEye", face.leftEye, point) || !readOptional(map, "rightEye", face.rightEye, point) ||
        !readOptional(map, "eyeOpenness", face.eyeOpenness, number) ||
        !readOptional(map, "quality", face.quality, number))
        return std::nullopt;
    return face;
}

QVariantMap encode(const Exposure& exposure) {
    return {{QStringLiteral("mean"), exposure.mean},
            {QStringLiteral("low"), exposure.low},
            {QStringLiteral("high"), exposure.high},
            {QStringLiteral("clipped"), exposure.clipped}};
}

// All four numbers are required, matching encode(), which writes each of them unconditionally.
std::optional<Exposure> decodeExposure(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const auto mean = number(map.value(QStringLiteral("mean")));
    const auto low = number(map.value(QStringLiteral("low")));
    const auto high = number(map.value(QStringLiteral("high")));
    const auto clipped = number(map.value(QStringLiteral("clipped")));
    if (!mean || !low || !high || !clipped)
        return std::nullopt;
    // The values are passed by position, so their order must match the one Exposure expects.
    return Exposure{*mean, *low, *high, *clipped};
}

}  // namespace AnalysisCoding
