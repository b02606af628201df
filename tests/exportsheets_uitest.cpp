// The Export Photos sheet, its settings-only form and the CSV list sheet,
// offscreen, on copies of real camera files: what each shows for the photos
// of the folder, what a click or key stores, the files an export started from
// the sheet writes (read back with exiftool), Stop, the memory-card rule, and
// the list written through the save dialog, a failure included. Screenshots
// go to the build's test-output folder.

#include "app/core/AppNotifications.h"
#include "export/ExportSettings.h"
#include "library/BrowseState.h"
#include "library/Exports.h"
#include "library/FileManager.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/StorageState.h"
#include "platform/SerialQueue.h"
#include "platform/Settings.h"
#include "support/LibraryAccess.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/CommonWidgets.h"
#include "views/ExportListSheet.h"
#include "views/ExportPhotosSheet.h"
#include "views/PaneMakers.h"
#include "views/Panes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace LibraryHarness;

namespace {

// Real photos with real EXIF, copied under plain names.
void copyPhotos(const QString& folder, const QStringList& names) {
    // QFile::copy does not make missing folders, so the target folder has to exist before the
    // loop.
    QDir().mkpath(folder);
    // Names take these files in turn: IMG_1 gets the first, IMG_2 the second, and a fifth name
    // would get the first again because of i % 4. Photos next to each other in a test therefore
    // come from different cameras, which lets a test tell by the Model tag which photo an exported
    // file was made from.
    const QStringList sources = {"jpeg/camera/Canon EOS 7D.jpg", "jpeg/camera/Nikon D1X.jpg",
                                 "jpeg/camera/Canon EOS REBEL T3i.jpg", "jpeg/camera/Olympus PEN E-P3.jpg"};
    for (qsizetype i = 0; i < names.size(); ++i)
        ASSERT_TRUE(QFile::copy(TestSupport::fixture(sources[i % sources.size()]), folder + "/" + names[i]));
}

// Draws the widget into a picture in the test-output folder. A picture that cannot be saved is
// reported with EXPECT, so the test still runs to its end.
void saveShot(QWidget* w, const QString& name) {
    QDir().mkpath(TestSupport::outputFolder());
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    EXPECT_TRUE(w->grab().save(file)) << qPrintable(file);
}

// What exiftool reads of a file, by tag name.
QJsonObject exiftool(const QString& file) {
    QProcess p;
    // -j prints a JSON array with one object per file, and -n gives plain numbers instead of
    // worded values, so sizes can be read with toInt().
    p.start("exiftool", {"-j", "-n", file});
    p.waitForFinished(60000);
    const QJsonArray arr = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    // With no usable output the array is empty, and the caller gets an empty object rather than a
    // crash on first().
    return arr.isEmpty() ? QJsonObject{} : arr.first().toObject();
}

// Looks a photo up by its file name. The tests also use the returned id as an index into
// folder().photos(). A name that is not there is recorded as a test failure and gives -1.
qint64 idOf(Library& lib, const QString& name) {
    for (const Photo& p : lib.folder().photos())
        if (p.name == name)
            return p.id;
    ADD_FAILURE() << "no photo " << name.toStdString();
    return -1;
}

void pick(Library& lib, const QStringList& names) {
    QList<qint64> ids;
    for (const QString& n : names)
        ids.append(idOf(lib, n));
    // All ids go in one call, so the photos are marked together. The short run afterwards gives
    // the library time to act on the marks before a sheet is built on them.
    lib.marks().applyMarks(ids, [](Mark& m) { m.flag = Flag::pick; });
    runFor(50);
}

// Records what would have been shown in the file manager.
struct Revealed {
    // One entry per request to the file manager, holding the items of that request, so a test can
    // check both how often it was asked and for what.
    QList<QStringList> calls;
    // The shower is shared by the whole process and the function keeps a pointer to this object,
    // so the object has to stay where it is while it is installed.
    Revealed() {
        FileManager::setShower([this](const QStringList& items) { calls.append(items); });
    }
    // Takes the function out again before the list it appends to is gone.
    ~Revealed() { FileManager::setShower({}); }
};

// The sheet the window would show, as the app installs it.
struct Sheet {
    // Owns the sheet. The raw pointer below is the same object seen as its real class, so it is
    // valid just as long as this one.
    std::unique_ptr<QWidget> widget;
    ExportPhotosSheet* sheet = nullptr;
    // Counts calls of the dismiss callback. The callback does nothing else, so the sheet stays
    // alive and can still be checked after it asked to be closed.
    int dismissed = 0;

