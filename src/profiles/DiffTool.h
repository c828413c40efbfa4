// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/Shell.h"
#include "profiles/SettingsStore.h"

namespace pairwell {

// Settings of the program itself, apart from the pair history so that clearing it keeps them.
inline constexpr std::string_view kToolSettingsKey = "SOFTWARE\\PairwellTools";
// The program that shows two text files side by side: a name looked up on PATH, or a path.
inline constexpr std::string_view kDiffToolValue = "DiffTool";
// Tried in this order when none is set.
inline constexpr std::array<std::string_view, 4> kKnownDiffTools = {"meld", "kdiff3", "kompare",
                                                                    "diffuse"};

// The diff tool the user set; "" when none is.
std::string ConfiguredDiffTool(SettingsStore& store);
void SetConfiguredDiffTool(SettingsStore& store, const std::string& program);

// The program to start for a side-by-side comparison: the one set when the shell finds it,
// else the first known tool on PATH; "" when there is none.
std::string DiffToolToStart(SettingsStore& store, Shell& shell);

}  // namespace pairwell
