/*
 * Answers from the path's text alone; the sets hold lower-case entries, so a caller must look up a
 * lower-cased extension, as isClip does.
 */
#include "model/ClipNames.h"

#include "platform/FileNames.h"

namespace VideoFile {

const QSet<QString>& extensions() {
    static const QSet<QString> set = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return set;
}

const QSet<QString>& sideExtensions() {
    static const QSet<QString> set = {QStringLiteral("thm"), QStringLiteral("xml")};
    return set;
}

bool isSonyClipXML(const QString& path) {
    if (lowerExtension(path) != QLatin1String("xml"))
        return false;
    // Upper-casing first lets c0001m01.xml match as well as C0001M01.XML.
    return lastPathComponent(removingExtension(path)).toUpper().endsWith(QLatin1String("M01"));
}

bool isClip(const QString& path) {
    return extensions().contains(lowerExtension(path));
}

}  // namespace VideoFile
