/*
 * Cuts paths at the last slash and last dot; a dot at or before the first character of the last
 * component starts no extension, so ".bashrc" and "a.b/c" have none while "a.JPG" gives "jpg".
 */
#include "platform/FileNames.h"

QString lastPathComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString removingExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A leading dot names a hidden file rather than starting an extension.
    if (dot <= slash + 1)
        return path;
    return path.left(dot);
}

QString lowerExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= slash + 1)
        return {};
    return path.mid(dot + 1).toLower();
}
