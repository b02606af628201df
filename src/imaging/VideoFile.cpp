#include "imaging/VideoFile.h"

#include "model/Model.h"

namespace VideoFile {

const QSet<QString>& extensions() {
    static const QSet<QString> set = {QStringLiteral("mov"), QStringLiteral("mp4"),
                                      QStringLiteral("m4v")};
    return set;
}

const QSet<QString>& sideExtensions() {
    static const QSet<QString> set = {QStringLiteral("thm"), QStringLiteral("xml")};
    return set;
}

bool isSonyClipXML(const QString& path) {
    if (lowerExtension(path) != QLatin1String("xml"))
        return false;
    return lastPathComponent(removingExtension(path)).toUpper().endsWith(QLatin1String("M01"));
}

}  // namespace VideoFile
