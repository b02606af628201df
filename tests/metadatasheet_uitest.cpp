// The metadata sheet and the text-code pane, offscreen, on copies of real
// camera JPEGs: what the sheet shows when it opens, how typing ticks the
// fields, which photos each scope reaches, templates and recent keywords,
// and what a write leaves in the folder's storage (sidecars read back with
// exiftool; Kelvo.json and the library file through a fresh Library). The
// codes typed into the settings pane are what the sheet expands. Screenshots
// go to the build's test-output folder.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MenuCommands.h"
#include "app/ui/Windows.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/PhotoDetails.h"
#include "library/StorageState.h"
#include "library/ViewState.h"
#include "model/MarkStore.h"
#include "platform/Settings.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ui/WindowTests.h"
#include "views/CodeReplacementSettings.h"
#include "views/MetadataSheet.h"
#include "views/PaneMakers.h"
#include "views/Panes.h"
#include "views/SettingsView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace LibraryHarness;

// Readable failures.
inline void PrintTo(const IPTCMeta& m, std::ostream* os) {
    *os << QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

// Real photos with real EXIF, copied under plain names.
void copyPhotos(const QString& folder, const QStringList& names) {
    // QFile::copy creates no folders and refuses to overwrite, so the folder has to be there first
    // and a name may be used once per folder. A failed ASSERT leaves this helper alone; the test
    // that called it runs on.
    QDir().mkpath(folder);
    // The position of a name decides its camera, and the fifth name would start again with the
    // first source. The second name is always the Nikon, which the search for "nikon" in
    // ScopesAndKeywordModes relies on to find b.jpg; reordering this list breaks that test.
    const QStringList sources = {"jpeg/camera/Canon EOS 7D.jpg", "jpeg/camera/Nikon D70.jpg",
                                 "jpeg/camera/Canon EOS 5D.jpg", "jpeg/camera/Olympus PEN E-P3.jpg"};
    for (qsizetype i = 0; i < names.size(); ++i)
        ASSERT_TRUE(QFile::copy(TestSupport::fixture(sources[i % sources.size()]), folder + "/" + names[i]));
}

// exiftool's JSON gives a list tag with a single entry as a plain value and a text that looks like
// a number as a number. All of these become a list of strings here; going through QVariant turns a
// number into its digits, where QJsonValue::toString would give an empty string.
QStringList listOf(const QJsonValue& v) {
    if (v.isArray()) {
        QStringList out;
        for (const QJsonValue& item : v.toArray())
            out.append(item.toVariant().toString());
        return out;
    }
    // A missing tag is an empty list, not a list holding one empty string, so a sidecar without
    // keywords compares equal to no keywords.
    if (v.isUndefined() || v.isNull())
        return {};
    return {v.toVariant().toString()};
}

// What exiftool reads from a sidecar, as one IPTCMeta with the hierarchical
// keywords in place of the flat ones where there are any.
struct Read {
    // The keywords in here are put together from two tags, so their order is flat ones first and
    // then hierarchical ones, whatever order they were typed in.
    IPTCMeta meta;
    // The Subject tag just as read, with the levels of hierarchical keywords still among the flat
    // ones.
    QStringList flat;
};

// When exiftool prints no JSON, as for a file that is missing, the result is a default Read with
// every field empty. A test that expects an empty field therefore says more when it also checks
// one that is filled.
Read exiftool(const QString& file) {
    QProcess p;
    // The output is an array with one object per file. Limiting it to the XMP group keeps other
    // tags of the same name out, and without a group option the keys are the bare tag names used
    // below.
    p.start("exiftool", {"-j", "-XMP:all", file});
    p.waitForFinished(60000);
    const QJsonArray arr = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    Read r;
    if (arr.isEmpty())
        return r;
    const QJsonObject o = arr.first().toObject();
    r.meta.title = o.value("Title").toVariant().toString();
    r.meta.caption = o.value("Description").toVariant().toString();
    r.flat = listOf(o.value("Subject"));
    // The creator is a list in XMP but one line in the sheet, so several entries are joined again
    // for the comparison.
    r.meta.creator = listOf(o.value("Creator")).join(", ");
    r.meta.copyright = o.value("Rights").toVariant().toString();
    r.meta.city = o.value("City").toVariant().toString();
    r.meta.country = o.value("Country").toVariant().toString();
    // The keywords as the sheet wrote them: flat ones, and the hierarchical
    // ones in place of their levels.
    const QStringList hierarchical = listOf(o.value("HierarchicalSubject"));
    // Taking "Places|Slovenia|Bled" apart gives the levels Places, Slovenia and Bled. From the
    // flat list Dog, Places, Slovenia, Bled only Dog is left, and the result is Dog,
    // Places|Slovenia|Bled. A flat keyword spelled like one of the levels is dropped too, so tests
    // should not use such a pair.
    QStringList levels;
    for (const QString& h : hierarchical)
        levels += h.split('|');
    for (const QString& k : r.flat)
        if (!levels.contains(k))
            r.meta.keywords.append(k);
    r.meta.keywords += hierarchical;
    return r;
}

// An unknown name records a failure but still returns a Photo, so the caller goes on with an empty
// one and the test reports the name instead of crashing here.
const Photo& photoNamed(Library& lib, const QString& name) {
    for (const Photo& p : lib.folder().photos())
        if (p.name == name)
            return p;
    // Static because the function returns a reference, which must outlive the call.
    static const Photo none;
    ADD_FAILURE() << "no photo " << name.toStdString();
    return none;
}

// Selection works on photo keys, not names or ids. The result is a set, so the order of the names
// says nothing about the order in which photos are written.
QSet<QString> keysOf(Library& lib, const QStringList& names) {
    QSet<QString> keys;
    for (const QString& n : names)
        keys.insert(photoNamed(lib, n).key());
    return keys;
}

// Saving an image creates no folder, hence the mkpath before it. A failed save is reported with
// its path but does not end the test.
void saveShot(const QImage& image, const QString& name) {
    const QString file = QDir(TestSupport::outputFolder()).filePath(name);
    QDir().mkpath(TestSupport::outputFolder());
    EXPECT_TRUE(image.save(file)) << qPrintable(file);
}

// The sheet the window would show, as the app installs it.
struct Sheet {
    // Owns the sheet; the pointer below is the same object under its own type and must not be used
    // once this is gone.
    std::unique_ptr<QWidget> widget;
    MetadataSheet* sheet = nullptr;
    // Counts the calls of the closing callback, which does nothing else. The sheet therefore stays
    // alive after Cancel or Write, and a test can go on using it and see a second call as 2.
    int dismissed = 0;

    // The callback captures this, so a Sheet has to stay where it was made and must not be moved.
    // The library should already have its current photo and selection, since the fields are filled
    // from them on opening.
    explicit Sheet(Library& lib) {
        PaneMakers::installBrowsingPanes();
        widget.reset(Sheets::make(
            AppSheet{.kind = AppSheet::Kind::metadata}, lib, [this] { ++dismissed; }, nullptr));
        sheet = qobject_cast<MetadataSheet*>(widget.get());
        // EXPECT and not ASSERT, because gtest's fatal checks return from the function and cannot
        // be used in a constructor.
        EXPECT_NE(sheet, nullptr) << "the metadata sheet is installed";
        widget->show();
        // Lets the events of showing run, so that sizes and positions are settled before a test
        // reads them.
        runFor(50);
    }
    template <class T>
    T* find(const QString& name) const {
        // Matches the object name exactly and also accepts subclasses, so a button can be looked
        // up as QAbstractButton without knowing its concrete type.
        T* w = widget->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // The field's name is the end of the object name: line("title") finds "metadata.title". The
    // caption is a QPlainTextEdit and has its own accessor.
    QLineEdit* line(const char* field) const { return find<QLineEdit>(QStringLiteral("metadata.") + field); }
    QPlainTextEdit* caption() const { return find<QPlainTextEdit>("metadata.caption"); }
    QCheckBox* tick(const char* field) const { return find<QCheckBox>(QStringLiteral("metadata.tick.") + field); }
    QAbstractButton* write() const { return find<QAbstractButton>("metadata.write"); }
    QPushButton* segment(const char* scope) const {
        return find<QPushButton>(QStringLiteral("metadata.scope.") + scope);
    }
    QStringList ticked() const {
        QStringList out;
        for (const IPTCField f : allIPTCFields)
            if (tick(qPrintable(toString(f)))->isChecked())
                out.append(toString(f));
        return out;
    }
};

// Types into a field as the keyboard does: all of its text replaced.
void type(QWidget* field, const QString& text) {
    // Selecting all and pressing Backspace clears the field even when the new text is empty;
    // keyClicks with an empty string alone would send nothing and leave the old text. Real key
    // events matter here, as the tests check that typing ticks a field.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

QStringList actionTexts(QMenu* menu) {
    // Puts a whole menu into one comparable list: a separator is "---", a disabled entry ends in "
    // (off)", and a submenu appears as the entry that opens it.
    QStringList out;
    for (QAction* a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("---") : a->text() + (a->isEnabled() ? "" : " (off)"));
    return out;
}

// Compares the raw action text, in which a literal ampersand is doubled: the entry for the keyword
// R&D has to be asked for as "R&&D".
QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

// Pops a menu button's menu up below it, as a click does (without the
// click's nested event loop, which would hold the test until it closes).
QMenu* openMenu(QToolButton* button) {
    QMenu* menu = button->menu();
    // popup() emits aboutToShow just as a click does, so a menu that is filled on opening is up to
    // date when this returns. The caller hides it again.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    EXPECT_TRUE(runUntil([&] { return menu->isVisible(); }));
    return menu;
}

}  // namespace

// ---------------------------------------------------------------- texts

TEST(MetadataSheetTexts, CountsAndHelp) {
    // Only the Write button has a singular form. The count of shown photos has none, which is why
    // a later test expects "1 photos shown".
    EXPECT_EQ(MetadataSheet::writeTitle(0), "Write to 0 photos");
    EXPECT_EQ(MetadataSheet::writeTitle(1), "Write to 1 photo");
    EXPECT_EQ(MetadataSheet::writeTitle(3), "Write to 3 photos");
    // An empty selection stands for the current photo, so the title names that instead of a count
    // of 0.
    EXPECT_EQ(MetadataSheet::selectionTitle(0), "Current photo");
    EXPECT_EQ(MetadataSheet::selectionTitle(4), "4 selected");
    EXPECT_EQ(MetadataSheet::picksTitle(0), "All 0 picks");
    EXPECT_EQ(MetadataSheet::visibleTitle(12), "12 photos shown");
    EXPECT_TRUE(MetadataSheet::helpText().startsWith(
        "Tick the fields to write. Codes like \\jk\\ are replaced with their text (Settings \u203a Metadata), and "
        "variables with each photo's own value: {filename} {name} {folder} {date} {time} {year} {camera} {lens} "
        "{iso} {seq}. Saved in the XMP sidecars"));
}

// ---------------------------------------------------------------- opening

TEST(MetadataSheet, OpensFromTheCurrentPhotoWithItsFilledFieldsTicked) {
    Fixture f;
    copyPhotos(f.at("s"), {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"});
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    // Only IMG_2 gets values. It then becomes the current photo in a selection of three, which
    // shows that the sheet is filled from the current photo and not from the first selected one.
    EXPECT_TRUE(lib.photoDetails()
                    .applyIPTC(IPTCMeta{.title = "Lake", .keywords = {"dog", "Places|Slovenia|Bled"}},
                               {IPTCField::title, IPTCField::keywords}, true, {photoNamed(lib, "IMG_2.jpg")})
                    .ok());
    settle(lib);
    lib.select(f.idOf("IMG_2.jpg"));
    lib.setSelectedKeys(keysOf(lib, {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}));
    runFor(50);

    Sheet s(lib);
    EXPECT_EQ(s.widget->width(), 560);
    EXPECT_EQ(s.tick("title")->width(), 100);
    // The template name is 160 wide where the row has room for it; with
    // this desktop's wider font it gives way so that no button is cut.
    const int nameWidth = s.find<QLineEdit>("metadata.templateName")->width();
    // A range rather than one width, since the field gives way to the buttons beside it when the
    // font is wide.
    EXPECT_LE(nameWidth, 160);
    EXPECT_GE(nameWidth, 90);
    {
        QWidget* write = s.find<QWidget>("metadata.write");
        // The button's right edge, in the sheet's coordinates, has to stay at or left of 536,
        // which is the sheet's width of 560 less 24.
        EXPECT_LE(write->mapTo(s.widget.get(), QPoint(write->width(), 0)).x(), 560 - 24) << "Write is not cut";
    }
    EXPECT_EQ(s.tick("country")->text(), "Country");
    EXPECT_EQ(s.find<QCheckBox>("metadata.addKeywords")->text(), "Add to existing keywords (off: replace them)");
    EXPECT_EQ(s.find<QToolButton>("metadata.recent")->text(), "Recent");
    EXPECT_EQ(s.line("title")->text(), "Lake");
    EXPECT_EQ(s.caption()->toPlainText(), "");
    // Stored levels are separated by "|"; the line shows them with " > " and puts ", " between
    // keywords, so "Places|Slovenia|Bled" appears as "Places > Slovenia > Bled".
    EXPECT_EQ(s.line("keywords")->text(), "dog, Places > Slovenia > Bled");
    EXPECT_EQ(s.ticked(), (QStringList{"title", "keywords"}));
    // The selection has three photos although the fields come from one, so writing now would give
    // IMG_2's title to all three.
    EXPECT_EQ(s.segment("selection")->text(), "3 selected");
    EXPECT_TRUE(s.segment("selection")->isChecked());
    EXPECT_EQ(s.write()->text(), "Write to 3 photos");
    EXPECT_TRUE(s.write()->isEnabled());
    EXPECT_TRUE(s.find<QCheckBox>("metadata.addKeywords")->isChecked());
    EXPECT_EQ(s.line("keywords")->placeholderText(), "comma separated \u00b7 Places > Slovenia > Ljubljana");
    EXPECT_EQ(s.line("copyright")->placeholderText(), "\u00a9 2026 \u2026");
    EXPECT_EQ(s.find<QLineEdit>("metadata.templateName")->placeholderText(), "Template name");
    EXPECT_EQ(s.find<QLabel>("metadata.help")->textFormat(), Qt::PlainText);

    // One target: the singular.
    lib.setSelectedKeys({});
    // The open sheet follows the library's selection. Without selected keys its target falls back
    // to the current photo, which makes the count 1.
    runFor(50);
    EXPECT_EQ(s.segment("selection")->text(), "Current photo");
    EXPECT_EQ(s.write()->text(), "Write to 1 photo");

    // Cancel and Escape close without writing.
    s.find<QAbstractButton>("metadata.cancel")->click();
    EXPECT_EQ(s.dismissed, 1);
    QTest::keyClick(s.line("title"), Qt::Key_Escape);
    // The callback only counts, so the sheet is still there after Cancel and Escape brings the
    // count to 2.
    EXPECT_EQ(s.dismissed, 2);
    settle(lib);
    // IMG_1 was among the selected photos and had no values before, so a sidecar for it could only
    // come from the sheet. IMG_2 would prove nothing, as applyIPTC wrote to it at the start.
    EXPECT_FALSE(QFile::exists(f.at("s/IMG_1.xmp")));
}

// No folder is opened here, so the library has neither a current photo nor a selection to fill the
// sheet from.
TEST(MetadataSheet, WithoutACurrentPhotoEverythingIsEmptyAndWriteIsOff) {
    Fixture f;
    Sheet s(f.library());
    EXPECT_EQ(s.segment("selection")->text(), "Current photo");
    EXPECT_TRUE(s.ticked().isEmpty());
    for (const char* field : {"title", "keywords", "creator", "copyright", "city", "country"})
        EXPECT_EQ(s.line(field)->text(), "") << field;
    EXPECT_EQ(s.write()->text(), "Write to 0 photos");
    EXPECT_FALSE(s.write()->isEnabled());
    // Typing ticks, but with nothing to write to Return does nothing.
    type(s.line("title"), "x");
    EXPECT_EQ(s.ticked(), QStringList{"title"});
    QTest::keyClick(s.line("title"), Qt::Key_Return);
    // Had Return triggered the disabled Write button, the closing callback would have been
    // counted.
    EXPECT_EQ(s.dismissed, 0);
}

// The caption takes two to five lines; Shift+Return starts a line there,
// Return alone is the Write button's.
TEST(MetadataSheet, TheCaptionGrowsFromTwoToFiveLines) {
    Fixture f;
    Sheet s(f.library());
    QPlainTextEdit* caption = s.caption();
    // The height of the empty field is the baseline: it already has room for two lines, so one and
    // two lines must leave it as it is.
    const int empty = caption->height();
    const int sheetHeight = s.widget->height();
    const auto lines = [&](int n) {
        type(caption, "line 1");
        for (int i = 2; i <= n; ++i) {
            QTest::keyClick(caption, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(caption, QStringLiteral("line %1").arg(i));
        }
        runFor(50);
        return caption->height();
    };
    EXPECT_EQ(lines(1), empty);
    EXPECT_EQ(lines(2), empty);
    const int three = lines(3);
    EXPECT_GT(three, empty);
    const int five = lines(5);
    EXPECT_GT(five, three);
    EXPECT_EQ(lines(8), five) << "beyond five lines it scrolls";
    // Compares with the height taken before any typing. The last text has eight lines but the
    // field stops at five, so the sheet must have grown by exactly what the field did.
    EXPECT_EQ(s.widget->height() - sheetHeight, five - empty) << "the sheet grows with it";
    // Eight lines have seven breaks between them; the same count after the plain Return below
    // shows that it added none.
    EXPECT_EQ(caption->toPlainText().count('\n'), 7);
    EXPECT_EQ(s.sheet->values().caption, caption->toPlainText());
    // Return alone adds no line (and with no photo writes nothing).
    QTest::keyClick(caption, Qt::Key_Return);
    EXPECT_EQ(caption->toPlainText().count('\n'), 7);
    EXPECT_EQ(s.dismissed, 0);
}

// ---------------------------------------------------------------- writing, in every storage

TEST(MetadataSheet, TypedFieldsReachTheSelectedPhotosInEveryStorage) {
    // Each storage gets its own Fixture, so neither files nor recent keywords from one round can
    // satisfy the checks of the next. The trace names the storage in a failure.
    for (const MarkStorage storage : {MarkStorage::sidecars, MarkStorage::folderFile, MarkStorage::library}) {
        SCOPED_TRACE(toString(storage).toStdString());
        Fixture f;
        copyPhotos(f.at("s"), {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"});
        // The storage has to be set before the folder is opened; the check after opening makes
        // sure that it took effect.
        f.settings().set(QStringLiteral("storage.folders"), toString(storage));
        f.settings().set(QLatin1String(MetadataKeys::codeReplacements), QJsonObject{{"sl", "Slovenia"}});
        ASSERT_TRUE(f.openAndWait(f.at("s")));
        Library& lib = f.library();
        ASSERT_EQ(lib.storageState().storage(), storage);
        // {year} is the capture year once the camera metadata is read.
        ASSERT_TRUE(runUntil([&] {
            return !lib.details().readingMeta() && lib.details().meta().size() == lib.folder().photos().size();
        }));
        lib.select(f.idOf("IMG_1.jpg"));
        // IMG_3 is named first on purpose of no effect: {seq} numbers the targets in the folder's
        // order, so IMG_1 gets 1 and IMG_3 gets 2. IMG_2 lies between them but is no target and
        // uses up no number.
        lib.setSelectedKeys(keysOf(lib, {"IMG_3.jpg", "IMG_1.jpg"}));
        runFor(50);

        Sheet s(lib);
        type(s.line("title"), "{name} #{seq}");
        type(s.caption(), "Trip to \\SL\\");
        // The code is one level of a hierarchical keyword, so it has to be expanded within it: the
        // stored result is "Places|Slovenia|Bled".
        type(s.line("keywords"), "Dog, Places > \\sl\\ > Bled");
        type(s.line("creator"), "Ana Novak");
        type(s.line("copyright"), "(c) {year} Ana");
        type(s.line("city"), "Bled");
        // Country is the one field not typed into, and it stays unticked.
        EXPECT_EQ(s.ticked(), (QStringList{"title", "caption", "keywords", "creator", "copyright", "city"}));
        EXPECT_EQ(s.write()->text(), "Write to 2 photos");
        QTest::mouseClick(s.write(), Qt::LeftButton);
        EXPECT_EQ(s.dismissed, 1);
        // The write goes on after the sheet has closed. The first settle waits for it, the flush
        // puts the stores on disk, and the second settle waits for what the flush started; reading
        // the files earlier could find old contents.
        settle(lib);
        lib.flushStore(true);
        settle(lib);
        EXPECT_FALSE(lib.storageState().saveError());

        // The year comes from the photo's own capture date in local time, so the test holds no
        // year of its own and does not depend on the time zone it runs in.
        const QString year =
            lib.photoDetails().captureDate(photoNamed(lib, "IMG_1.jpg")).toLocalTime().toString("yyyy");
        IPTCMeta one{.title = "IMG_1 #1",
                     .caption = "Trip to Slovenia",
                     .keywords = {"Dog", "Places|Slovenia|Bled"},
                     .creator = "Ana Novak",
                     .copyright = "(c) " + year + " Ana",
                     .city = "Bled"};
        IPTCMeta three = one;
        three.title = "IMG_3 #2";
        three.copyright = "(c) " +
                          lib.photoDetails().captureDate(photoNamed(lib, "IMG_3.jpg")).toLocalTime().toString("yyyy") +
                          " Ana";
        if (storage == MarkStorage::sidecars) {
            EXPECT_EQ(exiftool(f.at("s/IMG_1.xmp")).meta, one);
            EXPECT_EQ(exiftool(f.at("s/IMG_3.xmp")).meta, three);
            // The hierarchical keyword also leaves each of its levels as a flat one, so two typed
            // keywords become four entries in Subject.
            EXPECT_EQ(exiftool(f.at("s/IMG_1.xmp")).flat, (QStringList{"Dog", "Places", "Slovenia", "Bled"}));
        } else {
            // With the other two storages not even the written photos may get a sidecar; the
            // folder's own file may appear for folderFile alone.
            for (const char* name : {"IMG_1.xmp", "IMG_2.xmp", "IMG_3.xmp"})
                EXPECT_FALSE(QFile::exists(f.at("s/") + name)) << name;
            EXPECT_EQ(QFile::exists(f.at("s/Kelvo.json")), storage == MarkStorage::folderFile);
            // Read back by a Library that starts afresh.
            f.resetLibrary();
            ASSERT_TRUE(f.openAndWait(f.at("s")));
            // Fetched again after the reset, since the earlier reference belongs to the library
            // that was replaced. What this one knows must have come from disk.
            Library& again = f.library();
            EXPECT_EQ(again.photoDetails().iptcMeta(photoNamed(again, "IMG_1.jpg")), one);
            EXPECT_EQ(again.photoDetails().iptcMeta(photoNamed(again, "IMG_3.jpg")), three);
        }
        // Taken from the fixture once more, because the branch above may have replaced the
        // library.
        Library& now = f.library();
        EXPECT_EQ(now.photoDetails().iptcMeta(photoNamed(now, "IMG_2.jpg")), IPTCMeta()) << "not among the targets";
        EXPECT_FALSE(QFile::exists(f.at("s/IMG_2.xmp")));
        // The recent keywords hold what was written, codes expanded.
        EXPECT_EQ(RecentKeywords::load(f.settings()), (QStringList{"Dog", "Places|Slovenia|Bled"}));
    }
}

TEST(MetadataSheet, ScopesAndKeywordModes) {
    Fixture f;
    copyPhotos(f.at("s"), {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    lib.setAutoAdvance(false);
    const QList<Photo> all = lib.folder().photos();
    EXPECT_TRUE(lib.photoDetails()
                    .applyIPTC(IPTCMeta{.caption = "old", .keywords = {"dog", "cat"}},
                               {IPTCField::caption, IPTCField::keywords}, true, all)
                    .ok());
    settle(lib);
    // Picks b and d, then makes a.jpg current. The photo that fills the sheet is thus not one of
    // those the picks scope writes to.
    for (const char* name : {"b.jpg", "d.jpg"}) {
        lib.select(f.idOf(name));
        lib.togglePick();
    }
    lib.select(f.idOf("a.jpg"));
    runFor(50);

    // All picks: the current photo's values, written to the picks alone;
    // the caption typed and deleted again stays ticked and empties it;
    // keywords are added without case duplicates.
    {
        // The block destroys this sheet before the next is made, and each new one is filled from
        // what the library holds by then.
        Sheet s(lib);
        EXPECT_EQ(s.segment("picks")->text(), "All 2 picks");
        EXPECT_EQ(s.segment("visible")->text(), "4 photos shown");
        QTest::mouseClick(s.segment("picks"), Qt::LeftButton);
        EXPECT_EQ(s.sheet->scope(), MetadataSheet::Scope::picks);
        EXPECT_EQ(s.write()->text(), "Write to 2 photos");
        // Only the keywords are to change: untick the caption the photo had.
        QTest::mouseClick(s.tick("caption"), Qt::LeftButton);
        // Added to the stored dog and cat, this gives dog, cat, bird: DOG counts as already there,
        // and the spelling stored first is kept.
        type(s.line("keywords"), "DOG, bird");
        type(s.caption(), "x");
        QTest::keyClick(s.caption(), Qt::Key_Backspace);
        EXPECT_EQ(s.ticked(), (QStringList{"caption", "keywords"}));
        s.write()->click();
        settle(lib);
    }
    for (const char* name : {"b", "d"}) {
        const Read r = exiftool(f.at(QStringLiteral("s/%1.xmp").arg(name)));
        // The empty caption alone would also match a sidecar that could not be read; the keywords
        // checked next show that it was.
        EXPECT_EQ(r.meta.caption, "") << name;
        EXPECT_EQ(r.meta.keywords, (QStringList{"dog", "cat", "bird"})) << name;
    }
    // a.jpg gave the sheet its values but is no pick, so its caption has to be the old one.
    EXPECT_EQ(exiftool(f.at("s/a.xmp")).meta.caption, "old");

    // Shown photos, keywords replaced: an empty line removes them all.
    lib.setSearchText("nikon");  // b.jpg alone
    // The visible scope depends on the search result, so the sheet must not be opened before the
    // filter has come down to one photo.
    ASSERT_TRUE(runUntil([&] { return lib.browse().visible().size() == 1; }));
    {
        Sheet s(lib);
        QTest::mouseClick(s.segment("visible"), Qt::LeftButton);
        EXPECT_EQ(s.segment("visible")->text(), "1 photos shown");
        EXPECT_EQ(s.write()->text(), "Write to 1 photo");
        QTest::mouseClick(s.find<QCheckBox>("metadata.addKeywords"), Qt::LeftButton);
        EXPECT_FALSE(s.sheet->addKeywords());
        // With adding switched off, a ticked but empty line replaces the photo's keywords by none.
        type(s.line("keywords"), "");
        // Whether the caption starts out ticked depends on the photo that is current after the
        // search: a.jpg still has "old", while b.jpg's was emptied above. Unticking it only when
        // needed gives the same state either way.
        if (s.tick("caption")->isChecked())
            QTest::mouseClick(s.tick("caption"), Qt::LeftButton);
        EXPECT_EQ(s.ticked(), QStringList{"keywords"});
        s.write()->click();
        settle(lib);
    }
    EXPECT_TRUE(exiftool(f.at("s/b.xmp")).meta.keywords.isEmpty());
    // d.jpg is still a pick but is hidden by the search, so it keeps its keywords: the visible
    // scope does not reach beyond the shown photos.
    EXPECT_EQ(exiftool(f.at("s/d.xmp")).meta.keywords, (QStringList{"dog", "cat", "bird"}));
    EXPECT_EQ(exiftool(f.at("s/a.xmp")).meta.keywords, (QStringList{"dog", "cat"}));

    // No picks: nothing to write.
    lib.setSearchText("");
    for (const char* name : {"b.jpg", "d.jpg"}) {
        lib.select(f.idOf(name));
        lib.clearFlag();
    }
    // The picks scope with no picks does not fall back to the current photo, unlike the selection
    // scope; the target count is 0 and Write is off.
    Sheet s(lib);
    QTest::mouseClick(s.segment("picks"), Qt::LeftButton);
    EXPECT_EQ(s.segment("picks")->text(), "All 0 picks");
    EXPECT_FALSE(s.write()->isEnabled());
    EXPECT_EQ(s.write()->text(), "Write to 0 photos");
}

// ---------------------------------------------------------------- templates and recent keywords

TEST(MetadataSheet, TemplatesAreSavedUsedAndDeletedThroughTheirMenu) {
    Fixture f;
    copyPhotos(f.at("s"), {"a.jpg"});
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    Sheet s(lib);
    QToolButton* templates = s.find<QToolButton>("metadata.templates");
    EXPECT_EQ(templates->text(), "Templates");
    // An empty menu is not left blank: it holds one disabled entry that says so.
    EXPECT_EQ(actionTexts(templates->menu()), QStringList{"No templates yet (off)"});

    QLineEdit* name = s.find<QLineEdit>("metadata.templateName");
    QAbstractButton* save = s.find<QAbstractButton>("metadata.saveTemplate");
    EXPECT_FALSE(save->isEnabled());
    type(name, "  \t ");
    EXPECT_FALSE(save->isEnabled()) << "spaces only";
    type(s.line("creator"), "Ana & Bo");
    type(s.line("keywords"), "wedding, Places > Piran");
    // The spaces around the name are dropped on saving; the template is stored as "Wedding".
    type(name, "  Wedding ");
    ASSERT_TRUE(save->isEnabled());
    save->click();
    type(s.line("creator"), "");
    type(s.caption(), "Beach");
    // Differs from the first name in case only, and has to become a second template rather than
    // overwrite it.
    type(name, "wedding");
    save->click();
    EXPECT_EQ(name->text(), "wedding") << "the name stays";
    EXPECT_EQ(s.dismissed, 0);
    const QMap<QString, IPTCMeta> stored = MetadataTemplates::load(f.settings());
    // The keys of a QMap come sorted, and capitals sort before small letters, so "Wedding" is
    // first whichever was saved first.
    ASSERT_EQ(stored.keys(), (QStringList{"Wedding", "wedding"}));
    EXPECT_EQ(stored["Wedding"].creator, "Ana & Bo");
    // Templates store keywords split up and with "|" between levels, not the text of the line.
    EXPECT_EQ(stored["Wedding"].keywords, (QStringList{"wedding", "Places|Piran"}));
    EXPECT_EQ(stored["wedding"].caption, "Beach");

    QMenu* menu = openMenu(templates);
    EXPECT_EQ(actionTexts(menu), (QStringList{"Wedding", "wedding", "---", "Delete"}));
    // Using "Wedding": its fields ticked, and the caption it empties too.
    QTest::mouseClick(s.tick("keywords"), Qt::LeftButton);
    // trigger() runs the entry without closing the menu as a click would, hence the hide that
    // follows.
    actionNamed(menu, "Wedding")->trigger();
    menu->hide();
    // "Wedding" was saved before any caption was typed, so using it clears "Beach". The field
    // stays ticked, and writing would empty the caption of the targets as well.
    EXPECT_EQ(s.caption()->toPlainText(), "");
    EXPECT_EQ(s.line("creator")->text(), "Ana & Bo");
    EXPECT_EQ(s.line("keywords")->text(), "wedding, Places > Piran");
    EXPECT_EQ(s.ticked(), (QStringList{"caption", "keywords", "creator"}));

    // A screenshot of the filled sheet with the menu open over it.
    menu = openMenu(templates);
    runFor(100);
    // The menu is a window of its own and does not appear in a grab of the sheet, so it is painted
    // over the picture by hand.
    QImage shot = s.widget->grab().toImage();
    {
        // The painter has to be finished before the image is saved, which the end of this block
        // sees to.
        QPainter p(&shot);
        // A popup's position is in screen coordinates, while the picture starts at the sheet's
        // corner.
        const QPoint at = s.widget->mapFromGlobal(menu->pos());
        p.drawPixmap(at, menu->grab());
    }
    saveShot(shot, "metadata-sheet-templates.png");
    menu->hide();

    // Deleting both: the menu is back to its empty entry.
    QMenu* remove = menu->findChild<QMenu*>("metadata.deleteMenu");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(actionTexts(remove), (QStringList{"Wedding", "wedding"}));
    actionNamed(remove, "wedding")->trigger();
    runFor(50);
    EXPECT_EQ(MetadataTemplates::load(f.settings()).keys(), QStringList{"Wedding"});
    // The last template goes through the method directly, so this step does not rely on menu
    // entries fetched before the first deletion.
    s.sheet->deleteTemplate("Wedding");
    EXPECT_TRUE(MetadataTemplates::load(f.settings()).isEmpty());
    EXPECT_EQ(actionTexts(templates->menu()), QStringList{"No templates yet (off)"});
    // Gone templates are ignored.
    s.sheet->useTemplate("Wedding");
    // The sheet was last filled from "Wedding" and must keep that text: using a deleted name
    // neither clears nor changes a field.
    EXPECT_EQ(s.line("creator")->text(), "Ana & Bo");
}

TEST(MetadataSheet, RecentKeywordsAreOfferedWithTheirLevels) {
    Fixture f;
    copyPhotos(f.at("s"), {"a.jpg"});
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    Sheet s(lib);
    QToolButton* recent = s.find<QToolButton>("metadata.recent");
    QMenu* menu = openMenu(recent);
    EXPECT_EQ(actionTexts(menu), QStringList{"No keywords used yet (off)"});
    menu->hide();
    // Written meanwhile: the menu reads the list again as it opens.
    RecentKeywords::add({"Places|Slovenia|Bled", "R&D"}, f.settings());
    menu = openMenu(recent);
    // A single "&" in an action's text would mark a shortcut letter and vanish, so R&D is shown
    // from "R&&D". Levels are shown with " > " as in the line.
    EXPECT_EQ(actionTexts(menu), (QStringList{"Places > Slovenia > Bled", "R&&D"}));
    // The line also accepts ";" between keywords and "|" between levels. The other case is there
    // to see whether the chosen keyword is recognised as already present.
    type(s.line("keywords"), "places|slovenia|bled ;dog");
    EXPECT_EQ(s.ticked(), QStringList{"keywords"});
    actionNamed(menu, "Places > Slovenia > Bled")->trigger();
    menu->hide();
    // Nothing added (same ignoring case), but the line is in normal form.
    EXPECT_EQ(s.line("keywords")->text(), "places > slovenia > bled, dog");
    menu = openMenu(recent);
    actionNamed(menu, "R&&D")->trigger();
    menu->hide();
    // The keyword itself goes in, with one ampersand, not the menu's escaped text.
    EXPECT_EQ(s.line("keywords")->text(), "places > slovenia > bled, dog, R&D");
    // A new keyword of three levels goes in with them.
    RecentKeywords::add({"Places|Italy|Trieste"}, f.settings());
    menu = openMenu(recent);
    // The keyword used last comes first in the menu.
    EXPECT_EQ(actionTexts(menu).first(), "Places > Italy > Trieste");
    actionNamed(menu, "Places > Italy > Trieste")->trigger();
    menu->hide();
    // Read back, the levels are separated by "|" again. The first keyword keeps the small letters
    // it was typed with, although the menu offered it with capitals.
    EXPECT_EQ(IPTCMeta::parseKeywords(s.sheet->keywordText()),
              (QStringList{"places|slovenia|bled", "dog", "R&D", "Places|Italy|Trieste"}));
}

// ---------------------------------------------------------------- the window

TEST(MetadataSheet, TheWindowPresentsItForTheMenuItem) {
    QTemporaryDir folder;
    copyPhotos(folder.path(), {"IMG_1.jpg", "IMG_2.jpg"});
    // The whole app with its own library and settings, in place of a Fixture: this test follows
    // the path from the menu entry through the window to the sheet.
    KelvoApp app({"kelvo"});
    app.start();
    Library& lib = app.library();
    lib.open(folder.path(), false);
    // The menu entry needs a current photo, so loading has to be over before the menus are
    // refreshed and the entry is checked.
    ASSERT_TRUE(runUntil([&] { return !lib.folder().isLoading() && lib.currentPhoto().has_value(); }));
    app.menus().refresh();
    QAction* item = app.menus().action(QStringLiteral("Edit Metadata…"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    ASSERT_TRUE(runUntil([&] { return app.mainWindow().findChild<MetadataSheet*>() != nullptr; }));
    auto* sheet = app.mainWindow().findChild<MetadataSheet*>();
    auto* title = sheet->findChild<QLineEdit*>("metadata.title");
    // Typing may start as soon as the sheet is open, so the title must get the focus without a
    // click.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == title; }));
    // Sent to whatever has the focus rather than to the title itself, as real typing would be.
    QTest::keyClicks(QApplication::focusWidget(), "Sunset {seq}");
    QTest::keyClicks(sheet->findChild<QLineEdit*>("metadata.keywords"), "sea, Places > Piran");
    app.mainWindow().resize(1200, 820);
    runFor(100);
    saveShot(app.mainWindow().grab().toImage(), "metadata-sheet-window.png");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // In the window the library's view state holds the open sheet; once it is empty, the sheet has
    // been dismissed.
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet().has_value(); }));
    settle(lib);
    EXPECT_FALSE(QFile::exists(folder.filePath("IMG_1.xmp"))) << "Escape writes nothing";

    item->trigger();
    ASSERT_TRUE(runUntil([&] { return app.mainWindow().findChild<MetadataSheet*>() != nullptr; }));
    // Looked up anew, since each opening makes its own sheet and the earlier pointers belong to
    // the one that was closed.
    sheet = app.mainWindow().findChild<MetadataSheet*>();
    title = sheet->findChild<QLineEdit*>("metadata.title");
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == title; }));
    QTest::keyClicks(title, "Sunset {seq}");
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet().has_value(); }));
    settle(lib);
    // Nothing is selected, so the current photo is the single target and {seq} is 1; the second
    // photo must not get a sidecar.
    EXPECT_EQ(exiftool(folder.filePath("IMG_1.xmp")).meta.title, "Sunset 1");
    EXPECT_FALSE(QFile::exists(folder.filePath("IMG_2.xmp")));

    // The settings window's Metadata tab holds the codes, on the app's own
    // settings, which are what the sheet expands.
    SettingsView& view = app.settingsWindow().view();
    auto* codes = qobject_cast<CodeReplacementSettings*>(view.page("metadata"));
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(view.title("metadata"), "Metadata");
    view.setTab("metadata");
    app.settingsWindow().show();
    // Typed with backslashes and capitals, the code is stored as "su", the form in which the sheet
    // looks it up.
    type(codes->codeField(), "\\SU\\");
    type(codes->textField(), "Sunset");
    // Return in the text field adds the code just as the Add button does.
    QTest::keyClick(codes->textField(), Qt::Key_Return);
    EXPECT_EQ(CodeReplacements::load(lib.settings()), (QHash<QString, QString>{{"su", "Sunset"}}));
    runFor(50);
    saveShot(app.settingsWindow().grab().toImage(), "metadata-settings-tab.png");
    app.settingsWindow().hide();
    item->trigger();
    ASSERT_TRUE(runUntil([&] { return app.mainWindow().findChild<MetadataSheet*>() != nullptr; }));
    sheet = app.mainWindow().findChild<MetadataSheet*>();
    // The title is left alone here; what matters is that a code added in the settings window a
    // moment ago is already known to a sheet opened afterwards.
    type(sheet->findChild<QPlainTextEdit*>("metadata.caption"), "Late \\su\\");
    sheet->findChild<QAbstractButton*>("metadata.write")->click();
    ASSERT_TRUE(runUntil([&] { return !lib.view().sheet().has_value(); }));
    settle(lib);
    EXPECT_EQ(exiftool(folder.filePath("IMG_1.xmp")).meta.caption, "Late Sunset");
}

// ---------------------------------------------------------------- text codes

TEST(CodeReplacementTexts, Normalising) {
    // Spaces and backslashes are taken off both ends and the rest is put in lower case, beyond
    // ASCII too. What lies inside stays, as in "a b" and "x\y", and a leading tab is not removed.
    struct Case {
        const char* typed;
        const char* code;
    } cases[] = {
        {"\\SL\\", "sl"}, {" \\Jk\\ ", "jk"}, {"\\\\ \\", ""},  {"  ", ""},
        {"a b", "a b"},   {"\tx", "\tx"},     {"x\\y", "x\\y"}, {"\u00c9T\u00c9", "\u00e9t\u00e9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeReplacementSettings::normalisedCode(QString::fromUtf8(c.typed)), QString::fromUtf8(c.code))
            << c.typed;
    // canAdd looks at the text as typed, not at the normalised code: backslashes alone turn Add on
    // although they normalise to nothing. The replacement may be made of spaces but must not be
    // empty.
    EXPECT_TRUE(CodeReplacementSettings::canAdd("\\\\", "x")) << "backslashes only: active";
    EXPECT_FALSE(CodeReplacementSettings::canAdd(" \t", "x"));
    EXPECT_TRUE(CodeReplacementSettings::canAdd("a", "  "));
    EXPECT_FALSE(CodeReplacementSettings::canAdd("a", ""));
}

TEST(CodeReplacementSettings, CodesAddedInThePaneAreWrittenByTheSheetAndSurviveARestart) {
    Fixture f;
    copyPhotos(f.at("s"), {"a.jpg"});
    f.settings().set(QLatin1String(MetadataKeys::codeReplacements), QJsonObject{{"old", "Old text"}});
    // The pane works on the fixture's settings, which already hold a code, so the checks below
    // cover codes it loaded as well as codes it added.
    CodeReplacementSettings pane(f.settings());
    pane.resize(520, 600);
    pane.show();
    runFor(50);
    EXPECT_EQ(pane.findChild<QLabel*>("codes.help")->text(), CodeReplacementSettings::helpText());
    EXPECT_EQ(pane.codeField()->placeholderText(), "code");
    EXPECT_EQ(pane.textField()->placeholderText(), "replacement text");
    EXPECT_EQ(pane.codeField()->width(), 90);
    EXPECT_FALSE(pane.addButton()->isEnabled());

    const auto addCode = [&](const QString& code, const QString& text) {
        type(pane.codeField(), code);
        type(pane.textField(), text);
        QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    };
    // Markup in a replacement is ordinary text. It has to be stored and written unchanged, and the
    // labels are checked below to be plain text so that it is not shown as bold.
    addCode("\\ME\\", "Ana <b>Novak</b>");
    EXPECT_EQ(pane.codeField()->text(), "");
    EXPECT_EQ(pane.textField()->text(), "");
    addCode("bl", "Bled");
    addCode(" BL ", "Lake Bled");  // the same code: its text replaced
    // Backslashes only: Add is active but stores nothing and keeps the text.
    type(pane.codeField(), "\\ \\");
    type(pane.textField(), "nothing");
    EXPECT_TRUE(pane.addButton()->isEnabled());
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    EXPECT_EQ(pane.codeField()->text(), "\\ \\");
    EXPECT_EQ(pane.textField()->text(), "nothing");
    type(pane.codeField(), "  ");
    EXPECT_FALSE(pane.addButton()->isEnabled());
    type(pane.codeField(), "");
    type(pane.textField(), "");

    using Codes = QList<QPair<QString, QString>>;
    // The list is sorted by code, not by the order of adding: "old" was there first and comes
    // last. The two additions for bl left one entry with the later text.
    EXPECT_EQ(pane.codes(), (Codes{{"bl", "Lake Bled"}, {"me", "Ana <b>Novak</b>"}, {"old", "Old text"}}));
    QStringList shown;
    for (QLabel* l : pane.findChildren<QLabel*>("codes.code"))
        shown.append(l->text());
    EXPECT_EQ(shown, (QStringList{"\\bl\\", "\\me\\", "\\old\\"}));
    for (QLabel* l : pane.findChildren<QLabel*>("codes.text"))
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    runFor(50);
    saveShot(pane.grab().toImage(), "metadata-text-codes.png");

    QTest::mouseClick(pane.removeButton("old"), Qt::LeftButton);
    runFor(50);
    // The row goes together with its code, so its button can no longer be found once the events
    // have run.
    EXPECT_EQ(pane.removeButton("old"), nullptr);
    EXPECT_EQ(CodeReplacements::load(f.settings()),
              (QHash<QString, QString>{{"bl", "Lake Bled"}, {"me", "Ana <b>Novak</b>"}}));

    // The sheet expands the new codes when it writes.
    ASSERT_TRUE(f.openAndWait(f.at("s")));
    Library& lib = f.library();
    {
        Sheet s(lib);
        type(s.line("title"), "\\me\\ at \\BL\\ \\old\\");
        s.write()->click();
        settle(lib);
    }
    EXPECT_EQ(exiftool(f.at("s/a.xmp")).meta.title, "Ana <b>Novak</b> at Lake Bled \\old\\");

    // A restart: a new store on the same file lists the same codes.
    f.resetLibrary();
    // The store may still hold changes in memory; they have to be in the file before a second
    // Settings reads it.
    f.settings().flush();
    {
        Settings restarted(f.settings().file());
        CodeReplacementSettings again(restarted);
        EXPECT_EQ(again.codes(), (Codes{{"bl", "Lake Bled"}, {"me", "Ana <b>Novak</b>"}}));
    }
}

TEST(CodeReplacementSettings, AHandEditedBadValueReadsAsNoCodesAndIsReplacedByTheNextAdd) {
    // Wrong in five ways: text, a list, an object with a number among its texts, a nested object,
    // and a number. The third shows that one bad entry discards the whole value, as its valid "sl"
    // is not listed either.
    const QJsonValue bad[] = {QJsonValue("sl=Slovenia"), QJsonValue(QJsonArray{"sl", "Slovenia"}),
                              QJsonValue(QJsonObject{{"sl", "Slovenia"}, {"n", 3}}),
                              QJsonValue(QJsonObject{{"x", QJsonObject{}}}), QJsonValue(42)};
    for (const QJsonValue& value : bad) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString());
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.json");
        {
            // The block closes the file, and so writes it out, before Settings reads it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QJsonDocument(QJsonObject{{"codeReplacements", value}}).toJson());
        }
        Settings settings(file);
        CodeReplacementSettings pane(settings);
        pane.show();
        EXPECT_TRUE(pane.codes().isEmpty());
        EXPECT_TRUE(pane.findChildren<QLabel*>("codes.code").isEmpty());
        type(pane.codeField(), "jk");
        type(pane.textField(), "Jan Kos");
        QTest::mouseClick(pane.addButton(), Qt::LeftButton);
        // The add stores a whole new value, so nothing of the bad one remains, not even the valid
        // pair from the third case.
        EXPECT_EQ(CodeReplacements::load(settings), (QHash<QString, QString>{{"jk", "Jan Kos"}}));
        // Removing the last code leaves the add line alone.
        QTest::mouseClick(pane.removeButton("jk"), Qt::LeftButton);
        runFor(20);
        EXPECT_TRUE(pane.codes().isEmpty());
        EXPECT_TRUE(pane.findChildren<QLabel*>("codes.code").isEmpty());
        // Removing the last code leaves an empty object in the settings rather than dropping the
        // key.
        EXPECT_EQ(settings.value("codeReplacements"), QJsonValue(QJsonObject{}));
        EXPECT_TRUE(pane.codeField()->isVisible());
    }
}

// Widgets need a QApplication before the first is made, so starting up is left to the window
// tests' own runner, whose result is the exit code.
int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
