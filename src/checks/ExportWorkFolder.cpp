// The export checks empty the work folder they are given before every run.
// A slip on the command line (the home folder, the shoot itself, swapped
// arguments) must never cost the user a folder, so a folder is emptied only
// when it is plainly the mode's own.

#include "checks/ExportEdgeTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace ExportEdgeTest {

namespace {

// The path with every existing part's links resolved, so that two spellings
// of one folder compare equal; the parts that do not exist yet are kept.
QString resolved(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest.prepend(QFileInfo(existing).fileName());
        existing = QFileInfo(existing).path();
    }
    QString base = QFileInfo(existing).canonicalFilePath();
    if (base.isEmpty())
        base = existing;
    for (const QString& part : rest)
        base = QDir::cleanPath(base + QLatin1Char('/') + part);
    return base;
}

bool inside(const QString& path, const QString& folder) {
    return folder == QLatin1String("/") ? path != folder : path.startsWith(folder + QLatin1Char('/'));
}

QString markPath(const QString& folder) {
    return folder + QLatin1Char('/') + QLatin1String(workFolderMark);
}

bool markedFor(const QString& folder, const QString& mode) {
    QFile mark(markPath(folder));
    if (!mark.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(mark.read(256)).trimmed() == mode;
}

bool emptyFolder(const QString& folder) {
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A run that was stopped half-way may have left a folder read-only; its
// entries could not be removed otherwise.
void makeWritable(const QString& folder) {
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    QStringList dirs{folder};
    while (it.hasNext())
        dirs << it.next();
    for (const QString& d : dirs) {
        QFile f(d);
        f.setPermissions(f.permissions() | QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

}  // namespace

Result<QString> claimWorkFolder(const QString& folder, const QString& mode, const QStringList& keepOut) {
    const auto refuse = [](const QString& reason) -> Result<QString> { return Error{reason}; };
    if (folder.trimmed().isEmpty())
        return refuse(QStringLiteral("no work folder given"));
    const QString path = resolved(folder);
    const QString home = resolved(QDir::homePath());
    if (path == QLatin1String("/") || path == home || inside(home, path))
        return refuse(path + QStringLiteral(" holds the home folder"));
    for (const QString& k : keepOut) {
        const QString other = resolved(k);
        if (path == other || inside(other, path) || inside(path, other))
            return refuse(path + QStringLiteral(" overlaps the photo folder ") + other);
    }
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return refuse(path + QStringLiteral(" is not a folder"));
    if (info.exists() && !emptyFolder(path) && !markedFor(path, mode))
        return refuse(path + QStringLiteral(" is not empty and was not made by ") + mode);

    if (info.exists()) {
        makeWritable(path);
        QDir(path).removeRecursively();
    }
    QDir().mkpath(path);
    QFile mark(markPath(path));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) || mark.write(mode.toUtf8() + '\n') < 0)
        return refuse(QStringLiteral("could not write ") + markPath(path));
    return path;
}

}  // namespace ExportEdgeTest
