/*
 * Feeds made-up input to several parts of the program and compares each answer with a figure or
 * text worked out beforehand. run() moves settings and caches into a temporary folder, then hands
 * each group the same callback, which prints a line and remembers a failure. The groups share
 * nothing but that callback, so their order does not matter. When a path follows the flag,
 * folder() goes on to time the analysis of real photos and to list how the exposure rules judge
 * them. It empties the shared analysis cache, so it must come after the private folders are set
 * up.
 */
#include "checks/UpdateTest.h"

#include "app/core/KeyMap.h"
#include "assist/AnalysisCache.h"
#include "assist/AnalysisJson.h"
#include "assist/Assist.h"
#include "assist/Grouping.h"
#include "assist/ImageMeasures.h"
#include "assist/PhotoAnalyzer.h"
#include "checks/OwnFolders.h"
#include "library/SessionState.h"
#include "model/Meta.h"
#include "model/PhotoScanner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <cstdio>
#include <vector>

namespace UpdateTest {

namespace {

// QImage aligns each row to four bytes, so a width that is a multiple of four leaves no padding at
// one byte a pixel.
constexpr int pictureWidth = 200;
constexpr int pictureHeight = 100;

// A grey picture, one byte a pixel and no row padding, from a rule per pixel.
QImage picture(const std::function<int(int x, int y)>& value) {
    QImage image(pictureWidth, pictureHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < pictureHeight; ++y) {
        uchar* row = image.scanLine(y);
        // Clamped before the cast, which alone would wrap 256 round to 0.
        for (int x = 0; x < pictureWidth; ++x)
            row[x] = uchar(std::clamp(value(x, y), 0, 255));
    }
    return image;
}

// None when the picture could not be turned into grey values, so callers test the result before
// they read it.
std::optional<Exposure> measure(const QImage& image) {
    const auto gray = GrayImage::render(image, std::nullopt, std::nullopt);
    if (!gray)
        return std::nullopt;
    return ImageMeasures::exposure(*gray);
}

// A missing measurement gives false as well. A check that expects a frame not to be dark must
// therefore test the measurement too, as in e3 && !dark(e3).
bool dark(const std::optional<Exposure>& e) {
    return e && Assist::tooDark(*e);
}

bool bright(const std::optional<Exposure>& e) {
    return e && Assist::tooBright(*e);
}

// "75.0" for a whole number, else the shortest form that reads back the same.
QString shortest(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::asprintf("%.1f", value);
    // Seventeen significant digits tell any two doubles apart, so a result that narrowly misses
    // does not print like the expected one.
    return QString::number(value, 'g', 17);
}

// Judges six pictures on their own first, then sets hand-made measurements and gamma-scaled
// pictures against the means of a burst.
void exposureChecks(const Check& check) {
    const auto e1 = measure(picture([](int x, int) { return 5 + x % 20; }));
    // The light covers 6 × 6 = 36 of 20000 pixels, or 0.18 %, which is too little to rescue the
    // frame.
    const auto e2 = measure(picture([](int x, int y) { return x < 6 && y < 6 ? 250 : 8; }));
    // Ten of 200 columns are lit, or 5 % of the picture, and that is enough to count as a scene
    // with real lights.
    const auto e3 = measure(picture([](int x, int) { return x < 10 ? 250 : 10; }));
    const auto e4 = measure(picture([](int x, int) { return 30 + x; }));
    // 120 of 200 columns at 255 make 60 % of the picture blown.
    const auto e5 = measure(picture([](int x, int) { return x < 120 ? 255 : 200; }));
    // The whole-number division gives values from 150 to 216, so nothing reaches 255.
    const auto e6 = measure(picture([](int x, int) { return 150 + x / 3; }));

    check(QStringLiteral("exposure measured"), e1 && e4 && e5);
    check(QStringLiteral("dark frame is too dark"), dark(e1));
    check(QStringLiteral("dark frame with a tiny light is still too dark"), dark(e2));
    check(QStringLiteral("night scene with real lights is not too dark"), e3 && !dark(e3));
    check(QStringLiteral("normal frame is fine"), e4 && !dark(e4) && !bright(e4));
    check(QStringLiteral("blown frame is too bright"), bright(e5));
    check(QStringLiteral("bright snow with some mid tones is fine"), e6 && !bright(e6));

    const auto r1 = Assist::exposureReason(e1, std::nullopt);
    check(QStringLiteral("too dark reason"), r1 && r1->startsWith(QLatin1String("Too dark")));
    const auto r5 = Assist::exposureReason(e5, std::nullopt);
    check(QStringLiteral("too bright reason names the blown share"),
          r5 && r5->contains(QLatin1String("% of the photo")));
    check(QStringLiteral("normal frame has no reason"), e4 && !Assist::exposureReason(e4, std::nullopt));

    // The first figure of each measurement also stands in the list it is compared with, because a
    // burst's list includes the photo being judged.
    const Exposure a{0.45, 0.05, 0.9, 0};
    const Exposure b{0.12, 0.01, 0.4, 0};
    const Exposure c{0.1, 0, 0.3, 0};
    // Three frames near 0.45 and one at 0.12. With the 2.2 gamma used further down, 0.45 against
    // 0.12 is 2.2 × log2(3.75), about 4.2 stops.
    const QList<double> p = {0.45, 0.47, 0.44, 0.12};
    // The whole burst is equally dark, so c gets no reason although its 0.1 is lower than the 0.12
    // that is flagged in b.
    const QList<double> q = {0.1, 0.11, 0.1};
    // With only two frames nothing tells which one is the odd one out, so the wide gap between
    // 0.45 and 0.1 must not count.
    const QList<double> r = {0.45, 0.1};
    check(QStringLiteral("same as the burst: fine"), !Assist::exposureReason(a, p));
    const QString flash = Assist::exposureReason(b, p).value_or(QString());
    check(QStringLiteral("flash didn't fire: darker than its burst (") + flash + QLatin1Char(')'),
          flash.contains(QLatin1String("darker than the rest of its burst")));
    check(QStringLiteral("a dark burst on purpose is not flagged"), !Assist::exposureReason(c, q));
    check(QStringLiteral("two-frame burst uses the absolute rules"), !Assist::exposureReason(a, r));

    // Twice the light on a gamma-encoded picture scales its values by
    // 2^(1/2.2); measured through the same pipeline, the means must lie one
    // stop apart, and four times the light two stops, which the burst rule
    // then names.
    const auto base = measure(picture([](int x, int) { return 20 + x / 4; }));
    // The base runs from 20 to 69. Scaled by about 1.37 and 1.88 its largest value becomes 95 and
    // 130, so nothing is clamped at 255 and the ratio of the means holds.
    const auto twice =
        measure(picture([](int x, int) { return int(std::lround((20 + x / 4) * std::pow(2.0, 1 / 2.2))); }));
    const auto four =
        measure(picture([](int x, int) { return int(std::lround((20 + x / 4) * std::pow(4.0, 1 / 2.2))); }));
    // The measurements are tested before they are dereferenced. Rounding each pixel to a whole
    // value shifts the means a little, hence the margin of 0.05 stop.
    bool stopsRight = base && twice && four && std::abs(Assist::stops(twice->mean, base->mean) - 1) < 0.05 &&
                      std::abs(Assist::stops(four->mean, base->mean) - 2) < 0.05;
    if (stopsRight) {
        // Three entries, because a two-frame burst is not compared. Two stops must give the exact
        // text and one stop no reason, which tests both sides of the rule's limit.
        const QList<double> burst = {base->mean, base->mean, four->mean};
        stopsRight = Assist::exposureReason(*four, burst) ==
                         QStringLiteral("Too bright: about 2.0 stops brighter than the rest of its burst") &&
                     !Assist::exposureReason(*twice, QList<double>{base->mean, base->mean, twice->mean});
    }
    check(QStringLiteral("stops: twice the light is one stop"), stopsRight);
}

void savedAnalysisCheck(const Check& check) {
    // The record has no exposure entry. Decoding must leave that one field empty and still deliver
    // the others.
    const QByteArray old = R"({"sharpness":10,"highlightsClipped":0,"faces":[],"labels":{},"text":[],"longEdge":100})";
    const auto decoded = AnalysisJson::decode(old);
    check(QStringLiteral("1.3 saved analysis decodes, exposure missing"),
          decoded && !decoded->exposure && decoded->sharpness == 10 && decoded->longEdge == 100);
}

void sessionChecks(const Check& check) {
    // Read once, so that every tick is an offset from the same moment and the result does not
    // depend on how long the check takes.
    const QDateTime t = QDateTime::currentDateTime();
    SessionState state;
    state.setClock([t] { return t; });
    state.startSession();
    // The gaps between the ticks are 5, 10 and 3600 s. The hour-long one may count for 60 s only,
    // which gives 5 + 10 + 60 = 75.
    for (const int s : {0, 5, 15, 3615})
        state.sessionTick(t.addSecs(s));
    const double active = state.session().activeSeconds;
    check(QStringLiteral("session time: 5 + 10 + 60 s (") + shortest(active) + QLatin1Char(')'),
          std::abs(active - 75) < 0.001);
    check(QStringLiteral("duration text"), SessionState::duration(75) == QLatin1String("1 min") &&
                                               SessionState::duration(3900) == QLatin1String("1 h 05 min") &&
                                               SessionState::duration(10) == QLatin1String("under a minute"));
    SessionStats stats = state.session();
    stats.seen.clear();
    // 150 different keys in 120 s make 150 / 2 = 75 photos a minute.
    for (int i = 0; i < 150; ++i)
        stats.seen.insert(QString::number(i));
    stats.activeSeconds = 120;
    const auto perMinute = SessionState::perMinute(stats);
    check(QStringLiteral("photos a minute"),
          !stats.seen.isEmpty() && perMinute && std::abs(double(*perMinute) - 75) < 0.001);
}

// An action has one key and a key has one action, so each set() below must also drop the pairing
// it replaces.
void keyChecks(const Check& check) {
    check(QStringLiteral("mouse keys"), KeyMap::mouseName(Qt::MiddleButton) == QLatin1String("mouse3") &&
                                            KeyMap::mouseName(Qt::BackButton) == QLatin1String("mouse4"));
    check(QStringLiteral("mouse titles"),
          KeyMap::mouseTitle(QStringLiteral("mouse3")) == QLatin1String("Middle click") &&
              KeyMap::mouseTitle(QStringLiteral("mouse5")) == QLatin1String("Mouse 5") &&
              !KeyMap::mouseTitle(QStringLiteral("m")));
    KeyMap map = KeyMap::defaults();
    map.set(QStringLiteral("mouse4"), KeyAction::pick);
    const auto pickKey = map.key(KeyAction::pick);
    check(QStringLiteral("pick on mouse 4"), map.action(QStringLiteral("mouse4")) == KeyAction::pick && pickKey &&
                                                 KeyMap::displayed(*pickKey) == QLatin1String("Mouse 4") &&
                                                 !map.action(QStringLiteral("p")));
    // Pick loses the button and is left with no key at all; it does not go back to an earlier one.
    map.set(QStringLiteral("mouse4"), KeyAction::reject);
    check(QStringLiteral("a button moves to the newer shortcut"),
          map.action(QStringLiteral("mouse4")) == KeyAction::reject && !map.key(KeyAction::pick));
    const auto m = map.action(QStringLiteral("m"));
    check(QStringLiteral("letter keys are not mouse buttons"), !m || *m == KeyAction::map);
}

// Cuts the last suffix together with its dot, so a/b.tar.gz becomes a/b.tar. A path without a
// suffix comes back unchanged.
QString withoutExtension(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

}  // namespace

// Once there are photos the result is true even if later checks fail. Those failures reach the
// caller only through check.
bool folder(const QString& folderPath, const Check& check) {
    QList<Photo> photos;
    // A folder named relative to where the mode was started.
    for (Photo& p : PhotoScanner::scan(QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath())).photos)
        if (!p.isVideo)
            photos.append(std::move(p));
    if (photos.isEmpty()) {
        check(QStringLiteral("folder has photos"), false);
        return false;
    }
    const qsizetype n = photos.size();
    // The caps bound the time a large shoot takes. Both counts are at least 1 here, since an empty
    // list has already returned.
    const qsizetype analysedCount = std::min<qsizetype>(n, 400);
    const qsizetype brightCount = std::min<qsizetype>(n, 50);

