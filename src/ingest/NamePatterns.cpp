/*
 * Builds the file and folder names of an import from patterns and source names, working on text
 * alone without touching the disk. A pattern is expanded first, then cleaned, then checked for
 * usability, and the result serves as the base to which each file's suffix and extension are
 * added.
 */
#include "ingest/Ingester.h"

#include "model/ClipNames.h"

#include <QFileInfo>
#include <QLocale>

namespace Ingester {

QString expand(const QString& pattern, const QString& name, const QDateTime& date, int seq,
               const std::optional<QString>& camera) {
    // Fixed digits and the Gregorian calendar whatever the user's locale;
    // the folders follow the clock on the wall where the import runs.
    const QLocale c = QLocale::c();
    const QDateTime local = date.toLocalTime();
    QString out = pattern;
    out.replace(QStringLiteral("{name}"), name);
    out.replace(QStringLiteral("{date}"), c.toString(local, QStringLiteral("yyyy-MM-dd")));
    out.replace(QStringLiteral("{time}"), c.toString(local, QStringLiteral("HHmmss")));
    out.replace(QStringLiteral("{yyyy}"), c.toString(local, QStringLiteral("yyyy")));
    out.replace(QStringLiteral("{MM}"), c.toString(local, QStringLiteral("MM")));
    out.replace(QStringLiteral("{dd}"), c.toString(local, QStringLiteral("dd")));
    // Four digits are the minimum, not a limit: 7 gives 0007 and 12345 stays 12345.
    out.replace(QStringLiteral("{seq}"), QString::asprintf("%04d", seq));
    QString cameraText = camera.value_or(QStringLiteral("camera"));
    // Only the camera text loses its spaces; those in the pattern or the photo's name remain.
    cameraText.replace(QLatin1Char(' '), QLatin1Char('-'));
    out.replace(QStringLiteral("{camera}"), cameraText);
    return out;
}

QString sanitize(const QString& text) {
    QString out = text;
    for (QChar& ch : out)
        if (ch == QChar(0) || QStringView(u"/:\\?%*|\"<>").contains(ch))
            ch = QLatin1Char('-');
    // Spaces, tabs and the other space separators; line breaks stay.
    const auto blank = [](QChar ch) { return ch == QLatin1Char('\t') || ch.category() == QChar::Separator_Space; };
    // Text made only of blanks leaves both ends equal and yields an empty name, which
    // isUsableName() refuses.
    qsizetype from = 0, to = out.size();
    while (from < to && blank(out[from]))
        ++from;
    while (to > from && blank(out[to - 1]))
        --to;
    return out.mid(from, to - from);
}

bool isUsableName(const QString& name) {
    // The test for a leading dot covers "." and ".." as well.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.'));
}

QString targetName(const QString& sourcePath, const QString& base, const QString& suffix) {
    const QString fileName = QFileInfo(sourcePath).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString ext = dot > 0 ? fileName.mid(dot + 1) : QString();
    QString name = base + suffix;
    // C0001M01.XML with base "Trip" and suffix "-2" becomes Trip-2M01.XML: the ending follows the
    // suffix and keeps its spelling.
    if (VideoFile::isSonyClipXML(sourcePath))
        name += stem.right(3);
    if (!ext.isEmpty())
        name += QLatin1Char('.') + ext;
    return name;
}

}  // namespace Ingester
