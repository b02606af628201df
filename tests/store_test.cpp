/*
 * Checks the store of photo marks from its values up to its files: the emptiness and location
 * rules of a stored photo, strict decoding and sorted encoding, stores kept in the photo folder or
 * in the data folder, volume identity, and the step from stored entries into XMP sidecars. The
 * file tests share a fixture that builds a temporary root with a Shoot folder and points
 * XDG_DATA_HOME into it until teardown. They usually make a store, set entries under lower-cased
 * absolute keys, save, then load again or read the bytes. A store that failed to load must refuse
 * to save. sha256sum and exiftool give a second opinion on hashes and written metadata.
 */
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/AppPaths.h"
#include "platform/FileSystem.h"
#include "platform/Volumes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Gives empty bytes when the file cannot be opened, the same result as for an empty file, so an
// empty answer says nothing about whether the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps the photos text in an envelope that decodes, so when a case built with it is refused, the
// photos part is the cause.
QString storeText(const QByteArray& photosJson) {
    return QStringLiteral(R"({"app": "Kelvo", "version": 1, "folder": "/x", "photos": %1})")
        .arg(QString::fromUtf8(photosJson));
}

// Sets the mark alone and leaves location, IPTC and unwritten absent. marked(Flag::none, 0)
// therefore still holds a mark and is not the same as StoredPhoto().
StoredPhoto marked(Flag flag, int stars, std::optional<LabelColor> color = std::nullopt) {
    StoredPhoto p;
    p.mark = Mark{flag, stars, color};
    return p;
}

// Each test gets its own data folder, so library files never touch the user's.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Stores resolve links when they map keys, so the root has to be canonical. With a
        // temporary folder reached through a link, the expected paths below would not match.
        root = QFileInfo(dir.path()).canonicalFilePath();
        oldData = qgetenv("XDG_DATA_HOME");
        // Must be in place before a test asks for a library path, because that path is built from
        // this variable.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        // The folder has to exist before a store is made for it, since a missing path can be
        // neither resolved through links nor asked for its volume.
        QDir().mkpath(root + "/Shoot");
    }
    void TearDown() override {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing, and
        // both end up unset here.
        if (oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData);
    }
    QString shoot() const { return root + "/Shoot"; }

    // Deletes the whole tree when the fixture is destroyed, which is after TearDown has put the
    // environment back.
    QTemporaryDir dir;
    QString root;
    QByteArray oldData;
};

}  // namespace

// ---------------------------------------------------------------- values

TEST(StoredPhoto, LocationHasThreeStatesAndEmptinessIgnoresUnwritten) {
    StoredPhoto p;
    EXPECT_TRUE(p.isEmpty());
    // The result is an optional inside an optional: outer empty means nothing is known, outer set
    // with inner empty means the location was removed on purpose, and both set is a position.
    EXPECT_EQ(p.location(), std::nullopt);

    p.latitude = 46.05;
    EXPECT_EQ(p.location(), std::nullopt);  // one coordinate says nothing
    EXPECT_TRUE(p.isEmpty());
    p.longitude = 14.5;
    EXPECT_EQ(p.location(), (std::optional<std::optional<GeoPoint>>(GeoPoint{46.05, 14.5})));
    EXPECT_FALSE(p.isEmpty());

    p.noLocation = true;  // wins over the coordinates
    // The inner optional is spelled out because a bare nullopt would make the outer one empty,
    // which is the "unknown" state and not "removed".
    EXPECT_EQ(p.location(), (std::optional<std::optional<GeoPoint>>(std::optional<GeoPoint>())));

    StoredPhoto onlyUnwritten;
    // unwritten is bookkeeping about the other fields, so on its own it gives an entry nothing
    // worth keeping.
    onlyUnwritten.unwritten = true;
    EXPECT_TRUE(onlyUnwritten.isEmpty());
    StoredPhoto noLocationFalse;
    // For emptiness, false counts the same as absent; true is what carries information.
    noLocationFalse.noLocation = false;
    EXPECT_TRUE(noLocationFalse.isEmpty());

    StoredPhoto emptyIptc;
    emptyIptc.iptc = IPTCMeta();
    // The presence of an IPTC block counts, even when its fields are blank, because it can stand
    // for metadata that was cleared.
    EXPECT_FALSE(emptyIptc.isEmpty());
    EXPECT_FALSE(marked(Flag::none, 0).isEmpty());  // an explicit cleared mark

    // Hand-edited coordinates that are no position are an unknown location.
    StoredPhoto wild;
    // The value is finite, so a check for infinity alone would let it through; it is the latitude
    // range of -90 to 90 that rules it out.
    wild.latitude = 1e300;
    wild.longitude = 14.5;
    EXPECT_EQ(wild.location(), std::nullopt);

    StoredPhoto a = marked(Flag::pick, 3), b = a;
    // In a the field is absent and in b it is false. Emptiness treats the two alike, equality does
    // not.
    b.unwritten = false;
    EXPECT_NE(a, b);  // equality covers unwritten too
}