    // The normal form comes out of Sheets::make, which also tests that the app's maker for this
    // sheet is installed. The settings-only form is built directly through the constructor's last
    // argument. Both callbacks capture this, so a Sheet must not be moved.
    Sheet(Library& lib, bool settingsOnly = false) {
        // Has to come before Sheets::make, which otherwise has no export sheet to build.
        PaneMakers::installBrowsingPanes();
        if (settingsOnly)
            widget = std::make_unique<ExportPhotosSheet>(
                PhotoListParts::of(lib), lib.exports(), [this] { ++dismissed; }, true);
        else
            widget.reset(Sheets::make(
                AppSheet{.kind = AppSheet::Kind::exportPhotos}, lib, [this] { ++dismissed; }, nullptr));
        // Gives null when the maker returned some other widget, which the next check reports.
        sheet = qobject_cast<ExportPhotosSheet*>(widget.get());
        EXPECT_NE(sheet, nullptr) << "the export sheet is installed";
        // shown() relies on this: isVisible() is false for every child of a window that was not
        // shown.
        widget->show();
        widget->activateWindow();
        widget->setFocus();
        runFor(50);
    }
    // Finds a child by its full object name. A missing one is recorded as a failure and still
    // returned as null, so callers that go on to use it need the name to be right. To check that a
    // child is absent, use findChild directly.
    template <class T>
    T* find(const QString& name) const {
        T* w = widget->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>("export." + name); }
    // isVisible() also takes the parents into account, so a control inside a hidden section counts
    // as not shown even when it was not hidden itself.
    bool shown(const QString& name) const {
        QWidget* w = find<QWidget>("export." + name);
        return w && w->isVisible();
    }
    // Texts sit in two kinds of label, so both are tried under the same name. For a FittedLabel
    // the text as drawn, which may be shortened, is read with shownText() instead.
    QString text(const QString& name) const {
        if (auto* l = widget->findChild<QLabel*>("export." + name))
            return l->text();
        if (auto* f = widget->findChild<FittedLabel*>("export." + name))
            return f->text();
        ADD_FAILURE() << "no text " << name.toStdString();
        return {};
    }
    QString result() const { return find<StatusLine>("export.result")->text(); }
    void click(const QString& name) const {
        QAbstractButton* b = button(name);
        ASSERT_NE(b, nullptr);
        // Qt drops a click on a disabled button without a word, so a wrong state is caught here
        // and not as a puzzling failure later.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << name.toStdString();
        // Aims near the left edge, not at the centre: a check box or radio button that is
        // stretched wide reacts on its indicator and label, and the middle of the widget may lie
        // beyond them.
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(8, b->height() / 2));
        runFor(20);
    }
};

// Types into a field as the keyboard does: all of its text replaced.
void type(QWidget* field, const QString& text) {
    // The keys pass through the field's editing code, which emits textEdited, as setText() would
    // not. The field takes on each text on the way: typing 300 gives an empty field, then 3, 30
    // and 300, and the tests read what is stored after the last.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// The stored value as text, so that a switch compares as "true" or "false". A key that was never
// written gives "(none)", which keeps it apart from one stored with an empty or false value.
QString stored(Library& lib, const char* key) {
    const auto v = lib.settings().value(QLatin1String(key));
    return v ? v->toVariant().toString() : QStringLiteral("(none)");
}

}  // namespace

// ---------------------------------------------------------------- texts

TEST(ExportPhotosSheetTexts, RawCountsAndNotes) {
    using S = ExportPhotosSheet::RawStats;
    // The three numbers are the photos with a RAW file, those among them that also have a camera
    // JPEG, and all photos. In {3, 3, 5} that leaves 5 - 3 = 2 photos without a RAW file.
    struct Case {
        S stats;
        const char* counts;
        const char* developNote;
    };
    // The rows cover the sentences that come and go: "All" when the first and last numbers are
    // equal, no camera JPEG part when the middle one is 0, and no "Photos without a RAW file" part
    // when nothing is left over.
    const Case cases[] = {
        {{1, 0, 1},
         "All 1 are RAW",
         "All 1 RAW files are developed. Edits from Lightroom or Capture One are not applied."},
        {{3, 3, 5},
         "3 of the 5 are RAW \u00B7 3 also have a camera JPEG",
         "The 3 camera JPEGs are ignored; all 3 RAW files are developed. Photos without a RAW file (2) are exported as "
         "they are. Edits from Lightroom or Capture One are not applied."},
        {{2, 1, 2},
         "All 2 are RAW \u00B7 1 also have a camera JPEG",
         "The 1 camera JPEGs are ignored; all 2 RAW files are developed. Edits from Lightroom or Capture One are not "
         "applied."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportPhotosSheet::rawCountsText(c.stats), QString::fromUtf8(c.counts));
        EXPECT_EQ(ExportPhotosSheet::rawNote(c.stats, true), QString::fromUtf8(c.developNote));
        // Without developing, the note does not depend on the counts, so one text holds for every
        // row.
        EXPECT_EQ(ExportPhotosSheet::rawNote(c.stats, false),
                  "Edits from Lightroom or Capture One are not applied in either mode.");
    }
    // Quality is kept as a fraction and shown as a whole percentage without a sign: 0.88 reads 88.
    EXPECT_EQ(ExportPhotosSheet::qualityText(0.88), "88");
    EXPECT_EQ(ExportPhotosSheet::qualityText(0.4), "40");
    EXPECT_EQ(ExportPhotosSheet::qualityText(1.0), "100");
    EXPECT_EQ(ExportPhotosSheet::metadataDescription(ExportMetadata::noLocation),
              "Same as Keep all, without GPS, city and country. For sharing online.");
}

