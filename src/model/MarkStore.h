#pragma once
// A folder's marks, locations and IPTC values kept in one JSON file instead
// of sidecars: Kelvo.json in the folder, or a private library file that
// leaves the folder untouched. Entries are keyed relative to the folder, so
// a Kelvo.json still fits after its folder was moved or renamed.

#include "model/GeoPoint.h"
#include "model/Metadata.h"
#include "model/Model.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// ---------------------------------------------------------------- MarkStorage

enum class MarkStorage { sidecars, folderFile, library };

inline constexpr MarkStorage allMarkStorages[] = {MarkStorage::sidecars, MarkStorage::folderFile, MarkStorage::library};

QString toString(MarkStorage storage);  // "sidecars", "folderFile", "library"
std::optional<MarkStorage> markStorageFromString(const QString& text);

// ---------------------------------------------------------------- StoredPhoto

// One photo's entry; an absent field stores nothing for it.
struct StoredPhoto {
    std::optional<Mark> mark;  // a present empty mark is an explicit clearing
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<bool> noLocation;  // true: the user removed the location
    std::optional<IPTCMeta> iptc;
    std::optional<bool> unwritten;  // true: changed since last written to the sidecar

    // Outer absent: unknown. Inner absent: explicitly no location. A point
    // from a hand-edited file that is no position on earth counts as unknown.
    std::optional<std::optional<GeoPoint>> location() const;
    // Nothing stored (unwritten does not count).
    bool isEmpty() const;
    bool operator==(const StoredPhoto&) const = default;

    QJsonObject toJson() const;
    // Strict about types; absent and null keys are absent fields, unknown
    // keys are ignored. Stars outside 0...5 are brought into that range.
    static std::optional<StoredPhoto> fromJson(const QJsonValue& value);
};

// ---------------------------------------------------------------- MarkStoreFile

struct MarkStoreFile {
    QString app = QStringLiteral("Kelvo");
    qint64 version = 1;
    QString folder;                      // the folder as it was opened
    QHash<QString, StoredPhoto> photos;  // by store key

    bool operator==(const MarkStoreFile&) const = default;

    // Pretty-printed with sorted keys, one key per line.
    QByteArray encode() const;
    // Absent when the bytes are not a complete, well-typed store file.
    static std::optional<MarkStoreFile> decode(const QByteArray& bytes);
};

// ---------------------------------------------------------------- MarkStore

class MarkStore {
public:
    static constexpr char folderFileName[] = "Kelvo.json";
    // The largest store file read. One file may hold every photo of a
    // library's folders, a few hundred bytes each: a million photos stay
    // well below it. A larger file is refused (and so never overwritten).
    static constexpr qint64 maxFileBytes = qint64(1) << 30;

    // The store file of a storage for a folder; none for sidecars.
    static std::optional<QString> fileURL(MarkStorage storage, const QString& folder);
    static bool exists(MarkStorage storage, const QString& folder);
    // Volume UUID, "|", and the folder's path with . and .. resolved (links
    // kept): the library file's name is made from it.
    static QString libraryIdentity(const QString& folder);
    // 24 lower-case hex digits (first 12 bytes of SHA-256 of the identity) + ".json".
    static QString libraryFileName(const QString& identity);
    // Creates missing folders, then replaces the file atomically; on failure
    // the previous file is untouched.
    static Result<void> write(const MarkStoreFile& root, const QString& path);

    // The folder's store of that storage, loaded; none for sidecars. A file
    // that exists but cannot be read or decoded leaves the store empty with
    // loadError set, and such a store is never written.
    static std::shared_ptr<MarkStore> make(MarkStorage storage, const QString& folder);

    // The photo key with the first matching folder prefix cut off; a key
    // outside the folder is kept whole (it begins with "/").
    QString storeKey(const QString& photoKey) const;
    std::optional<StoredPhoto> entry(const QString& photoKey) const;
    // An absent or empty entry removes the key.
    void setEntry(const QString& photoKey, const std::optional<StoredPhoto>& entry);
    // Every entry under its photo key again (lower-cased, canonical spelling).
    QList<QPair<QString, StoredPhoto>> entries() const;
    int unwrittenCount() const;
    // Clears unwritten on the entries of those photos; nothing is removed.
    void markWritten(const QStringList& photoKeys);
    // Empties the store and takes the given entries, skipping empty ones.
    // When several photo keys give one store key their fields are merged:
    // a key in `present` first, then keys under the canonical spelling, then
    // by text; the first one's value wins where both have one, unwritten is
    // kept when any of them has it, so nothing is dropped silently.
    void replaceAll(const QHash<QString, StoredPhoto>& byPhotoKey, const QSet<QString>& present = {});

    // What the next write holds.
    MarkStoreFile snapshot() const;
    // Writes the snapshot to the store file; refused (with loadError's text)
    // while loadError is set.
    Result<void> save() const;

    MarkStorage storage = MarkStorage::folderFile;
    QString folder;                      // as given
    QString file;                        // the store file
    QHash<QString, StoredPhoto> photos;  // by store key
    std::optional<QString> loadError;    // kept for the store's whole life

private:
    QStringList prefixes_;  // lower-cased folder spellings + "/", canonical first
};

namespace XMP {

// Writes one stored entry into a photo's sidecar, each part edited in place:
// the mark (an empty one creates no sidecar), the location (removed for
// noLocation; a stored point that is no position on earth fails), the IPTC
// values. Stops at the first failure and gives it; earlier parts stay
// written.
Result<void> writeStored(const StoredPhoto& entry, const QString& sidecarPath);

}  // namespace XMP
