#include "support/LibraryHarness.h"

#include "imaging/ImagePipeline.h"
#include "library/BrowseState.h"
#include "library/FolderState.h"
#include "library/StorageState.h"
#include "model/XMP.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace LibraryHarness {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "kelvo-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

namespace {

// One turn of events, at most 50 ms. After QCoreApplication::exit() a nested
// loop returns at once until the next exec(): events are then processed by
// hand. One timer, stopped on the way out, so that no timer outlives its turn
// (a spinning wait once left millions behind for the next exec() to fire).
void waitATurn() {
    QEventLoop loop;
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(50);
    if (loop.exec() < 0) {
        QElapsedTimer turn;
        turn.start();
        while (tick.isActive() && turn.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    tick.stop();
}

}  // namespace

void runFor(int ms) {
    application();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        waitATurn();
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    application();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        waitATurn();
    }
    return true;
}

PacedWalk::PacedWalk(QList<Accepts> parts) : parts_(std::move(parts)) {}

// A walk still waiting for its next part goes on, into its cancelled scan.
PacedWalk::~PacedWalk() {
    gate_->release(int(parts_.size()) + 1);
}

Library::Walker PacedWalk::walker() const {
    return [parts = parts_, gate = gate_, only = only_](const QString& folder, ScanProgress& progress) {
        if (!only->isEmpty() && folder != *only) {
            PhotoScanner::walk(folder, progress);
            return;
        }
        ScanProgress listing;
        PhotoScanner::walk(folder, listing);
        std::vector<ScanEntry> rest = listing.takePending();
        for (int k = 0; k <= parts.size(); ++k) {
            if (k > 0)
                gate->acquire();
            std::vector<ScanEntry> part, keep;
            for (ScanEntry& e : rest)
                (k == parts.size() || parts[k](e) ? part : keep).push_back(std::move(e));
            rest = std::move(keep);
            int media = 0;
            for (const ScanEntry& e : part)
                media += PhotoScanner::isMediaExtension(e.ext) ? 1 : 0;
            progress.deliver(std::move(part), media);
        }
        progress.setFinished(true);
    };
}

PacedWalk::Accepts named(const QStringList& names) {
    return [names](const ScanEntry& e) { return names.contains(lastPathComponent(e.url)); };
}

Fixture::Fixture() {
    application();
    settings_ = std::make_unique<Settings>(config_.filePath(QStringLiteral("settings.json")));
}

Fixture::~Fixture() {
    library_.reset();
    settings_.reset();
    // Reads and decodes still running would otherwise race the process's
    // exit, where the libraries they use are torn down.
    ImagePipeline& pipeline = ImagePipeline::shared();
    pipeline.prefetch({});  // what nobody waits for is dropped
    for (auto queue : {ImagePipeline::Queue::display, ImagePipeline::Queue::fullRes, ImagePipeline::Queue::raw,
                       ImagePipeline::Queue::thumbs})
        pipeline.queue(queue).waitUntilIdle();
    Background::waitForAll(5000);
}

void Fixture::make(const QStringList& files) {
    for (const QString& f : files)
        TestSupport::writeFile(root(), f, QByteArray(8, 'x'));
}

Library& Fixture::library() {
    if (!library_)
        library_ = std::make_unique<Library>(*settings_);
    return *library_;
}

bool Fixture::openAndWait(const QString& folder, bool reopen) {
    library().open(folder, reopen);
    return runUntil([this] { return !library_->folder().isLoading(); });
}

QStringList Fixture::names() const {
    QStringList out;
    for (const Photo& p : library_->folder().photos())
        out.append(p.folder.isEmpty() ? p.name : p.folder + QLatin1Char('/') + p.name);
    return out;
}

QStringList Fixture::visibleNames() const {
    QStringList all = names(), out;
    for (qint64 id : library_->browse().visible())
        out.append(all[id]);
    return out;
}

qint64 Fixture::idOf(const QString& name) const {
    return names().indexOf(name);
}

QTemporaryDir& dataHome() {
    static QTemporaryDir dir;
    return dir;
}

bool useDataHome() {
    qputenv("XDG_DATA_HOME", dataHome().path().toLocal8Bit());
    return true;
}

void settle(Library& lib) {
    lib.storageState().io().drain();
    runFor(300);
    lib.storageState().io().drain();
    runFor(100);
}

std::optional<Mark> sidecarMark(const QString& path) {
    const auto text = XMP::readText(path);
    return text ? XMP::read(*text) : std::nullopt;
}

}  // namespace LibraryHarness
