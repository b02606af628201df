#pragma once
// Which files are clips and clip side files, told by their names alone; the
// scanner sorts files with these before any clip is read.

#include <QSet>
#include <QString>

namespace VideoFile {

// Lower-case clip extensions: mov, mp4, m4v.
const QSet<QString>& extensions();
// Lower-case clip side-file extensions: thm, xml.
const QSet<QString>& sideExtensions();
// A camera's clip XML (C0001M01.XML): extension xml, base name ending in M01.
bool isSonyClipXML(const QString& path);
// Whether the path's lower-cased extension is a clip extension.
bool isClip(const QString& path);

}  // namespace VideoFile
