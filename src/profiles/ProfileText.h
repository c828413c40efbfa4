// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// A whole decimal number with optional sign and surrounding blanks that fits 16 bits;
// nothing for anything else ("", "x", "1.5", "99999").
std::optional<std::int16_t> ParseWholeNumber(std::string_view text);

}  // namespace pairwell
