#pragma once
// A tiny file system of the test's own, for what happens when the disk is
// full. An unprivileged test cannot mount, so the test binary runs itself
// again, only the current test, inside a user and mount namespace
// (`unshare --user --map-root-user --mount`) with a small tmpfs mounted on a
// scratch folder; the inner run finds the folder in KELVO_SMALL_FS.
//
//   KELVO_ON_SMALL_FILE_SYSTEM(fs, 256);
//   ... the test itself, on the folder fs ...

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

// In the outer run: runs the current test inside and reports its outcome as
// this test's (skipped where namespaces or tmpfs are not available), then
// returns. In the inner run: declares `name`, the mounted folder.
#define KELVO_ON_SMALL_FILE_SYSTEM(name, kibibytes)                \
    const QString name = SmallFileSystem::mounted();               \
    if (name.isEmpty()) {                                          \
        const auto outer_ = SmallFileSystem::runInside(kibibytes); \
        if (!outer_.ran)                                           \
            GTEST_SKIP() << outer_.output.toStdString();           \
        EXPECT_TRUE(outer_.passed) << outer_.output.toStdString(); \
        return;                                                    \
    }
