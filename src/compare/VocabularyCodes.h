// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "compare/SyncCode.h"

// The vocabulary's enumerations without its table of views, for headers that must not depend on
// the store (compare/Vocabulary.h has the table).
namespace pairwell {

// The three sync commands: double, left (Folder 1 to Folder 2) and right.
enum class SyncMode : std::uint8_t { All, Left_to_Right, Right_to_Left };
inline constexpr std::size_t kSyncModeCount = 3;

// What the grid shows: the four comparison views, then the four views of a sync's outcome.
enum class View : std::uint8_t { New, Chg, NewChg, Same, SyncAll, Fail, Sync_RL, Sync_LR };
inline constexpr std::size_t kViewCount = 8;
// New, Chg, NewChg and Same: the views a synchronisation works on.
inline constexpr std::size_t kComparisonViewCount = 4;
constexpr bool IsComparisonView(View view) {
    return static_cast<std::size_t>(view) < kComparisonViewCount;
}

// The view with that code ("NewChg"; exact, case-sensitive); nothing for any other text.
std::optional<View> ViewFromCode(std::string_view code);

}  // namespace pairwell
