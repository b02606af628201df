#pragma once
// Plain value types passed around the whole application: photos, marks and
// the browsing choices. None holds shared state; all are safe on any thread.

#include "platform/FileNames.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// ---------------------------------------------------------------- Flag

enum class Flag { none, pick, reject };

QString toString(Flag flag);
std::optional<Flag> flagFromString(const QString& text);

// ---------------------------------------------------------------- LabelColor

enum class LabelColor { red, yellow, green, blue };

inline constexpr LabelColor allLabelColors[] = {LabelColor::red, LabelColor::yellow, LabelColor::green,
                                                LabelColor::blue};

QString toString(LabelColor color);
std::optional<LabelColor> labelColorFromString(const QString& text);

// ---------------------------------------------------------------- Mark

struct Mark {
    Flag flag = Flag::none;
    int stars = 0;
    std::optional<LabelColor> color;

    bool isEmpty() const { return flag == Flag::none && stars == 0 && !color; }
    bool operator==(const Mark&) const = default;

    QJsonObject toJson() const;
    // Strict: a missing or mistyped "flag"/"stars", or an unknown text, fails.
    static std::optional<Mark> fromJson(const QJsonValue& value);
};

// ---------------------------------------------------------------- browsing choices

enum class RatingOp { atLeast, exactly, atMost };
enum class MediaFilter { all, photos, videos };
enum class FilterMode { all, suggested, bestOfBurst };
enum class SortOrder { folder, time };
enum class ViewMode { loupe, grid, map, compare };

inline constexpr RatingOp allRatingOps[] = {RatingOp::atLeast, RatingOp::exactly, RatingOp::atMost};
inline constexpr MediaFilter allMediaFilters[] = {MediaFilter::all, MediaFilter::photos, MediaFilter::videos};
inline constexpr FilterMode allFilterModes[] = {FilterMode::all, FilterMode::suggested, FilterMode::bestOfBurst};
inline constexpr SortOrder allSortOrders[] = {SortOrder::folder, SortOrder::time};

QString toString(RatingOp op);
QString toString(MediaFilter filter);
QString toString(FilterMode mode);
QString toString(SortOrder order);
std::optional<RatingOp> ratingOpFromString(const QString& text);
std::optional<MediaFilter> mediaFilterFromString(const QString& text);
std::optional<FilterMode> filterModeFromString(const QString& text);
std::optional<SortOrder> sortOrderFromString(const QString& text);

struct MarkFilter {
    QSet<Flag> flags;
    std::optional<int> rating;
    RatingOp ratingOp = RatingOp::atLeast;
    bool unrated = false;
    QSet<LabelColor> labels;
    bool noLabel = false;

    bool operator==(const MarkFilter&) const = default;
};

// ---------------------------------------------------------------- Photo

// The date a photo gets when its file's modification date is unknown.
QDateTime distantPast();

struct Photo {
    qint64 id = 0;
    QStringList files;              // absolute paths, never the XMP sidecar
    QString displayURL;             // absolute path of the file shown
    std::optional<QString> rawURL;  // absolute path of the RAW file
    QString name;
    QString kinds;
    qint64 totalBytes = 0;
    QString folder;  // relative to the opened folder, "" for itself
    QDateTime date;
    bool isVideo = false;
    // On a case-sensitive file system IMG_1.JPG and img_1.JPG are two photos
    // although their keys agree; every one after the first gets a variant
    // number so per-photo tables keep them apart. 0 for nearly every photo.
    int keyVariant = 0;
    // The XMP file the scan found beside it, in its real spelling
    // (IMG_0001.XMP beside IMG_0001.JPG); absent when there was none.
    std::optional<QString> sidecar;

    // Stable identity across re-sorts: RAW (else display) path without its last
    // extension, lower-cased as a whole, plus "#N" for a case variant.
    QString key() const;
    // The sidecar found beside it, else where a new one goes: same base
    // name, extension "xmp".
    QString sidecarURL() const;

    bool operator==(const Photo&) const = default;
};

size_t qHash(const Photo& photo, size_t seed = 0);

// The photo-key rule applied to any file path.
QString photoKeyForPath(const QString& path);
