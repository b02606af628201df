#pragma once
// Helpers shared by the test binaries: scratch folders and the sample files.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (const QString& s : l) *os << " \"" << s.toStdString() << '"';
    *os << " }";
}

namespace TestSupport {

// The folder of real camera files, other tools' sidecars, tracks and clips.
QString fixtures();
// A fixture path; the test is skipped by the caller when it is missing.
QString fixture(const QString& relative);

// The built kelvo executable.
QString kelvoBinary();

// Creates the file (and its folders) below root with the given content.
QString writeFile(const QString& root, const QString& relative, const QByteArray& content = "x");

bool runningAsRoot();

}  // namespace TestSupport
