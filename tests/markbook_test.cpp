// The marks table and the undo history on their own, without a folder.

#include "library/MarkBook.h"
#include "library/Marks.h"

#include <gtest/gtest.h>

namespace {

Mark stars(int n) {
    return Mark{Flag::none, n, std::nullopt};
}

// Step i remembers i stars for photo i, so every step is told apart.
UndoStep step(int i) {
    return UndoStep::forMark(i, stars(i % 6));
}

QList<qint64> ids(const QList<UndoStep>& stack) {
    QList<qint64> out;
    for (const UndoStep& s : stack)
        out.append(s.id);
    return out;
}

}  // namespace

TEST(MarkBook, AnEmptyMarkStaysAnEntryAndReadsLikeNone) {
    MarkBook book;
    EXPECT_EQ(book.mark(7), Mark());
    book.setMark(7, Mark{Flag::pick, 2});
    book.setMark(7, Mark());
    EXPECT_TRUE(book.marks().contains(7));
    EXPECT_EQ(book.mark(7), Mark());
    EXPECT_EQ(book.mark(8), Mark());
    book.setMarks({{1, Mark{Flag::reject}}});
    EXPECT_EQ(book.marks().size(), 1);
    EXPECT_EQ(book.mark(1), Mark{Flag::reject});
}

TEST(MarkBook, HistoryKeepsTheNewestThousandStepsWhicheverWayTheyArrive) {
    const int over = MarkBook::undoLimit + 5;
    ASSERT_EQ(MarkBook::undoLimit, 1000);
    struct Way {
        const char* name;
        std::function<void(MarkBook&)> fill;
    } ways[] = {
        {"pushUndo",
         [&](MarkBook& b) {
             for (int i = 0; i < over; ++i)
                 b.pushUndo(step(i));
         }},
        {"addUndo",
         [&](MarkBook& b) {
             for (int i = 0; i < over; ++i)
                 b.addUndo(step(i));
         }},
        {"setUndoStack",
         [&](MarkBook& b) {
             QList<UndoStep> all;
             for (int i = 0; i < over; ++i)
                 all.append(step(i));
             b.setUndoStack(all);
         }},
    };
    for (const Way& w : ways) {
        MarkBook book;
        w.fill(book);
        ASSERT_EQ(book.undoStack().size(), MarkBook::undoLimit) << w.name;
        EXPECT_EQ(book.undoStack().first(), step(5)) << w.name;  // the five oldest went
        EXPECT_EQ(book.undoStack().last(), step(over - 1)) << w.name;
    }
}

TEST(MarkBook, ANewChangeEmptiesRedoButUndoAndRedoThemselvesDoNot) {
    MarkBook book;
    for (int i = 0; i < 3; ++i)
        book.pushUndo(step(i));
    // Undoing twice: each step taken back leaves its inverse for redo.
    for (int n = 0; n < 2; ++n) {
        const auto taken = book.takeUndo();
        ASSERT_TRUE(taken);
        book.addRedo(UndoStep::forMark(taken->id, stars(5)));
    }
    EXPECT_EQ(ids(book.undoStack()), QList<qint64>{0});
    EXPECT_EQ(ids(book.redoStack()), (QList<qint64>{2, 1}));
    // Redoing one puts its inverse back on undo and keeps the other redo step.
    const auto again = book.takeRedo();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, 1);
    book.addUndo(UndoStep::forMark(again->id, stars(0)));
    EXPECT_EQ(ids(book.undoStack()), (QList<qint64>{0, 1}));
    EXPECT_EQ(ids(book.redoStack()), QList<qint64>{2});
    // A new change cannot be followed by the old redo steps.
    book.pushUndo(step(4));
    EXPECT_TRUE(book.redoStack().isEmpty());
    EXPECT_EQ(ids(book.undoStack()), (QList<qint64>{0, 1, 4}));
    EXPECT_FALSE(book.takeRedo());
}

TEST(MarkBook, TakingFromAnEmptyStackGivesNothingAndClearingEmptiesBoth) {
    MarkBook book;
    EXPECT_FALSE(book.takeUndo());
    EXPECT_FALSE(book.takeRedo());
    book.pushUndo(step(1));
    book.addRedo(step(2));
    book.clearHistory();
    EXPECT_TRUE(book.undoStack().isEmpty());
    EXPECT_TRUE(book.redoStack().isEmpty());
}

TEST(MarkBook, TheNewestStepIsKnownByItsSerial) {
    MarkBook book;
    EXPECT_EQ(book.newestUndoSerial(), 0u);
    book.pushUndo(step(1));
    const quint64 first = book.newestUndoSerial();
    book.pushUndo(step(2));
    const quint64 second = book.newestUndoSerial();
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // Taking the newer step off shows the older one's serial again.
    const auto taken = book.takeUndo();
    ASSERT_TRUE(taken);
    EXPECT_EQ(book.newestUndoSerial(), first);
    // Done again, a step is a new one.
    book.addUndo(*taken);
    EXPECT_NE(book.newestUndoSerial(), second);
    EXPECT_NE(book.newestUndoSerial(), first);
    // Steps with their photos renumbered are the same steps.
    const quint64 top = book.newestUndoSerial();
    book.setUndoStack(book.undoStack());
    EXPECT_EQ(book.newestUndoSerial(), top);
}