    // A path handed in from outside (a file manager, a drop) as a URL must
    // name the photo the scanner keyed.
    const Photo& first = photos.first();
    // Takes the raw file when there is one. Its extension can differ from the displayed file's,
    // yet its path must lead to the same key, which is also why the second comparison drops
    // extensions and case.
    const QString outside = QUrl::fromLocalFile(first.rawURL.value_or(first.displayURL)).toLocalFile();
    check(QStringLiteral("File manager key matches the scanner's (") + first.name + QLatin1Char(')'),
          photoKeyForPath(outside) == first.key() &&
              withoutExtension(QDir::cleanPath(QFileInfo(first.displayURL).absoluteFilePath())).toLower() ==
                  withoutExtension(QUrl::fromLocalFile(first.displayURL).toLocalFile()).toLower());

    AnalysisCache& cache = AnalysisCache::shared();
    // Results kept from earlier would spare the work that the clock below is meant to time.
    cache.clear();
    QHash<QString, PhotoAnalysis> results;
    QElapsedTimer clock;
    clock.start();
    // A photo whose analysis yields nothing gets no entry, so the steps further on look each key
    // up and skip what is absent.
    for (qsizetype i = 0; i < analysedCount; ++i)
        if (const auto a = cache.analyze(photos[i]))
            results.insert(photos[i].key(), *a);
    const double analysisMs = double(clock.nsecsElapsed()) / 1e6;
    // Starts as false when nothing was analysed, so that an empty result cannot pass.
    bool allExposed = !results.isEmpty();
    for (const PhotoAnalysis& a : std::as_const(results))
        allExposed = allExposed && a.exposure.has_value();
    check(QStringLiteral("analysed with brightness"), allExposed);
    std::printf("analysis: %.0f ms a photo\n", analysisMs / double(std::clamp<qsizetype>(n, 1, 400)));