// The result line names each failure with its reason, the photo's name
// added where the reason does not give it; three at the most.
TEST(ExportPhotosSheetTexts, TheSummaryGivesEachFailuresReason) {
    // summaryText() belongs to a sheet because it names the export format. No format is stored in
    // this test, and the expected texts all say JPEG.
    Fixture f;
    Sheet s(f.library(), true);
    struct Case {
        // The failed and reasons lists run in parallel: the reason at an index belongs to the name
        // at the same index.
        ExportSummary summary;
        const char* text;
    };
    // In the last row A.JPG has an empty reason and stands alone, B.JPG gets its reason in
    // brackets because the reason lacks the name, and C.JPG appears through its reason only. D.JPG
    // is the fourth and is left out, while the count still says 4 failed.
    const Case cases[] = {
        {{.exported = 2, .failed = {"C.JPG"}, .reasons = {"Could not read C.JPG"}},
         "2 exported as JPEG \u00B7 1 failed: Could not read C.JPG"},
        {{.failed = {"B.JPG"}, .reasons = {"Could not make the folder /shoot/Export"}},
         "0 exported as JPEG \u00B7 1 failed: B.JPG (Could not make the folder /shoot/Export)"},
        {{.exported = 1,
          .failed = {"A.JPG", "B.JPG", "C.JPG", "D.JPG"},
          .reasons = {"", "Could not encode JPEG", "Could not read C.JPG", "Could not read D.JPG"}},
         "1 exported as JPEG \u00B7 4 failed: A.JPG, B.JPG (Could not encode JPEG), Could not read C.JPG"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.sheet->summaryText(c.summary), QString::fromUtf8(c.text));
}

// ---------------------------------------------------------------- the normal form

TEST(ExportPhotosSheet, ShowsTheFolderAndExportsThePicksItWasGiven) {
    Fixture f;
    copyPhotos(f.at("Wedding"), {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"});
    f.settings().set("analyzeAutomatically", false);
    // With this on, the finished export shows its folder by itself, which is the first of the two
    // reveal calls checked below.
    f.settings().set(ExportKeys::showInFinder, true);
    ASSERT_TRUE(f.openAndWait(f.at("Wedding")));
    Library& lib = f.library();
    // IMG_2 is left out in the middle, so an export that simply took the first two photos would be
    // noticed.
    pick(lib, {"IMG_1.jpg", "IMG_3.jpg"});
    // Declared before the sheet, so it is destroyed after it and the recorder is in place for as
    // long as the sheet could use it.
    Revealed revealed;

    Sheet s(lib);
    EXPECT_EQ(s.widget->width(), 600);
    // With picks in the folder and no multi-selection, the sheet opens on the picks.
    EXPECT_EQ(s.sheet->which(), ExportPhotosSheet::choosePicks);
    EXPECT_EQ(s.button("photos.picks")->text(), "2 picks");
    EXPECT_EQ(s.button("photos.shown")->text(), "3 shown");
    EXPECT_FALSE(s.shown("photos.selected")) << "no multi-selection, no segment";
    EXPECT_TRUE(s.button("photos.picks")->isChecked());
    EXPECT_EQ(s.button("start")->text(), "Export 2");
    EXPECT_TRUE(s.shown("cancel"));
    EXPECT_FALSE(s.shown("done"));
    EXPECT_FALSE(s.shown("raw")) << "no RAW file among the picks";
    EXPECT_EQ(s.text("qualityValue"), "88");
    EXPECT_EQ(s.text("namePreview"), "IMG_1.jpg, IMG_3.jpg");
    EXPECT_EQ(s.text("dest.preview"), f.at("Wedding/Export"));
    EXPECT_FALSE(s.shown("dest.cardWarning"));
    EXPECT_FALSE(s.shown("dest.folder"));

    // PNG has no quality and no size limit; the stored values stay.
    s.click("format.png");
    // A click stores its setting at once; there is no separate step to apply the form.
    EXPECT_EQ(stored(lib, ExportKeys::format), "png");
    EXPECT_FALSE(s.shown("quality"));
    EXPECT_FALSE(s.shown("limitSize"));
    EXPECT_EQ(s.text("namePreview"), "IMG_1.png, IMG_3.png");
    s.click("format.jpeg");
    EXPECT_TRUE(s.shown("quality"));
    // The quality slider by its keys: one step is one percent.
    QSlider* quality = s.find<QSlider>("export.quality");
    quality->setFocus();
    QTest::keyClick(quality, Qt::Key_Left);
    QTest::keyClick(quality, Qt::Key_Left);
    // Two steps down from 88 give 86, and the stored fraction follows as 0.86.
    EXPECT_EQ(s.text("qualityValue"), "86");
    EXPECT_DOUBLE_EQ(lib.settings().value(ExportKeys::quality)->toDouble(), 0.86);

    // A long edge of 300 px, by the keyboard.
    QComboBox* resize = s.find<QComboBox>("export.resize");
    resize->setFocus();
    // One step down from the entry the sheet opened with reaches the long edge, and the size field
    // that goes with it appears.
    QTest::keyClick(resize, Qt::Key_Down);
    runFor(20);
    EXPECT_EQ(stored(lib, ExportKeys::resize), "longEdge");
    // An ASSERT, because the next step types into this field.
    ASSERT_TRUE(s.shown("longEdge"));
    EXPECT_FALSE(s.shown("percent"));
    type(s.find<QLineEdit>("export.longEdge"), "300");
    EXPECT_EQ(lib.settings().value(ExportKeys::longEdge)->toInt(), 300);

    // Prefix and number: the preview follows, the empty prefix stands for the folder's name.
    s.click("names.prefix");
    EXPECT_EQ(stored(lib, ExportKeys::rename), "true");
    EXPECT_EQ(s.find<QLineEdit>("export.prefix")->placeholderText(), "Wedding");
    // The prefix is followed by a number of three digits that counts the chosen photos, not the
    // numbers in their names: IMG_3 becomes 002.
    EXPECT_EQ(s.text("namePreview"), "Wedding-001.jpg, Wedding-002.jpg");
    type(s.find<QLineEdit>("export.prefix"), "Ana");
    EXPECT_EQ(s.text("namePreview"), "Ana-001.jpg, Ana-002.jpg");

    // A long path keeps both its ends.
    type(s.find<QLineEdit>("export.folderName"), QString(120, 'n') + "End");
    // 123 characters are more than the 600 px wide sheet can show, so the label has to cut the
    // path. The cut must fall in the middle: the start of the root folder and the closing "End"
    // both stay readable.
    const QString shownPath = s.find<FittedLabel>("export.dest.preview")->shownText();
    EXPECT_TRUE(shownPath.contains(u'\u2026') && shownPath.endsWith("End") && shownPath.startsWith(f.root().left(4)))
        << shownPath.toStdString();
    // Put back, because the files are looked for in Wedding/Export below.
    type(s.find<QLineEdit>("export.folderName"), "Export");

    // The frame note appears with the frame.
    EXPECT_FALSE(s.shown("frameNote"));
    // "Edit Frame…" asks for the settings window on its Frame tab and leaves the sheet open.
    QStringList posted;
    // Listens just around the click: the function writes into a local list, and notices posted
    // later would spoil the comparison.
    QMetaObject::Connection listening = QObject::connect(&AppNotifications::shared(), &AppNotifications::posted,
                                                         [&](const QString& name) { posted.append(name); });
    s.click("editFrame");
    QObject::disconnect(listening);
    // The order counts as well: first the request for the Frame tab, then the one that shows the
    // settings window.
    EXPECT_EQ(posted,
              (QStringList{FrameSettingsRequest::openNotification, FrameSettingsRequest::showSettingsNotification}));
    EXPECT_TRUE(FrameSettingsRequest::openTab()) << "for a settings window not built yet";
    // The flag belongs to the whole process, so it is cleared or a later test would find the
    // request still waiting.
    FrameSettingsRequest::openTab() = false;
    EXPECT_EQ(s.dismissed, 0);
    saveShot(s.widget.get(), "export-sheet.png");

    // The shown photos are three.
    s.click("photos.shown");
    EXPECT_EQ(s.sheet->which(), ExportPhotosSheet::chooseShown);
    EXPECT_EQ(s.button("start")->text(), "Export 3");
    // Two names are previewed at the most; the ellipsis stands for the third photo.
    EXPECT_EQ(s.text("namePreview"), "Ana-001.jpg, Ana-002.jpg \u2026");
    // Back to the picks, so the run below writes two files and not three.
    s.click("photos.picks");

    // Return is the Export button.
    QTest::keyClick(s.widget.get(), Qt::Key_Return);
    // The export runs in the background, so the test waits for the result to appear. Everything
    // after this reads that result or the files, hence the ASSERT.
    ASSERT_TRUE(runUntil([&] { return s.sheet->result().has_value(); }, 60000));
    EXPECT_EQ(s.result(), "2 exported as JPEG");
    EXPECT_FALSE(s.find<StatusLine>("export.result")->failed());
    // With a result, Done and the reveal button take the places of Export and Cancel.
    EXPECT_TRUE(s.shown("done"));
    EXPECT_TRUE(s.shown("reveal"));
    EXPECT_FALSE(s.shown("start"));
    EXPECT_FALSE(s.shown("cancel"));
    ASSERT_EQ(revealed.calls.size(), 1) << "shown in the file manager when done";
    EXPECT_EQ(revealed.calls[0], QStringList{f.at("Wedding/Export")});
    saveShot(s.widget.get(), "export-sheet-done.png");

    // The files, as another tool reads them: the camera's details kept, the size asked for.
    const QStringList written = QDir(f.at("Wedding/Export")).entryList(QDir::Files);
    // The folder also holds the export marker, but its name starts with a dot and QDir::Files
    // alone leaves hidden files out. It is checked by its own name further down.
    EXPECT_EQ(written, (QStringList{"Ana-001.jpg", "Ana-002.jpg"}));
    const QJsonObject first = exiftool(f.at("Wedding/Export/Ana-001.jpg"));
    const QJsonObject source = exiftool(f.at("Wedding/IMG_1.jpg"));
    EXPECT_EQ(first.value("Model").toString(), source.value("Model").toString());
    // The larger side is taken, so the check holds for upright photos too.
    EXPECT_EQ(std::max(first.value("ImageWidth").toInt(), first.value("ImageHeight").toInt()), 300);
    const QJsonObject second = exiftool(f.at("Wedding/Export/Ana-002.jpg"));
    // The second file has to come from IMG_3. IMG_2 was copied from another camera's photo, so a
    // mix-up would show in the Model tag.
    EXPECT_EQ(second.value("Model").toString(), exiftool(f.at("Wedding/IMG_3.jpg")).value("Model").toString());
    EXPECT_TRUE(QFile::exists(f.at("Wedding/Export/.kelvo-export")));

    // "Show in File Manager" shows the first folder; Escape is Done now.
    s.click("reveal");
    // The second call comes from the button; the first was made when the export ended.
    ASSERT_EQ(revealed.calls.size(), 2);
    EXPECT_EQ(revealed.calls[1], QStringList{f.at("Wedding/Export")});
    QTest::keyClick(s.widget.get(), Qt::Key_Escape);
    EXPECT_EQ(s.dismissed, 1);
}

// The choice is made once, when the sheet opens: a selection comes first, then picks, then the
// shown photos. The counts on the buttons keep following the library afterwards.
TEST(ExportPhotosSheet, OpensOnTheSelectionOrTheShownPhotosAndLeavesClipsOut) {
    Fixture f;
    copyPhotos(f.at("s"), {"A.jpg", "B.jpg", "C.jpg"});
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("shoot/DCIM/100CANON/MVI_0005.MOV"), f.at("s/MVI_0005.MOV")));
    f.settings().set("analyzeAutomatically", false);
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    {
        // No picks: the shown photos, the clip not counted.
        Sheet s(lib);
        EXPECT_EQ(s.sheet->which(), ExportPhotosSheet::chooseShown);
        // The folder has four entries, but the movie clip is not counted because it cannot be
        // exported as a photo.
        EXPECT_EQ(s.button("photos.shown")->text(), "3 shown");
        EXPECT_EQ(s.button("photos.picks")->text(), "0 picks");
        s.click("photos.picks");
        // An empty choice can still be made; it turns the Export button off and leaves the name
        // preview empty.
        EXPECT_EQ(s.button("start")->text(), "Export 0");
        EXPECT_FALSE(s.button("start")->isEnabled());
        EXPECT_EQ(s.text("namePreview"), "");
    }
    // A selection of the clip alone counts 0 and is the choice on opening.
    lib.setSelectedKeys({lib.folder().photos()[idOf(lib, "MVI_0005.MOV")].key()});
    runFor(50);
    // A new sheet, because the first one had already made its choice without a selection.
    Sheet s(lib);
    // The selection decides by being there, not by its count: the clip alone gives 0 photos to
    // export and still opens on "selected".
    EXPECT_EQ(s.sheet->which(), ExportPhotosSheet::chooseSelected);
    EXPECT_TRUE(s.shown("photos.selected"));
    EXPECT_EQ(s.button("photos.selected")->text(), "0 selected");
    EXPECT_FALSE(s.button("start")->isEnabled());
    // The selection grows while the sheet is open.
    lib.setSelectedKeys(
        {lib.folder().photos()[idOf(lib, "MVI_0005.MOV")].key(), lib.folder().photos()[idOf(lib, "B.jpg")].key()});
    runFor(50);
    // The clip and B.jpg are selected, and B.jpg alone counts.
    EXPECT_EQ(s.button("photos.selected")->text(), "1 selected");
    EXPECT_EQ(s.button("start")->text(), "Export 1");
    EXPECT_EQ(s.text("namePreview"), "B.jpg");
}

TEST(ExportPhotosSheet, TheRawSectionCountsTheRawPhotosAndStoresTheChoice) {
    Fixture f;
    const QString canon = TestSupport::fixture("shoot/DCIM/100CANON");
    QDir().mkpath(f.at("r"));
    // The two IMG_0001 files form one photo, so four files make three photos: one RAW with a
    // camera JPEG, one RAW alone and one JPEG alone. That is the "2 of the 3" and the "1 also"
    // expected below.
    for (const char* name : {"IMG_0001.CR2", "IMG_0001.JPG", "IMG_0003.CR3", "IMG_0004.JPG"})
        ASSERT_TRUE(QFile::copy(canon + "/" + name, f.at("r/") + name));
    f.settings().set("analyzeAutomatically", false);
    ASSERT_TRUE(f.openAndWait(f.at("r")));
    Library& lib = f.library();
    Sheet s(lib);
    ASSERT_EQ(s.sheet->which(), ExportPhotosSheet::chooseShown);
    ASSERT_TRUE(s.shown("raw"));
    EXPECT_EQ(s.text("raw.counts"), "2 of the 3 are RAW \u00B7 1 also have a camera JPEG");
    EXPECT_EQ(s.text("raw.note"), "Edits from Lightroom or Capture One are not applied in either mode.");
    // The two choices tell which of them is active through their accessible description, which is
    // also what a screen reader gets.
    EXPECT_TRUE(s.find<QAbstractButton>("export.raw.camera")->accessibleDescription() == "selected");
    s.click("raw.develop");
    EXPECT_EQ(stored(lib, ExportKeys::developRAW), "true");
    EXPECT_EQ(s.text("raw.note"),
              "The 1 camera JPEGs are ignored; all 2 RAW files are developed. Photos without a RAW file (1) are "
              "exported as they are. Edits from Lightroom or Capture One are not applied.");
    EXPECT_EQ(s.find<QAbstractButton>("export.raw.develop")->accessibleDescription(), "selected");
    EXPECT_TRUE(s.sheet->options().developRAW);
    saveShot(s.widget.get(), "export-sheet-raw.png");
    s.click("raw.camera");
    EXPECT_EQ(stored(lib, ExportKeys::developRAW), "false");

    // In a low window the form scrolls and the footer stays in reach.
    QWidget window;
    // Declared before the sheet that becomes its child, so the sheet is destroyed first. The other
    // way round, the window would delete a child that the unique_ptr still owns.
    window.resize(800, 560);
    window.show();
    std::unique_ptr<QWidget> low(Sheets::make(
        AppSheet{.kind = AppSheet::Kind::exportPhotos}, lib, [] {}, &window));
    low->show();
    runFor(50);
    // The sheet is bound by the height of the window it was given as a parent.
    EXPECT_LE(low->height(), 560);
    auto* scroll = low->findChild<QScrollArea*>("export.scroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    QWidget* start = low->findChild<QWidget*>("export.start");
    EXPECT_TRUE(start->isVisible());
    // Takes the bottom edge of the Export button into the sheet's own coordinates. Being visible
    // is not enough, since a button below the sheet's edge would count as visible too.
    EXPECT_LE(start->mapTo(low.get(), QPoint(0, start->height())).y(), low->height());
    // Only the window is resized; the sheet has to follow it without being opened again.
    window.resize(800, 1400);
    runFor(50);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "room enough: no scrolling";
    low.reset();
    // Only JPEGs shown: no RAW section.
    lib.setSelectedKeys({lib.folder().photos()[idOf(lib, "IMG_0004.JPG")].key()});
    runFor(50);
    // The first sheet is still open and offers the new selection. The RAW section depends on the
    // chosen photos, not on the folder, so it goes away although the folder still holds RAW files.
    s.click("photos.selected");
    EXPECT_FALSE(s.shown("raw"));
}

// Developing from RAW: a RAW that LibRaw cannot develop goes out from its
// camera JPEG, and the result line says so.
TEST(ExportPhotosSheet, TheResultNamesRawsExportedFromTheCameraJPEG) {
    Fixture f;
    const QString canon = TestSupport::fixture("shoot/DCIM/100CANON");
    QDir().mkpath(f.at("r"));
    for (const char* name : {"IMG_0001.CR2", "IMG_0001.JPG"})
        ASSERT_TRUE(QFile::copy(canon + "/" + name, f.at("r/") + name));
    // A RAW file without a camera JPEG has nothing to fall back on. The result counts two exports
    // and one fallback, so this photo was developed and IMG_0001 is the one that came from its
    // JPEG.
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("raw/dng/colorchart.dng"), f.at("r/colorchart.dng")));
    f.settings().set("analyzeAutomatically", false);
    f.settings().set(ExportKeys::showInFinder, false);
    ASSERT_TRUE(f.openAndWait(f.at("r")));
    Library& lib = f.library();
    Revealed revealed;
    Sheet s(lib);
    // Developing has to be chosen before the start, since the camera JPEG is what the sheet opens
    // with.
    s.click("raw.develop");
    s.click("start");
    ASSERT_TRUE(runUntil([&] { return s.sheet->result().has_value(); }, 120000));
    EXPECT_EQ(s.result(), "2 exported as JPEG \u00B7 1 exported from the camera JPEG: the RAW could not be developed");
}

