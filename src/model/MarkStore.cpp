/*
 * Keeps a folder's stored photo values in memory and moves them between that memory and one JSON
 * file. MarkStore::make chooses the file, reads it and decodes it into the photos hash; lookups
 * and changes then pass through storeKey, which turns a photo's full key into one relative to the
 * folder. save takes a snapshot, encodes it and replaces the file. The folder prefixes are set in
 * make, so a store has to come from there before its entries are used. Changes stay in memory
 * until save is called, and a store whose file could not be loaded refuses to save.
 */
#include "model/MarkStore.h"

#include "platform/AppPaths.h"
#include "platform/FileReader.h"
#include "platform/FileSystem.h"
#include "platform/Logging.h"
#include "platform/Volumes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// These names are the file format: toJson and fromJson share them. Unknown keys are ignored on
// reading, so after a rename the values in existing files would be dropped without an error.
constexpr char kMark[] = "mark";
constexpr char kLatitude[] = "latitude";
constexpr char kLongitude[] = "longitude";
constexpr char kNoLocation[] = "noLocation";
constexpr char kIptc[] = "iptc";
constexpr char kUnwritten[] = "unwritten";

// A missing key reads as undefined and an explicit null as null. Both mean "not stored", so
// neither counts as a wrong type.
bool absent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// Without the trailing slash a folder path may arrive with ("/" stays).
QString folderPath(const QString& folder) {
    QString path = folder;
    // Several slashes go as well: "/a//" becomes "/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The slash at the end makes a prefix stop at a folder boundary: "/a/b/" does not match
// "/a/bc/x.jpg". The root stays "/" and does not become "//".
QString withSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Resolves links through the file system, so it fails for a folder that does not exist; make then
// falls back to the path as given. With a null buffer realpath allocates the result, which has to
// be freed here after it is decoded.
std::optional<QString> canonicalPath(const QString& path) {
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

// mkdir -p with the system's error text.
Result<void> makeFolders(const QString& folder) {
    QString built;
    // For "/a/b" this creates "/a" and then "/a/b". The built path starts with a slash in any
    // case, so the folder is taken as absolute.
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        const QByteArray path = QFile::encodeName(built);
        if (::mkdir(path.constData(), 0777) == 0)
            continue;
        // Saved at once, because the stat call below may overwrite errno.
        const int err = errno;
        struct stat st;
        // Creating first and checking afterwards also accepts a folder that another process made
        // in the meantime. stat follows links, so a link to a folder is accepted too.
        if (err == EEXIST && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // EEXIST gets here when the name is taken by something that is no folder, which "not a
        // directory" describes better.
        return Error::fromErrno(err == EEXIST ? ENOTDIR : err);
    }
    return {};
}

// Fills the fields `into` lacks from `other`; a location is taken whole.
void fillFrom(StoredPhoto& into, const StoredPhoto& other) {
    if (!into.mark)
        into.mark = other.mark;
    // Latitude from one entry and longitude from another would make a point that neither had. The
    // test is for presence: even a stored noLocation of false keeps the other entry's location
    // out.
    if (!into.latitude && !into.longitude && !into.noLocation) {
        into.latitude = other.latitude;
        into.longitude = other.longitude;
        into.noLocation = other.noLocation;
    }
    if (!into.iptc)
        into.iptc = other.iptc;
    // Only true is passed on, so a pending change in one merged entry survives whatever the others
    // say.
    if (other.unwritten == true)
        into.unwritten = true;
}

}  // namespace

// ---------------------------------------------------------------- MarkStorage

QString toString(MarkStorage storage) {
    switch (storage) {
        case MarkStorage::sidecars:
            return QStringLiteral("sidecars");
        case MarkStorage::folderFile:
            return QStringLiteral("folderFile");
        case MarkStorage::library:
            return QStringLiteral("library");
    }
    return {};
}

std::optional<MarkStorage> markStorageFromString(const QString& text) {
    // Searches by toString, so the names are spelled in one place. The match is exact, including
    // case.
    for (MarkStorage s : allMarkStorages)
        if (toString(s) == text)
            return s;
    return std::nullopt;
}

// ---------------------------------------------------------------- StoredPhoto

std::optional<std::optional<GeoPoint>> StoredPhoto::location() const {
    // An explicit removal wins over coordinates that are still stored beside it.
    if (noLocation == true)
        return std::optional<GeoPoint>();
    // One coordinate alone gives no point and counts as unknown. The limits themselves, 90 and
    // 180, are accepted.
    if (latitude && longitude) {
        const GeoPoint point{*latitude, *longitude};
        if (std::isfinite(point.latitude) && std::isfinite(point.longitude) && std::abs(point.latitude) <= 90 &&
            std::abs(point.longitude) <= 180)
            return std::optional<GeoPoint>(point);
    }
    return std::nullopt;
}

// A mark counts as soon as it is present, even an empty one, since that records a clearing. A
// single coordinate or a noLocation of false does not count, so setEntry removes an entry holding
// nothing else.
bool StoredPhoto::isEmpty() const {
    return !mark && noLocation != true && !(latitude && longitude) && !iptc;
}

// Present fields are written even when false, and absent ones get no key, so reading the object
// back gives the same set of fields.
QJsonObject StoredPhoto::toJson() const {
    QJsonObject o;
    if (mark)
        o.insert(QLatin1String(kMark), mark->toJson());
    if (latitude)
        o.insert(QLatin1String(kLatitude), *latitude);
    if (longitude)
        o.insert(QLatin1String(kLongitude), *longitude);
    if (noLocation)
        o.insert(QLatin1String(kNoLocation), *noLocation);
    if (iptc)
        o.insert(QLatin1String(kIptc), iptc->toJson());
    if (unwritten)
        o.insert(QLatin1String(kUnwritten), *unwritten);
    return o;
}

// One field of the wrong type refuses the entry, and decode then refuses the whole file.
std::optional<StoredPhoto> StoredPhoto::fromJson(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    StoredPhoto p;

    if (const QJsonValue v = o.value(QLatin1String(kMark)); !absent(v)) {
        p.mark = Mark::fromJson(v);
        if (!p.mark)
            return std::nullopt;
        // Hand-edited files: the rest of the system counts on 0...5.
        p.mark->stars = std::clamp(p.mark->stars, 0, 5);
    }
    // The pointers lead into p, so both coordinates go through one type check. Ranges are not
    // checked here; location() does that when the point is used.
    for (auto [key, field] : {std::pair{kLatitude, &p.latitude}, std::pair{kLongitude, &p.longitude}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (absent(v))
            continue;
        if (!v.isDouble())
            return std::nullopt;
        *field = v.toDouble();
    }
    for (auto [key, field] : {std::pair{kNoLocation, &p.noLocation}, std::pair{kUnwritten, &p.unwritten}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (absent(v))
            continue;
        if (!v.isBool())
            return std::nullopt;
        *field = v.toBool();
    }
    if (const QJsonValue v = o.value(QLatin1String(kIptc)); !absent(v)) {
        p.iptc = IPTCMeta::fromJson(v);
        if (!p.iptc)
            return std::nullopt;
    }
    return p;
}

// ---------------------------------------------------------------- MarkStoreFile

QByteArray MarkStoreFile::encode() const {
    QJsonObject entries;
    for (auto it = photos.cbegin(); it != photos.cend(); ++it)
        entries.insert(it.key(), it.value().toJson());
    QJsonObject root;
    root.insert(QStringLiteral("app"), app);
    root.insert(QStringLiteral("version"), version);
    root.insert(QStringLiteral("folder"), folder);
    root.insert(QStringLiteral("photos"), entries);
    // QJsonObject keeps its keys sorted, so every level comes out sorted.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<MarkStoreFile> MarkStoreFile::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue app = root.value(QStringLiteral("app"));
    const QJsonValue version = root.value(QStringLiteral("version"));
    const QJsonValue folder = root.value(QStringLiteral("folder"));
    const QJsonValue photos = root.value(QStringLiteral("photos"));
    // A missing key reads as undefined and fails its type test, so all four keys are required.
    if (!app.isString() || !version.isDouble() || !folder.isString() || !photos.isObject())
        return std::nullopt;
    // JSON numbers arrive as doubles. A fraction such as 1.5 is refused, and the limit stays below
    // 2^53 (about 9.007e15), where whole numbers are still exact and the cast to qint64 is
    // defined.
    const double v = version.toDouble();
    if (v != std::floor(v) || std::abs(v) > 9.0e15)
        return std::nullopt;

    MarkStoreFile file;
    file.app = app.toString();
    file.version = qint64(v);
    file.folder = folder.toString();
    const QJsonObject entries = photos.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto entry = StoredPhoto::fromJson(it.value());
        // Skipping just the bad entry would lose it at the next save. Refusing the file makes the
        // store read-only instead.
        if (!entry)
            return std::nullopt;
        file.photos.insert(it.key(), *entry);
    }
    return file;
}

// ---------------------------------------------------------------- MarkStore: files

std::optional<QString> MarkStore::fileURL(MarkStorage storage, const QString& folder) {
    switch (storage) {
        case MarkStorage::sidecars:
            return std::nullopt;
        case MarkStorage::folderFile:
            return withSlash(folderPath(folder)) + QLatin1String(folderFileName);
        case MarkStorage::library:
            // The name depends on the folder's path, so a folder that was moved or renamed gets
            // another library file.
            return AppPaths::dataDir() + QStringLiteral("/Marks/") + libraryFileName(libraryIdentity(folder));
    }
    return std::nullopt;
}

bool MarkStore::exists(MarkStorage storage, const QString& folder) {
    const auto file = fileURL(storage, folder);
    return file && FileSystem::exists(*file);
}

QString MarkStore::libraryIdentity(const QString& folder) {
    // Cleaning also removes a trailing slash, so "/a/b/" and "/a/b" share one file. The volume's
    // identifier keeps apart two volumes mounted at the same path at different times.
    const QString standardized = QDir::cleanPath(folder);
    return Volumes::volumeUuid(standardized) + QLatin1Char('|') + standardized;
}

QString MarkStore::libraryFileName(const QString& identity) {
    // Existing library files are found only by computing the same name again, so neither the hash,
    // its length nor the identity's format can change without losing them.
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(12).toHex()) + QStringLiteral(".json");
}

Result<void> MarkStore::write(const MarkStoreFile& root, const QString& path) {
    const QByteArray bytes = root.encode();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A file directly under "/" has its slash at 0 and a bare name gives -1; neither needs a
    // folder made.
    if (slash > 0)
        if (Result<void> made = makeFolders(path.left(slash)); !made.ok())
            return made;
    return FileSystem::writeAtomically(path, bytes);
}

// ---------------------------------------------------------------- MarkStore: loading

std::shared_ptr<MarkStore> MarkStore::make(MarkStorage storage, const QString& folder) {
    if (storage == MarkStorage::sidecars)
        return nullptr;
    const auto file = fileURL(storage, folder);
    if (!file)
        return nullptr;

    auto store = std::make_shared<MarkStore>();
    store->storage = storage;
    store->folder = folder;
    store->file = *file;
    const QString given = folderPath(folder);
    const QString canonical = canonicalPath(given).value_or(given);
    // Photo keys may use the real path or the path as opened. If "/Link" leads to "/Data/Set", the
    // prefixes are "/data/set/" and "/link/". The canonical one has to be first, because entries()
    // and the ranking in replaceAll use first().
    store->prefixes_ = {withSlash(canonical.toLower())};
    if (const QString second = withSlash(given.toLower()); second != store->prefixes_.first())
        store->prefixes_.append(second);

    // Only a file that does not exist counts as missing.
    const Result<QByteArray> bytes = readWhole(*file, maxFileBytes);
    // A missing file is a normal new store: it stays empty without loadError, and the first save
    // creates the file. Other read errors, such as denied access, must not look like this, or save
    // would replace a file that has content.
    if (!bytes.ok() && bytes.error().errnum == ENOENT)
        return store;
    if (bytes.ok()) {
        if (auto root = MarkStoreFile::decode(bytes.value())) {
            store->photos = root->photos;
            return store;
        }
        qCDebug(lcSidecar).noquote() << "refused store" << *file << "- it is not a store file";
    } else {
        qCDebug(lcSidecar).noquote() << "refused store" << *file << "-" << bytes.error().text;
    }
    // A file that is there but unusable is reported and then left alone.
    store->loadError = lastPathComponent(*file) + QStringLiteral(" could not be read");
    return store;
}

// ---------------------------------------------------------------- MarkStore: entries

QString MarkStore::storeKey(const QString& photoKey) const {
    // The comparison respects case and the prefixes are lower-case, so the photo key has to be
    // lower-case already. With the prefix "/data/set/", "/data/set/sub/a.jpg" becomes "sub/a.jpg".
    for (const QString& prefix : prefixes_)
        if (photoKey.startsWith(prefix))
            return photoKey.mid(prefix.size());
    return photoKey;
}

std::optional<StoredPhoto> MarkStore::entry(const QString& photoKey) const {
    const auto it = photos.constFind(storeKey(photoKey));
    return it == photos.constEnd() ? std::nullopt : std::optional(*it);
}

void MarkStore::setEntry(const QString& photoKey, const std::optional<StoredPhoto>& entry) {
    // An entry with nothing but unwritten set is empty too, and its flag goes with it.
    if (!entry || entry->isEmpty())
        photos.remove(storeKey(photoKey));
    else
        photos.insert(storeKey(photoKey), *entry);
}

QList<QPair<QString, StoredPhoto>> MarkStore::entries() const {
    QList<QPair<QString, StoredPhoto>> list;
    list.reserve(photos.size());
    for (auto it = photos.cbegin(); it != photos.cend(); ++it) {
        const QString& key = it.key();
        // The leading slash tells a whole key from a relative one. Relative keys come back under
        // the canonical prefix even if they were stored through the other spelling.
        list.append({key.startsWith(QLatin1Char('/')) ? key : prefixes_.first() + key, it.value()});
    }
    return list;
}

int MarkStore::unwrittenCount() const {
    return int(std::count_if(photos.cbegin(), photos.cend(), [](const StoredPhoto& p) { return p.unwritten == true; }));
}

void MarkStore::markWritten(const QStringList& photoKeys) {
    for (const QString& key : photoKeys) {
        const auto it = photos.find(storeKey(key));
        // Resetting the field, rather than storing false, leaves its key out of the JSON. Photos
        // without an entry are passed over, and none is created for them.
        if (it != photos.end())
            it->unwritten.reset();
    }
}

void MarkStore::replaceAll(const QHash<QString, StoredPhoto>& byPhotoKey, const QSet<QString>& present) {
    // Cleared before the input is read, so byPhotoKey must not be this store's own photos.
    photos.clear();
    QHash<QString, QStringList> byStoreKey;
    for (auto it = byPhotoKey.cbegin(); it != byPhotoKey.cend(); ++it)
        if (!it.value().isEmpty())
            byStoreKey[storeKey(it.key())].append(it.key());

    auto rank = [&](const QString& key) {
        // False sorts before true, so the negated tests put present and canonical keys first. The
        // key itself breaks ties, which makes the result independent of the hash's order.
        return std::tuple(!present.contains(key), !key.startsWith(prefixes_.first()), key);
    };
    for (auto it = byStoreKey.begin(); it != byStoreKey.end(); ++it) {
        QStringList& keys = it.value();
        std::sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
        // If "/data/set/a.jpg" and "/link/a.jpg" both give "a.jpg" and only the second is present,
        // the second is the base and the first only fills its gaps.
        StoredPhoto merged = byPhotoKey.value(keys.first());
        for (qsizetype i = 1; i < keys.size(); ++i)
            fillFrom(merged, byPhotoKey.value(keys[i]));
        photos.insert(it.key(), merged);
    }
}

MarkStoreFile MarkStore::snapshot() const {
    MarkStoreFile root;
    // Records the folder as opened now, not the one named in the loaded file.
    root.folder = folderPath(folder);
    root.photos = photos;
    return root;
}

Result<void> MarkStore::save() const {
    // Saving now would replace the unreadable file with an almost empty one. The error number is 0
    // because no system call failed here. Unwritten flags are saved as they are; markWritten
    // clears them.
    if (loadError)
        return Error{*loadError, 0};
    return write(snapshot(), file);
}
