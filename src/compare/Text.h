// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// Leading and trailing blanks removed (spaces only, as typed texts are trimmed).
std::string TrimBlanks(std::string_view text);

// Splits at every occurrence of separator, left to right; n separators give n + 1 pieces.
std::vector<std::string> SplitAtEvery(std::string_view text, std::string_view separator);

// SplitAtEvery without the empty pieces.
std::vector<std::string> SplitNonEmpty(std::string_view text, std::string_view separator);

// How many bytes a and b have in common from their start, compared a word at a time.
std::size_t SharedPrefixLength(std::string_view a, std::string_view b);

}  // namespace pairwell
