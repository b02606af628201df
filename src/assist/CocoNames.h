#pragma once
// The 80 object classes the content network was trained on, in its output
// order, each written the way a label reads: lower case, words apart.

#include <string_view>

namespace CocoNames {

inline constexpr int count = 80;

// The name of class `index` (0-based), or an empty view outside 0...79.
std::string_view name(int index);

}  // namespace CocoNames
