#pragma once
// The contact sheet: an ordered list of photos as a multi-page PDF proof, a
// grid of thumbnails under a header (title, date, count, page), each with its
// file name and, when asked, its stars, flag word, label dot and IPTC title.
// Stateless; it reads only the entries it is given and decodes every
// thumbnail itself, one at a time. Runs on the calling thread (any thread,
// with a QGuiApplication alive for the fonts).

#include "model/Model.h"
#include "platform/Result.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ContactSheet {

struct Entry {
    QString url;    // the file whose picture stands for the photo
    QString name;   // printed first under the thumbnail
    Mark mark;      // flag, stars and label
    QString title;  // the IPTC title; empty when none
    bool operator==(const Entry&) const = default;
};

struct Options {
    QString title;    // printed unchanged on every page
    int columns = 4;  // below 1 counts as 1
    bool a4 = true;   // else US Letter
    bool landscape = false;
    bool showMarks = true;   // stars, flag word and label dot
    bool showTitles = true;  // a second line for the IPTC title; taller rows
    bool operator==(const Options&) const = default;
};

// Where everything goes, in PDF points; y grows downward from the page's top
// edge as the painter draws (a PDF's own y is height minus this).
struct Layout {
    double width = 0, height = 0;
    int columns = 1;
    double cellWidth = 0;  // also the thumbnail box's width
    double boxHeight = 0;
    double band = 0;   // the text under the box
    double pitch = 0;  // from one row's box top to the next's
    int rows = 1;
    int perPage = 1;
    int pages = 1;
    int decodePixels = 0;  // 200 pixels per inch of cell width
    // The thumbnail box of slot k of a page (top-left corner, size).
    double boxLeft(int slot) const;
    double boxTop(int slot) const;
};

// The geometry for `count` entries. Column counts whose cells would have no
// width are clamped to the most that still leave one point per cell.
Layout layout(const Options& options, qsizetype count);

// The first text line of an entry: its name, then with marks on two spaces
// and a "★" per star, and "  PICK" or "  REJECT".
QString firstLine(const Entry& entry, bool showMarks);

// Writes the PDF to `path` through a temporary sibling that replaces the file
// only once the document is complete, so a failed write leaves an earlier
// sheet as it was. Calls progress(1 … n) after each photo, in order. Fails
// with "Could not create sheet.pdf".
Result<void> write(const QList<Entry>& entries, const Options& options, const QString& path,
                   const std::function<void(int)>& progress);

}  // namespace ContactSheet
