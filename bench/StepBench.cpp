// Steps through a shoot in the real main window (offscreen) with the "next
// photo" key, as a photographer tapping (10 a second) and as key repeat (30 a
// second), and prints for every step the time from the key press until the
// loupe painted that photo at display quality, how many steps ever painted a
// photo other than the current one, and how far the screen fell behind.
// Then it steps back with the "previous photo" key from the far end of the
// folder, into photos not yet decoded. Every run gives the steps shown, those
// never shown, the most steps behind and the longest stretch the main thread
// spent away from its event loop (sampled by a 2 ms timer).
// For scale it also times a bare TurboJPEG decode of one photo at display
// size, the display decoder on it, and the display decoders' throughput on all
// of the pipeline's display workers.
//
//   step_bench FOLDER [STEPS] [--load] [--analysis]
//     FOLDER      e.g. the 24 MP shoot of RAW + JPEG pairs
//     --load      a busy thread on every core at normal priority meanwhile
//                 (a computer that is also exporting or building)
//     --analysis  the folder's analysis runs meanwhile (off otherwise)
//     --why       prints where the main thread was (its stack, as return
//                 addresses for addr2line) whenever it stayed away from its
//                 event loop for more than 40 ms
//
// Every figure is wall-clock time: the load average is printed with each run.

#include "app/ui/KelvoApp.h"
#include "app/ui/MainWindow.h"
#include "imaging/ImagePipeline.h"
#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/DisplayState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "views/RootView.h"
#include "views/SessionView.h"
#include "views/ZoomableImage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <turbojpeg.h>

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

QElapsedTimer clock_;

// ---------------------------------------------------------------- where the main thread stays

// The last heartbeat of the main thread's event loop, in ms since the start.
std::atomic<double> lastBeatMs{0};
pthread_t mainThread;
void* stallFrames[48];
std::atomic<int> stallFrameCount{-1};

void sampleStack(int) {
    stallFrameCount = backtrace(stallFrames, 48);
}

