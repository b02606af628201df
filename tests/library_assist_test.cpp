// Acting on Assist's notes through a Library over a real folder: the
// suggested rejects, rejecting them all, accepting the one on screen, and
// filling the picks up to the delivery target.

#include "library/Assistant.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/MarkBook.h"
#include "library/PhotoDetails.h"
#include "library/SessionState.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

struct Entry {
    const char* name;
    std::optional<int> burst;
    std::optional<double> score;  // none: no note
    bool suggested = false;
};

class LibraryAssistTest : public ::testing::Test {
protected:
    // Files in list order; notes and bursts are set as the analysis would.
    void open(const QList<Entry>& entries) {
        entries_ = entries;
        QStringList names;
        for (const Entry& e : entries)
            names << QString::fromLatin1(e.name);
        fx.make(names);
        Library& lib = fx.library();
        lib.assistant().setAnalyzeAutomatically(false);
        lib.setAutoAdvance(false);
        ASSERT_TRUE(fx.openAndWait(fx.root()));
        QHash<QString, BurstInfo> bursts;
        QHash<QString, QStringList> members;
        for (const Entry& e : entries)
            if (e.burst)
                members[QString::number(*e.burst)] << key(e.name);
        for (const Entry& e : entries)
            if (e.burst) {
                const QStringList& m = members[QString::number(*e.burst)];
                bursts.insert(key(e.name), BurstInfo{*e.burst, int(m.indexOf(key(e.name))), int(m.size()), m});
            }
        // The burst table the grouping hands over, so no regroup replaces it.
        lib.assistant().setGrouper([bursts](const QList<Grouping::Item>&, double, BurstSplit) { return bursts; });
        lib.assistant().regroup();
        ASSERT_TRUE(runUntil([&] { return lib.details().bursts() == bursts; }));
        QHash<QString, AssistNote> notes;
        for (const Entry& e : entries)
            if (e.score)
                notes.insert(key(e.name), AssistNote{.suggestReject = e.suggested,
                                                     .reasons = e.suggested ? QStringList{"Blurry"} : QStringList{},
                                                     .score = *e.score});
        lib.assistant().setAssistNotes(notes);
    }
    QString key(const char* name) const { return lib().folder().photoKeys()[id(name)]; }
    qint64 id(const char* name) const { return fx.idOf(QString::fromLatin1(name)); }
    Library& lib() const { return const_cast<Fixture&>(fx).library(); }
    void mark(const char* name, Flag flag) {
        lib().select(id(name));
        if (flag == Flag::pick)
            lib().togglePick();
        else
            lib().toggleReject();
        ASSERT_EQ(lib().mark(id(name)).flag, flag);
    }
    QStringList flagged(Flag flag) const {
        QStringList names;
        for (const Entry& e : entries_)
            if (lib().mark(id(e.name)).flag == flag)
                names << QString::fromLatin1(e.name);
        return names;
    }

    Fixture fx;
    QList<Entry> entries_;
};

}  // namespace

TEST_F(LibraryAssistTest, SuggestedRejectsAndRejectingThemAll) {
    open({{"a.jpg", {}, 0.3, true},
          {"b.jpg", {}, 0.3, true},
          {"c.jpg", {}, 0.8},
          {"d.jpg", {}, 0.3, true},
          {"e.jpg", {}, {}},
          {"f.jpg", {}, 0.2, true}});
    mark("b.jpg", Flag::pick);
    mark("f.jpg", Flag::reject);
    EXPECT_EQ(lib().assistant().suggestedRejects(), (QList<qint64>{id("a.jpg"), id("d.jpg")}));
    EXPECT_EQ(lib().assistant().note(-1), std::nullopt);
    EXPECT_EQ(lib().assistant().note(lib().folder().photos().size()), std::nullopt);

    const int byAssist = lib().sessionState().session().byAssist;
    const qsizetype steps = lib().markBook().undoStack().size();
    EXPECT_EQ(lib().assistant().applySuggestions(), 2);
    EXPECT_EQ(flagged(Flag::reject), (QStringList{"a.jpg", "d.jpg", "f.jpg"}));
    EXPECT_EQ(lib().sessionState().session().byAssist, byAssist + 2);
    EXPECT_EQ(lib().markBook().undoStack().size(), steps + 1);
    EXPECT_TRUE(lib().assistant().suggestedRejects().isEmpty());
    // Nothing left: nothing done, nothing counted.
    EXPECT_EQ(lib().assistant().applySuggestions(), 0);
    EXPECT_EQ(lib().markBook().undoStack().size(), steps + 1);
    EXPECT_EQ(lib().sessionState().session().byAssist, byAssist + 2);
    lib().undo();
    EXPECT_EQ(flagged(Flag::reject), QStringList{"f.jpg"});
    settle(lib());
    EXPECT_EQ(sidecarMark(fx.at("a.xmp")).value_or(Mark{}).flag, Flag::none);
}

