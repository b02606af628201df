#pragma once
// The --v15test mode: window-less checks of key maps, the camera-detail
// frame, the zoom view, mark storage, the slideshow, Lock Zoom and GPX
// tracks, each driving the application's own code on sample photos that the
// mode writes into its own work folder.

#include "checks/ExportEdgeTest.h"
#include "model/GeoPoint.h"
#include "model/Model.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Library;

namespace V15Test {

// Raised by check() and notRun(); never reset during a run.
extern int passed;
extern int failed;
extern int notRunCount;

struct Section {
    QString name;    // the word that selects it on the command line
    QString title;   // printed as "— " + title when it starts
    QString folder;  // sub-folder of the work folder it receives; empty for none
    // Empty while the section is not built yet. Gets the section's folder
    // (empty when it takes none); the section creates it when it needs it.
    std::function<void(const QString& folder)> run;
};

// The sections in running order.
const std::vector<Section>& sections();

// The mode: reads the process arguments; true when no check failed.
bool run();
bool run(const QStringList& arguments);

// The section names the arguments ask for: every argument after the first
// "--v15test" that does not begin with "-". Empty selects every section.
QStringList selectedNames(const QStringList& arguments);

// "PASS name" or "FAIL name", then "  (detail)" when the detail is not empty.
QString line(const QString& name, bool ok, const QString& detail);
// Prints the line and counts it. Every section reports only through this.
void check(const QString& name, bool ok, const QString& detail = {});
// A named check that cannot run here: "  not in this build yet: name
// (what is missing)", or another heading for another cause; counted apart,
// never as a pass.
void notRun(const QString& name, const QString& why, const QString& heading = QStringLiteral("not in this build yet"));

// A 4-quadrant JPEG (quality 0.9) with the test camera's details, the EXIF
// capture date given (EXIF form) and, when given, a GPS position. Parent
// folders are created; failures leave no file.
void photo(const QString& file, const QString& date, std::optional<GeoPoint> gps, int width, int height);
// The bytes photo() writes; empty when encoding fails.
QByteArray photoBytes(const QString& date, std::optional<GeoPoint> gps, int width, int height);

// Runs the main event loop in 0.05 s steps for the given time, so timers and
// queued work proceed while a check waits; the thread never sleeps.
void runLoop(double seconds);
// Runs the loop in 0.05 s steps until the condition holds or the time is up,
// then evaluates it once more.
bool waitUntil(const std::function<bool()>& condition, double seconds);

// A new Library with the folder opened, listed with exactly `count` photos
// and their camera details read, within 15 s; otherwise one failure line
// ("opens <folder> with <count> photos") and nothing.
std::unique_ptr<Library> open(const QString& folder, int count);
// Lets the library's main-thread work run for the given time, writes a
// pending store file and waits for every queued sidecar, store and tag write.
void settle(double seconds, Library& library);
// Forgets the folder's storage choice and deletes its library file.
void forget(const QString& folder);
// The first photo, in list order, whose name begins with the prefix.
std::optional<Photo> named(const Library& library, const QString& prefix);
// The key the storage choice of a folder is kept under.
QString storageKey(const QString& folder);

// Sections, each in its own source file; see sections() for which are built.
void keys();
void frame(const QString& folder);
// The share of the bottom band's pixels (bandHeight rows, at least one) that
// differ from the bottom-left pixel by 91 or more in red, green and blue
// together: how much text a frame's band holds.
double ink(const QImage& picture, int bandHeight);
// The 8-bit sRGB colour of a pixel counted from the top-left corner.
std::optional<ExportEdgeTest::RGB> pixel(const QImage& picture, int x, int y);
void zoomView();
void marks(const QString& folder);
void slideshow(const QString& folder);
void lockZoom(const QString& folder);
void gpx(const QString& folder);

}  // namespace V15Test
