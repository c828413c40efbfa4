// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pairwell {

inline constexpr const char* kProductName = "Pairwell";
inline constexpr const char* kProductVersion = "8.12";

// " Pairwell ,  Version 8.12": the window caption once the window is active.
std::string ProductCaption();
std::string StartupTip();
std::string HelpMessage();
inline constexpr const char* kHelpTitle = "Help Document";
std::string AboutMessage();

}  // namespace pairwell