TEST(MarkStorage, RawValuesRoundTrip) {
    for (MarkStorage s : allMarkStorages)
        EXPECT_EQ(markStorageFromString(toString(s)), s);
    // Pins the exact text, since a round trip alone would still pass if the name changed on both
    // sides.
    EXPECT_EQ(toString(MarkStorage::folderFile), "folderFile");
    // Matching is case-sensitive, and an unknown name gives nothing instead of a default.
    EXPECT_EQ(markStorageFromString("Library"), std::nullopt);
}

TEST(MarkStoreFile, DecodingIsStrictAboutTypesAndLenientAboutKeys) {
    struct Case {
        QString text;
        bool decodes;
    };
    // The first group varies the envelope: app, version, folder and photos must be present with
    // the right types, but app "Other" and version 2 are accepted and extra keys are ignored. The
    // second group varies one photo: null counts as absent for optional fields, while a mark needs
    // both flag and stars. A wrong type or unknown name refuses the whole file instead of dropping
    // one field. 1e999 is refused because it does not fit in a double.
    const Case cases[] = {
        {"{ not json", false},
        {R"({"version": 1, "folder": "/x", "photos": {}})", false},
        {R"({"app": "Kelvo", "folder": "/x", "photos": {}})", false},
        {R"({"app": "Kelvo", "version": 1, "photos": {}})", false},
        {R"({"app": "Kelvo", "version": 1, "folder": "/x"})", false},
        {R"({"app": "Kelvo", "version": 1.5, "folder": "/x", "photos": {}})", false},
        {R"({"app": "Kelvo", "version": "1", "folder": "/x", "photos": {}})", false},
        {R"({"app": "Kelvo", "version": 1, "folder": "/x", "photos": []})", false},
        {R"([1, 2])", false},
        {R"({"app": "Other", "version": 2, "folder": "/y", "photos": {}, "extra": [1]})", true},
        {storeText(R"({"a": {}})"), true},
        {storeText(R"({"a": {"latitude": null, "mark": null, "iptc": null, "unknown": {"x": 1}}})"), true},
        {storeText(R"({"a": {"latitude": "46.0"}})"), false},
        {storeText(R"({"a": {"noLocation": 1}})"), false},
        {storeText(R"({"a": {"unwritten": "yes"}})"), false},
        {storeText(R"({"a": {"mark": {"flag": "maybe", "stars": 1}}})"), false},
        {storeText(R"({"a": {"mark": {"flag": "pick"}}})"), false},
        {storeText(R"({"a": {"mark": {"flag": "pick", "stars": 2.5}}})"), false},
        {storeText(R"({"a": {"mark": {"flag": "pick", "stars": 2, "color": "purple"}}})"), false},
        {storeText(R"({"a": {"mark": {"flag": "pick", "stars": 2, "color": null}}})"), true},
        {storeText(R"({"a": {"iptc": {"title": "t"}}})"), false},
        {storeText(R"({"a": 5})"), false},
        {storeText(R"({"a": {"latitude": 1e999}})"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkStoreFile::decode(c.text.toUtf8()).has_value(), c.decodes) << qPrintable(c.text);
}

TEST(MarkStoreFile, StarsFromAHandEditedFileAreKeptInRange) {
    // Out-of-range whole numbers are clamped, 9 to 5 and -4 to 0, whereas 2.5 stars in the table
    // above refuses the file.
    const auto file = MarkStoreFile::decode(storeText(R"({"a": {"mark": {"flag": "pick", "stars": 9}},
        "b": {"mark": {"flag": "none", "stars": -4}}})")
                                                .toUtf8());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->photos.value("a").mark->stars, 5);
    EXPECT_EQ(file->photos.value("b").mark->stars, 0);
}