// Signals the main thread when its heartbeat is late and prints its stack.
class StallWatch {
public:
    void start() {
        mainThread = pthread_self();
        struct sigaction sa {};
        sa.sa_handler = sampleStack;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGUSR2, &sa, nullptr);
        void* warm[1];
        backtrace(warm, 1);  // loads what backtrace needs outside the handler
        thread_ = std::thread([this] { watch(); });
    }
    ~StallWatch() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void watch() {
        double sampledBeat = -1, sampledAt = 0;
        int printed = 0;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const double beat = lastBeatMs.load();
            const double now = double(clock_.nsecsElapsed()) / 1e6;
            // Once per stall, and again every half second while it lasts.
            if (beat <= 0 || now - beat < 40 || (beat == sampledBeat && now - sampledAt < 500) || printed >= 60)
                continue;
            sampledBeat = beat;
            sampledAt = now;
            stallFrameCount = -1;
            pthread_kill(mainThread, SIGUSR2);
            for (int i = 0; i < 200 && stallFrameCount.load() < 0; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            const int n = stallFrameCount.load();
            if (n <= 0)
                continue;
            ++printed;
            std::fprintf(stderr, "main thread away for %.0f ms so far:\n", now - beat);
            backtrace_symbols_fd(stallFrames, n, STDERR_FILENO);
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

long long threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}
double nowMs() {
    return double(clock_.nsecsElapsed()) / 1e6;
}

void runFor(int ms) {
    const double end = nowMs() + ms;
    while (nowMs() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename Done>
bool runUntil(Done done, int ms) {
    const double end = nowMs() + ms;
    while (!done()) {
        if (nowMs() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Stats {
    double p50 = 0, p95 = 0, worst = 0;
};

Stats stats(std::vector<double> ms) {
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95), ms.back()};
}

// What the loupe painted, as the window's own paint reports it.
struct Paint {
    double at;
    double took;  // the paint event itself, on the main thread
    qint64 photo;
    qint64 current;  // the Library's current photo at that moment
    bool displayQuality;
};

class PaintWatch : public QObject {
public:
    PaintWatch(ZoomableImage& view, Library& library) : lib_(library) {
        view.installEventFilter(this);
        connect(&view, &ZoomableImage::painted, this, [this](int photoID, QSize size) {
            const auto photo = lib_.currentPhoto();
            // A thumbnail stands in (at most 400 pixels) until the display decode arrives.
            const bool display = !lib_.display().displayIsPlaceholder() &&
                                 std::max(size.width(), size.height()) > ImagePipeline::thumbMaxPixel;
            const double t = nowMs();
            paints.push_back({t, t - paintStart_, photoID, photo ? photo->id : -1, display});
        });
    }
    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            paintStart_ = nowMs();
        return false;
    }

private:
    Library& lib_;
    double paintStart_ = 0;
};

struct Press {
    double at;
    qint64 target;  // the photo this press steps to
    qint64 before;  // the photo current when it was pressed
    int behind;     // positions between the current photo and the last one shown at display quality
};

struct RunResult {
    std::vector<double> latency;  // of the steps that reached the screen before the next press
    int reached = 0, skipped = 0, wrongPaints = 0, stepsWithWrong = 0, maxBehind = 0;
    double settle = 0;        // from the last press until its photo was on screen
    double longestStall = 0;  // of the main thread, from the first press until the photo settled
    std::vector<double> paintTook;
};

// Sends the "next photo" key `steps` times at `perSecond`, the way a keyboard
// does: a tap is a press and a release; a held key repeats with auto-repeat
// presses (and, as on X11, auto-repeat releases in between).
RunResult stepRun(Library& lib, SessionView& session, PaintWatch& watch, int steps, double perSecond, bool held,
                  int direction = 1) {
    const double interval = 1000.0 / perSecond;
    const Qt::Key key = direction > 0 ? Qt::Key_Right : Qt::Key_Left;
    const QList<qint64>& visible = lib.browse().visible();
    auto position = [&](qint64 id) { return int(visible.indexOf(id)); };
    std::vector<Press> presses;
    watch.paints.clear();
    qint64 lastShown = lib.currentPhoto() ? lib.currentPhoto()->id : -1;
    size_t seen = 0;
    auto catchUp = [&] {
        for (; seen < watch.paints.size(); ++seen)
            if (watch.paints[seen].displayQuality && watch.paints[seen].photo == watch.paints[seen].current)
                lastShown = watch.paints[seen].photo;
    };

    // The main thread's heartbeat: the longest gap between two beats is the
    // longest time it could not get back to its event loop.
    QTimer heart;
    heart.setTimerType(Qt::PreciseTimer);
    heart.setInterval(2);
    double lastBeat = nowMs(), longestStall = 0;
    QObject::connect(&heart, &QTimer::timeout, [&] {
        const double t = nowMs();
        longestStall = std::max(longestStall, t - lastBeat);
        lastBeat = t;
        lastBeatMs = t;
    });
    heart.start();

    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int sent = 0;
    const double start = nowMs();
    // Each press is due at start + n × interval; a late timer never shifts the later ones.
    std::function<void()> press = [&] {
        catchUp();
        const auto photo = lib.currentPhoto();
        const qint64 before = photo ? photo->id : -1;
        const int p = position(before);
        if (p < 0 || p + direction >= visible.size() || p + direction < 0 || sent == steps) {
            loop.quit();
            return;
        }
        const int behind = lastShown < 0 ? 1 : direction * (p - position(lastShown));
        presses.push_back({nowMs(), visible[p + direction], before, behind});
        const bool repeat = held && sent > 0;
        if (repeat) {
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(&session, &up);
        }
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        QCoreApplication::sendEvent(&session, &down);
        if (!held) {
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(&session, &up);
        }
        ++sent;
        if (sent == steps) {
            loop.quit();
            return;
        }
        const double due = start + sent * interval;
        timer.start(int(std::max(0.0, due - nowMs())));
    };
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, press);
    timer.start(0);
    loop.exec();
    if (held) {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&session, &up);
    }
    // The keys stop: how long until the photo they stopped on is on screen.
    RunResult r;
    const qint64 last = presses.empty() ? -1 : presses.back().target;
    const double lastPress = presses.empty() ? nowMs() : presses.back().at;
    runUntil(
        [&] {
            catchUp();
            return lastShown == last;
        },
        20000);
    r.settle = lastShown == last ? nowMs() - lastPress : -1;
    runFor(300);
    catchUp();
    heart.stop();
    lastBeatMs = 0;
    r.longestStall = longestStall;

    for (const Paint& paint : watch.paints)
        r.paintTook.push_back(paint.took);
    for (size_t i = 0; i < presses.size(); ++i) {
        const double from = presses[i].at;
        const double until = i + 1 < presses.size() ? presses[i + 1].at : 1e300;
        std::optional<double> shownAt;
        bool wrong = false;
        for (const Paint& paint : watch.paints) {
            if (paint.at < from || paint.at >= until)
                continue;
            if (paint.photo != paint.current) {
                wrong = true;
                ++r.wrongPaints;
            }
            if (!shownAt && paint.photo == presses[i].target && paint.current == presses[i].target &&
                paint.displayQuality)
                shownAt = paint.at;
        }
        r.stepsWithWrong += wrong ? 1 : 0;
        r.maxBehind = std::max(r.maxBehind, presses[i].behind);
        if (shownAt) {
            ++r.reached;
            r.latency.push_back(*shownAt - from);
        } else {
            ++r.skipped;
        }
    }
    return r;
}

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : 0;
}

