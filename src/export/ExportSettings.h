#pragma once
// The user's stored export choices as read outside the export sheet, and the
// helpers every export path shares.

#include <QString>

#include <optional>

namespace ExportSettings {

// Whether the folder lies on a mounted memory card (compared by whole path
// components, so a card mounted as CARD1 does not claim a folder on CARD10).
bool isOnCard(const std::optional<QString>& folder);

}  // namespace ExportSettings
