#pragma once
// The client gallery: a folder with one self-contained web page
// ("index.html", its style and script inline, nothing from the network) and
// the JPEGs in "photos" beside it. On the page the client hearts photos; the
// browser keeps the choice and downloads it as "selection.txt", one name per
// line, which the client selection import reads back.

#include "model/Metadata.h"
#include "model/Model.h"
#include "platform/Result.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ClientGallery {

struct Entry {
    QString file;     // the JPEG's name inside "photos"
    QString name;     // the photo's name: what the client sees and sends back
    QString caption;  // the IPTC title, or empty
    bool operator==(const Entry&) const = default;
};

// & < > and the double quote as entities, the ampersand first, so that an
// entity typed by the user shows as typed.
QString escaped(const QString& text);
// The file name as a URL path: every UTF-8 byte outside the path characters
// of RFC 3986 as "%XX".
QString percentEncoded(const QString& file);
// The browser's storage key of a page title: "kelvo-" and a 64-bit hash of
// the title in base 36. The hash is the same in every run, so a gallery
// written again under its title keeps the client's hearts.
QString storageKey(const QString& title);
// The whole page.
QString html(const QString& title, const QList<Entry>& entries);

// The gallery folder in the parent for a page title already cleaned for
// the file system: the name and " gallery", made free with "-2", "-3" …
// when taken.
QString folderFor(const QString& parent, const QString& cleanedTitle);

// Makes the gallery in `folder` (as folderFor gave it): "photos", one JPEG per
// photo with the long edge given, one at a time, then the page written
// atomically; gives the folder. Stops at the first photo that cannot be
// exported and writes no page then; what was exported stays. progress(k)
// after the k-th photo. Clips are the caller's to leave out. Any thread.
Result<QString> create(const QList<Photo>& photos, const QString& folder, const QString& title,
                       const QHash<QString, IPTCMeta>& iptc, int longEdge, const std::function<void(int)>& progress);

}  // namespace ClientGallery
