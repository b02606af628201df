// Import from the menu, in the real window on the offscreen platform: "Import
// from Card or Folder…" brings up the import sheet over the open folder, the
// sheet is filled by clicks and typing, imports, and its last button opens
// the copies for culling.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "library/Assistant.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/ViewState.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/IngestSheet.h"
#include "views/RootView.h"
#include "views/SheetHost.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using LibraryHarness::runUntil;

// The steps form one chain, each relying on the state the one before it left. ASSERT ends the test
// where going on would use a null pointer or a state that never came about.
TEST(ImportFromMenu, FillsTheSheetImportsAndCullsTheCopies) {
    QTemporaryDir root;
    const QString open = root.filePath("Open");
    TestSupport::copyCameraJpegs(open, 2);
    const QString card = root.filePath("CARD");
    // The photos lie two levels below the folder chosen as source, so the import has to search
    // downwards. The names are kept to look for the copies later.
    const QStringList names = TestSupport::copyCameraJpegs(card + "/DCIM/100TEST", 4);
    const QString archive = root.filePath("Archive"), backup = root.filePath("Backup");
    KelvoApp app({"kelvo", open});
    app.start();
    Library& lib = app.library();
    lib.assistant().setAnalyzeAutomatically(false);
    // Both conditions are needed, since two photos could already be listed while the folder is
    // still loading.
    ASSERT_TRUE(runUntil([&] { return lib.folder().photos().size() == 2 && !lib.folder().isLoading(); }));
    app.mainWindow().activateWindow();

    // The answers are handed out in this order, so the clicks below must go source, primary,
    // backup.
    QStringList answers{card, archive, backup};
    // Stands in for the folder dialog, which would wait for a user. It captures a local list by
    // reference and is set for the whole class, so it must be cleared before the test ends.
    IngestSheet::setFolderChooser([&](QWidget*, const QString&) -> std::optional<QString> {
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    });
    QAction* item = app.menus().action(QString::fromUtf8("Import from Card or Folder…"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    SheetHost* host = app.mainWindow().rootView()->sheetHost();
    // The cast is part of the wait, so the pointer fetched next cannot be null.
    ASSERT_TRUE(runUntil([&] { return host->isVisible() && qobject_cast<IngestSheet*>(host->sheet()); }));
    auto* sheet = qobject_cast<IngestSheet*>(host->sheet());
    const auto child = [&](const char* name) { return sheet->findChild<QWidget*>(QString::fromLatin1(name)); };
    const auto click = [&](const char* name) {
        QWidget* w = child(name);
        // A failed ASSERT in a lambda leaves only the lambda; the test itself goes on.
        ASSERT_NE(w, nullptr) << name;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    };
    // Nothing has been chosen yet, so there is nothing to import and nowhere to put it.
    EXPECT_FALSE(child("ingest.import")->isEnabled());
    click("ingest.chooseSource");
    click("ingest.choosePrimary");
    click("ingest.chooseBackup");  // ticks "Backup copy" too
    EXPECT_TRUE(sheet->findChild<QCheckBox*>("ingest.useBackup")->isChecked());
    auto* folders = sheet->findChild<QLineEdit*>("ingest.folderPattern");
    // Selecting everything makes the typing replace the pattern already in the field.
    folders->selectAll();
    QTest::keyClicks(folders, "{yyyy}/day-{dd}");
    ASSERT_TRUE(child("ingest.import")->isEnabled());
    host->grab().save(TestSupport::outputFolder() + "/ingest-menu-sheet.png");
    click("ingest.import");
    ASSERT_TRUE(runUntil([&] { return sheet->result().has_value(); }, 60000));
    // A copy, because the folder to open is still needed after the sheet has gone.
    const IngestResult result = *sheet->result();
    EXPECT_EQ(result.failed, QStringList());
    EXPECT_EQ(result.copied, 4);
    auto* line = sheet->findChild<QLabel*>("ingest.line");
    EXPECT_TRUE(line->text().startsWith("4 photos copied and verified")) << line->text().toStdString();
    host->grab().save(TestSupport::outputFolder() + "/ingest-menu-done.png");

    // Every photo is in both places, under the dates of its camera.
    int inArchive = 0, inBackup = 0;
    for (const QString& name : names) {
        // Counts the folders two levels down that hold the name, matching the typed pattern of
        // year and day. A photo filed under two dates would count twice and push the sum past 4.
        const auto found = [&](const QString& folder) {
            QStringList hits;
            for (const QString& year : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                for (const QString& day : QDir(folder + "/" + year).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                    if (QFileInfo::exists(folder + "/" + year + "/" + day + "/" + name))
                        hits << year + "/" + day;
            return hits.size();
        };
        inArchive += found(archive);
        inBackup += found(backup);
    }
    EXPECT_EQ(inArchive, 4);
    EXPECT_EQ(inBackup, 4);

    // Return culls: the sheet goes and the copies open.
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet() && !host->isVisible(); }));
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading() && lib.folder().folderURL() == *result.openFolder; }));
    // The folder opened is the one in the primary archive, not the backup or the card.
    EXPECT_TRUE(lib.folder().folderURL()->startsWith(archive));
    IngestSheet::setFolderChooser({});
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