TEST(MarkStoreFile, EncodesSortedPrettyAndWithoutAbsentKeys) {
    MarkStoreFile root;
    root.folder = "/Users/me/Shoot";
    StoredPhoto p = marked(Flag::pick, 3, LabelColor::red);
    p.latitude = 46.051083;
    p.longitude = 14.505126;
    // Goes in before "a", so the order checked below cannot come from the order of insertion.
    root.photos.insert("day2/b", p);
    StoredPhoto q;
    q.noLocation = true;
    q.unwritten = true;
    root.photos.insert("a", q);

    const QByteArray bytes = root.encode();
    const QString text = QString::fromUtf8(bytes);
    // Absent fields must leave no key at all. A plain text search is enough because no folder, key
    // or value used here contains these words.
    EXPECT_FALSE(text.contains("null"));
    EXPECT_FALSE(text.contains("iptc"));
    // Fixes the indent at four spaces; the comma shows that more keys follow app.
    EXPECT_TRUE(text.contains("\n    \"app\": \"Kelvo\",\n"));
    // No comma after the 1: version sorts behind app, folder and photos and so closes the object.
    EXPECT_TRUE(text.contains("\"version\": 1\n"));
    // Sorted keys at every level: a before day2/b, app before folder before photos.
    EXPECT_LT(text.indexOf("\"a\""), text.indexOf("\"day2/b\""));
    EXPECT_LT(text.indexOf("\"app\""), text.indexOf("\"folder\""));
    EXPECT_LT(text.indexOf("\"folder\""), text.indexOf("\"photos\""));
    EXPECT_LT(text.indexOf("\"latitude\""), text.indexOf("\"longitude\""));
    EXPECT_LT(text.indexOf("\"longitude\""), text.indexOf("\"mark\""));

    const auto back = MarkStoreFile::decode(bytes);
    ASSERT_TRUE(back);
    // Compares the whole structure, so it also covers the fields that the text checks above do not
    // look at.
    EXPECT_EQ(*back, root);
}

// ---------------------------------------------------------------- store files

TEST_F(StoreTest, FolderFileKeysAreRelativeAndComeBackAbsolute) {
    auto store = MarkStore::make(MarkStorage::folderFile, shoot());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->file, shoot() + "/Kelvo.json");
    EXPECT_FALSE(store->loadError);
    EXPECT_TRUE(store->photos.isEmpty());

    // Photo keys are lower-cased absolute paths, while the path of the store file keeps the
    // folder's real case.
    const QString base = shoot().toLower();
    store->setEntry(base + "/a", marked(Flag::pick, 1));
    store->setEntry(base + "/day2/b", marked(Flag::reject, 0));
    store->setEntry("/elsewhere/c", marked(Flag::none, 4));
    // Keys inside the folder lose its prefix, which keeps a folder file valid when the folder
    // moves. A key from elsewhere has no such prefix and stays absolute.
    EXPECT_EQ(QSet<QString>(store->photos.keyBegin(), store->photos.keyEnd()),
              (QSet<QString>{"a", "day2/b", "/elsewhere/c"}));
    EXPECT_EQ(store->entry(base + "/day2/b"), marked(Flag::reject, 0));

    QSet<QString> absolute;
    for (const auto& [key, photo] : store->entries())
        absolute.insert(key);
    // entries() puts the prefix back, so callers get the same keys they passed to setEntry.
    EXPECT_EQ(absolute, (QSet<QString>{base + "/a", base + "/day2/b", "/elsewhere/c"}));

    store->setEntry(base + "/a", StoredPhoto());  // empty removes
    store->setEntry(base + "/day2/b", std::nullopt);
    EXPECT_EQ(store->photos.keys(), QStringList{"/elsewhere/c"});

    // Sidecar storage has no store file, so there is neither a path to give nor a store to make.
    EXPECT_FALSE(MarkStore::fileURL(MarkStorage::sidecars, shoot()));
    EXPECT_FALSE(MarkStore::make(MarkStorage::sidecars, shoot()));
    // setEntry changes memory alone; the file appears with the first save, and none has happened
    // yet.
    EXPECT_FALSE(MarkStore::exists(MarkStorage::folderFile, shoot()));
}

TEST_F(StoreTest, ALinkedFolderMapsBothSpellingsToOneKey) {
    const QString link = root + "/ViaLink";
    ASSERT_EQ(::symlink(QFile::encodeName(shoot()).constData(), QFile::encodeName(link).constData()), 0);
    auto store = MarkStore::make(MarkStorage::folderFile, link);
    ASSERT_TRUE(store);
    // Set through the link and read through the real path: both prefixes are cut to the same key,
    // "img_1", so one photo cannot end up with two entries.
    store->setEntry(link.toLower() + "/img_1", marked(Flag::pick, 2));
    EXPECT_EQ(store->entry(shoot().toLower() + "/img_1"), marked(Flag::pick, 2));
    ASSERT_EQ(store->entries().size(), 1);
    // Whichever spelling was used to set the entry, it comes back under the canonical folder.
    EXPECT_EQ(store->entries().first().first, shoot().toLower() + "/img_1");
    EXPECT_EQ(store->snapshot().folder, link);  // as opened, link kept
}