TEST_F(LibraryAssistTest, AcceptingTheSuggestionOnScreen) {
    open({{"a.jpg", {}, 0.3, true},
          {"b.jpg", {}, 0.3, true},
          {"c.jpg", {}, 0.8},
          {"d.jpg", {}, {}},
          {"e.jpg", {}, 0.3, true},
          {"f.jpg", {}, 0.3}});
    lib().setAutoAdvance(true);
    mark("b.jpg", Flag::pick);  // a pick Assist would reject
    mark("e.jpg", Flag::reject);
    const int byHand = lib().sessionState().session().byHand;
    struct Case {
        const char* on;
        Flag after;
        const char* next;
    } cases[] = {
        {"a.jpg", Flag::reject, "b.jpg"},  // rejected, and on to the next photo
        {"b.jpg", Flag::reject, "c.jpg"},  // a picked photo is rejected too
        {"c.jpg", Flag::none, "d.jpg"},    // no suggestion: only on
        {"d.jpg", Flag::none, "e.jpg"},    // no note: only on
        {"e.jpg", Flag::reject, "f.jpg"},  // rejected already: only on
    };
    for (const Case& c : cases) {
        lib().select(id(c.on));
        lib().assistant().acceptSuggestion();
        EXPECT_EQ(lib().mark(id(c.on)).flag, c.after) << c.on;
        EXPECT_EQ(lib().browse().current(), id(c.next)) << c.on;
    }
    EXPECT_EQ(lib().sessionState().session().byHand, byHand + 2);
    settle(lib());
    EXPECT_EQ(sidecarMark(fx.at("b.xmp")).value_or(Mark{}).flag, Flag::reject);
}

