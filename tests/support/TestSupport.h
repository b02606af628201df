#pragma once
// Helpers shared by the test binaries: scratch folders and the sample files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <ostream>
#include <string>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (const QString& s : l)
        *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

namespace TestSupport {

// The folder of real camera files, other tools' sidecars and clips that the
// repository carries (tests/data, listed in its MANIFEST.md).
QString fixtures();
// The path of a sample file or folder below fixtures(); a missing one is
// recorded as a failure of the running test, naming the path.
QString fixture(const QString& relative);

// The built kelvo executable.
QString kelvoBinary();

// What a run of the built kelvo printed and how it exited.
struct KelvoRun {
    int code = -1;
    QString out;
};
// Runs kelvo headless with `tmp` as its temporary folder and a private
// runtime folder, for up to five minutes.
KelvoRun runKelvo(const QStringList& arguments, const QString& tmp);
// build/test-output, where tests leave screenshots for a person to look at.
QString outputFolder();

// Copies the first `count` real camera JPEGs of the samples (in name order)
// into folder, made as needed; gives their names.
QStringList copyCameraJpegs(const QString& folder, int count);

// Creates the file (and its folders) below root with the given content.
QString writeFile(const QString& root, const QString& relative, const QByteArray& content = "x");

bool runningAsRoot();

// The whole file, or nothing when it cannot be read.
QByteArray readAll(const QString& path);
// chmod by Qt path.
void setMode(const QString& path, unsigned mode);

// The EXIF values exiv2 reads from the file, by key ("Exif.Image.Make").
std::map<std::string, std::string> exifOf(const QString& file);

// Points XDG_RUNTIME_DIR (private, 0700) and the config, data and cache homes
// into scratch, so a test binary never touches the user's settings or the
// running Kelvo's socket.
void isolateDesktopFolders(const QTemporaryDir& scratch);

}  // namespace TestSupport
