// Marks reaching other tools' sidecars through the Library without hiding or
// destroying anything: the sidecar's real spelling, photos whose names differ
// only in case, names that are not UTF-8, and sidecars that may not change.

#include "library/FolderState.h"
#include "library/Marks.h"
#include "library/Saving.h"
#include "library/StorageState.h"
#include "model/MarkStore.h"
#include "model/XMP.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LibraryHarness;

namespace {

const bool dataHomeSet = useDataHome();

using TestSupport::readAll;

QStringList sidecarsIn(const QString& folder) {
    return QDir(folder).entryList({"*.xmp", "*.XMP", "*.Xmp"}, QDir::Files | QDir::Hidden, QDir::Name);
}

const QByteArray otherTool =
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/")"
    R"( xmp:Rating="1" crs:Exposure2012="+0.50"/></rdf:RDF></x:xmpmeta>)";

}  // namespace

// IMG_0001.XMP (or img_0001.xmp) beside IMG_0001.JPG is the sidecar: marks
// go into it, whether set directly or written from a store, and no second
// sidecar is ever made beside it.
TEST(LibrarySidecars, ExistingSidecarInAnotherCaseIsTheOneWritten) {
    for (const char* spelling : {"IMG_0001.XMP", "img_0001.xmp", "IMG_0001.Xmp"}) {
        Fixture f;
        f.make({"IMG_0001.JPG"});
        TestSupport::writeFile(f.root(), spelling, otherTool);
        ASSERT_TRUE(f.openAndWait(f.root()));
        Library& lib = f.library();
        ASSERT_EQ(lib.marks().mark(0).stars, 1) << spelling;
        lib.marks().setStars(4);
        settle(lib);
        EXPECT_FALSE(lib.storageState().saveError()) << spelling;
        EXPECT_EQ(sidecarsIn(f.root()), QStringList{spelling});
        EXPECT_EQ(sidecarMark(f.at(spelling)).value_or(Mark()).stars, 4) << spelling;
        EXPECT_TRUE(readAll(f.at(spelling)).contains("crs:Exposure2012=\"+0.50\""));

        // Through a store and back: writing sidecars finds the same file.
        lib.saving().setStorage(MarkStorage::folderFile);
        lib.marks().setStars(2);
        lib.saving().setStorage(MarkStorage::sidecars);
        settle(lib);
        EXPECT_EQ(lib.storageState().sidecarNote(), QStringLiteral("1 XMP sidecars written")) << spelling;
        EXPECT_EQ(sidecarsIn(f.root()), QStringList{spelling});
        EXPECT_EQ(sidecarMark(f.at(spelling)).value_or(Mark()).stars, 2) << spelling;
    }
}

// Pressing p on a photo whose sidecar holds another tool's label word keeps
// that label; a colour replaces it.
TEST(LibrarySidecars, FlagAndStarsKeepAnotherToolsLabel) {
    Fixture f;
    f.make({"a.JPG"});
    QByteArray withLabel = otherTool;
    withLabel.replace("xmp:Rating=\"1\"", "xmp:Rating=\"1\" xmp:Label=\"label\"");
    TestSupport::writeFile(f.root(), "a.xmp", withLabel);
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    lib.marks().togglePick();
    lib.marks().setStars(3);
    settle(lib);
    QString text = QString::fromUtf8(readAll(f.at("a.xmp")));
    EXPECT_EQ(XMP::value(text, u"xmp:Label"), "label");
    EXPECT_EQ(XMP::read(text), (Mark{Flag::pick, 3}));
    lib.marks().setColor(LabelColor::yellow);
    settle(lib);
    text = QString::fromUtf8(readAll(f.at("a.xmp")));
    EXPECT_EQ(XMP::value(text, u"xmp:Label"), "Yellow");
}

// IMG_1.JPG and img_1.jpg are two photos; each keeps its own mark when the
// folder opens again, in sidecars and in Kelvo.json alike.
TEST(LibrarySidecars, PhotosDifferingOnlyInCaseKeepTheirMarksOnReopen) {
    for (const MarkStorage storage : {MarkStorage::sidecars, MarkStorage::folderFile, MarkStorage::library}) {
        Fixture f;
        f.make({"IMG_1.JPG", "img_1.jpg", "z.JPG"});
        f.settings().set(QStringLiteral("storage:") + f.root(), toString(storage));
        ASSERT_TRUE(f.openAndWait(f.root()));
        ASSERT_EQ(f.library().folder().photos().size(), 3);
        const qint64 upper = f.idOf("IMG_1.JPG"), lower = f.idOf("img_1.jpg");
        ASSERT_GE(upper, 0);
        ASSERT_GE(lower, 0);
        {
            Library& lib = f.library();
            lib.setAutoAdvance(false);
            lib.select(upper);
            lib.marks().setStars(2);
            lib.select(lower);
            lib.marks().setStars(5);
            lib.marks().setColor(LabelColor::red);
            settle(lib);
            lib.saving().flushStore(true);
            ASSERT_FALSE(lib.storageState().saveError()) << lib.storageState().saveError()->toStdString();
        }
        if (storage == MarkStorage::sidecars) {
            EXPECT_EQ(sidecarsIn(f.root()), (QStringList{"IMG_1.xmp", "img_1.xmp"}));
        }
        f.resetLibrary();
        ASSERT_TRUE(f.openAndWait(f.root()));
        Library& lib = f.library();
        EXPECT_EQ(lib.storageState().storage(), storage);
        EXPECT_EQ(lib.marks().mark(f.idOf("IMG_1.JPG")), (Mark{Flag::none, 2})) << toString(storage).toStdString();
        EXPECT_EQ(lib.marks().mark(f.idOf("img_1.jpg")), (Mark{Flag::none, 5, LabelColor::red}))
            << toString(storage).toStdString();
        EXPECT_TRUE(lib.marks().mark(f.idOf("z.JPG")).isEmpty());
    }
}

