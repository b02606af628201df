#pragma once
// The application object of a window test binary that runs under gtest's own
// main(): Qt's offscreen platform, Kelvo's dark look, and desktop folders of
// its own made before the application exists, so no test touches the user's
// settings.

class QApplication;

namespace ViewsApp {

// Made on the first call and kept for the life of the process; `name` is the
// binary's name, as argv[0].
QApplication& instance(const char* name);

}  // namespace ViewsApp