// Escape while the photos are being exported stops the run after the photos
// under way; here the run is held before its first photo, so none is written.
TEST(ExportPhotosSheet, EscapeStopsARunningExport) {
    Fixture f;
    copyPhotos(f.at("s"), {"A.jpg", "B.jpg", "C.jpg", "D.jpg"});
    f.settings().set("analyzeAutomatically", false);
    f.settings().set(ExportKeys::showInFinder, false);
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    Revealed revealed;
    Sheet s(lib);
    ASSERT_EQ(s.sheet->which(), ExportPhotosSheet::chooseShown);

    // Every write queued before an export has landed before it reads a photo:
    // a write that waits holds the run back.
    auto gate = std::make_shared<QSemaphore>();
    // The semaphore starts at zero, so this write waits until the test releases it. It is held by
    // a shared pointer because the queue may still use it after a failed ASSERT has left the test,
    // and the 30 second limit keeps such a failure from blocking the queue for good.
    lib.storageState().io().async([gate] { gate->tryAcquire(1, 30000); });
    s.click("start");
    // Checked right after the click: the sheet counts as working from the start, before any photo
    // is handled.
    EXPECT_TRUE(s.sheet->working());
    EXPECT_TRUE(s.shown("progress"));
    EXPECT_EQ(s.text("progress"), "Exporting 0 of 4");
    EXPECT_TRUE(s.shown("stop"));
    EXPECT_FALSE(s.shown("cancel"));
    EXPECT_FALSE(s.find<QWidget>("export.format.png")->isEnabled()) << "the form is off while exporting";
    saveShot(s.widget.get(), "export-sheet-running.png");
    QTest::keyClick(s.widget.get(), Qt::Key_Escape);
    EXPECT_EQ(s.dismissed, 0) << "Escape stops; it does not close";
    // Until the photos under way are written the sheet says it is stopping.
    EXPECT_EQ(s.text("progress"), "Stopping\u2026");
    EXPECT_TRUE(s.sheet->working());
    // A stop was asked for already, so the button cannot ask again.
    EXPECT_FALSE(s.find<QWidget>("export.stop")->isEnabled());
    // Released only now, after the stop. The run then finds the request before its first photo,
    // which makes the count of 0 certain.
    gate->release();
    ASSERT_TRUE(runUntil([&] { return s.sheet->result().has_value(); }, 60000));
    EXPECT_EQ(s.result(), "0 exported as JPEG \u00B7 stopped");
    EXPECT_FALSE(s.sheet->working());
    EXPECT_FALSE(s.shown("reveal")) << "nothing written, no folder to show";
    EXPECT_TRUE(revealed.calls.isEmpty());
    EXPECT_FALSE(QFile::exists(f.at("s/Export/A.jpg")));
    // The same key now closes the sheet, because the run is over.
    QTest::keyClick(s.widget.get(), Qt::Key_Escape);
    EXPECT_EQ(s.dismissed, 1);
}