void report(const char* what, const RunResult& r) {
    const Stats s = stats(r.latency), p = stats(r.paintTook);
    std::printf(
        "%-28s steps %3d  on screen before the next press %3d (p50 %6.1f ms  p95 %6.1f  worst %6.1f)  "
        "never shown %3d\n",
        what, r.reached + r.skipped, r.reached, s.p50, s.p95, s.worst, r.skipped);
    std::printf(
        "%-28s paints of another photo than the current one: %d (in %d steps); most steps behind at a "
        "press: %d; longest main-thread stall %.0f ms; last photo on screen %.0f ms after the last press; "
        "loupe paint p50 %.1f ms p95 %.1f worst %.1f\n",
        "", r.wrongPaints, r.stepsWithWrong, r.maxBehind, r.longestStall, r.settle, p.p50, p.p95, p.worst);
}

// ---------------------------------------------------------------- reference figures

// The least a photo that was not decoded ahead costs: TurboJPEG alone, from
// memory, at the halving scale the display decoder picks for this size.
void referenceDecodes(const QString& file, int displayMaxPixel, const QStringList& files) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray jpeg = f.readAll();
    tjhandle h = tjInitDecompress();
    int w = 0, hgt = 0, sub = 0, space = 0;
    if (tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size(), &w,
                            &hgt, &sub, &space) != 0) {
        std::printf("reference: %s is not a JPEG\n", qPrintable(file));
        tjDestroy(h);
        return;
    }
    tjscalingfactor scale{1, 1};
    for (int denom : {2, 4, 8}) {
        const tjscalingfactor s{1, denom};
        if (std::max(TJSCALED(w, s), TJSCALED(hgt, s)) < displayMaxPixel)
            break;
        scale = s;
    }
    const int sw = TJSCALED(w, scale), sh = TJSCALED(hgt, scale);
    std::vector<unsigned char> out(size_t(sw) * sh * 4);
    std::vector<double> bare, display;
    for (int i = 0; i < 7; ++i) {
        const double t = nowMs();
        tjDecompress2(h, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size(),
                      out.data(), sw, sw * 4, sh, TJPF_BGRX, 0);
        bare.push_back(nowMs() - t);
    }
    tjDestroy(h);
    std::vector<double> displayCpu;
    for (int i = 0; i < 7; ++i) {
        const double t = nowMs();
        const long long c = threadCpuNs();
        Decode::display(file, displayMaxPixel);
        display.push_back(nowMs() - t);
        displayCpu.push_back(double(threadCpuNs() - c) / 1e6);
    }
    const Stats b = stats(bare), d = stats(display);
    std::printf("reference: tjDecompress2 of %dx%d at 1/%d (%dx%d) from memory: p50 %.1f ms (best of 7 %.1f)\n", w, hgt,
                scale.denom, sw, sh, b.p50, *std::min_element(bare.begin(), bare.end()));
    std::printf(
        "reference: display decode of that file to %d px, one thread: p50 %.1f ms (%.1f ms of processor "
        "time)\n",
        displayMaxPixel, d.p50, stats(displayCpu).p50);

    // Throughput with as many threads as the pipeline has display workers.
    const int workers = ImagePipeline::shared().queue(ImagePipeline::Queue::display).maxConcurrent();
    const int count = std::min<int>(int(files.size()), workers * 3);
    std::atomic<int> next{0};
    std::atomic<long long> cpuNs{0};
    const double t = nowMs();
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k)
        threads.emplace_back([&] {
            for (int i; (i = next++) < count;)
                Decode::display(files[i], displayMaxPixel);
            cpuNs += threadCpuNs();
        });
    for (std::thread& th : threads)
        th.join();
    const double took = nowMs() - t;
    // Processor time per decode does not depend on how busy the machine is; wall time does.
    const double cpuPerPhoto = double(cpuNs) / 1e6 / count;
    std::printf(
        "reference: %d display decodes on %d threads: %.0f ms, %.1f photos a second; %.1f ms of processor "
        "time a photo, so %.1f steps a second need %.1f cores\n",
        count, workers, took, count * 1000.0 / took, cpuPerPhoto, 30.0, 30.0 * cpuPerPhoto / 1000);
}

