#pragma once
// Clip file types. The clip reader (details, frames) builds on these.

#include <QSet>
#include <QString>

namespace VideoFile {

// Lower-case clip extensions: mov, mp4, m4v.
const QSet<QString>& extensions();
// Lower-case clip side-file extensions: thm, xml.
const QSet<QString>& sideExtensions();
// A camera's clip XML (C0001M01.XML): extension xml, base name ending in M01.
bool isSonyClipXML(const QString& path);

}  // namespace VideoFile
