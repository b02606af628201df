#pragma once
// Small values the Library holds and publishes: prompts, notes, sheets, zoom
// requests, the culling session, undo steps and the key of the photo on screen.

#include "model/GeoPoint.h"
#include "model/Model.h"
#include "model/ZoomCommand.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <mutex>

#include <optional>

// The one-time question about a very large folder while it is still read.
struct LargeFolder {
    QUuid id;
    QString url;
    int photoCount = 0;
    int folderCount = 0;

    bool operator==(const LargeFolder&) const = default;
};

// Key of the photo on screen; the only Library state background work reads.
class OnScreenKey {
public:
    void set(std::optional<QString> key) {
        std::lock_guard l(lock_);
        value_ = std::move(key);
    }
    std::optional<QString> value() const {
        std::lock_guard l(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    std::optional<QString> value_;
};

// A photo to move to as soon as a scan batch brings it, and the photo shown
// when the wish was made (the wish lapses once the user moves on).
struct PendingResume {
    QString key;
    std::optional<QString> shownKey;
};

// One entry of the undo or redo history: what to go back to.
struct UndoStep {
    enum class Kind { mark, marks, locations };

    Kind kind = Kind::mark;
    qint64 id = 0;                                      // mark: the photo id
    Mark mark;                                          // mark: its previous mark
    QMap<qint64, Mark> marks;                           // marks: previous marks by photo id
    QHash<QString, std::optional<GeoPoint>> locations;  // locations: previous ones by photo key
    // Given when the step enters a history, never reused: a note that offers
    // to undo its step knows it by this, not by the history's depth.
    quint64 serial = 0;

    static UndoStep forMark(qint64 id, const Mark& mark);
    static UndoStep forMarks(QMap<qint64, Mark> marks);
    static UndoStep forLocations(QHash<QString, std::optional<GeoPoint>> locations);

    // What the step does back; the serial is no part of it.
    bool operator==(const UndoStep& o) const {
        return kind == o.kind && id == o.id && mark == o.mark && marks == o.marks && locations == o.locations;
    }
};

// Culling statistics of this run.
struct SessionStats {
    QDateTime started = QDateTime::currentDateTime();
    QSet<QString> seen;
    double activeSeconds = 0;
    int byHand = 0;
    int byAssist = 0;
    std::optional<QDateTime> lastAction;

    bool operator==(const SessionStats&) const = default;
};

struct SlideshowState {
    bool picksOnly = false;
    bool paused = false;

    bool operator==(const SlideshowState&) const = default;
};

// Zoom shared by every compare cell; no scale means fit.
struct CompareZoom {
    std::optional<double> scale;
    QPointF center{0.5, 0.5};

    bool operator==(const CompareZoom&) const = default;
};

// The modal sheet on show.
struct AppSheet {
    enum class Kind {
        ingest,
        cameraClocks,
        metadata,
        clientGallery,
        clientSelection,
        exportList,
        exportPhotos,
        gpx,
        autoCull,
        contactSheet,
        shortcuts
    };

    Kind kind = Kind::metadata;
    std::optional<QString> source;  // ingest: the path of the card or folder to import from

    // Identity of the shown sheet: two imports from different sources differ.
    QString id() const;
    // Only an import carries a source; on any other case it means nothing.
    bool operator==(const AppSheet& other) const {
        return kind == other.kind && (kind != Kind::ingest || source == other.source);
    }
};

// Note after photos were placed on the map.
struct PlacedNote {
    int count = 0;
    int inFiles = 0;
    QUuid id = QUuid::createUuid();
    quint64 step = 0;  // the serial of the undo step of the placing

    bool operator==(const PlacedNote&) const = default;
};

// Note after the folder's GPX tracks placed photos by themselves.
struct GPXNote {
    QString text;
    QUuid id = QUuid::createUuid();
    quint64 step = 0;  // the serial of the undo step of the placing

    bool operator==(const GPXNote&) const = default;
};

// Search words as typed, cut into terms: lower-cased, split at everything
// that is not a letter, a mark or a digit.
struct SearchQuery {
    QStringList terms;

    explicit SearchQuery(const QString& text);
    bool isEmpty() const { return terms.isEmpty(); }
    // Each term with the space in front that starts a word of a document, in UTF-8.
    QList<QByteArray> needles() const;
    // Whether every needle starts some word of the document (UTF-8 of a
    // document made by searchWords).
    static bool matches(QByteArrayView document, const QList<QByteArray>& needles);
};

// The words of a text in the form search documents use: " word word ...".
QString searchWords(QString text);

// What a client's selection applies to the photos it names: the pick flag,
// or one colour label.
struct ClientSelectionKind {
    enum class Kind { pick, label };

    Kind kind = Kind::pick;
    LabelColor color = LabelColor::green;  // used by label only

    static ClientSelectionKind pick() { return {}; }
    static ClientSelectionKind label(LabelColor color) { return {Kind::label, color}; }

    // Two picks are equal whatever colour they carry.
    bool operator==(const ClientSelectionKind& other) const {
        return kind == other.kind && (kind == Kind::pick || color == other.color);
    }
};

inline size_t qHash(const ClientSelectionKind& kind, size_t seed = 0) {
    return ::qHash(kind.kind == ClientSelectionKind::Kind::pick ? -1 : int(kind.color), seed);
}

// The photos a client's selection found, counting repeated names, and the
// names that found none, as they were given.
struct ClientSelectionResult {
    int matched = 0;
    QStringList missing;

    bool operator==(const ClientSelectionResult&) const = default;
};
