// Bursts as the Library keeps them for a real folder of JPEGs whose capture
// times and cameras exiftool writes: the grouping that lands once the camera
// metadata is read, results overtaken by a newer regroup, stepping burst by
// burst, collapsing a burst to one photo, and what the burst settings set off.

#include "assist/Grouping.h"
#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/PhotoDetails.h"
#include "model/Model.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <QJsonValue>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace LibraryHarness;

namespace {

struct Shot {
    const char* name;
    const char* make;  // none: no camera and no capture time
    const char* time;  // on 2024-06-01
};

// In list (name) order. Canon: a1-a3 one second apart, b1 8 s later, c1 and
// c3 a second apart; Nikon: d1 and d2, and c2 far from them, so c2 sits in
// the list between the two members of the c burst. e1 has no capture time.
const Shot shoot[] = {
    {"a1", "Canon", "10:00:00"}, {"a2", "Canon", "10:00:01"}, {"a3", "Canon", "10:00:02"}, {"b1", "Canon", "10:00:10"},
    {"c1", "Canon", "10:00:20"}, {"c2", "NIKON", "10:00:20"}, {"c3", "Canon", "10:00:21"}, {"d1", "NIKON", "10:00:00"},
    {"d2", "NIKON", "10:00:01"}, {"e1", nullptr, nullptr},
};

using Groups = QList<QStringList>;

struct Folder {
    Fixture f;
    Library& lib() { return f.library(); }

    bool make() {
        QImage image(48, 32, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString first = f.at("a1.jpg");
        if (!image.save(first, "JPG"))
            return false;
        QString args;
        for (const Shot& s : shoot) {
            const QString path = f.at(QString::fromLatin1(s.name) + QStringLiteral(".jpg"));
            if (path != first && !QFile::copy(first, path))
                return false;
            if (!s.make)
                continue;
            args += QStringLiteral(
                        "-q\n-overwrite_original\n-Make=%1\n-Model=%1 body\n-DateTimeOriginal=2024:06:01 %2\n%3\n"
                        "-execute\n")
                        .arg(QString::fromLatin1(s.make), QString::fromLatin1(s.time), path);
        }
        QFile file(f.at("exiftool.args"));
        if (!file.open(QIODevice::WriteOnly) || file.write(args.toUtf8()) < 0)
            return false;
        file.close();
        const int rc = QProcess::execute(QStringLiteral("exiftool"),
                                         {QStringLiteral("-q"), QStringLiteral("-@"), file.fileName()});
        return rc == 0 && file.remove();
    }

    // Opens the folder and waits until its metadata is read and every
    // regroup it set off has come back.
    bool open() {
        // These photos are grouped by their times alone: an analysis pass
        // finishing mid-test would regroup them once more. Nor does the
        // faces strip analyse the photo on screen, whose note would make it
        // the best of its burst.
        lib().assistant().setAnalyzeAutomatically(false);
        lib().setShowFaces(false);
        if (!make() || !f.openAndWait(f.root()))
            return false;
        return settled();
    }
    bool settled() {
        return runUntil([this] {
            const DetailsState& d = lib().details();
            return !d.metaToken() && !d.regroupPending() && d.groupedGeneration() == d.regroupGeneration();
        });
    }
    // Regroups now and waits for the result.
    bool regroup() {
        lib().assistant().regroup();
        return settled();
    }

    qint64 id(const char* name) { return f.idOf(QString::fromLatin1(name) + QStringLiteral(".jpg")); }
    QString key(const char* name) { return lib().folder().photoKeys().value(id(name)); }
    QString nameOf(qint64 id) { return QFileInfo(lib().folder().photos().value(id).displayURL).completeBaseName(); }
    QStringList names(const QList<qint64>& ids) {
        QStringList n;
        for (qint64 i : ids)
            n.append(nameOf(i));
        return n;
    }
    QString nameOfKey(const QString& k) {
        const auto at = lib().index(k);
        return at ? nameOf(*at) : k;
    }
    // The bursts by name, in the order of their ids.
    Groups groups() {
        Groups g;
        for (const BurstInfo& b : lib().details().burstList()) {
            QStringList members;
            for (const QString& k : b.members)
                members.append(nameOfKey(k));
            g.append(members);
        }
        return g;
    }
    // The same groups in any order: which body comes first is the grouping's
    // concern, not this test's.
    static Groups sorted(Groups g) {
        std::sort(g.begin(), g.end(), [](const QStringList& a, const QStringList& b) { return a.first() < b.first(); });
        return g;
    }
};

const Groups gapOfTwo = {{"a1", "a2", "a3"}, {"c1", "c3"}, {"d1", "d2"}};
const Groups gapOfTen = {{"a1", "a2", "a3", "b1", "c1", "c3"}, {"d1", "d2"}};

// Counts the publications of the bursts and of the visible list.
struct Published {
    int bursts = 0;
    int visible = 0;
    explicit Published(Library& lib) {
        QObject::connect(&lib, &Library::detailsChanged, &lib, [this](DetailChanges c) {
            if (c & DetailChange::bursts)
                ++bursts;
        });
        QObject::connect(&lib, &Library::visibleChanged, &lib, [this] { ++visible; });
    }
    void reset() { bursts = visible = 0; }
};

// Lets the grouping of one gap wait until the test opens the gate; every
// other grouping runs at once. The gate opens when the test ends, whatever
// happened, so no grouping is left waiting.
struct HeldGap {
    double gap;
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> returned{0};