// A folder on a memory card never exports next to itself: the chosen folder
// takes the export, and the stored choice stays for other folders.
TEST(ExportPhotosSheet, AFolderOnACardExportsIntoTheChosenFolder) {
    Fixture f;
    copyPhotos(f.at("CARD/DCIM/100TEST"), {"A.jpg", "B.jpg"});
    QTemporaryDir out;
    f.settings().set("analyzeAutomatically", false);
    f.settings().set(ExportKeys::showInFinder, false);
    // The chosen folder is stored beforehand, so the sheet has somewhere to export to when the
    // place next to the originals is ruled out.
    f.settings().set(ExportKeys::folder, out.path());
    ASSERT_TRUE(f.openAndWait(f.at("CARD")));
    Library& lib = f.library();
    const QString card = f.at("CARD");
    // Stands in for the real card check and says yes for the opened folder CARD, not for the
    // folder DCIM/100TEST in which the photos lie.
    ExportPhotosSheet::setCardCheck([card](const QString& folder) { return folder == card; });
    Sheet s(lib);
    // The check is shared by the whole process, so it is taken out as soon as the sheet is built
    // and cannot reach later tests.
    ExportPhotosSheet::setCardCheck({});
    EXPECT_TRUE(s.sheet->onCard());
    EXPECT_TRUE(s.shown("dest.cardWarning"));
    // The place next to the originals cannot be clicked, and the other folder is shown as the
    // active choice although nobody chose it.
    EXPECT_FALSE(s.button("dest.next")->isEnabled());
    EXPECT_EQ(s.button("dest.other")->accessibleDescription(), "selected");
    EXPECT_TRUE(s.shown("dest.folder"));
    EXPECT_EQ(s.text("dest.folder"), out.path());
    EXPECT_FALSE(s.shown("dest.preview"));
    saveShot(s.widget.get(), "export-sheet-card.png");
    s.click("start");
    ASSERT_TRUE(runUntil([&] { return s.sheet->result().has_value(); }, 60000));
    EXPECT_EQ(s.result(), "2 exported as JPEG");
    // Both copies lie directly in the chosen folder, without the card's sub-folders. The hidden
    // marker is not listed here.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), (QStringList{"A.jpg", "B.jpg"}));
    EXPECT_FALSE(QDir(f.at("CARD/DCIM/100TEST/Export")).exists());
    EXPECT_EQ(stored(lib, ExportKeys::nextToOriginals), "(none)") << "the stored choice is not changed";
}

