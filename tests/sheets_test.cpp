// The sheet the Library asks the window to show: the identities and equality
// of its cases, and the Library's property that holds one.

#include "library/Library.h"
#include "library/LibraryTypes.h"
#include "library/ViewState.h"
#include "support/LibraryHarness.h"

#include <gtest/gtest.h>

using namespace LibraryHarness;
using K = AppSheet::Kind;

namespace {

// Pins down AppSheet first as a plain value and then as state held by a Library. The first two
// tests are tables that need no Library: one ties each kind to its number and id, the other checks
// that equality and ids agree. The last test builds a Fixture, sets sheets through setSheet and
// reads them back from view(), listening to viewChanged on the way. This constant is initialised
// with the file's other globals, so useDataHome() has run before a test here creates its Fixture.
const bool dataHomeSet = useDataHome();

AppSheet ingest(std::optional<QString> source) {
    return AppSheet{.kind = K::ingest, .source = std::move(source)};
}

}  // namespace

TEST(AppSheets, CasesInOrderWithTheirIds) {
    // Row order matters: a row's position is compared with the number of its kind, so a new kind
    // needs its row at the matching place.
    const std::pair<AppSheet, const char*> cases[] = {
        {ingest(std::nullopt), "ingest:"},
        {AppSheet{.kind = K::cameraClocks}, "clocks"},
        {AppSheet{.kind = K::metadata}, "metadata"},
        {AppSheet{.kind = K::clientGallery}, "gallery"},
        {AppSheet{.kind = K::clientSelection}, "selection"},
        {AppSheet{.kind = K::exportList}, "csv"},
        {AppSheet{.kind = K::exportPhotos}, "export"},
        {AppSheet{.kind = K::gpx}, "gpx"},
        {AppSheet{.kind = K::autoCull}, "autocull"},
        {AppSheet{.kind = K::contactSheet}, "contactsheet"},
        {AppSheet{.kind = K::shortcuts}, "shortcuts"},
    };
    int order = 0;
    for (const auto& [sheet, id] : cases) {
        // Ingest must be 0 and shortcuts 10. The count advances even when a row fails, so one
        // wrong kind doesn't shift the rows after it.
        EXPECT_EQ(int(sheet.kind), order++) << id;
        EXPECT_EQ(sheet.id(), id);
    }
    EXPECT_EQ(ingest("/media/me/EOS_DIGITAL").id(), "ingest:/media/me/EOS_DIGITAL");
    // The path follows the colon as it is, spaces included.
    EXPECT_EQ(ingest("/home/me/Card copy").id(), "ingest:/home/me/Card copy");
}

TEST(AppSheets, EqualityByCaseAndImportSource) {
    struct Case {
        // Optional, so that "no sheet" can be compared with a sheet and with itself.
        std::optional<AppSheet> a, b;
        bool equal;
    } cases[] = {
        {AppSheet{.kind = K::metadata}, AppSheet{.kind = K::metadata}, true},
        {AppSheet{.kind = K::metadata}, AppSheet{.kind = K::gpx}, false},
        {ingest(std::nullopt), ingest(std::nullopt), true},
        {ingest("/media/a"), ingest("/media/a"), true},
        {ingest("/media/a"), ingest("/media/b"), false},
        {ingest("/media/a"), ingest(std::nullopt), false},
        {ingest(std::nullopt), AppSheet{.kind = K::shortcuts}, false},
        // A source means something only to an import.
        {AppSheet{.kind = K::metadata, .source = "/x"}, AppSheet{.kind = K::metadata}, true},
        {std::nullopt, std::nullopt, true},
        {std::nullopt, AppSheet{.kind = K::metadata}, false},
        {std::nullopt, ingest(std::nullopt), false},
    };
    for (const Case& c : cases) {
        const QString what = (c.a ? c.a->id() : QStringLiteral("none")) + " / " + (c.b ? c.b->id() : "none");
        EXPECT_EQ(c.a == c.b, c.equal) << what.toStdString();
        // Equality has to hold in both directions.
        EXPECT_EQ(c.b == c.a, c.equal) << what.toStdString();
        // Different sheets have different identities, equal ones the same.
        if (c.a && c.b) {
            EXPECT_EQ(c.a->id() == c.b->id(), c.equal) << what.toStdString();
        }
    }
}

TEST(AppSheets, LibraryHoldsOneSheetNotKeptAcrossRuns) {
    (void)application();
    Fixture f;
    Library& lib = f.library();
    EXPECT_FALSE(lib.view().sheet());
    ViewChanges seen;
    // Connected before the first setSheet, and gathered with |= so that a later signal can't erase
    // the sheet bit.
    QObject::connect(&lib, &Library::viewChanged, [&](ViewChanges c) { seen |= c; });
    lib.setSheet(ingest("/media/me/CARD"));
    runFor(50);
    EXPECT_TRUE(seen & ViewChange::sheet);
    ASSERT_TRUE(lib.view().sheet());
    EXPECT_EQ(lib.view().sheet(), ingest("/media/me/CARD"));
    // Replaces the import directly, with no clearing between, and the new sheet is read back
    // without waiting.
    lib.setSheet(AppSheet{.kind = K::metadata});
    EXPECT_EQ(lib.view().sheet()->id(), "metadata");
    // A new Library over the same settings starts without a sheet.
    f.resetLibrary();
    // Asks the fixture again, because lib was bound before the reset.
    EXPECT_FALSE(f.library().view().sheet());
}