TEST_F(LibraryAssistTest, FillToTarget) {
    // Burst 0: a1 0.9, a2 0.8; burst 1: b1 0.7; single s 0.5. Never picked:
    // the suggested g, the rejected r, the clip v; n1 and n2 have no notes.
    open({{"a1.jpg", 0, 0.9},
          {"a2.jpg", 0, 0.8},
          {"b1.jpg", 1, 0.7},
          {"g.jpg", {}, 0.95, true},
          {"k.jpg", {}, 0.6},
          {"n1.jpg", {}, {}},
          {"n2.jpg", {}, {}},
          {"r.jpg", {}, 0.99},
          {"s.jpg", {}, 0.5},
          {"v.mov", {}, 0.99}});
    ASSERT_TRUE(lib().folder().photos()[id("v.mov")].isVideo);
    mark("k.jpg", Flag::pick);
    mark("r.jpg", Flag::reject);
    EXPECT_EQ(lib().assistant().fillToTarget(), 0);  // no target
    struct Case {
        int places;
        QStringList picks;  // the new ones, in list order
    } cases[] = {
        {0, {}},
        {3, {"a1.jpg", "b1.jpg", "s.jpg"}},
        // Photos without a note score 0, in list order, but still before a
        // second photo of a burst.
        {4, {"a1.jpg", "b1.jpg", "n1.jpg", "s.jpg"}},
        {5, {"a1.jpg", "b1.jpg", "n1.jpg", "n2.jpg", "s.jpg"}},
        {6, {"a1.jpg", "a2.jpg", "b1.jpg", "n1.jpg", "n2.jpg", "s.jpg"}},
        {20, {"a1.jpg", "a2.jpg", "b1.jpg", "n1.jpg", "n2.jpg", "s.jpg"}},
    };
    const qsizetype steps = lib().markBook().undoStack().size();
    for (const Case& c : cases) {
        lib().photoDetails().setTarget(1 + c.places);
        EXPECT_EQ(lib().assistant().fillToTarget(), c.picks.size()) << c.places;
        QStringList picks = flagged(Flag::pick);
        picks.removeOne("k.jpg");
        EXPECT_EQ(picks, c.picks) << c.places;
        if (!c.picks.isEmpty()) {
            EXPECT_EQ(lib().markBook().undoStack().size(), steps + 1);
            lib().undo();  // one undo takes every new pick back
        }
        EXPECT_EQ(flagged(Flag::pick), QStringList{"k.jpg"}) << c.places;
        EXPECT_EQ(lib().markBook().undoStack().size(), steps);
    }
    // A burst that holds a pick gives more only once the others had their turn.
    mark("a2.jpg", Flag::pick);
    lib().photoDetails().setTarget(2 + 2);
    EXPECT_EQ(lib().assistant().fillToTarget(), 2);
    EXPECT_EQ(flagged(Flag::pick), (QStringList{"a2.jpg", "b1.jpg", "k.jpg", "s.jpg"}));
    lib().undo();
    lib().photoDetails().setTarget(2 + 5);
    EXPECT_EQ(lib().assistant().fillToTarget(), 5);
    EXPECT_EQ(flagged(Flag::pick), (QStringList{"a1.jpg", "a2.jpg", "b1.jpg", "k.jpg", "n1.jpg", "n2.jpg", "s.jpg"}));
}

TEST_F(LibraryAssistTest, CriteriaChangesRecomputeTheNotes) {
    open({{"a.jpg", 0, {}}, {"b.jpg", 0, {}}, {"c.jpg", {}, {}}});
    PhotoAnalysis sharp;
    sharp.sharpness = 100;
    PhotoAnalysis soft = sharp;
    soft.sharpness = 30;
    lib().assistant().setAnalysis({{key("a.jpg"), sharp}, {key("b.jpg"), soft}, {key("c.jpg"), soft}});
    lib().assistant().setAssistSettings(AssistSettings{});
    ASSERT_EQ(lib().details().assistNotes().size(), 3);
    EXPECT_EQ(lib().assistant().note(id("b.jpg"))->reasons,
              QStringList{"Blurry: 30% as sharp as the sharpest in its burst"});
    EXPECT_EQ(lib().assistant().suggestedRejects(), QList<qint64>{id("b.jpg")});
    lib().setFilter(FilterMode::suggested);
    EXPECT_EQ(lib().browse().visible(), QList<qint64>{id("b.jpg")});

    // The blur criterion off: no suggestion left, stored, and refiltered.
    lib().assistant().setAssistSettings(AssistSettings{.blur = 0});
    EXPECT_EQ(lib().settings().doubleValue("assistBlur"), 0.0);
    EXPECT_FALSE(lib().assistant().note(id("b.jpg"))->suggestReject);
    EXPECT_TRUE(lib().assistant().suggestedRejects().isEmpty());
    EXPECT_TRUE(lib().browse().visible().isEmpty());
    EXPECT_EQ(Assistant::loadAssistSettings(lib().settings()).blur, 0.0);

    // Only the best: a's burst mate is suggested again, the single is not.
    lib().assistant().setAssistSettings(AssistSettings{.blur = 0, .onlyBest = true});
    EXPECT_EQ(lib().assistant().note(id("b.jpg"))->reasons, QStringList{"Not the best of its burst"});
    EXPECT_EQ(lib().browse().visible(), QList<qint64>{id("b.jpg")});
}
