// IPTC fields written by the Library to the photos of a real folder: into
// their sidecars (read back with exiftool), into Kelvo.json and into the
// library file; variables and text codes filled in per photo; failures in
// the middle of a batch stay reported after the successes that follow.

#include "checks/FolderFingerprint.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/PhotoDetails.h"
#include "library/StorageState.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "platform/Settings.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// Drives a real Library over copied photos and checks what applyIPTC leaves behind in sidecars,
// store files, the in-memory table and the reported save error. A typical test fills a Fixture,
// opens a folder with openAndWait, applies an IPTCMeta together with the set of ticked fields, and
// calls settle before it looks for a sidecar. Sidecars are read back by the exiftool program,
// which has to be installed, so the check does not lean on Kelvo's own XMP reader. useDataHome
// runs while this constant is initialised, ahead of the test bodies.
const bool dataHomeSet = useDataHome();

// The set that stands for every box ticked. With it an empty value in IPTCMeta is a request to
// clear that field, not to leave it alone.
const QSet<IPTCField> allFields(std::begin(allIPTCFields), std::end(allIPTCFields));

// Real photos with real EXIF, copied under new names.
void copyPhotos(const Fixture& f, const QString& folder, const QStringList& names) {
    // mkpath also creates missing parents and succeeds when the folder is already there.
    QDir().mkpath(f.at(folder));
    const QStringList sources = {"jpeg/camera/Canon EOS 7D.jpg", "jpeg/camera/Nikon D70.jpg",
                                 "jpeg/camera/Canon EOS 5D.jpg", "jpeg/camera/Olympus PEN E-P3.jpg"};
    // The sources repeat after four names, so a fifth name would get the Canon EOS 7D picture
    // again. QFile::copy does not overwrite, so a name used twice fails here. A failed ASSERT
    // returns from this helper only; the calling test goes on.
    for (qsizetype i = 0; i < names.size(); ++i)
        ASSERT_TRUE(QFile::copy(TestSupport::fixture(sources[i % sources.size()]), f.at(folder + "/" + names[i])));
}

// What exiftool reads from a sidecar: the eight IPTC properties Kelvo writes,
// as one IPTCMeta (keywords from dc:subject) plus the hierarchical list.
struct Read {
    // The creators are joined into one string here, because IPTCMeta keeps a single creator text.
    IPTCMeta meta;
    QStringList hierarchical;
    // The raw JSON, for properties that IPTCMeta has no member for, such as Rating and Software.
    QJsonObject all;
};

// exiftool prints a list of one item as a bare value and a longer one as an array, so the single
// keyword dog arrives as a string and still has to become a list of one. Going through QVariant
// keeps items that look like numbers: QJsonValue::toString gives an empty string for a JSON
// number.
QStringList listOf(const QJsonValue& v) {
    if (v.isArray()) {
        QStringList out;
        for (const QJsonValue& item : v.toArray())
            out.append(item.toVariant().toString());
        return out;
    }
    // A property that is absent becomes an empty list, not a list holding one empty string;
    // otherwise a cleared keyword list would not compare equal to an empty one.
    if (v.isUndefined() || v.isNull())
        return {};
    return {v.toVariant().toString()};
}

// Starts exiftool and blocks for up to a minute. If it yields no JSON array, because the file is
// missing for instance, the result is a default Read, which looks the same as a sidecar with no
// fields. Callers that expect something empty therefore also check a value that must be there.
Read exiftool(const QString& file) {
    QProcess p;
    // Limiting the output to the XMP group keeps file details and other metadata blocks from
    // standing in for a property the sidecar lacks.
    p.start("exiftool", {"-j", "-XMP:all", file});
    p.waitForFinished(60000);
    const QJsonArray arr = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    Read r;
    if (arr.isEmpty())
        return r;
    // One file was asked for, so the array holds one object.
    const QJsonObject o = arr.first().toObject();
    r.all = o;
    // Read through QVariant for the same reason as the list items: a title such as 2026 is printed
    // as a JSON number.
    r.meta.title = o.value("Title").toVariant().toString();
    r.meta.caption = o.value("Description").toVariant().toString();
    r.meta.keywords = listOf(o.value("Subject"));
    // The XMP creator is a list, so two names come back as one text with a comma and a space
    // between them.
    r.meta.creator = listOf(o.value("Creator")).join(", ");
    r.meta.copyright = o.value("Rights").toVariant().toString();
    r.meta.city = o.value("City").toVariant().toString();
    r.meta.country = o.value("Country").toVariant().toString();
    r.hierarchical = listOf(o.value("HierarchicalSubject"));
    return r;
}

