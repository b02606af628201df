#include "export/ExportSettings.h"

#include "library/Library.h"
#include "platform/Paths.h"

namespace ExportSettings {

bool isOnCard(const std::optional<QString>& folder) {
    if (!folder)
        return false;
    for (const QString& card : Library::mountedMemoryCards())
        if (Paths::isSameOrInside(*folder, card))
            return true;
    return false;
}

}  // namespace ExportSettings
