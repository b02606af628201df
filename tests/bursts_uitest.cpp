// Alt+arrows in the culling window step burst by burst through a real folder
// whose capture times exiftool writes, and the loupe names the burst.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "support/LibraryHarness.h"
#include "support/ui/WindowTests.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/SmallWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using LibraryHarness::runFor;
using LibraryHarness::runUntil;

namespace {

// An empty string stands for no current photo, so a comparison with a file name then fails instead
// of dereferencing an empty value.
QString currentName(Library& lib) {
    const auto photo = lib.currentPhoto();
    return photo ? photo->name : QString();
}

// Sends the key to whichever widget holds the focus, so the caller must have an active window
// first. The short run afterwards gives the window time to react before the caller checks the
// result.
void key(int code, Qt::KeyboardModifiers mods) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    QTest::keyClick(to, Qt::Key(code), mods);
    runFor(20);
}

}  // namespace

TEST(BurstKeys, AltArrowsJumpBetweenBursts) {
    // One camera: a1-a3 a second apart, then b1 and c1 far from them and
    // from each other.
    QTemporaryDir root;
    const QString folder = root.filePath("Race");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    const struct {
        const char* name;
        const char* time;
    } shots[] = {{"a1", "10:00:00"}, {"a2", "10:00:01"}, {"a3", "10:00:02"}, {"b1", "10:00:30"}, {"c1", "10:01:00"}};
    QStringList args;
    for (const auto& s : shots) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(s.name) + ".jpg");
        ASSERT_TRUE(image.save(path, "JPG"));
        // Each photo's arguments end with -execute, so one exiftool process handles all five files
        // as separate commands. Without -overwrite_original it would leave a backup copy of each
        // beside the photo.
        args << "-q"
             << "-overwrite_original"
             << "-Make=Sony"
             << "-Model=ILCE-1" << QStringLiteral("-DateTimeOriginal=2024:06:01 %1").arg(QString::fromLatin1(s.time))
             << path << "-execute";
    }
    QFile argFile(root.filePath("args"));
    ASSERT_TRUE(argFile.open(QIODevice::WriteOnly));
    // An argument file holds one argument per line, so the space between date and time needs no
    // quoting.
    argFile.write(args.join('\n').toUtf8());
    // Closing flushes the arguments to disk before exiftool reads them.
    argFile.close();
    ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-@", argFile.fileName()}), 0);

    KelvoApp app({"kelvo", folder});
    app.start();
    MainWindow& main = app.mainWindow();
    Library& lib = app.library();
    // The photos can be listed before their capture times are grouped, so wait for both. Three
    // bursts means a1-a3 together, with b1 and c1 each counting as a burst of one.
    ASSERT_TRUE(runUntil([&] {
        return lib.folder().photos().size() == 5 && !lib.folder().isLoading() && lib.details().bursts().size() == 3;
    }));
    main.activateWindow();
    runFor(200);
    SessionView* session = main.rootView()->sessionView();
    ASSERT_EQ(QApplication::focusWidget(), session);
    ASSERT_EQ(currentName(lib), "a1.jpg");

    // The loupe shows where in its burst the photo is.
    const auto burstPill = [&] {
        // The visibility check makes a hidden pill count as no pill, even if it still holds old
        // text.
        for (Pill* pill : session->findChildren<Pill*>())
            if (pill->isVisible() && pill->text().startsWith("Burst "))
                return pill->text();
        return QString();
    };
    EXPECT_EQ(burstPill(), "Burst 1/3");

    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(currentName(lib), "b1.jpg");
    // b1 stands alone in its burst, so no pill shows; the null string returned then compares equal
    // to "".
    EXPECT_EQ(burstPill(), "");
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(currentName(lib), "c1.jpg");
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(currentName(lib), "c1.jpg") << "nothing after the last";
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(currentName(lib), "b1.jpg");
    key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(currentName(lib), "a1.jpg") << "the first member of the burst before";
    // Starts from a1, so a plain step stays inside the burst and the pill moves from 1/3 to 2/3.
    key(Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(currentName(lib), "a2.jpg") << "without Alt, one photo";
    EXPECT_EQ(burstPill(), "Burst 2/3");
}

int main(int argc, char** argv) {
    return WindowTests::run(argc, argv);
}
