// Auto Cull over a copy of the sample shoot, analysed for real: the same
// folder and settings give the same notes and plan in two separate runs,
// applying a plan marks exactly what it said (in memory and in the
// sidecars), one undo takes it all back, and its undo is refused once
// another change lies on top of it.

#include "assist/AnalysisCache.h"
#include "assist/AutoCull.h"
#include "library/Assistant.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/PhotoDetails.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace LibraryHarness;

namespace {

bool copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// Everything the plan reads, by photo key, so two runs can be compared.
struct Outcome {
    QHash<QString, AssistNote> notes;
    QHash<QString, int> bursts;
    QMap<QString, Flag> plan;

    bool operator==(const Outcome&) const = default;
};

class LibraryAutoCullTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestSupport::isolateDesktopFolders(home);
        ASSERT_TRUE(copyTree(TestSupport::fixture("shoot"), shoot.path()));
    }

    // Opens the copy in a fresh Library with nothing cached, and waits until
    // every still is analysed and its bursts and notes are in.
    bool openAnalysed(Fixture& fx) {
        AnalysisCache& cache = AnalysisCache::shared();
        if (const auto saved = cache.savedPath(shoot.path()))
            QFile::remove(*saved);
        cache.clear();
        fx.library().setShowFaces(false);
        if (!fx.openAndWait(shoot.path()))
            return false;
        Library& lib = fx.library();
        qsizetype stills = 0;
        for (const Photo& p : lib.folder().photos())
            stills += p.isVideo ? 0 : 1;
        return runUntil(
            [&] {
                return !lib.details().analyzing() && !lib.details().readingMeta() &&
                       lib.details().analysis().size() == stills && !lib.details().bursts().isEmpty() &&
                       lib.details().assistNotes().size() == stills;
            },
            240000);
    }

    static QList<qint64> allIds(const Library& lib) {
        QList<qint64> ids;
        for (qint64 i = 0; i < lib.folder().photos().size(); ++i)
            ids.append(i);
        return ids;
    }

    static Outcome outcome(const Library& lib, const AutoCullPlan& plan) {
        Outcome o{.notes = lib.details().assistNotes()};
        for (auto it = lib.details().bursts().cbegin(); it != lib.details().bursts().cend(); ++it)
            o.bursts.insert(it.key(), it->id);
        for (const auto& [id, flag] : plan.flags)
            o.plan.insert(lib.folder().photoKeys()[id], flag);
        return o;
    }

    QTemporaryDir home;
    QTemporaryDir shoot;
    static constexpr int target = 5;
};

}  // namespace