TEST_F(StoreTest, WriteThenLoadGivesEqualEntriesAndUnwrittenIsCleared) {
    // Opened with a trailing slash here and without one when loaded again below; both must lead to
    // the same file and the same relative keys.
    auto store = MarkStore::make(MarkStorage::folderFile, shoot() + "/");
    const QString base = shoot().toLower();
    StoredPhoto full = marked(Flag::pick, 5, LabelColor::blue);
    full.latitude = -22.951916;
    full.longitude = -43.210487;
    IPTCMeta iptc;
    iptc.title = "Čas / time";
    iptc.keywords = {"Places|Slovenia", "dog"};
    full.iptc = iptc;
    full.unwritten = true;
    StoredPhoto removed;
    removed.noLocation = true;
    // False and not absent, so the comparison after loading also shows that the two survive the
    // file as different values.
    removed.unwritten = false;
    StoredPhoto plain = marked(Flag::none, 2);
    store->setEntry(base + "/a", full);
    store->setEntry(base + "/b", removed);
    store->setEntry(base + "/c", plain);
    // Counts entries where the flag is true. /b has false and /c has none, which leaves /a.
    EXPECT_EQ(store->unwrittenCount(), 1);
    ASSERT_TRUE(store->save().ok());

    auto again = MarkStore::make(MarkStorage::folderFile, shoot());
    EXPECT_FALSE(again->loadError);
    EXPECT_EQ(again->photos, store->photos);
    EXPECT_EQ(again->entry(base + "/b")->location(),
              (std::optional<std::optional<GeoPoint>>(std::optional<GeoPoint>())));

    // The second key has no entry. It must be ignored and not created, hence the size of 3 below.
    again->markWritten({base + "/a", base + "/missing"});
    EXPECT_EQ(again->unwrittenCount(), 0);
    EXPECT_EQ(again->photos.size(), 3);
    ASSERT_TRUE(again->save().ok());
    const QJsonObject a = QJsonDocument::fromJson(readAll(again->file)).object()["photos"].toObject()["a"].toObject();
    // A written entry loses the key altogether instead of storing false, and keeps its other data.
    EXPECT_FALSE(a.contains("unwritten"));
    EXPECT_TRUE(a.contains("iptc"));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(again->file)).object()["folder"].toString(), shoot());
}

TEST_F(StoreTest, AStoreLargerThanTheLimitIsRefusedAndNeverOverwritten) {
    // A valid store, padded (sparsely) to one byte beyond the limit.
    const QString file = TestSupport::writeFile(shoot(), "Kelvo.json", storeText("{}").toUtf8());
    ASSERT_TRUE(QFile::resize(file, MarkStore::maxFileBytes + 1));
    auto store = MarkStore::make(MarkStorage::folderFile, shoot());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->loadError, QString("Kelvo.json could not be read"));
    // An edit after the failed load must not make the store savable: saving one entry would
    // replace a file whose contents were not taken in.
    store->setEntry(shoot().toLower() + "/x", marked(Flag::pick, 1));
    EXPECT_FALSE(store->save().ok());
    EXPECT_EQ(QFileInfo(file).size(), MarkStore::maxFileBytes + 1);
}

