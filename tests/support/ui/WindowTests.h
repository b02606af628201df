#pragma once
// The main() of the window test binaries: an application on Qt's offscreen
// platform (unless a display is asked for), with Kelvo's look and desktop
// folders of its own, so no test touches the user's settings or socket.

#include <QByteArray>

#include <functional>

namespace WindowTests {

// Runs the binary's tests; `beforeApplication` runs once the scratch desktop
// folders are in place and before the application object exists.
int run(int argc, char** argv, const std::function<void()>& beforeApplication = {});
// run() with the settings file holding `settings`, word for word, from the start.
int runWithSettings(int argc, char** argv, const QByteArray& settings);

// QApplication::exec() for a test that quits the application: a run that
// does not end by itself is ended after `limitMs` with 7. The limit goes
// with the run, so that it can never end a later one.
int exec(int limitMs = 10000);

}  // namespace WindowTests
