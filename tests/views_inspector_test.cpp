// The inspector in the real window, on copies of real camera files and a
// real clip: its facts agree with what exiftool reads from the same files,
// it follows the current photo as the arrow keys step, a clip gets the clip
// facts, text from a sidecar is shown exactly as written (markup and all),
// and the footer tells where the marks are kept. Leaves a screenshot of the
// pane in build/test-output.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "imaging/VideoFile.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/LocationState.h"
#include "library/Marks.h"
#include "library/StorageState.h"
#include "model/MarkStore.h"
#include "support/LibraryHarness.h"
#include "support/TestSupport.h"
#include "support/ViewsApp.h"
#include "views/InspectorPane.h"
#include "views/InspectorRows.h"
#include "views/InspectorSections.h"
#include "views/Panes.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

// Returns the shared application, creating it if needed, so calling it first thing in a test or a
// constructor is enough.
QApplication& app() {
    return ViewsApp::instance("views_inspector_test");
}

// One tag as exiftool prints it (-s3), read from the file itself.
QString exiftool(const QString& file, const QString& tag, bool numeric = false) {
    // Runs the tool as a process of its own and waits for it to end. If it can't be started the
    // result is an empty string, so a comparison with a value from the pane then fails instead of
    // passing.
    QProcess p;
    QStringList args{QStringLiteral("-s3")};
    if (numeric)
        args.append(QStringLiteral("-n"));
    args << QLatin1Char('-') + tag << file;
    p.start(QStringLiteral("exiftool"), args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The title holds a literal "&amp;" besides its tags. If the text were ever read as rich text, the
// tags would vanish and the entity would shrink to a single "&".
const QString markupTitle = QStringLiteral("<b>Bold</b> &amp; <i>wedding</i>");
const QString markupCaption = QStringLiteral("<img src=x onerror=alert(1)> <a href=\"http://x\">link</a>");

// A temporary folder that is deleted with the object. root is declared before folder because the
// path is made from it, and the last part of that path, "Shoot", is what the pane must show as the
// folder's name.
struct Shoot {
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Shoot"));
    explicit Shoot(const QStringList& extra) {
        QDir().mkpath(folder);
        const QDir out(folder);
        // Only the file name is kept, so raw/dng/colorchart.dng lands in the folder as
        // colorchart.dng.
        for (const QString& f : extra)
            QFile::copy(TestSupport::fixture(f), out.filePath(QFileInfo(f).fileName()));
        // These three and Markup.jpg below are the four photos that are there in each test; Window
        // adds the extra files to that number when it waits for the folder.
        for (const char* f : {"jpeg/camera/Canon EOS 5D.jpg", "jpeg/camera/Nikon D70.jpg", "video/meta.mov"})
            QFile::copy(TestSupport::fixture(QString::fromUtf8(f)),
                        out.filePath(QFileInfo(QString::fromUtf8(f)).fileName()));
        // A photo whose sidecar, written by exiftool, carries markup in its text fields.
        const QString tagged = out.filePath(QStringLiteral("Markup.jpg"));
        // The photo and its sidecar share the base name Markup, which is what ties them together.
        QFile::copy(TestSupport::fixture(QStringLiteral("jpeg/camera/Canon EOS 7D.jpg")), tagged);
        const QString sidecar = out.filePath(QStringLiteral("Markup.xmp"));
        QProcess copy;
        // With an output name ending in .xmp, exiftool writes the photo's tags into a new sidecar.
        // The second call edits that file, so this one has to be finished first.
        copy.start(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-o"), sidecar, tagged});
        copy.waitForFinished(30000);
        QProcess edit;
        // The arguments are passed as a list and no shell is involved, so the angle brackets,
        // quotes and ampersands arrive unchanged. -overwrite_original keeps the tool from leaving
        // a backup copy in the folder.
        edit.start(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                QStringLiteral("-XMP-dc:Title=") + markupTitle,
                                                QStringLiteral("-XMP-dc:Description=") + markupCaption,
                                                QStringLiteral("-XMP-dc:Subject=<script>"), sidecar});
        edit.waitForFinished(30000);
    }
    QString path(const QString& name) const { return QDir(folder).filePath(name); }
};

// Runs the whole program on a Shoot. The folder is declared before the program, so it exists when
// the program gets its path, and it is deleted only after the program is gone.
struct Window {
    Shoot shoot;
    KelvoApp kelvo;
    // The comma expression calls app() before the argument list is built, so the QApplication
    // exists by the time the KelvoApp constructor runs.
    explicit Window(const QStringList& extra = {})
        : shoot(extra), kelvo((app(), QStringList{QStringLiteral("kelvo"), shoot.folder})) {
        kelvo.start();
        Library& l = lib();
        // Waits for the complete list, the end of loading and a first image. With one extra file
        // the list must hold 5 entries; the clip counts as one, the sidecar does not.
        EXPECT_TRUE(runUntil(
            [&] {
                return l.folder().photos().size() == 4 + extra.size() && !l.folder().isLoading() &&
                       !l.display().displayImage().isNull();
            },
            60000));
        kelvo.mainWindow().resize(1400, 900);
        // The window is made active so that a widget in it can hold the focus, which is where
        // stepTo sends its keys.
        kelvo.mainWindow().activateWindow();
        runFor(100);
    }
    Library& lib() { return kelvo.library(); }
    // The pane is looked up by its kind. The cast gives null if something else is found there, so
    // the tests assert on the result first.
    InspectorPane* pane() {
        SessionView* session = kelvo.mainWindow().rootView()->sessionView();
        QWidget* w = session->pane(int(Panes::Kind::inspector));
        return qobject_cast<InspectorPane*>(w);
    }
    // The id is the position in the photo list, the same number that browse().current() gives. An
    // unknown name gives -1, which is no valid position, so stepTo then ends with false.
    qint64 id(const QString& name) {
        const auto& photos = lib().folder().photos();
        for (qsizetype i = 0; i < photos.size(); ++i)
            if (photos[i].name == name)
                return i;
        return -1;
    }
    // Steps with the arrow keys until the named photo is current.
    bool stepTo(const QString& name) {
        const qint64 target = id(name);
        // The number of presses is limited so that a key that does nothing can't loop forever.
        // With five photos the longest way is 4 steps, well within 8.
        for (int n = 0; n < 8 && lib().browse().current() != target; ++n) {
            const int code = lib().browse().current() < target ? Qt::Key_Right : Qt::Key_Left;
            // The focus is looked up again for each press because a step may move it. Without a
            // focused widget the key goes to the main window.
            QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : &kelvo.mainWindow();
            // sendEvent delivers at once and does not take ownership, so events on the stack are
            // fine here.
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
            QApplication::sendEvent(to, &press);
            QApplication::sendEvent(to, &release);
            runFor(30);
        }
        // Tells where the walk stopped and which widget had the focus, since the false result
        // alone would not explain it.
        if (lib().browse().current() != target)
            qWarning() << "stuck at" << lib().browse().current() << "for" << target << "focus"
                       << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                       : "none");
        return lib().browse().current() == target;
    }
    // Waits until the inspector shows the current photo's own details.
    bool settled() {
        // The pane may still show the photo before, so the details must belong to the current one,
        // the camera must be filled in and a still must have its 44 bars. A file that names no
        // camera would never meet this and would run into the time limit.
        return runUntil(
            [&] {
                const auto photo = lib().currentPhoto();
                return photo && lib().display().infoURL() == photo->displayURL &&
                       pane()->facts()->shownValue("Camera") != "—" &&
                       (photo->isVideo || pane()->histogram()->bins().size() == 44);
            },
            60000);
    }
};

}  // namespace