TEST_F(StoreTest, OnlyAMissingFileIsAnEmptyStoreOtherFailuresAreReportedAndNeverOverwritten) {
    struct Case {
        const char* name;
        std::function<void(const QString& file)> prepare;
    };
    const Case cases[] = {
        {"damaged JSON",
         [](const QString& f) { TestSupport::writeFile(QFileInfo(f).path(), "Kelvo.json", "{ not json"); }},
        {"wrong type",
         [](const QString& f) {
             TestSupport::writeFile(QFileInfo(f).path(), "Kelvo.json",
                                    storeText(R"({"a": {"latitude": "x"}})").toUtf8());
         }},
        {"folder in its place", [](const QString& f) { QDir().mkpath(f); }},
        {"unreadable",
         [](const QString& f) {
             TestSupport::writeFile(QFileInfo(f).path(), "Kelvo.json", storeText("{}").toUtf8());
             ::chmod(QFile::encodeName(f).constData(), 0);
         }},
        // Reading this file fails with an I/O error, for root too.
        {"input output error", [](const QString& f) { ::symlink("/proc/self/mem", QFile::encodeName(f).constData()); }},
        // Opening a FIFO for reading would wait for a writer.
        {"fifo in its place", [](const QString& f) { ::mkfifo(QFile::encodeName(f).constData(), 0644); }},
    };
    for (const Case& c : cases) {
        // Names the case in failure messages, since the same checks run for each of them.
        SCOPED_TRACE(c.name);
        if (QString(c.name) == "unreadable" && TestSupport::runningAsRoot())
            continue;  // root reads anything
        // A separate folder per case, so what one case leaves behind cannot affect the next.
        const QString folder = root + "/" + QString(c.name).replace(' ', '_');
        QDir().mkpath(folder);
        const QString file = folder + "/Kelvo.json";
        c.prepare(file);
        struct stat kind;
        // lstat and not stat, so the link itself is examined and not its target. It also confirms
        // that prepare really put something there.
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &kind), 0);
        // Contents are compared for regular files alone; reading the FIFO here would block the
        // test itself.
        const bool plain = S_ISREG(kind.st_mode);
        const QByteArray before = plain ? readAll(file) : QByteArray();

        auto store = MarkStore::make(MarkStorage::folderFile, folder);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->loadError, QString("Kelvo.json could not be read"));
        EXPECT_TRUE(store->photos.isEmpty());
        store->setEntry(folder.toLower() + "/x", marked(Flag::pick, 1));
        // save() repeats the load error, so the user sees the real cause and not a later write
        // failure.
        EXPECT_EQ(failureText(store->save()), QString("Kelvo.json could not be read"));
        struct stat after;
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &after), 0);
        // Compares just the type bits. A save that renamed a new file into place would turn the
        // link or FIFO into a regular file and show up here.
        EXPECT_EQ(after.st_mode & S_IFMT, kind.st_mode & S_IFMT);
        if (plain) {
            EXPECT_EQ(readAll(file), before);
        }
        ::chmod(QFile::encodeName(file).constData(), 0644);
    }

    // No file: empty and writable; the first write creates the file.
    auto fresh = MarkStore::make(MarkStorage::folderFile, shoot());
    EXPECT_FALSE(fresh->loadError);
    fresh->setEntry(shoot().toLower() + "/x", marked(Flag::pick, 1));
    EXPECT_TRUE(fresh->save().ok());
    EXPECT_TRUE(MarkStore::exists(MarkStorage::folderFile, shoot()));
}

