#pragma once
// The user's stored export choices as read outside the export sheet, and the
// helpers every export path shares.

#include "export/ExportOptions.h"

#include <QString>
#include <QStringList>

#include <optional>

class Settings;

// The stored keys. The export sheet binds the same keys with the same defaults.
namespace ExportKeys {
inline constexpr char format[] = "exportFormat";
inline constexpr char quality[] = "exportQuality";
inline constexpr char resize[] = "exportResize";
inline constexpr char longEdge[] = "exportLongEdge";
inline constexpr char percent[] = "exportPercent";
inline constexpr char limitSize[] = "exportLimitSize";
inline constexpr char maxMB[] = "exportMaxMB";
inline constexpr char developRAW[] = "exportDevelopRAW";
inline constexpr char metadata[] = "exportMetadata";
inline constexpr char rename[] = "exportRename";
inline constexpr char prefix[] = "exportPrefix";
inline constexpr char nextToOriginals[] = "exportNextToOriginals";
inline constexpr char folderName[] = "exportFolderName";
inline constexpr char folder[] = "exportFolder";
inline constexpr char ifExists[] = "exportIfExists";
inline constexpr char frameOn[] = "exportFrameOn";
inline constexpr char showInFinder[] = "exportShowInFinder";
}  // namespace ExportKeys

namespace ExportSettings {

// Typed readers with the defaults of the key table. A number or flag stored
// as another kind (a number for a flag, a numeric string) is converted the
// way a settings database does; a value that yields nothing gives the default.
bool flag(const Settings& settings, const char* key, bool fallback);
double number(const Settings& settings, const char* key, double fallback);
int integer(const Settings& settings, const char* key, int fallback);
QString text(const Settings& settings, const char* key, const QString& fallback);

// The options from the stored keys. A stored format this system cannot write
// becomes JPEG; a size limit only for JPEG and HEIC (stored format), when
// limiting is on and the MB value is a positive finite number.
ExportOptions options(const QString& prefixFallback, const Settings& settings);
ExportOptions options(const QString& prefixFallback);

// Absent: next to the originals. A folder on a card always gets a folder:
// the stored one, else ~/Pictures/Kelvo Export (not created here).
std::optional<QString> destination(bool onCard, const Settings& settings);
std::optional<QString> destination(bool onCard);
QString defaultFolder();

// One line describing the stored settings:
// "JPEG · original size · to “Export” next to the originals".
QString summary(bool onCard, const Settings& settings);
QString summary(bool onCard);

// The cleaned sub-folder name; "Export" when nothing is left.
QString safeFolderName(const QString& name);

// A name made safe for every file system: / : \ ? % * | " < > become "-",
// then spaces and tabs are trimmed.
QString sanitize(const QString& name);

// Whether the folder lies on one of the mounted memory cards (compared by
// whole path components, so a card mounted as CARD1 does not claim a folder
// on CARD10). The library knows which cards are mounted.
bool isOnCard(const std::optional<QString>& folder, const QStringList& cards);

}  // namespace ExportSettings