// Each fact is compared with a fresh reading of the same file by exiftool, so no expected values
// have to be kept here.
TEST(InspectorWindow, CameraFactsAgreeWithExiftoolAndFollowTheArrowKeys) {
    Window w;
    InspectorPane* pane = w.pane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisibleTo(&w.kelvo.mainWindow()));
    EXPECT_EQ(pane->width(), 260);

    // The first file comes again at the end, so the pane must also replace its values when an
    // earlier photo is revisited.
    for (const char* file : {"Canon EOS 5D.jpg", "Nikon D70.jpg", "Canon EOS 5D.jpg"}) {
        const QString name = QString::fromUtf8(file);
        SCOPED_TRACE(file);
        ASSERT_TRUE(w.stepTo(name));
        ASSERT_TRUE(w.settled());
        const QString path = w.shoot.path(name);
        InfoSection* facts = pane->facts();
        EXPECT_EQ(facts->title(), "Capture");
        // Only the end is compared, because the pane may put the maker's name before the model.
        EXPECT_TRUE(facts->shownValue("Camera").endsWith(exiftool(path, "Model")));
        // The time is taken as exiftool prints it, while the aperture is formatted to one decimal.
        // A time of 1/250 and a number of 8 give "1/250 s · ƒ/8.0".
        EXPECT_EQ(facts->shownValue("Exposure"),
                  exiftool(path, "ExposureTime") + " s · ƒ/" +
                      QString::asprintf("%.1f", exiftool(path, "FNumber", true).toDouble()));
        // The EXIF value: a maker note's ISO is not read.
        const QString iso = exiftool(path, "EXIF:ISO");
        EXPECT_EQ(facts->shownValue("ISO"), iso.isEmpty() ? "—" : iso);
        // The focal length is rounded to whole millimetres, so 23.7 would read "24 mm".
        EXPECT_EQ(facts->shownValue("Focal"),
                  QString::number(std::lround(exiftool(path, "FocalLength", true).toDouble())) + " mm");
        // EXIF writes dates with colons. Only positions 4 and 7 are replaced, so 2024:02:02
        // 08:09:57 becomes 2024-02-02 08:09:57 and the time keeps its colons.
        EXPECT_EQ(facts->shownValue("Taken"), exiftool(path, "DateTimeOriginal").replace(4, 1, "-").replace(7, 1, "-"));
        EXPECT_EQ(facts->shownValue("Lens"), "—");  // neither file names its lens

        InfoSection* file_ = pane->fileSection();
        EXPECT_EQ(file_->shownValue("Name"), name);
        EXPECT_EQ(file_->shownValue("Folder"), "Shoot");
        EXPECT_EQ(file_->shownValue("Files"), "JPG");
        // The pane's own formatter gives the expected text, so this checks the byte count; the
        // wording is tested in TextRules.
        EXPECT_EQ(file_->shownValue("Size"), InspectorRows::byteCountText(QFileInfo(path).size()));
        EXPECT_EQ(file_->shownValue("Pixels"), exiftool(path, "ImageWidth") + " × " + exiftool(path, "ImageHeight"));
        // What is drawn is the value (short values are not shortened).
        EXPECT_EQ(file_->valueLabel("Name")->text(), name);
        EXPECT_EQ(pane->histogram()->bins().size(), 44);
    }
    // The footer: marks in sidecars, not yet saved in this run.
    EXPECT_EQ(pane->marksText(), "XMP sidecars");
    EXPECT_TRUE(pane->marksLabel()->toolTip().startsWith("Every change goes straight into an .xmp file"));
    EXPECT_TRUE(pane->lastDecodeValue()->text().contains(" ms · ")) << pane->lastDecodeValue()->text().toStdString();
    EXPECT_TRUE(pane->readyAheadValue()->text().contains('/'));
    // A mark saved: the storage name stays, now with its dot.
    w.lib().marks().togglePick();
    // Saving happens after the call returns, so the time of the last save is waited for before the
    // footer is read again.
    EXPECT_TRUE(runUntil([&] { return w.lib().storageState().lastSaved().has_value(); }));
    EXPECT_EQ(pane->marksText(), "XMP sidecars");

    ASSERT_TRUE(w.stepTo("Canon EOS 5D.jpg"));
    ASSERT_TRUE(w.settled());
    QDir().mkpath(TestSupport::outputFolder());
    ASSERT_TRUE(pane->grab().toImage().save(TestSupport::outputFolder() + "/inspector.png"));
}