TEST_F(StoreTest, AFailedWriteReportsAndKeepsThePreviousFile) {
    auto store = MarkStore::make(MarkStorage::folderFile, shoot());
    store->setEntry(shoot().toLower() + "/x", marked(Flag::pick, 1));
    ASSERT_TRUE(store->save().ok());
    const QByteArray before = readAll(store->file);

    // A file where a folder of the path should be.
    TestSupport::writeFile(root, "blocker", "x");
    // "blocker" is a regular file, so no folder can be made below it and the system answers
    // ENOTDIR. The error must carry both that number and its text.
    const auto blocked = MarkStore::write(store->snapshot(), root + "/blocker/sub/Kelvo.json");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().errnum, ENOTDIR);
    EXPECT_EQ(blocked.error().text, FileSystem::errorText(ENOTDIR));
    // Intermediate folders are made.
    EXPECT_TRUE(MarkStore::write(store->snapshot(), root + "/new/a/b/Kelvo.json").ok());
    EXPECT_TRUE(QFile::exists(root + "/new/a/b/Kelvo.json"));

    // Mode 0555 lets the folder be listed but no name be added or replaced in it, which stops a
    // save that works through a new file and a rename. Root is not bound by mode bits, so the step
    // would prove nothing there.
    if (!TestSupport::runningAsRoot()) {
        ::chmod(QFile::encodeName(shoot()).constData(), 0555);
        store->setEntry(shoot().toLower() + "/y", marked(Flag::reject, 0));
        EXPECT_FALSE(store->save().ok());
        ::chmod(QFile::encodeName(shoot()).constData(), 0755);
        // Read after the mode is restored; the entry /y exists in memory but must not have reached
        // the file.
        EXPECT_EQ(readAll(store->file), before);
    }
    // No temporary file is left behind.
    EXPECT_EQ(QDir(shoot()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kelvo.json"});
}

TEST_F(StoreTest, ReplaceAllDropsEmptyEntriesAndMergesCollidingKeysDeterministically) {
    const QString link = root + "/Link";
    ASSERT_EQ(::symlink(QFile::encodeName(shoot()).constData(), QFile::encodeName(link).constData()), 0);
    auto store = MarkStore::make(MarkStorage::library, link);
    ASSERT_TRUE(store);
    const QString canonical = shoot().toLower(), viaLink = link.toLower();

    StoredPhoto onlyUnwritten;
    onlyUnwritten.unwritten = true;
    StoredPhoto located;
    located.latitude = 46.0;
    located.longitude = 14.0;
    located.unwritten = true;

    // A QHash has no dependable order, so the outcome of a merge must not rest on which spelling
    // comes up first.
    QHash<QString, StoredPhoto> given{
        {canonical + "/old", marked(Flag::pick, 1)},
        {canonical + "/empty", onlyUnwritten},
        // One photo under both spellings: nothing of either may be lost.
        {canonical + "/same", marked(Flag::pick, 2)},
        {viaLink + "/same", located},
    };
    store->replaceAll(given);
    // Four keys become two: "empty" is dropped because it has nothing but unwritten, and both
    // spellings of "same" fold into one entry beside "old".
    EXPECT_EQ(store->photos.size(), 2);
    EXPECT_FALSE(store->photos.contains("empty"));
    const StoredPhoto same = store->photos.value("same");
    EXPECT_EQ(same.mark, (Mark{Flag::pick, 2, std::nullopt}));  // canonical spelling first
    // The merge goes field by field. The canonical entry has a mark but no location, so the
    // location and the unwritten flag are filled in from the other spelling.
    EXPECT_EQ(same.latitude, 46.0);
    EXPECT_EQ(same.unwritten, true);

    // A key of a photo on the list wins where both hold a value.
    given.insert(viaLink + "/same", marked(Flag::reject, 0));
    // Both spellings now hold a mark, pick with 2 stars and reject with 0. Listing the link's key
    // in the second argument turns the order round, so reject wins; without the list, pick wins
    // again below.
    store->replaceAll(given, {viaLink + "/same"});
    EXPECT_EQ(store->photos.value("same").mark, (Mark{Flag::reject, 0, std::nullopt}));
    store->replaceAll(given);
    EXPECT_EQ(store->photos.value("same").mark, (Mark{Flag::pick, 2, std::nullopt}));
    // The given entries replace what was there and are not added to it, so an empty set clears the
    // store.
    store->replaceAll({});
    EXPECT_TRUE(store->photos.isEmpty());
}

// ---------------------------------------------------------------- library files

TEST_F(StoreTest, LibraryFilesAreNamedPerVolumeAndPath) {
    const QString identity = MarkStore::libraryIdentity(shoot());
    // The identity is the volume, a bar, then the path. The volume part must not be empty for a
    // folder that exists, or equal paths on different cards would share one library file.
    EXPECT_TRUE(identity.contains('|'));
    EXPECT_FALSE(identity.startsWith('|'));
    EXPECT_TRUE(identity.endsWith("|" + shoot()));
    // "sub" does not exist, so the path has to be tidied as text; the trailing slash goes as well.
    EXPECT_EQ(MarkStore::libraryIdentity(shoot() + "/sub/../"), identity);  // standardized

    const auto file = MarkStore::fileURL(MarkStorage::library, shoot());
    ASSERT_TRUE(file);
    EXPECT_TRUE(
        QRegularExpression("^" + QRegularExpression::escape(root + "/data/kelvo/Marks/") + "[0-9a-f]{24}\\.json$")
            .match(*file)
            .hasMatch())
        << qPrintable(*file);
    // Ties the two functions together: the file name depends on nothing but the identity.
    EXPECT_EQ(lastPathComponent(*file), MarkStore::libraryFileName(identity));

    QDir().mkpath(root + "/Other");
    EXPECT_NE(MarkStore::fileURL(MarkStorage::library, root + "/Other"), file);
    EXPECT_NE(MarkStore::fileURL(MarkStorage::library, root + "/shoot"), file);  // case counts
    EXPECT_EQ(MarkStore::fileURL(MarkStorage::library, shoot()), file);          // stable

    // The digits are SHA-256 of the identity, as sha256sum computes it.
    QProcess sum;
    sum.start("sha256sum");
    sum.write(identity.toUtf8());
    // sha256sum reads until its input ends, so without closing the channel it would keep waiting.
    // The identity is sent with no newline, which would change the digest.
    sum.closeWriteChannel();
    sum.waitForFinished();
    // The name keeps the first 24 of the digest's 64 hex digits.
    EXPECT_EQ(lastPathComponent(*file), QString(sum.readAllStandardOutput().left(24)) + ".json");

    // A folder whose properties cannot be read has no volume part.
    EXPECT_TRUE(MarkStore::libraryIdentity(root + "/gone").startsWith('|'));

    // Library stores never write into the folder.
    auto store = MarkStore::make(MarkStorage::library, shoot());
    store->setEntry(shoot().toLower() + "/a", marked(Flag::pick, 1));
    ASSERT_TRUE(store->save().ok());
    EXPECT_TRUE(QFile::exists(*file));
    EXPECT_TRUE(QDir(shoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(MarkStore::exists(MarkStorage::library, shoot()));
    // A second store for the same folder must find the same file, and its entries must come back
    // equal.
    EXPECT_EQ(MarkStore::make(MarkStorage::library, shoot())->photos, store->photos);
}

TEST(Volumes, UuidComesFromTheMountsDeviceInUdevsList) {
    QTemporaryDir dir;
    const QString root = dir.path();
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &st), 0);
    // The table row is filled with the real device number of the temporary folder, because that
    // number is what links a folder to its mount. The mount point in the row is not a parent of
    // the folder, so matching by path would find nothing.
    const QString device = QString("%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
    // A device node every system has stands in for the disk.
    const QString info =
        TestSupport::writeFile(root, "mountinfo",
                               QString("22 28 0:21 / /proc rw - proc proc rw\n"
                                       "28 1 %1 / /media/u/My\\040Card rw,relatime shared:1 - vfat /dev/null rw\n")
                                   .arg(device)
                                   .toUtf8());
    QDir().mkpath(root + "/by-uuid");
    // A second link that must be passed over: the right one is picked by the device it points to,
    // and its name is then the UUID.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(root + "/by-uuid/0000-AAAA").constData()), 0);
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(root + "/by-uuid/1234-ABCD").constData()), 0);

    const auto mount = Volumes::mountOf(root, info);
    ASSERT_TRUE(mount);
    // The mount table writes a space as the octal escape \040, which has to be decoded before the
    // path can be used.
    EXPECT_EQ(mount->mountPoint, "/media/u/My Card");
    EXPECT_EQ(mount->source, "/dev/null");
    EXPECT_EQ(mount->type, "vfat");
    EXPECT_EQ(Volumes::uuidOfDevice("/dev/null", root + "/by-uuid"), QString("1234-ABCD"));
    EXPECT_EQ(Volumes::volumeUuid(root, info, root + "/by-uuid"), "1234-ABCD");

    // No udev list: the file system's own id, or the fixed name; never empty.
    const QString fallback = Volumes::volumeUuid(root, info, root + "/none");
    EXPECT_FALSE(fallback.isEmpty());
    EXPECT_TRUE(fallback == Volumes::noUuid || fallback.startsWith("fsid-")) << qPrintable(fallback);
    // Asked twice with the same answer, since an id that changed between calls could not identify
    // a volume.
    EXPECT_EQ(Volumes::volumeUuid(root, info, root + "/none"), fallback);
    EXPECT_EQ(Volumes::volumeUuid("/proc", info, root + "/none"), Volumes::noUuid);
    // A folder that cannot be examined gives an empty string, which is distinct from noUuid. It
    // matches the identity of a missing folder, which starts with the bar.
    EXPECT_EQ(Volumes::volumeUuid(root + "/missing", info, root + "/by-uuid"), "");
    EXPECT_FALSE(Volumes::mountOf(root, root + "/no-table"));
}