    // The cheap measure: the stored preview when it is large enough, else a
    // small decode.
    std::vector<Exposure> brightness;
    clock.restart();
    // A photo that fails at any step is skipped, and the count check after the loop then falls
    // short and fails.
    for (qsizetype i = 0; i < brightCount; ++i) {
        const auto image = PhotoAnalyzer::decode(photos[i].displayURL, AnalysisCache::smallPixel);
        if (!image)
            continue;
        const auto gray = GrayImage::render(*image, AnalysisCache::smallPixel, std::nullopt);
        if (!gray || gray->pixels.empty())
            continue;
        if (const auto e = ImageMeasures::exposure(*gray))
            brightness.push_back(*e);
    }
    const double brightMs = double(clock.nsecsElapsed()) / 1e6;
    std::printf("brightness only: %.1f ms a photo\n", brightMs / double(std::max<size_t>(brightness.size(), 1)));
    check(QStringLiteral("brightness-only pass works"), qsizetype(brightness.size()) == brightCount);

    QList<Grouping::Item> items;
    for (qsizetype i = 0; i < analysedCount; ++i) {
        // Bursts are built from capture times, so a photo without a date joins none and is printed
        // without a burst number.
        const PhotoMeta meta = PhotoMeta::read(photos[i].displayURL).first;
        if (!meta.captureDate)
            continue;
        items.append(Grouping::Item{photos[i].key(), *meta.captureDate, meta.body(), std::nullopt});
    }
    const QHash<QString, BurstInfo> bursts = Grouping::bursts(items, 2, BurstSplit::off);
    const QList<Photo> analysed = photos.first(analysedCount);
    const QHash<QString, AssistNote> notes = Assist::notes(
        analysed, results, bursts, AssistSettings{.blur = 0.4, .eyes = true, .exposure = true, .onlyBest = false});

