#pragma once
// XMP sidecars edited as plain text. Other photo tools keep their own data in
// the same file, so a sidecar is never parsed and re-serialised: only the
// properties Kelvo owns are found by their literal prefixed names and replaced
// in place; every other byte stays as it was. Names are found only in real
// markup (XMLScan): a comment, CDATA section, processing instruction,
// declaration, element text or another attribute's value that holds one is
// text, never read or edited. Namespace URIs are never compared. Everything
// here is stateless and may run on any thread.
//
// Writers return a Result: when it is not ok the file is unchanged. A sidecar that exists but cannot be
// edited in place (not UTF-8, no rdf:Description, or a description start tag
// whose attributes do not follow XML's grammar) is never replaced: the write
// fails.

#include "model/GeoPoint.h"
#include "model/Metadata.h"
#include "model/Model.h"
#include "platform/Result.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

class ScanProgress;
namespace XMLScan {
class Index;
}

namespace XMP {

// ---------------------------------------------------------------- namespaces

inline constexpr char rdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr char xmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr char kelvoNamespace[] = "http://ns.kelvo.org/kelvo/1.0/";
inline constexpr char exifNamespace[] = "http://ns.adobe.com/exif/1.0/";
inline constexpr char dcNamespace[] = "http://purl.org/dc/elements/1.1/";
inline constexpr char photoshopNamespace[] = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr char lightroomNamespace[] = "http://ns.adobe.com/lightroom/1.0/";

// The literal every insertion goes after (its first occurrence as a tag).
inline constexpr char descriptionTag[] = "<rdf:Description";

// ---------------------------------------------------------------- text editing

// The raw (not unescaped) value of the first attribute of that name
// (`name="…"` or `name='…'`, white space allowed around "=") on any start
// tag, else the content of the first `<name>…</name>` without attributes
// whose content is text alone. Matching is literal and case-sensitive.
std::optional<QString> value(QStringView text, QStringView name);

// Sets the property, or removes it when the value is absent:
// 1. the attribute value() finds is replaced in place by ` name="value"`
//    (removed with the white space character before it);
// 2. else the first simple element is replaced by `<name>value</name>` (removed);
// 3. else, with a value, ` name="value"` is inserted directly after the first
//    "<rdf:Description". Otherwise the text comes back unchanged.
// The value is inserted as given: callers pass text that needs no escaping.
QString set(const QString& text, QStringView name, const std::optional<QString>& value);

// Index of the first rdf:Description start tag (comments, CDATA sections,
// processing instructions and declarations, whose text may look like one,
// are passed over); -1 when there is none.
qsizetype findDescription(QStringView text);

// Index of the ">" that ends the first description's start tag (quoted
// values may hold ">"); -1 when there is none.
qsizetype descriptionTagEnd(QStringView text);

// Whether an attribute "xmlns:" + prefix is in scope where insertions go: on
// the first description's start tag or on an element still open around it
// (x:xmpmeta, rdf:RDF). A prefix declared only on a later description, or on
// an element closed before it, does not count, since an attribute inserted on
// the first one would be left unbound.
bool declares(QStringView text, QStringView prefix);
// Inserts ` xmlns:prefix="uri"` directly after the first "<rdf:Description"
// unless the prefix is declared there already.
QString declare(const QString& text, QStringView prefix, QLatin1String uri);

// The prefix the text uses for the XMP basic namespace: "xmp", or the one
// older packets bind to its URI (often "xap") when "xmp" is not declared.
// Writing "xmp:Rating" beside an existing "xap:Rating" would give the element
// two attributes of one expanded name, which other tools refuse.
QString basicPrefix(QStringView text);

// The readers over a text whose tags were found once (XMLScan::Index), so
// that everything taken from one sidecar costs one walk over it.
std::optional<QString> value(const XMLScan::Index& text, QStringView name);
QString basicPrefix(const XMLScan::Index& text);

// ---------------------------------------------------------------- files

// A sidecar's text ready for editing, or why it cannot be edited.
struct Loaded {
    enum class State {
        editable,  // readable UTF-8 text holding a readable rdf:Description start tag
        missing,   // no file, or an empty one: a new packet may be written
        refused,   // exists but cannot be edited in place; never overwritten
    };
    State state = State::missing;
    QString text;   // the whole file when editable
    QString error;  // why, when refused
};

// The largest sidecar read. A sidecar is text of a few kilobytes, a few
// megabytes with a tool's edit history or an embedded preview; beyond this it
// is no sidecar, and reading it (ten thousand at a time, as UTF-16 text)
// would only cost memory. A larger one is refused, so never overwritten.
inline constexpr qint64 maxSidecarBytes = qint64(64) << 20;

// Reads a sidecar for editing.
Loaded load(const QString& path);
// Strict UTF-8 (a leading byte-order mark is kept as U+FEFF, so it is
// written back); absent when the bytes are not UTF-8.
std::optional<QString> decodeUTF8(const QByteArray& bytes);
// The whole file as strict UTF-8 text; absent when it cannot be read (or
// is larger than maxSidecarBytes).
std::optional<QString> readText(const QString& path);
// Atomic replacement with the text as UTF-8.
Result<void> writeText(const QString& path, const QString& text);

// ---------------------------------------------------------------- marks

// The packet written when a photo has no sidecar yet and gets a mark.
QString newPacket(const Mark& mark);
// The packet an IPTC or location write starts from: an empty self-closing
// description.
QString barePacket();

// Writes xmp:Rating ("-1" for a reject), xmp:Label and kelvo:Flag into the
// sidecar, editing it in place or creating the new packet. A label that is
// none of Kelvo's colours stays unless the mark sets a colour.
Result<void> write(const Mark& mark, const QString& path);

// The mark held by sidecar text; absent when it holds none (a rating of 0
// without label or flag reads as no mark).
std::optional<Mark> read(QStringView text);
std::optional<Mark> read(const XMLScan::Index& text);

struct Sidecars {
    QHash<QString, Mark> marks;          // photo key -> mark
    QHash<QString, GeoPoint> locations;  // photo key -> location
    QHash<QString, IPTCMeta> iptc;       // photo key -> IPTC values
    int workers = 0;                     // how many parallel workers read them
};

// At most this many workers read a folder's sidecars.
inline constexpr int maxReadWorkers = 8;
int readWorkerCount(qsizetype sidecars);

// Reads every sidecar (photo key -> path) once, in parallel, taking its mark,
// location and IPTC values. Unreadable files are skipped. When the progress
// object is cancelled the workers stop taking files; what they read so far
// is still returned.
Sidecars readAll(const QHash<QString, QString>& sidecars, ScanProgress* progress = nullptr);

// ---------------------------------------------------------------- IPTC block

// Replaces dc:title, dc:description, dc:subject, lr:hierarchicalSubject,
// dc:creator, dc:rights, photoshop:City and photoshop:Country. An empty value
// creates no file.
Result<void> writeIPTC(const IPTCMeta& meta, const QString& path);
// The IPTC values held by sidecar text; absent when it holds none.
std::optional<IPTCMeta> readIPTC(QStringView text);
std::optional<IPTCMeta> readIPTC(const XMLScan::Index& text);
// Places the block as the first content of the first description element,
// opening it when it is self-closing; the text unchanged when there is none.
QString insertIntoDescription(const QString& text, const QString& block);
// & < > " as entities.
QString escape(QString text);
// &lt; &gt; &quot; &apos; &#xA; and last &amp;; nothing else is decoded.
QString unescape(QString text);

// ---------------------------------------------------------------- location

// exif:GPSLatitude and exif:GPSLongitude, both needed and the point valid.
std::optional<GeoPoint> readLocation(QStringView text);
std::optional<GeoPoint> readLocation(const XMLScan::Index& text);
// Sets exif:GPSVersionID, exif:GPSLatitude and exif:GPSLongitude, or removes
// the three when there is no point. Removing never creates a file. A point
// that is not finite or out of range is refused.
Result<void> writeLocation(const std::optional<GeoPoint>& point, const QString& path);

}  // namespace XMP