// ---------------------------------------------------------------- into sidecars

namespace {

// Reads the sidecar with an independent tool, so a mistake shared by the project's own writer and
// reader would still show. -n asks for plain numbers instead of formatted text, and -j prints an
// array with one object per file. If the tool cannot run, the result is an empty object.
QJsonObject exiftoolXmp(const QString& path) {
    QProcess p;
    p.start("exiftool", {"-j", "-n", "-XMP:Rating", "-XMP:Label", "-XMP:Title", "-XMP:GPSLatitude", "-XMP:GPSLongitude",
                         "-XMP-darktable:all", path});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array().first().toObject();
}

}  // namespace

TEST_F(StoreTest, WriteStoredCreatesNoSidecarForAClearedMarkAndClearsAnExistingOne) {
    const QString sidecar = shoot() + "/IMG_1.xmp";
    // Succeeds without writing: with no sidecar there is nothing to clear, and a file saying "no
    // mark" would just be clutter.
    EXPECT_TRUE(XMP::writeStored(marked(Flag::none, 0), sidecar).ok());
    EXPECT_FALSE(QFile::exists(sidecar));

    ASSERT_TRUE(XMP::write(Mark{Flag::pick, 4, LabelColor::green}, sidecar).ok());
    EXPECT_TRUE(XMP::writeStored(marked(Flag::none, 0), sidecar).ok());
    const QString text = QString::fromUtf8(readAll(sidecar));
    // Clearing writes the rating as 0 but removes the label and flag properties altogether.
    EXPECT_EQ(XMP::value(text, u"xmp:Rating"), QString("0"));
    EXPECT_FALSE(XMP::value(text, u"xmp:Label"));
    EXPECT_FALSE(XMP::value(text, u"kelvo:Flag"));
}

