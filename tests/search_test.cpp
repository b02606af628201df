// Searching a real folder through the Library: file names and folders, clips,
// the IPTC words of real sidecars (written by exiftool), the camera and lens
// read from real camera JPEGs, and analysis results handed to the Library.
// Each query of a table gives exactly the files it should.

#include "assist/Analysis.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LibraryTypes.h"
#include "library/PhotoDetails.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

const bool dataHomeSet = useDataHome();

bool exiftool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("exiftool"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

FaceInfo face(double side) {
    return FaceInfo{.rect = QRectF(0.1, 0.1, side, side), .sharpness = 0.5};
}

// A shoot with one photo for each kind of word a search can find.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        (void)application();
        ASSERT_TRUE(exiftool({QStringLiteral("-ver")})) << "exiftool is needed (scripts/install-deps.sh)";
        f.make({"Day 2/IMG_0042.JPG", "img-0042.jpg", "MVI_0007.MOV", "trip/DSC_0001.JPG", "trip/DSC_0002.JPG",
                "trip/DSC_0003.JPG", "trip/DSC_0004.JPG", "trip/DSC_0005.JPG", "trip/DSC_0006.JPG"});
        // Real camera files, renamed so that their names say nothing of the camera.
        ASSERT_TRUE(QFile::copy(TestSupport::fixture("jpeg/camera/Canon EOS 1000D.jpg"), f.at("IMG_1000.JPG")));
        ASSERT_TRUE(QFile::copy(TestSupport::fixture("jpeg/camera/Canon EOS 5D.jpg"), f.at("IMG_5001.JPG")));
        // IPTC values in another tool's sidecar.
        ASSERT_TRUE(
            exiftool({"-q", "-o", f.at("trip/DSC_0001.xmp"), "-XMP-dc:Subject=Dog",
                      "-XMP-lr:HierarchicalSubject=Places|Slovenia|Bled", "-XMP-dc:Title=Sunrise",
                      "-XMP-dc:Description=Rowing boat", "-XMP-photoshop:City=Radovljica",
                      "-XMP-photoshop:Country=Slovenia", "-XMP-dc:Creator=Ana Novak", "-XMP-dc:Rights=Zupan Studio"}));
        Library& lib = f.library();
        lib.assistant().setAnalyzeAutomatically(false);
        ASSERT_TRUE(f.openAndWait(f.root()));
        ASSERT_EQ(f.names().size(), 11);
        ASSERT_TRUE(runUntil([&] { return !lib.details().readingMeta() && lib.details().meta().size() >= 2; }));

        // What an analysis saw: labels, faces (one too small to count) and text.
        QHash<QString, PhotoAnalysis> analysis;
        analysis.insert(key("trip/DSC_0002.JPG"), PhotoAnalysis{.labels = {{"Beach", 0.9}, {"dog", 0.7}}});
        analysis.insert(key("trip/DSC_0003.JPG"), PhotoAnalysis{.labels = {{"beach", 0.8}}});
        analysis.insert(key("trip/DSC_0004.JPG"), PhotoAnalysis{.faces = {face(0.2), face(0.01)}});
        analysis.insert(key("trip/DSC_0005.JPG"), PhotoAnalysis{.faces = {face(0.2), face(0.1)}});
        analysis.insert(key("trip/DSC_0006.JPG"), PhotoAnalysis{.text = {"CAFÉ Central", "open 8-22"}});
        lib.assistant().setAnalysis(std::move(analysis));
    }

    QString key(const QString& name) {
        const qint64 id = f.idOf(name);
        return id < 0 ? QString() : f.library().folder().photoKeys()[id];
    }

    QStringList found(const QString& text) {
        f.library().setSearchText(text);
        QStringList names = f.visibleNames();
        names.sort();
        return names;
    }

    Fixture f;
};

}  // namespace