// ---------------------------------------------------------------- the settings-only form

TEST(ExportPhotosSheet, TheSettingsOnlyFormStoresTheSettingsAndExportsNothing) {
    Fixture f;
    copyPhotos(f.at("s"), {"A.jpg", "B.jpg", "C.jpg"});
    f.settings().set("analyzeAutomatically", false);
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    pick(lib, {"B.jpg"});
    // A selection does not change what Finish exports: the picks.
    lib.setSelectedKeys({lib.folder().photos()[idOf(lib, "A.jpg")].key()});
    runFor(50);

    Sheet s(lib, true);
    EXPECT_EQ(s.widget->objectName(), "sheet.exportSettings");
    // A.jpg is selected and B.jpg is picked. The normal form would open on the selection; this one
    // stays with the picks.
    EXPECT_EQ(s.sheet->which(), ExportPhotosSheet::choosePicks);
    EXPECT_EQ(s.text("explanation"),
              "Nothing is exported now. When you press Finish, your 1 picks are exported with these settings. They "
              "are also the settings of File \u203A Export Photos.");
    // Uses findChild directly, because button() would record the missing button as a failure.
    EXPECT_EQ(s.widget->findChild<QAbstractButton*>("export.photos.picks"), nullptr) << "no photo choice";
    EXPECT_FALSE(s.shown("start"));
    EXPECT_FALSE(s.shown("cancel"));
    EXPECT_TRUE(s.shown("done"));
    EXPECT_EQ(s.text("namePreview"), "B.jpg");

    s.click("format.tiff");
    s.click("names.prefix");
    type(s.find<QLineEdit>("export.prefix"), "Client");
    s.click("dest.other");
    QCheckBox* frame = s.find<QCheckBox>("export.frameOn");
    // Clicks on the box itself near the left edge, for the same reason as Sheet::click does.
    QTest::mouseClick(frame, Qt::LeftButton, Qt::NoModifier, QPoint(6, frame->height() / 2));
    runFor(20);
    EXPECT_TRUE(s.shown("frameNote"));
    saveShot(s.widget.get(), "export-settings-for-finish.png");

    // What Finish reads.
    const ExportOptions o = ExportSettings::options("s", lib.settings());
    // Read through ExportSettings and not from the sheet, so this shows that the clicks reached
    // the stored settings.
    EXPECT_EQ(o.format, ExportFormat::tiff);
    EXPECT_EQ(o.renamePrefix, "Client");
    EXPECT_TRUE(o.frame.has_value());
    // Another folder was asked for but none was ever picked, so the default folder is what counts.
    EXPECT_EQ(ExportSettings::destination(false, lib.settings()), ExportSettings::defaultFolder());
    // Compares the options as a whole: the sheet and the stored settings have to agree in the
    // fields not looked at above too.
    EXPECT_EQ(s.sheet->options(), o);

    // Return is Done; nothing was exported.
    QTest::keyClick(s.widget.get(), Qt::Key_Return);
    EXPECT_EQ(s.dismissed, 1);
    // The folder is listed below and must hold B.xmp, the sidecar written for the pick, so
    // outstanding work has to finish first.
    settle(lib);
    EXPECT_FALSE(lib.exports().exportRunning());
    EXPECT_FALSE(lib.exports().lastExport().has_value());
    EXPECT_EQ(QDir(f.at("s")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"A.jpg", "B.jpg", "B.xmp", "C.jpg"}))
        << "the pick's sidecar, nothing exported";
}

