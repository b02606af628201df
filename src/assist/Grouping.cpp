#include "assist/Grouping.h"

std::optional<BurstSplit> burstSplitFromInt(int value) {
    if (value < 0 || value > 3)
        return std::nullopt;
    return BurstSplit(value);
}
