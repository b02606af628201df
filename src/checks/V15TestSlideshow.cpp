// The --v15test "slideshow" section: on a real Library, a slideshow of picks
// needs picks, starts on one, moves on by itself over the picks only and
// loops; pausing holds the photo; leaving photo mode or stopping ends the
// show; a show of all photos starts where the user is and ends after the
// last without looping; a step by hand restarts the photo's time; marks
// change during a show; nothing starts while no photo is shown.

#include "checks/V15Test.h"
#include "library/BrowseState.h"
#include "library/CullSession.h"
#include "library/Library.h"
#include "library/Marks.h"
#include "library/SessionState.h"
#include "library/ViewState.h"

#include <QDir>

#include <memory>

namespace V15Test {

void slideshow(const QString& folder) {
    QDir().mkpath(folder);
    for (int n = 1; n <= 5; ++n)
        photo(folder + QStringLiteral("/S%1.jpg").arg(n), QStringLiteral("2026:12:07 11:45:2%1").arg(n), std::nullopt,
              600, 400);
    std::unique_ptr<Library> lib = open(folder, 5);
    if (!lib)
        return;
    Library& l = *lib;
    const SessionState& session = l.sessionState();
    const auto current = [&l] { return l.browse().current(); };
    const auto running = [&session] { return session.slideshow().has_value(); };
    const auto currentIsPick = [&l] { return l.marks().mark(l.browse().current()).flag == Flag::pick; };

    l.setSlideshowInterval(0.4);
    l.setSlideshowLoops(true);
    l.cullSession().startSlideshow(true);
    check(QStringLiteral("no picks: no slideshow"), !running() && !l.view().photoMode());

    l.select(1);
    l.marks().togglePick();
    l.select(3);
    l.marks().togglePick();
    l.select(0);
    l.cullSession().startSlideshow(true);
    check(QStringLiteral("slideshow of picks starts on a pick"), running() && l.view().photoMode() && currentIsPick());

    const qint64 first = current();
    waitUntil([&] { return current() != first; }, 2);
    check(QStringLiteral("it moves on by itself"), current() != first);
    check(QStringLiteral("only picks"), currentIsPick());

    waitUntil([&] { return current() == first; }, 2);
    check(QStringLiteral("and loops back"), current() == first);

    l.cullSession().toggleSlideshowPause();
    const qint64 held = current();
    runLoop(1.2);
    check(QStringLiteral("paused: stays"), current() == held && running() && session.slideshow()->paused);

    l.cullSession().toggleSlideshowPause();
    waitUntil([&] { return current() != held; }, 2);
    check(QStringLiteral("playing again moves on"), current() != held);

    l.setPhotoMode(false);
    check(QStringLiteral("leaving full screen ends it"), !running());

    l.setSlideshowLoops(false);
    l.select(2);
    l.cullSession().startSlideshow(false);
    check(QStringLiteral("all photos: starts where you are"), current() == 2);

    waitUntil([&] { return current() == 4; }, 3);
    check(QStringLiteral("all photos: steps through 3, 4, 5"), current() == 4);

    waitUntil([&] { return !running(); }, 2);
    check(QStringLiteral("without looping it ends after the last"), !running() && current() == 4);

    l.cullSession().startSlideshow(false);
    l.step(-1);
    const qint64 shown = current();
    runLoop(0.25);
    check(QStringLiteral("stepping by hand gives the photo its full time"), current() == shown);

    l.cullSession().stopSlideshow();
    check(QStringLiteral("Esc ends it"), !running() && !l.view().photoMode());

    l.select(0);
    l.cullSession().startSlideshow(false);
    l.marks().setStars(4);
    check(QStringLiteral("rating during a slideshow"), l.marks().mark(0).stars == 4);
    l.cullSession().stopSlideshow();

    l.setSearchText(QStringLiteral("nothing-matches-this"));
    runLoop(0.3);
    l.cullSession().startSlideshow(false);
    check(QStringLiteral("nothing shown: no slideshow"), !running());

    l.setSearchText(QString());
    l.cullSession().stopSlideshow();
    l.closeFolder();
}

}  // namespace V15Test
