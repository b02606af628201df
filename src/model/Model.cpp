/*
 * Converts the browsing enums and marks to and from text or JSON, and derives the key, sidecar
 * path and hash of a photo. Each parser runs toString over a list of values and compares, so the
 * two directions share one spelling. Mark builds its JSON from those texts and refuses input that
 * does not map back. Photo keys come from the RAW path when there is one, otherwise from the
 * display path.
 */
#include "model/Model.h"

#include <QJsonValue>
#include <QTimeZone>

#include <climits>
#include <cmath>

namespace {

// The array size is deduced, and toString is picked by the enum type. A value missing from the
// passed list can be written but never parsed back.
template <typename E, size_t N>
std::optional<E> fromText(const QString& text, const E (&cases)[N]) {
    for (E e : cases)
        if (toString(e) == text)
            return e;
    return std::nullopt;
}

// Mark::fromJson depends on this list through flagFromString, so a new flag must be added here or
// marks carrying it fail to load.
constexpr Flag allFlags[] = {Flag::none, Flag::pick, Flag::reject};

}  // namespace

QString toString(Flag flag) {
    switch (flag) {
        case Flag::none:
            return QStringLiteral("none");
        case Flag::pick:
            return QStringLiteral("pick");
        case Flag::reject:
            return QStringLiteral("reject");
    }
    return {};
}

std::optional<Flag> flagFromString(const QString& text) {
    return fromText(text, allFlags);
}

QString toString(LabelColor color) {
    switch (color) {
        case LabelColor::red:
            return QStringLiteral("red");
        case LabelColor::yellow:
            return QStringLiteral("yellow");
        case LabelColor::green:
            return QStringLiteral("green");
        case LabelColor::blue:
            return QStringLiteral("blue");
    }
    return {};
}

std::optional<LabelColor> labelColorFromString(const QString& text) {
    return fromText(text, allLabelColors);
}

// These symbols are also the exact texts ratingOpFromString accepts, so rewording one changes what
// can be parsed. The same holds for the display texts of the next three enums.
QString toString(RatingOp op) {
    switch (op) {
        case RatingOp::atLeast:
            return QStringLiteral("\u2265");
        case RatingOp::exactly:
            return QStringLiteral("=");
        case RatingOp::atMost:
            return QStringLiteral("\u2264");
    }
    return {};
}

QString toString(MediaFilter filter) {
    switch (filter) {
        case MediaFilter::all:
            return QStringLiteral("Photos and videos");
        case MediaFilter::photos:
            return QStringLiteral("Photos");
        case MediaFilter::videos:
            return QStringLiteral("Videos");
    }
    return {};
}

QString toString(FilterMode mode) {
    switch (mode) {
        case FilterMode::all:
            return QStringLiteral("All photos");
        case FilterMode::suggested:
            return QStringLiteral("Assist suggestions");
        case FilterMode::bestOfBurst:
            return QStringLiteral("Best of each burst");
    }
    return {};
}

QString toString(SortOrder order) {
    switch (order) {
        case SortOrder::folder:
            return QStringLiteral("Folder & name");
        case SortOrder::time:
            return QStringLiteral("Time taken");
    }
    return {};
}

std::optional<RatingOp> ratingOpFromString(const QString& t) {
    return fromText(t, allRatingOps);
}
std::optional<MediaFilter> mediaFilterFromString(const QString& t) {
    return fromText(t, allMediaFilters);
}
std::optional<FilterMode> filterModeFromString(const QString& t) {
    return fromText(t, allFilterModes);
}
std::optional<SortOrder> sortOrderFromString(const QString& t) {
    return fromText(t, allSortOrders);
}

// ---------------------------------------------------------------- Mark

QJsonObject Mark::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("flag"), toString(flag));
    o.insert(QStringLiteral("stars"), stars);
    // The key is left out when no color is set, and fromJson reads a missing key as no color, so
    // the value survives a round trip.
    if (color)
        o.insert(QStringLiteral("color"), toString(*color));
    return o;
}

std::optional<Mark> Mark::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue f = o.value(QStringLiteral("flag"));
    const QJsonValue s = o.value(QStringLiteral("stars"));
    if (!f.isString() || !s.isDouble())
        return std::nullopt;
    const auto flag = flagFromString(f.toString());
    if (!flag)
        return std::nullopt;
    // JSON numbers are doubles; only whole numbers that fit an int are integers.
    const double d = s.toDouble();
    // 3.0 passes and 3.5 fails. The range test must come before the cast, because converting a
    // double that does not fit an int is undefined.
    if (d != std::floor(d) || d < INT_MIN || d > INT_MAX)
        return std::nullopt;
    Mark m;
    m.flag = *flag;
    m.stars = int(d);
    const QJsonValue c = o.value(QStringLiteral("color"));
    // Missing and null both mean no color, but a present value must be a known name or the whole
    // mark is refused.
    if (!c.isUndefined() && !c.isNull()) {
        if (!c.isString())
            return std::nullopt;
        const auto label = labelColorFromString(c.toString());
        if (!label)
            return std::nullopt;
        m.color = label;
    }
    return m;
}

// ---------------------------------------------------------------- Photo

QDateTime distantPast() {
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return past;
}

QString photoKeyForPath(const QString& path) {
    QString key = removingExtension(path);
    // Keys are made for every file of every scan: lower ASCII paths in place
    // and leave the rest to Unicode default case mapping (locale-independent).
    char16_t* p = reinterpret_cast<char16_t*>(key.data());
    const qsizetype n = key.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Lowering the whole key again is harmless to the part already done. A plain ASCII path
        // never gets here: "/P/IMG_1.JPG" becomes "/p/img_1" in place.
        if (p[i] >= 128)
            return key.toLower();
        if (p[i] >= u'A' && p[i] <= u'Z')
            p[i] = char16_t(p[i] + 32);
    }
    return key;
}

QString Photo::key() const {
    QString k = photoKeyForPath(rawURL.value_or(displayURL));
    // The first photo has variant 0 and keeps the bare key; variant 1 gets "#2", so the suffix
    // counts photos from one.
    if (keyVariant > 0)
        k += u'#' + QString::number(keyVariant + 1);
    return k;
}

QString Photo::sidecarURL() const {
    if (sidecar)
        return *sidecar;
    // Built from the path itself and not from key(), since a file name must keep its letter case.
    return removingExtension(rawURL.value_or(displayURL)) + QStringLiteral(".xmp");
}

// Photos that compare equal must hash equally, so the fields used here are ones operator==
// compares too. An absent and an empty sidecar share a hash, which costs only a collision because
// equality still tells them apart.
size_t qHash(const Photo& p, size_t seed) {
    return qHashMulti(seed, p.id, p.files, p.displayURL, p.rawURL.value_or(QString()), p.rawURL.has_value(), p.name,
                      p.kinds, p.totalBytes, p.folder, p.date.toMSecsSinceEpoch(), p.isVideo, p.keyVariant,
                      p.sidecar.value_or(QString()));
}
