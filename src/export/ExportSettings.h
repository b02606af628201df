#pragma once
// The user's stored export choices as read outside the export sheet, and the
// helpers every export path shares.

#include <QString>
#include <QStringList>

#include <optional>

namespace ExportSettings {

// Whether the folder lies on one of the mounted memory cards (compared by
// whole path components, so a card mounted as CARD1 does not claim a folder
// on CARD10). The library knows which cards are mounted.
bool isOnCard(const std::optional<QString>& folder, const QStringList& cards);

}  // namespace ExportSettings