    int flagged = 0;
    for (const Photo& photo : analysed) {
        const QString key = photo.key();
        const auto a = results.constFind(key);
        if (a == results.constEnd() || !a->exposure)
            continue;
        std::optional<QString> reason;
        // Only the first reason with this start counts as the exposure one. The absolute and the
        // burst texts tested in exposureChecks() can both begin so, as in "Too bright: about 2.0
        // stops brighter than the rest of its burst".
        if (const auto note = notes.constFind(key); note != notes.constEnd())
            for (const QString& r : note->reasons)
                if (r.startsWith(QLatin1String("Too "))) {
                    reason = r;
                    break;
                }
        if (reason)
            ++flagged;
        const auto b = bursts.constFind(key);
        const QString burst = b == bursts.constEnd() ? QString() : QStringLiteral(" · burst ") + QString::number(b->id);
        const Exposure& e = *a->exposure;
        std::printf("%s | mean %.2f · p2 %.2f · p98 %.2f · blown %.1f%%%s | %s\n", qPrintable(photo.name), e.mean,
                    e.low, e.high, e.clipped * 100, qPrintable(burst),
                    qPrintable(reason.value_or(QStringLiteral("ok"))));
    }
    std::printf("exposure flagged: %d of %lld\n", flagged, static_cast<long long>(analysedCount));
    std::fflush(stdout);
    return true;
}

bool run(const QStringList& arguments) {
    bool allOK = true;
    // After one failure allOK stays false. Flushing each line keeps the output complete up to the
    // last finished check if the process dies.
    const Check check = [&allOK](const QString& name, bool ok) {
        std::printf("%s %s\n", ok ? "PASS" : "FAIL", qPrintable(name));
        std::fflush(stdout);
        allOK = allOK && ok;
    };
    const QString work =
        QDir::tempPath() + QStringLiteral("/kelvo-updatetest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(work);
    // Nothing the mode does may reach the user's settings or caches.
    if (!CheckSupport::useOwnFolders(work)) {
        check(QStringLiteral("private settings folders"), false);
        QDir(work).removeRecursively();
        return false;
    }

    exposureChecks(check);
    savedAnalysisCheck(check);
    sessionChecks(check);
    keyChecks(check);

    // The argument after the flag is taken as the folder unless it starts with a dash, which marks
    // another option. Without a folder only the in-memory checks run.
    const qsizetype at = arguments.indexOf(QStringLiteral("--updatetest"));
    if (at >= 0 && at + 1 < arguments.size() && !arguments[at + 1].startsWith(QLatin1Char('-')))
        if (!folder(arguments[at + 1], check))
            allOK = false;

    std::printf("%s\n", allOK ? "ALL PASSED" : "SOME FAILED");
    std::fflush(stdout);
    QDir(work).removeRecursively();
    return allOK;
}

}  // namespace UpdateTest