// A name that is not UTF-8 is left out with a note, and no sidecar is ever
// made under a name of replacement characters.
TEST(LibrarySidecars, NamesThatAreNotUtf8AreSkippedWithANote) {
    Fixture f;
    f.make({"a.JPG"});
    const QByteArray root = QFile::encodeName(f.root());
    for (const QByteArray& name : {QByteArray("IMG_\xff\xfe.JPG"), QByteArray("Caf\xe9.jpg")}) {
        const int fd = ::open((root + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    EXPECT_EQ(f.names(), QStringList{"a.JPG"});
    EXPECT_EQ(lib.folder().skippedNote(), QStringLiteral("2 files skipped: their names are not valid UTF-8"));
    lib.marks().togglePick();
    settle(lib);
    EXPECT_EQ(sidecarsIn(f.root()), QStringList{"a.xmp"});
    EXPECT_EQ(LibraryAccess::skippedNoteText(1), QStringLiteral("1 file skipped: its name is not valid UTF-8"));
    lib.closeFolder();
    EXPECT_FALSE(lib.folder().skippedNote());
}

// A sidecar the user may not write is refused with its name; the mark stays
// on screen and the file as it was.
TEST(LibrarySidecars, ReadOnlySidecarIsRefusedWithItsName) {
    Fixture f;
    f.make({"a.JPG"});
    const QString sidecar = TestSupport::writeFile(f.root(), "a.xmp", otherTool);
    ASSERT_EQ(::chmod(QFile::encodeName(sidecar).constData(), 0444), 0);
    ASSERT_TRUE(f.openAndWait(f.root()));
    Library& lib = f.library();
    lib.marks().togglePick();
    settle(lib);
    ASSERT_TRUE(lib.storageState().saveError());
    EXPECT_TRUE(lib.storageState().saveError()->contains("a.xmp")) << lib.storageState().saveError()->toStdString();
    EXPECT_EQ(readAll(sidecar), otherTool);
    EXPECT_EQ(lib.marks().mark(0).flag, Flag::pick);
    EXPECT_EQ(QDir(f.root()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Writing a store's entries into it is refused the same way, and counted.
    lib.saving().setStorage(MarkStorage::folderFile);
    lib.marks().setStars(3);
    lib.saving().setStorage(MarkStorage::sidecars);
    settle(lib);
    EXPECT_EQ(lib.storageState().sidecarNote(), QStringLiteral("0 XMP sidecars written, 1 failed"));
    ASSERT_TRUE(lib.storageState().saveError());
    EXPECT_TRUE(lib.storageState().saveError()->contains("a.xmp was left unchanged: it is read-only"))
        << lib.storageState().saveError()->toStdString();
    EXPECT_EQ(readAll(sidecar), otherTool);
}

// A sidecar that is a link is written through only when the file it leads to
// is inside the open folder; one leading out of it is refused with its name
// and the file out there stays as it was, also when a store's entries are
// written into sidecars.
TEST(LibrarySidecars, LinkedSidecarIsWrittenOnlyInsideTheOpenFolder) {
    Fixture f;
    f.make({"shoot/a.JPG", "shoot/b.JPG"});
    const QString shoot = f.at("shoot");
    const QString secret = TestSupport::writeFile(f.root(), "outside/secret.xmp", otherTool);
    const QString inside = TestSupport::writeFile(shoot, "links/b.xmp", otherTool);
    ASSERT_TRUE(QFile::link("../outside/secret.xmp", shoot + "/a.xmp"));
    ASSERT_TRUE(QFile::link("links/b.xmp", shoot + "/b.xmp"));
    ASSERT_TRUE(f.openAndWait(shoot));
    Library& lib = f.library();
    ASSERT_EQ(f.names(), (QStringList{"a.JPG", "b.JPG"}));

    lib.select(f.idOf("a.JPG"));
    lib.marks().togglePick();
    settle(lib);
    ASSERT_TRUE(lib.storageState().saveError());
    EXPECT_EQ(*lib.storageState().saveError(),
              "a.xmp was left unchanged: it is a link to a file outside the open folder");
    EXPECT_EQ(readAll(secret), otherTool);
    EXPECT_TRUE(QFileInfo(shoot + "/a.xmp").isSymLink());
    EXPECT_EQ(lib.marks().mark(f.idOf("a.JPG")).flag, Flag::pick);  // kept on screen

    lib.select(f.idOf("b.JPG"));
    lib.marks().togglePick();
    settle(lib);
    EXPECT_EQ(sidecarMark(inside).value_or(Mark()).flag, Flag::pick);
    EXPECT_TRUE(QFileInfo(shoot + "/b.xmp").isSymLink());

    lib.saving().setStorage(MarkStorage::folderFile);
    lib.select(f.idOf("a.JPG"));
    lib.marks().setStars(3);
    lib.saving().setStorage(MarkStorage::sidecars);
    settle(lib);
    EXPECT_EQ(lib.storageState().sidecarNote(), QStringLiteral("1 XMP sidecars written, 1 failed"));
    EXPECT_EQ(readAll(secret), otherTool);
    EXPECT_EQ(sidecarMark(inside).value_or(Mark()).flag, Flag::pick);
}
