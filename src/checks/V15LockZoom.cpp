// The --v15test "lockzoom" section: on a real Library, moving to another
// photo resets the zoom unless Lock Zoom is on (then the new photo's full
// resolution is asked for and the setting is stored), and the zoom key's
// hold-to-peek filter fed with made-up key events.

#include "checks/V15Test.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/Screen.h"
#include "library/ViewState.h"
#include "platform/Settings.h"
#include "views/ZoomHold.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <memory>

namespace V15Test {

namespace {

// A new Library with the folder opened and every photo's details read, or
// none after a failure line.
std::unique_ptr<Library> openFolder(const QString& folder, int count) {
    // A photo can be listed before its details are read, so all three conditions must hold at
    // once. The wait keeps events running for up to 15 s.
    auto library = std::make_unique<Library>(Settings::shared());
    library->open(folder, false);
    auto ready = [&] {
        return !library->folder().isLoading() && library->folder().photos().size() == count &&
               !library->details().readingMeta();
    };
    if (waitUntil(ready, 15.0))
        return library;
    // The detail gives the state behind each condition and so shows which one was not met in time.
    // The library is destroyed on return.
    check(QStringLiteral("opens %1 with %2 photos").arg(QFileInfo(folder).fileName()).arg(count), false,
          QStringLiteral("%1 photos, loading %2, listed %3 in %4 folders, reading details %5")
              .arg(library->folder().photos().size())
              .arg(library->folder().isLoading() ? "true" : "false")
              .arg(library->folder().loadingPhotos())
              .arg(library->folder().loadingFolders())
              .arg(library->details().readingMeta() ? "true" : "false"));
    return nullptr;
}

KeyPress key(KeyPress::Type type, const QString& characters, bool repeat) {
    KeyPress k;
    k.type = type;
    k.characters = characters;
    k.isAutoRepeat = repeat;
    return k;
}

QString kindText(ZoomCommand::Kind kind) {
    // With no default case a compiler can warn when a kind is added. The empty string after the
    // switch covers a value outside the enum.
    switch (kind) {
        case ZoomCommand::Kind::focus:
            return QStringLiteral("focus");
        case ZoomCommand::Kind::fit:
            return QStringLiteral("fit");
        case ZoomCommand::Kind::actual:
            return QStringLiteral("actual");
        case ZoomCommand::Kind::toggle:
            return QStringLiteral("toggle");
        case ZoomCommand::Kind::zoomIn:
            return QStringLiteral("zoomIn");
        case ZoomCommand::Kind::zoomOut:
            return QStringLiteral("zoomOut");
    }
    return {};
}

}  // namespace

// Works through one library in a fixed order, each part starting from the state the part before it
// left. Three photos leave room for the two steps taken, and capture times one second apart give
// them a clear order. If one of them could not be written, openFolder() times out and nothing
// further runs.
void lockZoom(const QString& folder) {
    QDir().mkpath(folder);
    photo(folder + QStringLiteral("/Z1.jpg"), QStringLiteral("2026:12:07 11:45:21"), std::nullopt, 600, 400);
    photo(folder + QStringLiteral("/Z2.jpg"), QStringLiteral("2026:12:07 11:45:22"), std::nullopt, 600, 400);
    photo(folder + QStringLiteral("/Z3.jpg"), QStringLiteral("2026:12:07 11:45:23"), std::nullopt, 600, 400);
    std::unique_ptr<Library> lib = openFolder(folder, 3);
    if (!lib)
        return;

    lib->setLockZoom(false);
    lib->screen().zoomReported(true, 100);
    lib->step(1);
    check(QStringLiteral("without Lock Zoom moving resets zoom"), !lib->view().zoomed());

    lib->setLockZoom(true);
    // Reported again because the step before has just cleared the zoom, and without it there would
    // be nothing to keep.
    lib->screen().zoomReported(true, 100);
    lib->step(1);
    check(QStringLiteral("Lock Zoom keeps zoomed while moving"), lib->view().zoomed());

    // The result is dropped because the check repeats the condition. A finished image counts as
    // well as one still loading, since a small picture can be done between two looks.
    waitUntil([&] { return !lib->display().fullImage().isNull() || lib->display().fullLoading(); }, 3.0);
    check(QStringLiteral("…and asks for the full resolution"),
          !lib->display().fullImage().isNull() || lib->display().fullLoading());

    lib->setMode(ViewMode::grid);
    lib->setMode(ViewMode::loupe);
    lib->screen().zoomReported(false, 50);
    check(QStringLiteral("Lock Zoom setting saved"), Settings::shared().boolValue(QStringLiteral("lockZoom")) == true);

    lib->setLockZoom(false);
    auto hold = std::make_unique<ZoomHold>();
    const KeyPress zUp = key(KeyPress::Type::up, QStringLiteral("z"), false);
    const KeyPress zDown = key(KeyPress::Type::down, QStringLiteral("z"), false);
    const KeyPress zRepeat = key(KeyPress::Type::down, QStringLiteral("z"), true);
    const KeyPress xUp = key(KeyPress::Type::up, QStringLiteral("x"), false);
    check(QStringLiteral("Z: a key nobody pressed is left alone"), !hold->swallows(zUp, *lib));

    // Sets the press one second back instead of waiting. That time must survive the key down, the
    // repeat and the X below, because the key up further on has to find a long hold.
    hold->pressed = ZoomHold::Clock::now() - std::chrono::seconds(1);
    check(QStringLiteral("Z held: the first key down goes on to the view"), !hold->swallows(zDown, *lib));
    check(QStringLiteral("Z held: key repeats are swallowed"), hold->swallows(zRepeat, *lib));
    check(QStringLiteral("Z held: other keys are left alone"), !hold->swallows(xUp, *lib));

    waitUntil([&] { return !lib->display().displayImage().isNull(); }, 3.0);
    lib->screen().zoomReported(true, 100);
    // A command raises the id by one, so before + 1 shows that letting go sent exactly one, and
    // that the fit is not left from earlier.
    const int before = lib->view().zoomCommand().id;
    check(QStringLiteral("Z held: key up is handled"), hold->swallows(zUp, *lib));
    check(QStringLiteral("Z held: letting go goes back to fit"),
          lib->view().zoomCommand().id == before + 1 && lib->view().zoomCommand().kind == ZoomCommand::Kind::fit,
          kindText(lib->view().zoomCommand().kind));
    check(QStringLiteral("Z held: done after key up"), !hold->pressed.has_value());

    // Pressed and let go at once is a tap. No command may follow, so the id has to stay at the
    // value read next.
    hold->pressed = ZoomHold::Clock::now();
    const int tapped = lib->view().zoomCommand().id;
    hold->swallows(zUp, *lib);
    check(QStringLiteral("Z tapped: stays zoomed"), lib->view().zoomCommand().id == tapped);

    lib->screen().zoomReported(false, 50);
    hold.reset();
    lib->closeFolder();
}

}  // namespace V15Test
