#pragma once
// A tiny file system of the test's own, for what happens when the disk is
// full. An unprivileged test cannot mount, so the test binary runs itself
// again, only the current test, inside a user and mount namespace
// (`unshare --user --map-root-user --mount`) with a small tmpfs mounted on a
// scratch folder; the inner run finds the folder in KELVO_SMALL_FS.
//
//   const QString fs = SmallFileSystem::mounted();
//   if (fs.isEmpty()) {
//       const auto outer = SmallFileSystem::runInside(256);
//       if (!outer.ran) GTEST_SKIP() << outer.output.toStdString();
//       EXPECT_TRUE(outer.passed) << outer.output.toStdString();
//       return;
//   }
//   ... the test itself, on fs ...

#include <QString>

namespace SmallFileSystem {

// Inside the inner run: the mounted folder. Empty in the outer run.
QString mounted();

struct Outcome {
    bool ran = false;     // false: namespaces or tmpfs not available here (output says why)
    bool passed = false;  // the inner run's tests passed
    QString output;
};
// Runs the current test again with a tmpfs of this many KiB mounted.
Outcome runInside(int kibibytes);

// Writes a filler file into the folder until its file system has no room
// left; returns the filler's path (remove it to make room again).
QString fill(const QString& folder);

}  // namespace SmallFileSystem