// Busy threads at normal priority on every core, as another program's.
class Load {
public:
    void start(int threads) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~Load() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    bool load = false, analysis = false, why = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--load"))
            load = true;
        else if (a == QLatin1String("--analysis"))
            analysis = true;
        else if (a == QLatin1String("--why"))
            why = true;
        else
            args << a;
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: step_bench FOLDER [STEPS] [--load] [--analysis]\n");
        return 2;
    }
    clock_.start();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is measured
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The run's settings, caches and single-instance socket are its own.
    QTemporaryDir home;
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(var));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
    {
        // The analysis of the folder runs only when asked for.
        const QString config = home.filePath(QStringLiteral("XDG_CONFIG_HOME/kelvo"));
        QDir().mkpath(config);
        QFile settings(config + QStringLiteral("/settings.json"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(analysis ? "{\"analyzeAutomatically\": true}\n" : "{\"analyzeAutomatically\": false}\n");
    }
    QApplication application(argc, argv);
    const QString folder = QDir(args[0]).absolutePath();
    const int wanted = args.size() > 1 ? args[1].toInt() : 1000;

    KelvoApp app({QStringLiteral("kelvo"), folder});
    app.start();
    MainWindow& window = app.mainWindow();
    window.resize(1440, 900);
    Library& lib = app.library();
    const double openStart = nowMs();
    if (!runUntil(
            [&] {
                return !lib.folder().isLoading() && !lib.browse().visible().isEmpty() && !lib.details().readingMeta();
            },
            120000)) {
        std::fprintf(stderr, "the folder did not open\n");
        return 1;
    }
    std::printf("%lld photos open in %.2f s; display size %d px; %d display workers; %d cores; analysis %s; %s\n",
                qlonglong(lib.browse().visible().size()), (nowMs() - openStart) / 1000,
                ImagePipeline::shared().displayMaxPixel(),
                ImagePipeline::shared().queue(ImagePipeline::Queue::display).maxConcurrent(),
                QThread::idealThreadCount(), analysis ? "running" : "off",
                load ? "a busy thread on every core" : "no added load");
    SessionView* session = window.rootView()->sessionView();
    auto* view = window.findChild<ZoomableImage*>();
    if (!session || !view) {
        std::fprintf(stderr, "no culling view\n");
        return 1;
    }
    PaintWatch watch(*view, lib);
    session->setFocus();
    runFor(2000);  // the first photo and its neighbours decoded, as after opening

    const int count = int(lib.browse().visible().size());
    // Forwards from the start, backwards from the far end: half the folder each.
    const int steps = std::min(wanted, std::max(0, count / 2 - 1));
    QStringList files;
    for (qint64 id : lib.browse().visible())
        files.append(lib.folder().photos()[id].displayURL);
    if (steps == 0) {
        referenceDecodes(files.first(), ImagePipeline::shared().displayMaxPixel(), files);
        return 0;
    }
    StallWatch stalls;
    if (why)
        stalls.start();
    Load busy;
    if (load) {
        busy.start(QThread::idealThreadCount());
        runFor(3000);  // the load average starts to show it
    }
    std::printf("load average %.1f\n", loadAverage());
    RunResult tapping = stepRun(lib, *session, watch, steps, 10, false);
    report("10 steps/s (tapping)", tapping);

    // Back to the start, idle for a moment, then the held key.
    lib.select(lib.browse().visible().first());
    runFor(2500);
    std::printf("load average %.1f\n", loadAverage());
    RunResult repeat = stepRun(lib, *session, watch, steps, 30, true);
    report("30 steps/s (key repeat)", repeat);

    // From the far end backwards, into photos nothing decoded yet.
    lib.select(lib.browse().visible().last());
    runFor(2500);
    std::printf("load average %.1f\n", loadAverage());
    RunResult back = stepRun(lib, *session, watch, steps, 30, true, -1);
    report("30 steps/s back", back);
    runFor(1000);
    std::printf("load average %.1f\n", loadAverage());
    RunResult backTapping = stepRun(lib, *session, watch, steps, 10, false, -1);
    report("10 steps/s back (tapping)", backTapping);

    referenceDecodes(files.first(), ImagePipeline::shared().displayMaxPixel(), files);
    return 0;
}