TEST_F(LibraryAutoCullTest, SamePlanTwiceThenAppliedAsOneStep) {
    Fixture first;
    ASSERT_TRUE(openAnalysed(first));
    Library& lib = first.library();
    lib.photoDetails().setTarget(target);
    const AutoCullOptions options = lib.assistant().autoCullOptions(true);
    ASSERT_EQ(options.target, target);
    const AutoCullPlan plan = lib.assistant().autoCullPlan(options, allIds(lib));
    ASSERT_GE(plan.picks(), 1);
    ASSERT_GE(plan.rejects(), 1);
    EXPECT_LE(plan.picks() + lib.pickCount(), target);
    EXPECT_EQ(lib.assistant().autoCullPlan(options, allIds(lib)), plan);

    // A second run from nothing: the analysis, bursts, notes and plan agree.
    {
        Fixture second;
        ASSERT_TRUE(openAnalysed(second));
        second.library().photoDetails().setTarget(target);
        EXPECT_EQ(
            outcome(second.library(), second.library().assistant().autoCullPlan(options, allIds(second.library()))),
            outcome(lib, plan));
    }

    // Applying it: every photo in the plan has its flag, every other photo
    // keeps its mark, and the sidecars say the same.
    QHash<qint64, Mark> before;
    for (const qint64 id : allIds(lib))
        before.insert(id, lib.mark(id));
    const qsizetype steps = lib.markBook().undoStack().size();
    const AutoCullApplied applied = lib.assistant().applyAutoCull(plan);
    EXPECT_EQ(applied.picks, plan.picks());
    EXPECT_EQ(applied.rejects, plan.rejects());
    EXPECT_EQ(applied.changed, plan.size());  // the plan touches open photos only
    EXPECT_EQ(lib.markBook().undoStack().size(), steps + 1);
    settle(lib);
    for (const qint64 id : allIds(lib)) {
        const auto planned = plan.flags.find(id);
        Mark expected = before[id];
        if (planned != plan.flags.end())
            expected.flag = planned->second;
        EXPECT_EQ(lib.mark(id), expected) << lib.folder().photos()[id].name.toStdString();
        if (planned != plan.flags.end()) {
            EXPECT_EQ(sidecarMark(lib.folder().photos()[id].sidecarURL()).value_or(Mark{}).flag, planned->second)
                << lib.folder().photos()[id].name.toStdString();
        }
    }
    // Applied again, the same plan changes nothing and records nothing.
    EXPECT_EQ(lib.assistant().applyFlags(plan), 0);
    EXPECT_EQ(lib.markBook().undoStack().size(), steps + 1);

    ASSERT_TRUE(lib.assistant().canUndoAutoCull(applied));
    EXPECT_TRUE(lib.assistant().undoAutoCull(applied));
    for (const qint64 id : allIds(lib))
        EXPECT_EQ(lib.mark(id), before[id]);
    EXPECT_FALSE(lib.assistant().canUndoAutoCull(applied));
    settle(lib);
    for (const auto& [id, flag] : plan.flags)
        EXPECT_EQ(sidecarMark(lib.folder().photos()[id].sidecarURL()).value_or(Mark{}).flag, before[id].flag);
}

TEST_F(LibraryAutoCullTest, UndoRefusedOnceAnotherChangeIsNewer) {
    Fixture fx;
    ASSERT_TRUE(openAnalysed(fx));
    Library& lib = fx.library();
    const AutoCullPlan plan = lib.assistant().autoCullPlan(lib.assistant().autoCullOptions(false), allIds(lib));
    ASSERT_FALSE(plan.isEmpty());
    const AutoCullApplied applied = lib.assistant().applyAutoCull(plan);
    ASSERT_TRUE(lib.assistant().canUndoAutoCull(applied));

    // A photo the plan left alone gets three stars by hand.
    qint64 other = -1;
    for (const qint64 id : allIds(lib))
        if (!plan.flags.contains(id) && !lib.folder().photos()[id].isVideo)
            other = id;
    ASSERT_GE(other, 0);
    lib.select(other);
    lib.setStars(3);
    EXPECT_FALSE(lib.assistant().canUndoAutoCull(applied));
    EXPECT_FALSE(lib.assistant().undoAutoCull(applied));
    EXPECT_EQ(lib.mark(other).stars, 3);
    for (const auto& [id, flag] : plan.flags)
        EXPECT_EQ(lib.mark(id).flag, flag);

    // Undoing the stars puts the Cull's own step on top again.
    lib.undo();
    EXPECT_EQ(lib.mark(other).stars, 0);
    EXPECT_TRUE(lib.assistant().canUndoAutoCull(applied));
    // Undone with Ctrl+Z and done again, it comes back as another step.
    lib.undo();
    lib.redo();
    for (const auto& [id, flag] : plan.flags)
        EXPECT_EQ(lib.mark(id).flag, flag);
    EXPECT_FALSE(lib.assistant().canUndoAutoCull(applied));

    // An apply that changes nothing has no step to undo.
    const AutoCullApplied nothing = lib.assistant().applyAutoCull(plan);
    EXPECT_EQ(nothing.changed, 0);
    EXPECT_FALSE(lib.assistant().canUndoAutoCull(nothing));
}
