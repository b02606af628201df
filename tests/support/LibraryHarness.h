#pragma once
// Driving a Library headless: one real QCoreApplication for the test binary,
// an event loop run in 0.05 s steps, an isolated settings file, real
// temporary folders, and a walk whose real entries are handed over in parts
// so that a test decides when each scan batch arrives.

#include "library/Library.h"
#include "platform/Settings.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace LibraryHarness {

QCoreApplication& application();
// Runs the event loop for about this long, in 0.05 s steps.
void runFor(int ms);
// Runs the event loop until the condition holds; false after the timeout.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 15000);

// A data folder of this test binary's own, where library files land; made on
// first use and gone when the binary ends.
QTemporaryDir& dataHome();
// Points XDG_DATA_HOME at dataHome(); for a static initialiser, so it is set
// before any Library reads it.
bool useDataHome();

// Runs until every job queued on the library's io so far has run and its
// report has arrived on the main thread.
void settle(Library& lib);

// The mark a sidecar holds, if it can be read.
std::optional<Mark> sidecarMark(const QString& path);

// A real walk of the folder whose entries are delivered in parts: part k
// holds the entries the k-th predicate accepts first (the last part takes the
// rest). Part 0 goes at once, every later part when the test releases it.
class PacedWalk {
public:
    using Accepts = std::function<bool(const ScanEntry&)>;
    explicit PacedWalk(QList<Accepts> parts);
    ~PacedWalk();
    Library::Walker walker() const;
    // Lets the next part through.
    void release(int parts = 1) const { gate_->release(parts); }
    // Only this folder is paced; others are walked as usual.
    void onlyFor(const QString& folder) { *only_ = folder; }

private:
    QList<Accepts> parts_;
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QString> only_ = std::make_shared<QString>();
};

// Entries of files whose name (last path component) matches.
PacedWalk::Accepts named(const QStringList& names);

class Fixture {
public:
    Fixture();
    ~Fixture();

    QString root() const { return folder_.path(); }
    QString at(const QString& relative) const { return root() + QLatin1Char('/') + relative; }
    // Empty-ish files below the root.
    void make(const QStringList& files);
    Settings& settings() { return *settings_; }
    // Made on first use with the isolated settings.
    Library& library();
    void resetLibrary() { library_.reset(); }
    // Opens the folder and runs until the scan has ended.
    bool openAndWait(const QString& folder, bool reopen = false);
    // Names of the photos in list order ("a/IMG_1.JPG" below the root).
    QStringList names() const;
    QStringList visibleNames() const;
    qint64 idOf(const QString& name) const;

private:
    QTemporaryDir folder_;
    QTemporaryDir config_;
    std::unique_ptr<Settings> settings_;
    std::unique_ptr<Library> library_;
};

}  // namespace LibraryHarness