// ---------------------------------------------------------------- the CSV list

namespace {

// Answers the save dialog the sheet opens with the path, then the replace
// question (if one comes) with Yes, as the keyboard would.
// Says yes to the question before a file is replaced, if it comes while the
// dialog is still open.
void answerReplaceQuestion(QPointer<QFileDialog> dialog) {
    // Looks again every 20 ms until the question is there. The timer also fires while the dialog
    // runs its own event loop. The chain ends when the question was answered or when the dialog is
    // closed or gone; the QPointer turns null in the last case, so a save that asks nothing leaves
    // no timer behind.
    QTimer::singleShot(20, [dialog] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
        else if (dialog && dialog->isVisible())
            answerReplaceQuestion(dialog);
    });
}

// Has to be called before the click that opens the dialog, because that click does not return
// until the dialog is closed. The timer fires inside the dialog's event loop and tries again as
// long as no dialog is active. The flag must outlive the timer.
void answerSaveDialog(const QString& path, bool* answered) {
    QTimer::singleShot(0, [path, answered] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerSaveDialog(path, answered);
            return;
        }
        // This is the name Qt gives the field in its own file dialog; a dialog of the desktop has
        // no such child.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "s.csv") << "the folder's name is proposed";
        // The whole path at once: typed letter by letter, the completer's
        // list would take the Return.
        name->setFocus();
        name->setText(path);
        // The question before a file is replaced is asked inside the Return.
        answerReplaceQuestion(dialog);
        QTest::keyClick(name, Qt::Key_Return);
        *answered = true;
    });
}

}  // namespace