// A sidecar another tool wrote: a rating, a keyword, and a property of its own.
const char foreign[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "xmp:Rating=\"2\" tiff:Software=\"Other Tool 3\">"
    "<dc:subject><rdf:Bag><rdf:li>dog</rdf:li></rdf:Bag></dc:subject>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

// The outer loop runs over the names, so the result has the order of the names and not of the
// folder; the seq check below depends on that. A name the folder lacks adds nothing, so taking [0]
// is valid only for a photo known to be loaded.
QList<Photo> photosNamed(Library& lib, const QStringList& names) {
    QList<Photo> out;
    for (const QString& n : names)
        for (const Photo& p : lib.folder().photos())
            if (p.name == n)
                out.append(p);
    return out;
}

}  // namespace

// IMG_1 has a sidecar from elsewhere before the folder opens and IMG_3 has none, so one batch
// covers both merging into existing content and creating a new file. IMG_2 stays out of the batch
// to show that neighbours are left alone.
TEST(LibraryIptc, SidecarsGetTheMergedFieldsAndKeepEverythingElse) {
    Fixture f;
    copyPhotos(f, "s", {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"});
    TestSupport::writeFile(f.at("s"), "IMG_1.xmp", foreign);
    f.settings().set(QLatin1String(MetadataKeys::codeReplacements),
                     QJsonObject{{"me", "Ana Novak"}, {"bled", "Places|Slovenia|Bled"}});
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    // Shows that opening the folder already read the foreign keyword. Without this the merge
    // checked further down would have nothing to merge with.
    ASSERT_EQ(lib.photoDetails().iptcMeta(photosNamed(lib, {"IMG_1.jpg"})[0]).keywords, QStringList{"dog"});
    // Undo steps and marks are taken before the write, to be compared once everything has settled.
    const qsizetype undoSteps = lib.markBook().undoStack().size();
    const QHash<qint64, Mark> marks = lib.markBook().marks();
    DetailChanges seen;
    // The flags of all signals are gathered with |=, so it does not matter which emission carries
    // the iptc flag or how many there are.
    QObject::connect(&lib, &Library::detailsChanged, [&](DetailChanges c) { seen |= c; });

    const IPTCMeta values{.title = "{name} #{seq}",
                          .caption = "Taken by \\me\\ in {folder}",
                          .keywords = {"Dog", "beach", "\\bled\\", "{nope}"},
                          .creator = "\\me\\",
                          .copyright = "© {year} \\me\\",
                          .city = "Bled",
                          .country = ""};
    // Written in this order: seq follows the list, not the folder.
    EXPECT_TRUE(
        lib.photoDetails().applyIPTC(values, allFields, true, photosNamed(lib, {"IMG_3.jpg", "IMG_1.jpg"})).ok());
    settle(lib);

    // IMG_1 is second in the list passed to applyIPTC, hence #2, although it comes first in the
    // folder.
    const Read one = exiftool(f.at("s/IMG_1.xmp"));
    EXPECT_EQ(one.meta.title, "IMG_1 #2");
    EXPECT_EQ(one.meta.caption, "Taken by Ana Novak in s");
    // dog stays as it was spelled; Dog adds nothing; unknown placeholders stay.
    EXPECT_EQ(one.meta.keywords, (QStringList{"dog", "beach", "Places", "Slovenia", "Bled", "{nope}"}));
    // The path is kept whole in the hierarchical list, while the flat keywords above get each of
    // its levels as a word of its own. Plain keywords such as beach do not enter the hierarchical
    // list.
    EXPECT_EQ(one.hierarchical, QStringList{"Places|Slovenia|Bled"});
    EXPECT_EQ(one.meta.creator, "Ana Novak");
    // Only the century is pinned, so the check does not depend on the date of the picture behind
    // IMG_1.
    EXPECT_TRUE(one.meta.copyright.startsWith("© 20")) << one.meta.copyright.toStdString();
    EXPECT_TRUE(one.meta.copyright.endsWith(" Ana Novak"));
    EXPECT_EQ(one.meta.city, "Bled");
    EXPECT_EQ(one.meta.country, "");
    // The other tool's content stays.
    EXPECT_EQ(one.all.value("Rating").toInt(), 2);
    EXPECT_EQ(one.all.value("Software").toString(), "Other Tool 3");

    // With no earlier sidecar there is no dog to match, so Dog keeps the spelling that was typed.
    const Read three = exiftool(f.at("s/IMG_3.xmp"));
    EXPECT_EQ(three.meta.title, "IMG_3 #1");
    EXPECT_EQ(three.meta.keywords, (QStringList{"Dog", "beach", "Places", "Slovenia", "Bled", "{nope}"}));
    EXPECT_FALSE(QFile::exists(f.at("s/IMG_2.xmp")));

    // The Library's table says the same, and the search finds the new words.
    const IPTCMeta inMemory = lib.photoDetails().iptcMeta(photosNamed(lib, {"IMG_3.jpg"})[0]);
    EXPECT_EQ(inMemory.title, "IMG_3 #1");
    // In memory the hierarchical keyword stays one entry with its bars; the split into levels
    // happens only in the sidecar. This list therefore has four entries where the file has six.
    EXPECT_EQ(inMemory.keywords, (QStringList{"Dog", "beach", "Places|Slovenia|Bled", "{nope}"}));
    EXPECT_TRUE(seen.testFlag(DetailChange::iptc));
    lib.setSearchText("beach");
    // The filter result is waited for, not read at once. The two visible photos are IMG_1 and
    // IMG_3.
    ASSERT_TRUE(runUntil([&] { return lib.browse().visible().size() == 2; }));
    // Recent keywords hold them after code expansion, before substitution.
    EXPECT_EQ(RecentKeywords::load(f.settings()).mid(0, 4),
              (QStringList{"Dog", "beach", "Places|Slovenia|Bled", "{nope}"}));
    // No undo step, marks untouched.
    EXPECT_EQ(lib.markBook().undoStack().size(), undoSteps);
    EXPECT_EQ(lib.markBook().marks(), marks);
    EXPECT_FALSE(lib.storageState().saveError());
    EXPECT_TRUE(lib.storageState().lastSaved());
}

// Each case starts from a photo with all fields filled and compares the whole IPTCMeta afterwards,
// so a field changed by accident fails the case just as a wrong value does.
TEST(LibraryIptc, TickedFieldsAloneChangeAndEmptyOnesClear) {
    Fixture f;
    copyPhotos(f, "s", {"a.jpg"});
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    const QList<Photo> photo = lib.folder().photos();
    const IPTCMeta full{.title = "T",
                        .caption = "C",
                        .keywords = {"k1", "k2"},
                        .creator = "Me",
                        .copyright = "R",
                        .city = "Ljubljana",
                        .country = "Slovenia"};
    EXPECT_TRUE(lib.photoDetails().applyIPTC(full, allFields, false, photo).ok());
    settle(lib);
    // An ASSERT, because the cases below mean nothing if the full set does not survive a round
    // trip through the file.
    ASSERT_EQ(exiftool(f.at("s/a.xmp")).meta, full);

    struct Case {
        const char* name;
        IPTCMeta values;
        // The ticked fields. A value in a field left out of this set must have no effect, and
        // neither must its emptiness.
        QSet<IPTCField> fields;
        // Passed on as the third argument of applyIPTC: true joins the keywords to those present,
        // false replaces them.
        bool add;
        IPTCMeta expected;
    };
    // Each expectation is the full set with a single difference, which spells out that the other
    // fields keep their values.
    IPTCMeta noTitle = full, noKeywords = full, replaced = full;
    noTitle.title.clear();
    noKeywords.keywords.clear();
    replaced.keywords = {"k3"};
    const Case cases[] = {
        {"unticked fields are never touched", IPTCMeta{}, {}, true, full},
        {"a ticked empty field clears", IPTCMeta{}, {IPTCField::title}, true, noTitle},
        {"replacing keywords", IPTCMeta{.keywords = {"k3"}}, {IPTCField::keywords}, false, replaced},
        {"replacing with no keywords clears them", IPTCMeta{}, {IPTCField::keywords}, false, noKeywords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the full set back so that no case sees what the one before it left. There is no
        // settle between this call and the next, so two changes to one photo follow each other
        // directly and the file must end up with the second.
        EXPECT_TRUE(lib.photoDetails().applyIPTC(full, allFields, false, photo).ok());
        EXPECT_TRUE(lib.photoDetails().applyIPTC(c.values, c.fields, c.add, photo).ok());
        settle(lib);
        EXPECT_EQ(exiftool(f.at("s/a.xmp")).meta, c.expected);
        // The table must agree with the file, since a field could be cleared in one and linger in
        // the other.
        EXPECT_EQ(lib.photoDetails().iptcMeta(photo[0]), c.expected);
    }
}

// Compares a photo without metadata, whose date comes from the file's modification time, with a
// camera picture, whose values come from what the Library read out of it.
TEST(LibraryIptc, VariablesOfAPhoto) {
    Fixture f;
    f.make({"day/IMG_1.JPG"});
    copyPhotos(f, "day", {"cam.jpg"});
    // Month, day, hour, minute and second are all below ten, so a format that drops leading zeros
    // shows up as 2026-6-1 or 9:5:7.
    const QDateTime june(QDate(2026, 6, 1), QTime(9, 5, 7));
    {
        // Qt needs the file open to set its time. The block closes it again before the Library
        // opens the folder.
        QFile file(f.at("day/IMG_1.JPG"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(june, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(f.openAndWait(f.at("day")));
    Library& lib = f.library();
    const Photo plain = photosNamed(lib, {"IMG_1.JPG"})[0];
    const Photo camera = photosNamed(lib, {"cam.jpg"})[0];
    // Having the folder open does not mean the camera metadata has been read, so this waits for
    // the entry of that photo.
    ASSERT_TRUE(runUntil([&] { return lib.details().meta().contains(camera.key()); }));

    const QHash<QString, QString> v = lib.photoDetails().variables(plain, 3);
    // On a const QHash, [] gives an empty string for a missing key. The count is what tells
    // variables that are present but empty, like camera here, from absent ones. A new variable
    // changes this number.
    EXPECT_EQ(v.size(), 10);
    EXPECT_EQ(v["filename"], "IMG_1.JPG");
    EXPECT_EQ(v["name"], "IMG_1");
    EXPECT_EQ(v["folder"], "day");
    EXPECT_EQ(v["date"], "2026-06-01");
    EXPECT_EQ(v["time"], "09:05:07");
    EXPECT_EQ(v["year"], "2026");
    EXPECT_EQ(v["camera"], "");  // no camera metadata
    EXPECT_EQ(v["lens"], "");
    EXPECT_EQ(v["iso"], "");
    EXPECT_EQ(v["seq"], "3");

    const PhotoMeta meta = lib.details().meta().value(camera.key());
    // Both are optionals that get dereferenced below, so an empty one has to stop the test here.
    ASSERT_TRUE(meta.camera && meta.iso);
    const QHash<QString, QString> c = lib.photoDetails().variables(camera, 1);
    // The expected values come from the Library's own metadata table, so this checks that the two
    // agree and not what the picture contains.
    EXPECT_EQ(c["camera"], *meta.camera);
    EXPECT_EQ(c["iso"], QString::number(*meta.iso));
    EXPECT_EQ(c["date"], lib.photoDetails().captureDate(camera).toString("yyyy-MM-dd"));

    EXPECT_TRUE(
        lib.photoDetails().applyIPTC(IPTCMeta{.title = "{name} on {date}"}, {IPTCField::title}, true, {plain}).ok());
    settle(lib);
    EXPECT_EQ(exiftool(f.at("day/IMG_1.xmp")).meta.title, "IMG_1 on 2026-06-01");
}

// The three states in turn: nothing open gives an empty list, a current photo alone gives that
// photo, and selected keys take precedence over the earlier select of b.JPG.
TEST(LibraryIptc, SelectionOrCurrent) {
    Fixture f;
    f.make({"a.JPG", "b.JPG", "c.JPG"});
    Library& lib = f.library();
    EXPECT_TRUE(lib.selectionOrCurrent().isEmpty());  // nothing open, nothing current
    ASSERT_TRUE(f.openAndWait(f.root()));
    lib.select(f.idOf("b.JPG"));
    ASSERT_EQ(lib.selectionOrCurrent().size(), 1);
    EXPECT_EQ(lib.selectionOrCurrent()[0].name, "b.JPG");
    // photoKeys is indexed by photo id. The keys are given with c first, so the result below
    // cannot get its order from this call.
    lib.setSelectedKeys({lib.folder().photoKeys()[f.idOf("c.JPG")], lib.folder().photoKeys()[f.idOf("a.JPG")]});
    QStringList names;
    for (const Photo& p : lib.selectionOrCurrent())
        names.append(p.name);
    EXPECT_EQ(names, (QStringList{"a.JPG", "c.JPG"}));  // list order
}

// Runs the same steps for both kinds of store, each with a fresh Fixture so that nothing from the
// first run reaches the second.
TEST(LibraryIptc, StoreFilesHoldTheValuesAndNothingIsWrittenBesideThePhotos) {
    for (const MarkStorage storage : {MarkStorage::folderFile, MarkStorage::library}) {
        SCOPED_TRACE(toString(storage).toStdString());
        Fixture f;
        copyPhotos(f, "s", {"a.jpg", "b.jpg"});
        // Has to be set before the folder opens; the assertion on storage() confirms that it was
        // picked up.
        f.settings().set(QStringLiteral("storage.folders"), toString(storage));
        ASSERT_TRUE(f.openAndWait(f.at("s")));
        Library& lib = f.library();
        ASSERT_EQ(lib.storageState().storage(), storage);
        // Taken before any write. It is compared only for library storage, because the other kind
        // keeps Kelvo.json inside the folder and so changes it.
        const auto before = StoreTest::fingerprint(f.at("s"));
        const QList<Photo> photos = lib.folder().photos();
        EXPECT_TRUE(lib.photoDetails()
                        .applyIPTC(IPTCMeta{.title = "{name}", .keywords = {"x"}},
                                   {IPTCField::title, IPTCField::keywords}, true, photos)
                        .ok());
        // Asks for the store to be saved now, so that the file is up to date when a second
        // MarkStore reads it below.
        lib.flushStore(true);
        settle(lib);
        EXPECT_FALSE(lib.storageState().saveError());
        // A separate store object reads the saved file, so the entries checked are those on disk
        // and not the Library's own copies.
        const auto store = MarkStore::make(storage, f.at("s"));
        ASSERT_TRUE(store && !store->loadError);
        for (const Photo& p : photos) {
            const auto entry = store->entry(p.key());
            ASSERT_TRUE(entry && entry->iptc) << p.name.toStdString();
            EXPECT_EQ(entry->iptc->title, removingExtension(p.name));
            EXPECT_EQ(entry->iptc->keywords, QStringList{"x"});
            // The flag that goes with values kept in the store and not yet put into a sidecar.
            EXPECT_EQ(entry->unwritten, true);
        }
        EXPECT_FALSE(QFile::exists(f.at("s/a.xmp")));
        EXPECT_FALSE(QFile::exists(f.at("s/b.xmp")));
        if (storage == MarkStorage::library) {
            EXPECT_EQ(StoreTest::fingerprint(f.at("s")), before);
        }

        // Cleared again, the entries stay: they are what makes a later
        // sidecar writing clear those fields in sidecars that hold them.
        EXPECT_TRUE(
            lib.photoDetails().applyIPTC(IPTCMeta{}, {IPTCField::title, IPTCField::keywords}, false, photos).ok());
        lib.flushStore(true);
        settle(lib);
        const auto cleared = MarkStore::make(storage, f.at("s"));
        const auto a = cleared->entry(photos[0].key());
        // The iptc part must be present and yet empty. An entry without it would say nothing about
        // these fields, so a later write would have no reason to clear them.
        ASSERT_TRUE(a && a->iptc);
        EXPECT_TRUE(a->iptc->isEmpty());
        EXPECT_EQ(a->unwritten, true);

        // Written to the sidecars later, the values go with the marks.
        TestSupport::writeFile(f.at("s"), "b.xmp", foreign);
        EXPECT_TRUE(lib.photoDetails().applyIPTC(IPTCMeta{.city = "Piran"}, {IPTCField::city}, true, {photos[0]}).ok());
        // Changing the storage is what carries the stored entries out: a brings the city Piran, b
        // brings only its cleared title and keywords.
        lib.setStorage(MarkStorage::sidecars);
        settle(lib);
        EXPECT_EQ(exiftool(f.at("s/a.xmp")).meta.city, "Piran");
        const Read b = exiftool(f.at("s/b.xmp"));
        EXPECT_TRUE(b.meta.keywords.isEmpty());  // the cleared keywords reached it
        // Clearing goes field by field; the rest of the foreign sidecar outlives it.
        EXPECT_EQ(b.all.value("Software").toString(), "Other Tool 3");
    }
}

// An empty list still remembers the keywords and, with a search, refilters.
TEST(LibraryIptc, NoPhotosStillRemembersTheKeywords) {
    Fixture f;
    f.make({"a.JPG"});
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    // Having no photos to write to counts as success, unlike the refusal while a folder is
    // loading.
    EXPECT_TRUE(lib.photoDetails().applyIPTC(IPTCMeta{.keywords = {"later"}}, {IPTCField::keywords}, true, {}).ok());
    EXPECT_EQ(RecentKeywords::load(f.settings()), QStringList{"later"});
    settle(lib);
    EXPECT_FALSE(QFile::exists(f.at("a.xmp")));
}

// Holds the walk of folder two so that the Library sits between two folders, then tries to write
// to the photos of the old one.
TEST(LibraryIptc, NothingIsWrittenWhileANewFolderHasNothingShown) {
    Fixture f;
    f.make({"one/a.JPG", "two/b.JPG"});
    PacedWalk walk({[](const ScanEntry&) { return false; }});
    // The pacing applies to two alone; one loads in the usual way and supplies the photos.
    walk.onlyFor(f.at("two"));
    Library& lib = f.library();
    LibraryAccess(lib).setWalker(walk.walker());
    ASSERT_TRUE(f.openAndWait(f.at("one")));
    // Kept as a separate list, because the Library's own list may change once the next folder
    // opens.
    const QList<Photo> old = lib.folder().photos();
    lib.open(f.at("two"));
    runFor(400);
    // These two assertions pin the state under test. If the walk had already delivered photos, a
    // refusal or its absence would prove nothing about it.
    ASSERT_FALSE(lib.folder().streaming());
    ASSERT_TRUE(LibraryAccess(lib).editsBlocked());
    // Refused, and the refusal says so: nothing is dropped without a word.
    const Result<void> refused = lib.photoDetails().applyIPTC(IPTCMeta{.title = "lost"}, allFields, true, old);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text,
              "The folder is still loading: nothing was written. Write again once it has loaded.");
    settle(lib);
    EXPECT_FALSE(QFile::exists(f.at("one/a.xmp")));
    // The refusal comes before the in-memory table is touched, so the screen does not show a title
    // that no file has.
    EXPECT_EQ(lib.photoDetails().iptcMeta(old[0]), IPTCMeta());
    // Lets the held walk run to its end so that loading is over before the test leaves.
    walk.release();
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading(); }));
}

// ---------------------------------------------------------------- failures in a batch

TEST(LibraryIptc, AFailureInTheMiddleOfABatchStaysReported) {
    // One way of making b.xmp impossible to write, with the step that takes the obstacle away
    // again. Both functions get the path of the photo folder.
    struct Refusal {
        const char* name;
        // Set where the obstacle is a permission bit, which does not stop root.
        bool needsUnprivileged;
        std::function<void(const QString&)> make;
        // Must leave b.xmp writable, since the last part of the test saves to it. The rmdir
        // variant works because the folder in the way is empty.
        std::function<void(const QString&)> undo;
    };
    const Refusal refusals[] = {
        {"read-only sidecar", true,
         [](const QString& d) {
             TestSupport::writeFile(d, "b.xmp", foreign);
             TestSupport::setMode(d + "/b.xmp", 0444);
         },
         [](const QString& d) { TestSupport::setMode(d + "/b.xmp", 0644); }},
        {"a folder where the sidecar goes", false, [](const QString& d) { QDir().mkpath(d + "/b.xmp"); },
         [](const QString& d) { QDir().rmdir(d + "/b.xmp"); }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        if (r.needsUnprivileged && TestSupport::runningAsRoot()) {
            std::printf("  skipped as root (permissions do not bind root): %s\n", r.name);
            continue;
        }
        Fixture f;
        copyPhotos(f, "s", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
        ASSERT_TRUE(f.openAndWait(f.at("s")));
        Library& lib = f.library();
        lib.setAutoAdvance(false);
        const QList<Photo> photos = lib.folder().photos();
        // The indexes used below rely on the order a, b, c, d: photos[1] is the one that fails and
        // photos[3] is d.
        ASSERT_EQ(photos.size(), 4);
        // Put in place after opening, so the folder loads normally and only the writing meets the
        // obstacle.
        r.make(f.at("s"));

        QList<std::optional<QString>> shown;  // saveError at each report
        QObject::connect(&lib, &Library::storageChanged, [&] { shown.append(lib.storageState().saveError()); });
        // The result is ok although one file will fail: it says that the batch was taken on, while
        // write failures arrive later through saveError.
        EXPECT_TRUE(lib.photoDetails().applyIPTC(IPTCMeta{.title = "{name}"}, {IPTCField::title}, true, photos).ok());
        settle(lib);
        ASSERT_TRUE(lib.storageState().saveError());
        const QString error = *lib.storageState().saveError();
        EXPECT_TRUE(error.startsWith("b.xmp ")) << error.toStdString();
        // Four photos in the batch and one refused sidecar give 1 of 4. The message starts with
        // the name of the failed file.
        EXPECT_TRUE(error.endsWith("; 1 of 4 files failed")) << error.toStdString();
        // Reported once, for the whole batch: no report in between that
        // showed the batch as fine.
        for (const auto& s : shown)
            EXPECT_TRUE(s.has_value());
        // c and d come after b in the list, so their titles show that the failure did not end the
        // batch.
        EXPECT_EQ(exiftool(f.at("s/c.xmp")).meta.title, "c");
        EXPECT_EQ(exiftool(f.at("s/d.xmp")).meta.title, "d");
        EXPECT_EQ(lib.photoDetails().iptcMeta(photos[1]).title, "b");  // on screen all the same

        // A batch where every write fails leaves the time of the last good save.
        const std::optional<QDateTime> saved = lib.storageState().lastSaved();
        ASSERT_TRUE(saved);
        EXPECT_TRUE(
            lib.photoDetails().applyIPTC(IPTCMeta{.title = "again"}, {IPTCField::title}, true, {photos[1]}).ok());
        settle(lib);
        EXPECT_EQ(lib.storageState().lastSaved(), saved);
        EXPECT_TRUE(lib.storageState().saveError()->startsWith("b.xmp "));

        // Later good saves of other photos do not hide it.
        lib.select(photos[3].id);
        // A mark and a city reach d, a and c. All of them save, so the time moves on while the
        // error about b.xmp stays.
        lib.setStars(3);
        EXPECT_TRUE(lib.photoDetails()
                        .applyIPTC(IPTCMeta{.city = "Koper"}, {IPTCField::city}, true, {photos[0], photos[2]})
                        .ok());
        settle(lib);
        ASSERT_TRUE(lib.storageState().saveError());
        EXPECT_TRUE(lib.storageState().saveError()->startsWith("b.xmp "));
        EXPECT_NE(lib.storageState().lastSaved(), saved);

        // Saving that photo once it can be written clears it.
        r.undo(f.at("s"));
        // A successful write of the very photo that failed is what removes the error; the saves of
        // the others above did not.
        EXPECT_TRUE(
            lib.photoDetails().applyIPTC(IPTCMeta{.title = "{name}"}, {IPTCField::title}, true, {photos[1]}).ok());
        settle(lib);
        EXPECT_FALSE(lib.storageState().saveError()) << lib.storageState().saveError().value_or("").toStdString();
        EXPECT_EQ(exiftool(f.at("s/b.xmp")).meta.title, "b");
    }
}
