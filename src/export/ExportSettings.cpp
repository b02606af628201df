#include "export/ExportSettings.h"

#include "library/CardState.h"
#include "platform/Paths.h"

namespace ExportSettings {

bool isOnCard(const std::optional<QString>& folder) {
    if (!folder)
        return false;
    for (const QString& card : CardState::mountedMemoryCards())
        if (Paths::isSameOrInside(*folder, card))
            return true;
    return false;
}

}  // namespace ExportSettings
