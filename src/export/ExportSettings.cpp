#include "export/ExportSettings.h"

#include "platform/Paths.h"

namespace ExportSettings {

bool isOnCard(const std::optional<QString>& folder, const QStringList& cards) {
    if (!folder)
        return false;
    for (const QString& card : cards)
        if (Paths::isSameOrInside(*folder, card))
            return true;
    return false;
}

}  // namespace ExportSettings
