// Which save failures still stand, told apart from the Library: each file's
// newest result counts, and failures about the store lapse with the store.

#include "library/StorageState.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Keeps the order of the failures, in which the newest is last, so comparing whole lists also
// checks that order.
QStringList files(const StorageState& s) {
    QStringList out;
    for (const SaveFailure& f : s.saveFailures())
        out.append(f.file);
    return out;
}

}  // namespace

TEST(StorageState, AFailureStandsUntilALaterWriteOfThatFileSucceeds) {
    StorageState s;
    EXPECT_FALSE(s.saveError());
    s.recordSaveResult("/f/a.xmp", QStringLiteral("a.xmp could not be saved: disk full"));
    s.recordSaveResult("/f/b.xmp", std::nullopt);  // another file's success hides nothing
    s.recordSaveResult("/f/c.xmp", QStringLiteral("c.xmp could not be saved: read-only"));
    EXPECT_EQ(files(s), (QStringList{"/f/a.xmp", "/f/c.xmp"}));
    EXPECT_EQ(s.saveError(), QStringLiteral("c.xmp could not be saved: read-only"));

    // The newest failure goes, and the message falls back to the older one of a.xmp, which has
    // stood all along.
    s.recordSaveResult("/f/c.xmp", std::nullopt);
    EXPECT_EQ(files(s), QStringList{"/f/a.xmp"});
    EXPECT_EQ(s.saveError(), QStringLiteral("a.xmp could not be saved: disk full"));
    s.recordSaveResult("/f/a.xmp", std::nullopt);
    EXPECT_TRUE(s.saveFailures().isEmpty());
    EXPECT_FALSE(s.saveError());
}

TEST(StorageState, AFileFailingAgainIsListedOnceAsTheNewest) {
    StorageState s;
    s.recordSaveResult("a", QStringLiteral("a: first"));
    s.recordSaveResult("b", QStringLiteral("b: failed"));
    // The list goes from {a, b} to {b, a}: the file's old entry is removed and its new failure
    // added at the end, so the message shown is that of the latest attempt.
    s.recordSaveResult("a", QStringLiteral("a: again"));
    EXPECT_EQ(files(s), (QStringList{"b", "a"}));
    EXPECT_EQ(s.saveFailures().back().message, QStringLiteral("a: again"));
    EXPECT_EQ(s.saveError(), QStringLiteral("a: again"));
}

// A batch shows its first failure with the count of its failures, whatever
// came after it; its successes clear what their files had failed before.
TEST(StorageState, ABatchShowsItsFirstFailureCounted) {
    // `standing` also counts the failure of "old" recorded before the batch, so two failures in
    // the batch make 3. In the first case the batch writes "old" as well, which brings the count
    // to 0.
    struct Case {
        const char* name;
        QList<std::pair<QString, std::optional<QString>>> results;
        std::optional<QString> shown;
        bool anyWritten;
        qsizetype standing;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {"all written", {{"a", none}, {"old", none}, {"c", none}}, std::nullopt, true, 0},
        {"one failed in the middle",
         {{"a", none}, {"b", QStringLiteral("b: denied")}, {"c", none}},
         QStringLiteral("b: denied; 1 of 3 files failed"),
         true,
         2},
        {"two failed",
         {{"a", QStringLiteral("a: full")}, {"b", none}, {"c", QStringLiteral("c: full")}},
         QStringLiteral("a: full; 2 of 3 files failed"),
         true,
         3},
        {"a batch of one", {{"a", QStringLiteral("a: full")}}, QStringLiteral("a: full"), false, 2},
        {"nothing written",
         {{"a", QStringLiteral("a: full")}, {"b", QStringLiteral("b: full")}},
         QStringLiteral("a: full; 2 of 2 files failed"),
         false,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorageState s;
        s.recordSaveResult("old", QStringLiteral("old: failed before"));
        // The return value tells whether at least one file of the batch was written, not whether
        // all were.
        EXPECT_EQ(s.recordBatchResults(c.results), c.anyWritten);
        EXPECT_EQ(s.saveError(), c.shown ? c.shown : std::nullopt);
        EXPECT_EQ(s.saveFailures().size(), c.standing);
        if (c.shown) {
            // When the first one is saved, the batch's next failure or the
            // older one shows.
            s.recordSaveResult(c.results.front().first, std::nullopt);
            // Clears the first and the middle file of the batch, which are the same one in a batch
            // of one. "old" is in none of the batches that get here, so its failure still stands
            // and there must be an error to show.
            s.recordSaveResult(std::get<0>(c.results[c.results.size() / 2]), std::nullopt);
            EXPECT_TRUE(s.saveError());
        }
    }
}

TEST(StorageState, FailuresAboutTheStoreLapseWhenItChangesOthersStay) {
    StorageState s;
    s.recordSaveResult("a.xmp", QStringLiteral("a.xmp could not be saved"));
    // The last argument marks this failure as being about the store and not about a photo's file;
    // `dropStoreFailures` removes only those.
    s.recordSaveResult("store:/f", QStringLiteral("Marks cannot be saved: the library file is not available"), true);
    EXPECT_EQ(s.saveError(), QStringLiteral("Marks cannot be saved: the library file is not available"));
    EXPECT_TRUE(s.dropStoreFailures());
    EXPECT_EQ(files(s), QStringList{"a.xmp"});
    EXPECT_EQ(s.saveError(), QStringLiteral("a.xmp could not be saved"));
    EXPECT_FALSE(s.dropStoreFailures());  // nothing left about a store
    EXPECT_EQ(files(s), QStringList{"a.xmp"});
}

TEST(StorageState, ItsQueuesRunTheirJobsInOrderOffTheCallingThread) {
    StorageState s;
    QList<int> order;
    // Atomic because jobs on two queues write it and the test reads it. Each job combines its
    // result with the earlier value, so a single false sticks to the end.
    std::atomic<bool> onQueue = true;
    for (int i = 0; i < 50; ++i)
        s.io().async([&, i] {
            order.append(i);
            onQueue = onQueue && s.io().isCurrent();
        });
    // Waits for all the jobs before `order` is read; they also refer to locals of this test, which
    // must not go away first.
    s.io().drain();
    // Runs on the file queue and checks that it is not the other queue as well, so the two are
    // really separate.
    s.fileIO().sync([&] { onQueue = onQueue && s.fileIO().isCurrent() && !s.io().isCurrent(); });
    EXPECT_TRUE(onQueue);
    // An assertion, because the loop below would read past the end of a shorter list.
    ASSERT_EQ(order.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}
