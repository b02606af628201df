#pragma once
// The photo list as comma-separated text for spreadsheets: one row per
// photo with its marks, camera details, burst, Assist notes, IPTC values and
// location. Every value is quoted so that it reads back exactly as it was,
// line breaks and quotes included, and no text from a file becomes a formula.

#include "model/GeoPoint.h"
#include "model/Meta.h"
#include "model/Metadata.h"
#include "model/Model.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace CSVList {

// The first line, written as it is (never quoted).
inline constexpr char header[] =
    "File,Folder,Files,Flag,Stars,Label,Captured,Camera,Lens,ISO,Aperture,Shutter,Focal length,Burst,Assist,Title,"
    "Caption,Keywords,Latitude,Longitude";

// Where a photo stands in its burst, counted from 0 as the grouping does.
struct BurstPlace {
    int number = 0;
    int index = 0;
    int count = 0;
};

// What the list says of a photo that has an Assist note.
struct AssistText {
    QStringList reasons;
    bool bestInBurst = false;
};

// One photo with what the library knows of it; absent tables give empty cells.
struct Row {
    Photo photo;
    Mark mark;
    std::optional<PhotoMeta> meta;
    std::optional<BurstPlace> burst;
    std::optional<AssistText> assist;
    std::optional<IPTCMeta> iptc;
    std::optional<GeoPoint> location;
};

// The text unchanged, or in double quotes with its quotes doubled when it
// holds a comma, a double quote, a carriage return or a line feed.
QString field(const QString& text);

// Text from files (names, camera and lens names, IPTC values) as a cell a
// spreadsheet shows as text: one that starts with "=", "+", "-" or "@", a tab
// or a carriage return would be taken for a formula, so an apostrophe, which
// spreadsheets read as "the rest is text", goes before it. Numbers Kelvo
// formats itself (a negative latitude) never pass through here.
QString asText(const QString& text);

// "2026-06-01T10:05:00.000+02:00": milliseconds, and the offset the
// computer's time zone has at that moment ("Z" when it is zero).
QString isoDate(const QDateTime& date);

// The 20 values of a row, before quoting; the free-text ones already as text.
QStringList values(const Row& row);

// The header and one line per row, each ended by a line feed.
QString text(const QList<Row>& rows);

}  // namespace CSVList
