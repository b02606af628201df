/*
 * Converts one PhotoAnalysis to a compact JSON object and back. Faces and the exposure pass
 * through AnalysisCoding as variant maps, the other values are written directly. The feature print
 * and the partial flag are not written, so a decoded record has no feature print and counts as
 * complete. Reading is all or nothing: one bad face, label or text entry discards the whole
 * record.
 */
#include "assist/AnalysisJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace AnalysisJson {

QByteArray encode(const PhotoAnalysis& a) {
    QJsonObject o;
    o.insert(QStringLiteral("sharpness"), a.sharpness);
    o.insert(QStringLiteral("highlightsClipped"), a.highlightsClipped);
    QJsonArray faces;
    // The list order is kept here and in decode, so faces stay largest first without being sorted
    // again.
    for (const FaceInfo& f : a.faces)
        faces.append(QJsonValue::fromVariant(AnalysisCoding::encode(f)));
    o.insert(QStringLiteral("faces"), faces);
    QJsonObject labels;
    for (auto it = a.labels.cbegin(); it != a.labels.cend(); ++it)
        labels.insert(it.key(), it.value());
    o.insert(QStringLiteral("labels"), labels);
    o.insert(QStringLiteral("text"), QJsonArray::fromStringList(a.text));
    o.insert(QStringLiteral("longEdge"), a.longEdge);
    if (a.exposure)
        o.insert(QStringLiteral("exposure"), QJsonValue::fromVariant(AnalysisCoding::encode(*a.exposure)));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<PhotoAnalysis> decode(QByteArrayView json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto number = [&](const char* key) -> std::optional<double> {
        // A missing key gives an undefined value, for which isDouble is false, so absent and
        // wrongly typed numbers are refused alike.
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return std::nullopt;
        return v.toDouble();
    };
    const auto sharpness = number("sharpness");
    const auto clipped = number("highlightsClipped");
    const auto longEdge = number("longEdge");
    const QJsonValue faces = o.value(QLatin1String("faces"));
    const QJsonValue labels = o.value(QLatin1String("labels"));
    const QJsonValue text = o.value(QLatin1String("text"));
    // The kinds are tested before anything is built, because toArray and toObject turn a wrong
    // kind into an empty container without any error.
    if (!sharpness || !clipped || !longEdge || !faces.isArray() || !labels.isObject() || !text.isArray())
        return std::nullopt;
    // JSON numbers arrive as doubles, so the range is tested before the cast to int, which is
    // undefined for values that do not fit. 6000 passes; 6000.5, -1 and 2e9 are refused.
    if (*longEdge != std::floor(*longEdge) || *longEdge < 0 || *longEdge > 1e9)
        return std::nullopt;

    PhotoAnalysis a;
    a.sharpness = *sharpness;
    a.highlightsClipped = *clipped;
    a.longEdge = int(*longEdge);
    for (const QJsonValue& f : faces.toArray()) {
        const auto face = AnalysisCoding::decodeFace(f.toVariant());
        if (!face)
            return std::nullopt;
        a.faces.append(*face);
    }
    const QJsonObject labelTable = labels.toObject();
    for (auto it = labelTable.constBegin(); it != labelTable.constEnd(); ++it) {
        if (!it.value().isDouble())
            return std::nullopt;
        a.labels.insert(it.key(), it.value().toDouble());
    }
    for (const QJsonValue& t : text.toArray()) {
        if (!t.isString())
            return std::nullopt;
        a.text.append(t.toString());
    }
    // Tests for the key and not for its value: a record without it is accepted, while one with
    // "exposure": null is refused.
    if (o.contains(QLatin1String("exposure"))) {
        const auto exposure = AnalysisCoding::decodeExposure(o.value(QLatin1String("exposure")).toVariant());
        if (!exposure)
            return std::nullopt;
        a.exposure = exposure;
    }
    return a;
}

}  // namespace AnalysisJson