    explicit HeldGap(double g) : gap(g) {}
    ~HeldGap() { release(); }
    void release() {
        std::lock_guard l(lock);
        open = true;
        opened.notify_all();
    }
    DetailsState::Grouper grouper() {
        return [this](const QList<Grouping::Item>& items, double g, BurstSplit split) {
            if (g == gap) {
                std::unique_lock l(lock);
                opened.wait(l, [this] { return open; });
            }
            auto found = Grouping::bursts(items, g, split);
            ++returned;
            return found;
        };
    }
};

}  // namespace

TEST(Bursts, GroupedOnceTheCaptureTimesAreRead) {
    Folder s;
    ASSERT_TRUE(s.open());
    Library& lib = s.lib();
    EXPECT_EQ(Folder::sorted(s.groups()), gapOfTwo);

    const std::optional<BurstInfo> a2 = lib.assistant().burst(s.id("a2"));
    ASSERT_TRUE(a2);
    EXPECT_EQ(a2->index, 1);
    EXPECT_EQ(a2->count, 3);
    EXPECT_EQ(a2->members, QStringList({s.key("a1"), s.key("a2"), s.key("a3")})) << "capture order";
    for (const char* single : {"b1", "c2", "e1"})
        EXPECT_FALSE(lib.assistant().burst(s.id(single))) << single;
    EXPECT_FALSE(lib.assistant().burst(-1));
    EXPECT_FALSE(lib.assistant().burst(lib.folder().photos().size()));

    lib.select(s.id("c3"));
    ASSERT_TRUE(lib.assistant().currentBurst());
    EXPECT_EQ(lib.assistant().currentBurst()->members, QStringList({s.key("c1"), s.key("c3")}));
    lib.select(s.id("b1"));
    EXPECT_FALSE(lib.assistant().currentBurst());

    // Listed once each by their number, which follows their first capture.
    QList<int> ids;
    for (const BurstInfo& b : lib.details().burstList())
        ids.append(b.id);
    EXPECT_EQ(ids, QList<int>({0, 1, 2}));
    EXPECT_EQ(s.groups().last(), QStringList({"c1", "c3"}));

    // A grouping that changes the table lands in one publication; one that
    // finds the same table publishes nothing and leaves the list alone.
    Published published(lib);
    lib.assistant().setBurstGap(10);
    ASSERT_TRUE(s.regroup());
    // The notice lands a turn later, later still on a loaded machine.
    EXPECT_TRUE(runUntil([&] { return published.bursts > 0; }));
    runFor(50);
    EXPECT_EQ(Folder::sorted(s.groups()), gapOfTen);
    EXPECT_EQ(published.bursts, 1);
    published.reset();
    ASSERT_TRUE(s.regroup());
    runFor(50);
    EXPECT_EQ(Folder::sorted(s.groups()), gapOfTen);
    EXPECT_EQ(published.bursts, 0);
    EXPECT_EQ(published.visible, 0);
}

TEST(Bursts, ClipsAndPhotosWithoutTimesNeverJoin) {
    Folder s;
    ASSERT_TRUE(QFile::copy(TestSupport::fixture(QStringLiteral("video/meta.mov")), s.f.at("a15.mov")));
    ASSERT_TRUE(s.open());
    Library& lib = s.lib();
    const qint64 clipId = s.f.idOf(QStringLiteral("a15.mov"));
    ASSERT_GE(clipId, 0);
    ASSERT_TRUE(lib.folder().photos()[clipId].isVideo);

    // The clip gets the camera and a time inside the a burst; it stays out.
    QHash<QString, PhotoMeta> meta = lib.details().meta();
    PhotoMeta m = meta.value(s.key("a2"));
    ASSERT_TRUE(m.captureDate);
    m.captureDate = m.captureDate->addMSecs(500);
    meta.insert(lib.folder().photoKeys()[clipId], m);
    lib.photoDetails().setMeta(meta);
    ASSERT_TRUE(s.regroup());
    EXPECT_FALSE(lib.assistant().burst(clipId));
    EXPECT_EQ(Folder::sorted(s.groups()), gapOfTwo);

    // Photos whose metadata is not read have no time and join no burst.
    meta.remove(s.key("a2"));
    meta.remove(s.key("d1"));
    lib.photoDetails().setMeta(meta);
    ASSERT_TRUE(s.regroup());
    EXPECT_EQ(Folder::sorted(s.groups()), Groups({{"a1", "a3"}, {"c1", "c3"}}));
    lib.photoDetails().setMeta({});
    ASSERT_TRUE(s.regroup());
    EXPECT_TRUE(lib.details().bursts().isEmpty());
}

TEST(Bursts, AnOvertakenGroupingNeverLands) {
    // What follows a slow grouping of a 10 s gap: the second regroup's
    // result stays, whenever the first one comes back.
    struct Case {
        const char* name;
        std::function<void(Library&)> then;
        int ranMeanwhile;  // groupings that start and return while the first is held
        Groups expected;
    } cases[] = {
        {"a regroup with a smaller gap",
         [](Library& lib) {
             lib.assistant().setBurstGap(2);
             lib.assistant().regroup();
         },
         1, gapOfTwo},
        {"grouping turned off", [](Library& lib) { lib.assistant().setGroupBursts(false); }, 0, {}},
        {"the folder closed", [](Library& lib) { lib.closeFolder(); }, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldGap held(10);  // outlives the library that calls it
        Folder s;
        ASSERT_TRUE(s.open());
        Library& lib = s.lib();
        lib.assistant().setGrouper(held.grouper());
        const int before = lib.details().groupingsReturned();

        lib.assistant().setBurstGap(10);
        lib.assistant().regroup();  // held
        c.then(lib);
        ASSERT_TRUE(runUntil([&] { return lib.details().groupingsReturned() == before + c.ranMeanwhile; }));
        EXPECT_EQ(Folder::sorted(s.groups()), c.expected);

        held.release();
        ASSERT_TRUE(runUntil([&] { return lib.details().groupingsReturned() == before + c.ranMeanwhile + 1; }));
        EXPECT_EQ(Folder::sorted(s.groups()), c.expected) << "the older result came back last and was dropped";
    }
}

TEST(Bursts, SteppingByBursts) {
    // The visible list: a1 a2 a3 | b1 | c1 | c2 | c3 | d1 d2 | e1 (c2 parts
    // the c burst into two runs).
    struct Case {
        const char* from;
        int d;
        const char* to;  // none: nothing moves and the selection stays
    } cases[] = {
        {"a2", 1, "b1"},     {"a3", 1, "b1"},  {"b1", -1, "a1"}, {"b1", 0, "a1"},    {"a2", -1, nullptr},
        {"a1", -3, nullptr}, {"c1", 1, "c2"},  {"c3", -1, "c2"}, {"c3", 1, "d1"},    {"d1", -1, "c3"},
        {"d2", -7, "c3"},    {"e1", -1, "d1"}, {"d1", 5, "e1"},  {"e1", 1, nullptr}, {"c2", -1, "c1"},
    };
    Folder s;
    ASSERT_TRUE(s.open());
    Library& lib = s.lib();
    ASSERT_EQ(s.names(lib.browse().visible()),
              QStringList({"a1", "a2", "a3", "b1", "c1", "c2", "c3", "d1", "d2", "e1"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " by " + std::to_string(c.d));
        lib.select(s.id(c.from));
        const QSet<QString> chosen{s.key("b1"), s.key("e1")};
        lib.setSelectedKeys(chosen);
        lib.assistant().stepBurst(c.d);
        EXPECT_EQ(s.nameOf(lib.browse().current()), QString::fromLatin1(c.to ? c.to : c.from));
        EXPECT_EQ(lib.browse().selectedKeys(), c.to ? QSet<QString>() : chosen);
    }

    // With the current photo hidden, a burst step is a plain step.
    lib.assistant().setCollapseBursts(true);
    ASSERT_EQ(s.names(lib.browse().visible()), QStringList({"a1", "b1", "c1", "c2", "d1", "e1"}));
    for (int d : {1, -1}) {
        lib.select(s.id("a2"));
        lib.step(d);
        const qint64 stepped = lib.browse().current();
        lib.select(s.id("a2"));
        lib.assistant().stepBurst(d);
        EXPECT_EQ(lib.browse().current(), stepped) << d;
    }
}

TEST(Bursts, CollapsingKeepsThePickElseTheBestElseTheFirst) {
    Folder s;
    ASSERT_TRUE(s.open());
    Library& lib = s.lib();
    const auto pick = [&](const char* name) {
        lib.select(s.id(name));
        lib.togglePick();
    };
    const auto best = [&](std::initializer_list<const char*> names) {
        QHash<QString, AssistNote> notes;
        for (const char* n : names)
            notes.insert(s.key(n), AssistNote{.bestInBurst = true});
        lib.assistant().setAssistNotes(notes);
    };
    const auto ids = [&](std::initializer_list<const char*> names) {
        QList<qint64> list;
        for (const char* n : names)
            list.append(s.id(n));
        return list;
    };
    const auto all = ids({"a1", "a2", "a3", "b1", "c1", "c2", "c3", "d1", "d2", "e1"});

    // Neither: the first of each burst, in the list's order, singles kept.
    EXPECT_EQ(s.names(lib.assistant().collapse(all)), QStringList({"a1", "b1", "c1", "c2", "d1", "e1"}));
    // Only members in the list count.
    EXPECT_EQ(s.names(lib.assistant().collapse(ids({"e1", "a3", "a2", "d2"}))), QStringList({"e1", "a3", "d2"}));
    // The best of its burst, unless a member is picked.
    best({"a2", "c3"});
    EXPECT_EQ(s.names(lib.assistant().collapse(all)), QStringList({"a2", "b1", "c2", "c3", "d1", "e1"}));
    pick("a3");
    EXPECT_EQ(s.names(lib.assistant().collapse(all)), QStringList({"a3", "b1", "c2", "c3", "d1", "e1"}));
    EXPECT_EQ(s.names(lib.assistant().collapse(ids({"a1", "a2"}))), QStringList({"a2"}))
        << "a hidden pick is never chosen";

    // The visible list collapses only with grouping on and bursts found.
    lib.assistant().setAssistNotes({});
    lib.assistant().setCollapseBursts(true);
    EXPECT_EQ(s.names(lib.browse().visible()), QStringList({"a3", "b1", "c1", "c2", "d1", "e1"}));
    lib.assistant().setGroupBursts(false);
    EXPECT_EQ(lib.browse().visible().size(), 10) << "every photo again, at once";
    lib.assistant().setGroupBursts(true);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.names(lib.browse().visible()), QStringList({"a3", "b1", "c1", "c2", "d1", "e1"}));
}

TEST(Bursts, WhatTheSettingsSetOff) {
    Folder s;
    ASSERT_TRUE(s.open());
    Library& lib = s.lib();
    DetailsState const& d = lib.details();
    Published published(lib);

    // Off empties the table at once; off again changes nothing.
    lib.assistant().setGroupBursts(false);
    EXPECT_TRUE(d.bursts().isEmpty());
    EXPECT_EQ(s.f.settings().value(QStringLiteral("groupBursts")), std::optional<QJsonValue>(false));
    runFor(50);
    EXPECT_EQ(published.bursts, 1);
    published.reset();
    lib.assistant().setGroupBursts(false);
    runFor(50);
    EXPECT_EQ(published.bursts, 0);
    lib.assistant().setGroupBursts(true);
    EXPECT_EQ(d.groupedGeneration() + 1, d.regroupGeneration()) << "regrouping at once";
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(Folder::sorted(s.groups()), gapOfTwo);

    // Gap changes in a row end in one regroup, a little later.
    const quint64 generation = d.regroupGeneration();
    for (double gap : {5.0, 10.0, 0.5}) {
        lib.assistant().setBurstGap(gap);
        EXPECT_TRUE(d.regroupPending());
        EXPECT_EQ(d.regroupGeneration(), generation);
    }
    EXPECT_EQ(s.f.settings().doubleValue(QStringLiteral("burstGap")), 0.5);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(d.regroupGeneration(), generation + 1);
    EXPECT_TRUE(d.bursts().isEmpty()) << "no two frames lie half a second apart";

    // Filtering for the best of each burst follows a regroup even without collapsing.
    lib.assistant().setBurstGap(2);
    ASSERT_TRUE(s.regroup());
    lib.setFilter(FilterMode::bestOfBurst);
    EXPECT_EQ(s.names(lib.browse().visible()), QStringList({"b1", "c2", "e1"}));
    lib.assistant().setBurstGap(0.5);
    ASSERT_TRUE(s.regroup());
    EXPECT_EQ(lib.browse().visible().size(), 10);
    lib.setFilter(FilterMode::all);
    lib.assistant().setBurstGap(2);
    ASSERT_TRUE(s.regroup());

    // A camera clock offset regroups at once: moved an hour on, the Nikon's
    // burst is numbered after the Canon's.
    EXPECT_EQ(s.groups(), Groups({{"a1", "a2", "a3"}, {"d1", "d2"}, {"c1", "c3"}}));
    QString nikon;
    for (const CameraBody& body : lib.photoDetails().cameraBodies())
        if (body.id.contains(QStringLiteral("NIKON")))
            nikon = body.id;
    ASSERT_FALSE(nikon.isEmpty());
    const quint64 beforeOffset = d.regroupGeneration();
    lib.photoDetails().setCameraOffset(3600, nikon);
    EXPECT_EQ(d.regroupGeneration(), beforeOffset + 1);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(s.groups(), Groups({{"a1", "a2", "a3"}, {"c1", "c3"}, {"d1", "d2"}}));
    lib.photoDetails().setCameraOffset(0, nikon);
    ASSERT_TRUE(s.settled());

    // The split regroups at once; without prints it cuts nothing.
    const quint64 beforeSplit = d.regroupGeneration();
    lib.assistant().setBurstSplit(BurstSplit::high);
    EXPECT_EQ(d.regroupGeneration(), beforeSplit + 1);
    EXPECT_EQ(s.f.settings().intValue(QStringLiteral("burstSplit")), 3);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(Folder::sorted(s.groups()), gapOfTwo);

    // Prints from the analysis split a burst where the scene changes: a3
    // shows another scene than a1 and a2.
    QHash<QString, PhotoAnalysis> analysis;
    const QList<std::pair<const char*, float>> prints = {{"a1", 0},    {"a2", 0.1f}, {"a3", 5},   {"c1", 0},
                                                         {"c3", 0.1f}, {"d1", 0},    {"d2", 0.1f}};
    for (const auto& [name, value] : prints) {
        PhotoAnalysis a;
        a.featurePrint = FeaturePrint({value, 0});
        analysis.insert(s.key(name), a);
    }
    lib.assistant().setAnalysis(analysis);
    const quint64 beforeBatch = d.regroupGeneration();
    lib.assistant().burstsAfterAnalysis(false);
    EXPECT_TRUE(d.regroupPending()) << "a batch regroups a little later";
    EXPECT_EQ(d.regroupGeneration(), beforeBatch);
    lib.assistant().burstsAfterAnalysis(true);
    EXPECT_FALSE(d.regroupPending()) << "the end of the pass at once";
    EXPECT_EQ(d.regroupGeneration(), beforeBatch + 1);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(Folder::sorted(s.groups()), Groups({{"a1", "a2"}, {"c1", "c3"}, {"d1", "d2"}}));

    // With the split off the prints are not looked at, and analysis sets nothing off.
    lib.assistant().setBurstSplit(BurstSplit::off);
    ASSERT_TRUE(s.settled());
    EXPECT_EQ(Folder::sorted(s.groups()), gapOfTwo);
    const quint64 off = d.regroupGeneration();
    lib.assistant().burstsAfterAnalysis(false);
    lib.assistant().burstsAfterAnalysis(true);
    EXPECT_FALSE(d.regroupPending());
    EXPECT_EQ(d.regroupGeneration(), off);
}