// A clip uses the same section as a still but with another title and other rows.
TEST(InspectorWindow, AClipShowsItsClipFacts) {
    Window w;
    InspectorPane* pane = w.pane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(w.stepTo("meta.mov"));
    ASSERT_TRUE(w.settled());
    const QString path = w.shoot.path("meta.mov");
    InfoSection* facts = pane->facts();
    EXPECT_EQ(facts->title(), "Video");
    QStringList labels;
    for (const auto& row : facts->rows())
        labels.append(row.first);
    // Compares names, number and order of the rows, so a row added or moved has to be entered here
    // too.
    EXPECT_EQ(labels, QStringList({"Length", "Frame rate", "Codec", "Sound", "Camera", "Recorded"}));
    // The seconds come from exiftool and the text from the program's own function, so the check is
    // on the length that was read, not on its format.
    EXPECT_EQ(facts->shownValue("Length"), VideoFile::timeText(exiftool(path, "Duration", true).toDouble()));
    EXPECT_EQ(facts->shownValue("Frame rate"), exiftool(path, "VideoFrameRate", true) + " fps");
    EXPECT_NE(facts->shownValue("Codec"), "—");
    EXPECT_EQ(facts->shownValue("Sound"), "Yes");  // exiftool: AudioFormat mp4a
    EXPECT_TRUE(facts->shownValue("Camera").endsWith(exiftool(path, "Model")));
    // The clip's own creation date with its zone, in local time.
    QString created = exiftool(path, "Keys:CreationDate");
    // Turns exiftool's form into an ISO date: 2024:02:02 08:09:57+01:00 becomes
    // 2024-02-02T08:09:57+01:00. Without the T and the dashes, Qt::ISODate would not parse it and
    // the expected text would be empty.
    created.replace(4, 1, "-").replace(7, 1, "-").replace(10, 1, "T");
    EXPECT_EQ(facts->shownValue("Recorded"),
              QDateTime::fromString(created, Qt::ISODate).toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(pane->fileSection()->shownValue("Files"), "MOV");
    EXPECT_NE(pane->fileSection()->shownValue("Pixels"), "—");
    QDir().mkpath(TestSupport::outputFolder());
    ASSERT_TRUE(pane->grab().toImage().save(TestSupport::outputFolder() + "/inspector-clip.png"));

    // Back to a still: the capture section again.
    ASSERT_TRUE(w.stepTo("Nikon D70.jpg"));
    ASSERT_TRUE(w.settled());
    EXPECT_EQ(pane->facts()->title(), "Capture");
}

TEST(InspectorWindow, TextFromASidecarIsShownAsWritten) {
    Window w;
    InspectorPane* pane = w.pane();
    ASSERT_NE(pane, nullptr);
    // Stops early if exiftool did not write the sidecar; otherwise the test would fail later with
    // less telling messages.
    ASSERT_TRUE(QFile::exists(w.shoot.path("Markup.xmp")));
    ASSERT_TRUE(w.stepTo("Markup.jpg"));
    ASSERT_TRUE(w.settled());
    // settled looks at the camera and the histogram, not at these rows, so they are waited for on
    // their own.
    ASSERT_TRUE(runUntil([&] { return !pane->metadata()->rows().isEmpty(); }));
    InfoSection* meta = pane->metadata();
    EXPECT_EQ(meta->shownValue("Title"), markupTitle);
    EXPECT_EQ(meta->shownValue("Caption"), markupCaption);
    EXPECT_EQ(meta->shownValue("Keywords"), "<script>");
    // The complete values were compared above. A drawn label may be shortened to fit its width, so
    // here only its format and a remaining bracket are checked.
    for (const char* label : {"Title", "Caption", "Keywords"}) {
        QLabel* value = meta->valueLabel(QString::fromUtf8(label));
        ASSERT_NE(value, nullptr) << label;
        EXPECT_EQ(value->textFormat(), Qt::PlainText) << label;
        // The tags stay in the drawn text: nothing was read as markup.
        EXPECT_TRUE(value->text().contains('<')) << label << " " << value->text().toStdString();
    }
    EXPECT_TRUE(pane->metadataEmpty()->isHidden());
    QDir().mkpath(TestSupport::outputFolder());
    ASSERT_TRUE(pane->grab().toImage().save(TestSupport::outputFolder() + "/inspector-markup.png"));

    // A photo without IPTC values says so.
    ASSERT_TRUE(w.stepTo("Nikon D70.jpg"));
    // Waiting for the notice also waits for the rows of the photo before to be cleared, which the
    // next check relies on.
    ASSERT_TRUE(runUntil([&] { return !pane->metadataEmpty()->isHidden(); }));
    EXPECT_TRUE(pane->metadata()->rows().isEmpty());
    // The Assist block has its place and says nothing yet.
    EXPECT_TRUE(pane->assistBlock()->isHidden());
}

// Sends the press and release straight to the button, whatever lies over it in the window. The
// release lists no button as held, because at that moment the left one has been let go. The short
// run afterwards lets the pane react.
void click(QAbstractButton* button) {
    const QPoint at = button->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
    runFor(20);
}

// Copies the sensor histogram into the list type the pane returns, so the two can be compared. The
// figures must already be there, so callers wait for rawStats first.
QList<double> rawBins(const Library& lib) {
    const auto& h = lib.display().rawStats()->histogram;
    return QList<double>(h.begin(), h.end());
}

TEST(InspectorWindow, ARawPhotoShowsItsSensorFiguresAndTheSourceSwitch) {
    Window w({QStringLiteral("raw/dng/colorchart.dng")});
    InspectorPane* pane = w.pane();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(w.stepTo("colorchart.dng"));
    ASSERT_TRUE(runUntil([&] { return w.lib().display().rawStats().has_value(); }, 60000));
    // The figures arrive in the library first and the pane follows, so the switch is waited for
    // separately.
    ASSERT_TRUE(runUntil([&] { return !pane->sourceSwitch()->isHidden(); }));
    // RAW is in use before anything has been chosen.
    EXPECT_EQ(pane->histogramSource(), "raw");
    EXPECT_TRUE(pane->rawButton()->isChecked());
    // The chosen segment is filled, the other is not: the colour at their centres tells them apart.
    auto centre = [](QWidget* b) { return b->grab().toImage().pixelColor(b->width() / 2, 2); };
    // The sample is taken at half the width but only 2 pixels below the top, to meet the fill and
    // not the button's text.
    const QColor chosen = centre(pane->rawButton()), other = centre(pane->jpegButton());
    // Lightness and hue are added up, so a clear difference in either is enough, and a mere change
    // of accent colour does not break the test.
    EXPECT_GT(std::abs(chosen.lightness() - other.lightness()) + std::abs(chosen.hue() - other.hue()), 40)
        << chosen.name().toStdString() << " " << other.name().toStdString();
    EXPECT_EQ(pane->histogram()->bins(), rawBins(w.lib()));
    EXPECT_EQ(pane->histogram()->bins().size(), 44);
    const RawStats& stats = *w.lib().display().rawStats();
    EXPECT_FALSE(pane->clippingLine()->isHidden());
    // The text is built from the library's own figure, so this checks that the right one of the
    // two shares stands behind each word.
    EXPECT_EQ(pane->highlightsText()->text(), "highlights " + InspectorRows::percentText(stats.highlights));
    EXPECT_EQ(pane->shadowsText()->text(), "shadows " + InspectorRows::percentText(stats.shadows));
    EXPECT_TRUE(pane->clippingLine()->toolTip().startsWith("Measured from the sensor data. "));
    // The file gives no capture time: a dash, not an empty value.
    EXPECT_EQ(pane->facts()->valueLabel("Taken")->text(), "—");
    QDir().mkpath(TestSupport::outputFolder());
    ASSERT_TRUE(pane->grab().toImage().save(TestSupport::outputFolder() + "/inspector-raw.png"));

    // JPEG chosen: the displayed image's bars, the RAW figures still below.
    click(pane->jpegButton());
    EXPECT_EQ(pane->histogramSource(), "jpeg");
    // The choice is stored as well as shown, which is why it is still there after stepping away
    // and back.
    EXPECT_EQ(w.lib().settings().stringValue("histogramSource"), "jpeg");
    // The bars of the displayed image are computed separately from the sensor figures. They are
    // waited for first, and the pane then gets a moment to take them over.
    ASSERT_TRUE(runUntil([&] { return w.lib().display().histogram().size() == 44; }));
    runFor(50);
    EXPECT_EQ(pane->histogram()->bins(), w.lib().display().histogram());
    EXPECT_FALSE(pane->clippingLine()->isHidden());

    // A still without a RAW file: no switch, no clipping line; the choice stays.
    ASSERT_TRUE(w.stepTo("Nikon D70.jpg"));
    ASSERT_TRUE(w.settled());
    EXPECT_TRUE(pane->sourceSwitch()->isHidden());
    EXPECT_TRUE(pane->clippingLine()->isHidden());
    EXPECT_EQ(pane->histogram()->bins(), w.lib().display().histogram());
    // Hiding the switch must not reset it: the stored source stays "jpeg" while a photo without
    // sensor data is shown.
    EXPECT_EQ(pane->histogramSource(), "jpeg");
    ASSERT_TRUE(w.stepTo("colorchart.dng"));
    ASSERT_TRUE(
        runUntil([&] { return w.lib().display().rawStats().has_value() && !pane->sourceSwitch()->isHidden(); }, 60000));
    EXPECT_TRUE(pane->jpegButton()->isChecked());
    click(pane->rawButton());
    // The sensor figures are already loaded, so the bars change back without a further wait.
    EXPECT_EQ(pane->histogram()->bins(), rawBins(w.lib()));
}

TEST(InspectorRows, TextRules) {
    struct Case {
        double share;
        const char* text;
    };
    // The share is a fraction of 1. 0.0004 is 0.04 percent, too small for one decimal but not
    // nothing, so it reads "<0.1%"; 0.0123 reads "1.2%", and a negative share counts as 0.
    for (const Case& c : {Case{0, "0%"}, Case{0.0004, "<0.1%"}, Case{0.001, "0.1%"}, Case{0.0123, "1.2%"},
                          Case{1, "100.0%"}, Case{-1, "0%"}})
        EXPECT_EQ(InspectorRows::percentText(c.share), c.text) << c.share;

    // Row 2 joins the shutter time and the aperture. With one of them it shows that one without
    // the dot, and with neither it has no value at all, which the pane draws as a dash.
    PhotoInfo info;
    info.aperture = "ƒ/2.8";
    EXPECT_EQ(InspectorRows::capture(info)[2].second, "ƒ/2.8");
    info.aperture.reset();
    EXPECT_FALSE(InspectorRows::capture(info)[2].second);
    info.shutter = "1/250 s";
    info.aperture = "ƒ/2.8";
    EXPECT_EQ(InspectorRows::capture(info)[2].second, "1/250 s · ƒ/2.8");

    // A clip whose details are not read: its own facts missing, the rest from the file.
    PhotoInfo clip;
    clip.camera = "Apple iPhone X";
    clip.taken = "2024-02-02 08:09:57";
    const InspectorRows::Rows rows = InspectorRows::video(clip);
    // Rows 0 to 3 are length, frame rate, codec and sound, and 4 and 5 are camera and recording
    // time, in the order the clip test checks. Only the last two can be filled from PhotoInfo
    // here.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(rows[i].second) << rows[i].first.toStdString();
    EXPECT_EQ(rows[4].second, "Apple iPhone X");
    EXPECT_EQ(rows[5].second, "2024-02-02 08:09:57");

    struct Share {
        double share;
        bool warns;
    };
    // The limit itself already warns: half a percent of clipped highlights turns red, 0.49 percent
    // does not. Shadows are allowed more, with the limit at 2 percent.
    for (const Share& c : {Share{0.005, true}, Share{0.0049, false}, Share{1, true}, Share{0, false}})
        EXPECT_EQ(InspectorRows::highlightsColor(c.share), c.warns ? QColor(255, 107, 107) : Theme::text) << c.share;
    for (const Share& c : {Share{0.02, true}, Share{0.0199, false}})
        EXPECT_EQ(InspectorRows::shadowsColor(c.share), c.warns ? QColor(110, 168, 255) : Theme::text) << c.share;
    // A single letter is shown as a capital and a mouse button is put into words, so the sentence
    // reads well for either kind of shortcut.
    EXPECT_EQ(InspectorRows::clippingHelp("k"), "Measured from the sensor data. K shows where.");
    EXPECT_EQ(InspectorRows::clippingHelp("mouse3"), "Measured from the sensor data. Middle click shows where.");

    // Without a measured time there is only a dash, and the source is not named. With one, the
    // time is rounded to whole milliseconds, so 12.4 reads 12.
    EXPECT_EQ(InspectorRows::decodeText(std::nullopt, DecodeSource::full), "—");
    EXPECT_EQ(InspectorRows::decodeText(12.4, DecodeSource::extracted), "12 ms · embedded (large)");
    EXPECT_EQ(InspectorRows::decodeText(3, DecodeSource::videoFrame), "3 ms · video frame");

    struct Bytes {
        qint64 bytes;
        const char* text;
    };
    // Units go by thousands, not 1024, so 1000 bytes are 1 KB. Kilobytes have no decimals, larger
    // units have one: 2,043,000 reads "2.0 MB" and 1,250,000,000 reads "1.3 GB".
    for (const Bytes& b : {Bytes{0, "Zero KB"}, Bytes{1, "1 byte"}, Bytes{999, "999 bytes"}, Bytes{1000, "1 KB"},
                           Bytes{348'000, "348 KB"}, Bytes{2'043'000, "2.0 MB"}, Bytes{1'250'000'000, "1.3 GB"}})
        EXPECT_EQ(InspectorRows::byteCountText(b.bytes), b.text) << b.bytes;
    EXPECT_EQ(InspectorRows::storageName(MarkStorage::folderFile), "Kelvo.json");
    EXPECT_TRUE(InspectorRows::storageHelp(MarkStorage::library).startsWith("Kept on this computer only"));
}

// A value too wide for its row is cut in the middle, so that the start and the end of a lens name
// both stay readable.
TEST(InspectorSections, ALongValueKeepsBothEnds) {
    app();
    InfoSection section("Capture");
    // The width is set by hand because no layout does it here, and it must be too narrow for the
    // text or nothing would be shortened.
    section.resize(228, 200);
    const QString lens = "EF 24-70mm f/2.8L II USM with a very long adapter name attached to it";
    section.setRows({{"Lens", lens}, {"ISO", std::nullopt}});
    section.show();
    runFor(20);
    const QString shown = section.valueLabel("Lens")->text();
    EXPECT_TRUE(shown.startsWith("EF 24")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("to it")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(section.valueLabel("ISO")->text(), "—");
    // A value that is missing and one that is an empty string must look the same. The second
    // setRows also shows that the rows can be replaced while the section is visible.
    section.setRows({{"Lens", lens}, {"ISO", QString()}});
    EXPECT_EQ(section.valueLabel("ISO")->text(), "—");
}