TEST(SearchQueryTerms, CutAtEverythingButLettersMarksAndDigits) {
    struct Case {
        const char* text;
        QStringList terms;
    } cases[] = {
        {"", {}},
        {"  ,;- / ", {}},
        {"Dog, beach", {"dog", "beach"}},
        {"img-0042.JPG", {"img", "0042", "jpg"}},
        {"a/b\\c_d:e", {"a", "b", "c", "d", "e"}},
        {"ŠIŠKA  Café", {"šiška", "café"}},
        {"Cafe\u0301 bar", {"cafe\u0301", "bar"}},  // a combining accent stays in its word
        {"\U00010400x-y", {"\U00010428x", "y"}},    // a letter beyond the first plane, lower-cased
        {"½ ²", {"½", "²"}},                        // numbers that are not digits are words too
        {"😀smile", {"smile"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchQuery(QString::fromUtf8(c.text)).terms, c.terms) << c.text;
    EXPECT_EQ(searchWords(QStringLiteral("IMG_0042 Day 2 person face portrait")),
              " img 0042 day 2 person face portrait");
    EXPECT_EQ(searchWords(QStringLiteral("  ,  ")), "");
}

TEST_F(Search, QueriesFindTheirPhotos) {
    struct Case {
        const char* text;
        QStringList names;  // sorted; "*" for every photo
    } cases[] = {
        {"", {"*"}},
        {"  ,;.- ", {"*"}},  // no terms: nothing filtered
        {"0042", {"Day 2/IMG_0042.JPG", "img-0042.jpg"}},
        {"IMG-0042", {"Day 2/IMG_0042.JPG", "img-0042.jpg"}},
        {"day 2", {"Day 2/IMG_0042.JPG"}},
        {"2 day", {"Day 2/IMG_0042.JPG"}},
        {"video", {"MVI_0007.MOV"}},
        {"clip", {"MVI_0007.MOV"}},
        {"movie", {"MVI_0007.MOV"}},
        {"bea", {"trip/DSC_0002.JPG", "trip/DSC_0003.JPG"}},
        {"BEACH", {"trip/DSC_0002.JPG", "trip/DSC_0003.JPG"}},
        {"each", {}},
        {"dog", {"trip/DSC_0001.JPG", "trip/DSC_0002.JPG"}},
        {"Dog, beach", {"trip/DSC_0002.JPG"}},
        {"beach dog dog", {"trip/DSC_0002.JPG"}},
        {"bled", {"trip/DSC_0001.JPG"}},
        {"slov", {"trip/DSC_0001.JPG"}},
        {"places", {"trip/DSC_0001.JPG"}},
        {"sunrise rowing radov novak", {"trip/DSC_0001.JPG"}},
        {"zupan", {}},
        {"studio", {}},
        {"face", {"trip/DSC_0004.JPG", "trip/DSC_0005.JPG"}},
        {"portrait person", {"trip/DSC_0004.JPG"}},
        {"people", {"trip/DSC_0005.JPG"}},
        {"group faces", {"trip/DSC_0005.JPG"}},
        {"caf", {"trip/DSC_0006.JPG"}},
        {"café central", {"trip/DSC_0006.JPG"}},
        {"cafe", {}},  // only letter case is folded
        {"22", {"trip/DSC_0006.JPG"}},
        {"eos", {"IMG_1000.JPG", "IMG_5001.JPG"}},
        {"canon 5d", {"IMG_5001.JPG"}},  // no lens in its metadata: found by the camera
        {"s18 55mm", {"IMG_1000.JPG"}},  // the lens
        {"dsc 5d", {}},
    };
    const QStringList everything = [&] {
        QStringList all = f.names();
        all.sort();
        return all;
    }();
    for (const Case& c : cases) {
        const QStringList expected = c.names == QStringList{"*"} ? everything : c.names;
        EXPECT_EQ(found(QString::fromUtf8(c.text)), expected) << c.text;
    }
}

TEST_F(Search, DocumentsHoldTheWordsInOrder) {
    Library& lib = f.library();
    const auto photo = [&](const QString& name) { return lib.folder().photos()[f.idOf(name)]; };
    // The document of a photo with one main face and nothing else known.
    QHash<QString, PhotoAnalysis> analysis = lib.details().analysis();
    analysis.insert(key("Day 2/IMG_0042.JPG"), PhotoAnalysis{.faces = {face(0.3)}});
    lib.assistant().setAnalysis(std::move(analysis));
    EXPECT_EQ(LibraryAccess(lib).buildSearchDocument(photo("Day 2/IMG_0042.JPG")),
              " img 0042 jpg day 2 person face portrait");
    EXPECT_EQ(LibraryAccess(lib).buildSearchDocument(photo("MVI_0007.MOV")), " mvi 0007 mov video clip movie");
    // Keywords (the hierarchy first, as the sidecar's reading gives them),
    // title, caption, city, country, creator; never the copyright.
    EXPECT_EQ(LibraryAccess(lib).buildSearchDocument(photo("trip/DSC_0001.JPG")),
              " dsc 0001 jpg trip places slovenia bled dog sunrise rowing boat radovljica slovenia ana novak");
    EXPECT_EQ(LibraryAccess(lib).buildSearchDocument(photo("trip/DSC_0002.JPG")), " dsc 0002 jpg trip beach dog");
}

// The cache follows its sources: every table the documents are made of
// empties it, so the next filtering sees the new words.
TEST_F(Search, DocumentsFollowTheirSources) {
    Library& lib = f.library();
    EXPECT_EQ(found("wave"), QStringList{});

    QHash<QString, PhotoAnalysis> analysis = lib.details().analysis();
    analysis[key("trip/DSC_0003.JPG")].labels.insert("wave", 0.6);
    lib.assistant().setAnalysis(std::move(analysis));
    LibraryAccess(lib).refilter();
    EXPECT_EQ(f.visibleNames(), QStringList{"trip/DSC_0003.JPG"});

    QHash<QString, IPTCMeta> iptc = lib.details().iptc();
    iptc.insert(key("img-0042.jpg"), IPTCMeta{.caption = "Waves at dusk"});
    lib.photoDetails().setIPTC(std::move(iptc));
    LibraryAccess(lib).refilter();
    EXPECT_EQ(f.visibleNames(), (QStringList{"img-0042.jpg", "trip/DSC_0003.JPG"}));

    QHash<QString, PhotoMeta> meta = lib.details().meta();
    meta[key("MVI_0007.MOV")].camera = "Wavecam One";
    lib.photoDetails().setMeta(std::move(meta));
    LibraryAccess(lib).refilter();
    EXPECT_EQ(f.visibleNames(), (QStringList{"img-0042.jpg", "MVI_0007.MOV", "trip/DSC_0003.JPG"}));

    // A folder's details reset empties the tables, and the words with them.
    lib.photoDetails().resetDetails(false);
    LibraryAccess(lib).refilter();
    EXPECT_EQ(f.visibleNames(), QStringList{});
    EXPECT_EQ(found("dsc 0003"), QStringList{"trip/DSC_0003.JPG"});
}

TEST_F(Search, NarrowsTheOtherFiltersAndMovesTheCurrentPhoto) {
    Library& lib = f.library();
    lib.select(f.idOf("trip/DSC_0001.JPG"));
    // A text that hides the current photo moves to a photo it shows.
    EXPECT_EQ(found("movie"), QStringList{"MVI_0007.MOV"});
    ASSERT_TRUE(lib.currentPhoto());
    EXPECT_EQ(lib.currentPhoto()->name, "MVI_0007.MOV");
    EXPECT_EQ(found("mov"), QStringList{"MVI_0007.MOV"});  // the extension is a word of the name
    // Other filters still apply to what the search lets through.
    lib.setMediaFilter(MediaFilter::photos);
    EXPECT_EQ(f.visibleNames(), QStringList{});
    lib.setMediaFilter(MediaFilter::all);
    EXPECT_EQ(f.visibleNames(), QStringList{"MVI_0007.MOV"});
    // An equal text changes nothing; the text is emptied when a folder is shown.
    lib.setSearchText("movie");
    EXPECT_EQ(lib.browse().searchText(), "movie");
    ASSERT_TRUE(f.openAndWait(f.root()));
    EXPECT_EQ(lib.browse().searchText(), "");
    EXPECT_EQ(f.visibleNames().size(), 11);
}

// Documents are the photos', not their places in the list: another order of
// the same photos finds the same documents without building them again, and
// only the photos new to the list are built. Many missing documents are
// built on several threads, each exactly once.
TEST(SearchDocuments, FollowTheirPhotosAcrossListOrders) {
    BrowseState b;
    std::atomic<int> built{0};
    QStringList keys;
    // Runs on several threads: it reads the list only through const access,
    // which never detaches it.
    const auto build = [&](qint64 id) {
        ++built;
        return ' ' + std::as_const(keys)[id].toUtf8();
    };
    const auto all = [&] {
        QList<qint64> ids;
        for (qint64 id = 0; id < keys.size(); ++id)
            ids.append(id);
        return ids;
    };
    const auto check = [&] {
        const QList<QByteArray>& docs = b.searchDocuments(keys, all(), build);
        for (qint64 id = 0; id < keys.size(); ++id)
            EXPECT_EQ(docs[id], ' ' + keys[id].toUtf8()) << id;
    };

    keys = {"k1", "k2", "k3"};
    check();
    EXPECT_EQ(built, 3);
    check();
    EXPECT_EQ(built, 3);
    keys = QStringList{"k3", "k1", "k2"};  // re-sorted
    check();
    EXPECT_EQ(built, 3);
    keys.append("k4");  // the same list object, grown
    check();
    EXPECT_EQ(built, 4);
    EXPECT_EQ(b.searchDocument(QStringLiteral("k4"), [] { return QStringLiteral("unused"); }), " k4");
    // Only the ids asked for are built.
    b.clearSearchDocs();
    const QList<QByteArray>& some = b.searchDocuments(keys, {1, 3}, build);
    EXPECT_EQ(built, 6);
    EXPECT_EQ(some[1], " k1");
    EXPECT_EQ(some[3], " k4");

    keys.clear();
    for (int i = 0; i < 20000; ++i)
        keys.append(QStringLiteral("photo%1").arg(i));
    built = 0;
    check();
    EXPECT_EQ(built, 20000);
}

TEST_F(Search, AnotherOrderKeepsTheResults) {
    Library& lib = f.library();
    const QStringList dogs{"trip/DSC_0001.JPG", "trip/DSC_0002.JPG"};
    EXPECT_EQ(found("dog"), dogs);
    for (SortOrder order : {SortOrder::time, SortOrder::folder}) {
        lib.setSortOrder(order);
        QStringList names = f.visibleNames();
        names.sort();
        EXPECT_EQ(names, dogs);
        EXPECT_EQ(found("dog beach"), QStringList{"trip/DSC_0002.JPG"});
        EXPECT_EQ(found("dog"), dogs);
    }
}