// Takes the list sheet through a good save, a read-only target, an impossible folder and an empty
// choice. The result line is replaced by each save, so every step has to be checked before the
// next one.
TEST(ExportListSheet, SavesTheChosenPhotosAndShowsAFailedSaveAsAFailure) {
    Fixture f;
    copyPhotos(f.at("s"), {"A.jpg", "B.jpg", "C.jpg"});
    f.settings().set("analyzeAutomatically", false);
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    pick(lib, {"C.jpg"});
    QTemporaryDir out;

    PaneMakers::installBrowsingPanes();
    int dismissed = 0;
    std::unique_ptr<QWidget> widget(Sheets::make(
        AppSheet{.kind = AppSheet::Kind::exportList}, lib, [&] { ++dismissed; }, nullptr));
    auto* sheet = qobject_cast<ExportListSheet*>(widget.get());
    ASSERT_NE(sheet, nullptr);
    widget->show();
    runFor(50);
    const auto button = [&](const char* name) { return widget->findChild<QAbstractButton*>(name); };
    EXPECT_EQ(widget->width(), 480);
    EXPECT_EQ(button("exportList.shown")->text(), "3 shown");
    EXPECT_EQ(button("exportList.all")->text(), "All 3");
    EXPECT_EQ(button("exportList.picks")->text(), "1 picks");
    // This sheet opens on the shown photos even though there is a pick, unlike the photo export
    // sheet.
    EXPECT_TRUE(button("exportList.shown")->isChecked());
    EXPECT_EQ(button("exportList.close")->text(), "Cancel");
    EXPECT_FALSE(widget->findChild<StatusLine*>("exportList.result")->isVisible());
    saveShot(widget.get(), "export-list-sheet.png");

    // The picks, through the save dialog.
    QTest::mouseClick(button("exportList.picks"), Qt::LeftButton);
    bool answered = false;
    // Set up before the click below, which blocks until the dialog has been answered.
    answerSaveDialog(out.filePath("picks.csv"), &answered);
    QTest::mouseClick(button("exportList.save"), Qt::LeftButton);
    EXPECT_TRUE(answered);
    // The list is written before the click returns, so the result is there without waiting. The
    // ASSERT guards the dereference on the next line.
    ASSERT_TRUE(sheet->result().has_value());
    EXPECT_EQ(*sheet->result(), "Saved 1 rows to picks.csv");
    EXPECT_FALSE(sheet->failed());
    const QStringList lines = QString::fromUtf8(TestSupport::readAll(out.filePath("picks.csv"))).split('\n');
    // The text ends with a line feed, so splitting it gives an empty third piece after the header
    // and the row for C.jpg.
    ASSERT_EQ(lines.size(), 3) << "header, one row, the final line feed";
    EXPECT_TRUE(lines[0].startsWith("File,Folder,Files,Flag,Stars"));
    EXPECT_TRUE(lines[1].startsWith("C.jpg,")) << lines[1].toStdString();
    EXPECT_EQ(button("exportList.close")->text(), "Done");

    // All photos, by Return, over a file that is read-only: the failure is shown as one.
    const QString readOnly = out.filePath("all.csv");
    TestSupport::writeFile(out.path(), "all.csv", "keep me");
    // Only the file is read-only; its folder can still be written to. A save that renamed a new
    // file over the old one would succeed, so the refusal has to come from looking at the file
    // itself. The replace question was answered with yes and must not change that.
    TestSupport::setMode(readOnly, 0444);
    QTest::mouseClick(button("exportList.all"), Qt::LeftButton);
    answered = false;
    answerSaveDialog(readOnly, &answered);
    widget->setFocus();
    QTest::keyClick(widget.get(), Qt::Key_Return);
    EXPECT_TRUE(answered);
    ASSERT_TRUE(sheet->result().has_value());
    EXPECT_TRUE(sheet->failed());
    EXPECT_EQ(*sheet->result(), "all.csv was left unchanged: it is read-only");
    auto* line = widget->findChild<StatusLine*>("exportList.result");
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->failed());
    // The old content is still there, so the failed save did not empty the file first.
    EXPECT_EQ(TestSupport::readAll(readOnly), "keep me");
    saveShot(widget.get(), "export-list-sheet-failed.png");

    // A folder that cannot be written into at all.
    sheet->write(sheet->chosenPhotos(), out.filePath("all.csv/inside.csv"));
    // all.csv is a file, so a path that uses it as a folder can never be opened.
    EXPECT_TRUE(sheet->failed());
    // Only the start is compared, because the rest is the reason given for the failure.
    EXPECT_TRUE(sheet->result()->startsWith("Could not save inside.csv: ")) << sheet->result()->toStdString();

    // No picks: the header alone.
    lib.marks().applyMarks({idOf(lib, "C.jpg")}, [](Mark& m) { m.flag = Flag::none; });
    runFor(50);
    EXPECT_EQ(button("exportList.picks")->text(), "0 picks");
    sheet->setWhich(ExportListSheet::picks);
    sheet->write(sheet->chosenPhotos(), out.filePath("none.csv"));
    EXPECT_EQ(*sheet->result(), "Saved 0 rows to none.csv");
    EXPECT_FALSE(sheet->failed());
    // One line feed means the header line and nothing after it. An empty choice is saved as a list
    // without rows and is not a failure.
    EXPECT_EQ(QString::fromUtf8(TestSupport::readAll(out.filePath("none.csv"))).count('\n'), 1);

    QTest::keyClick(widget.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
}

// With no folder open there is no folder name to propose, so the name of the app takes its place
// and all three counts are 0.
TEST(ExportListSheet, WithoutAFolderProposesKelvoCsv) {
    Fixture f;
    ExportListSheet sheet(PhotoListParts::of(f.library()), f.library().exports(), {});
    EXPECT_EQ(sheet.proposedName(), "Kelvo.csv");
    EXPECT_EQ(sheet.findChild<QAbstractButton*>("exportList.shown")->text(), "0 shown");
    EXPECT_EQ(sheet.findChild<QAbstractButton*>("exportList.all")->text(), "All 0");
    EXPECT_EQ(sheet.findChild<QAbstractButton*>("exportList.picks")->text(), "0 picks");
}

// Has its own entry point because widgets can be created only once a QApplication exists, which
// the plain test main does not provide.
int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