TEST_F(StoreTest, WriteStoredKeepsAnotherToolsSidecarAndOtherToolsReadTheValues) {
    const QString source = TestSupport::fixture("xmp/darktable/demosaic-xtrans-vng.xmp");
    if (!QFile::exists(source))
        GTEST_SKIP();
    const QString sidecar = shoot() + "/mire1-xtrans.xmp";
    ASSERT_TRUE(QFile::copy(source, sidecar));
    // The copy keeps the sample's read-only mode, which a write refuses.
    QFile::setPermissions(sidecar, QFile::ReadOwner | QFile::WriteOwner);
    // Taken before the write, to be compared property by property at the end.
    const QJsonObject before = exiftoolXmp(sidecar);

    StoredPhoto entry = marked(Flag::pick, 2, LabelColor::yellow);
    entry.latitude = 46.051083;
    entry.longitude = 14.505126;
    IPTCMeta iptc;
    // The ampersand has to be escaped in XML and come back as a plain one, both here and in
    // exiftool.
    iptc.title = "Bled & lake";
    entry.iptc = iptc;
    ASSERT_TRUE(XMP::writeStored(entry, sidecar).ok());

    const QString text = QString::fromUtf8(readAll(sidecar));
    EXPECT_EQ(XMP::read(text), entry.mark);
    ASSERT_TRUE(XMP::readLocation(text));
    // XMP holds coordinates as text in degrees and minutes, 46.051083 being 46 degrees and 3.06498
    // minutes, so a small rounding difference is allowed.
    EXPECT_NEAR(XMP::readLocation(text)->latitude, 46.051083, 1e-6);
    EXPECT_EQ(XMP::readIPTC(text)->title, "Bled & lake");

    const QJsonObject after = exiftoolXmp(sidecar);
    EXPECT_EQ(after["Rating"].toDouble(), 2);
    EXPECT_EQ(after["Label"].toString(), "Yellow");
    EXPECT_EQ(after["Title"].toString(), "Bled & lake");
    EXPECT_NEAR(after["GPSLatitude"].toDouble(), 46.051083, 1e-6);
    EXPECT_NEAR(after["GPSLongitude"].toDouble(), 14.505126, 1e-6);
    // darktable's own properties are all still there, unchanged.
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!QStringList{"Rating", "Label", "Title", "GPSLatitude", "GPSLongitude"}.contains(it.key())) {
            EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
        }
    // Guards the loop above: with an empty result from exiftool it would run over nothing and
    // pass.
    EXPECT_GT(before.size(), 5);

    // Removing the location leaves the rest alone.
    StoredPhoto removal;
    // The mark is absent here, which means "leave it alone", unlike marked(Flag::none, 0), which
    // clears it. Hence the mark from the first write is still expected below.
    removal.noLocation = true;
    ASSERT_TRUE(XMP::writeStored(removal, sidecar).ok());
    const QString removed = QString::fromUtf8(readAll(sidecar));
    EXPECT_FALSE(XMP::readLocation(removed));
    EXPECT_EQ(XMP::read(removed), entry.mark);
    // Removing from a photo without a sidecar creates none.
    EXPECT_TRUE(XMP::writeStored(removal, shoot() + "/none.xmp").ok());
    EXPECT_FALSE(QFile::exists(shoot() + "/none.xmp"));
}

TEST_F(StoreTest, WriteStoredStopsAtAStoredLocationThatIsNoPosition) {
    const QString sidecar = shoot() + "/IMG_2.xmp";
    // One case each for a latitude far out of range, a longitude below -180 and a latitude just
    // below -90; the other coordinate of each pair is valid.
    for (auto [lat, lon] : {std::pair{1e300, 14.0}, std::pair{46.0, -181.0}, std::pair{-91.0, 0.0}}) {
        // Starts each round without a sidecar, so the mark found below was written in this round.
        QFile::remove(sidecar);
        StoredPhoto entry = marked(Flag::pick, 3);
        entry.latitude = lat;
        entry.longitude = lon;
        IPTCMeta iptc;
        iptc.title = "never written";
        entry.iptc = iptc;
        // The steps run as mark, location, IPTC. The mark creates the sidecar, then the bad
        // location ends the call with an error, so a failed result does not mean the file is
        // untouched.
        EXPECT_FALSE(XMP::writeStored(entry, sidecar).ok()) << lat << " " << lon;  // refused
        const QString text = QString::fromUtf8(readAll(sidecar));
        EXPECT_EQ(XMP::read(text), entry.mark);  // the step before stays done
        EXPECT_FALSE(XMP::readLocation(text));
        EXPECT_FALSE(XMP::readIPTC(text));  // the step after is not tried
    }
}
