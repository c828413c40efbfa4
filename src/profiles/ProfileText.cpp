// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/ProfileText.h"

#include <charconv>

#include "compare/Text.h"

namespace pairwell {

// Trims the text, drops one leading plus sign, which from_chars does not accept, and requires the
// number to use up all that is left.
std::optional<std::int16_t> ParseWholeNumber(std::string_view typed) {
    const std::string trimmed = TrimBlanks(typed);
    std::string_view text = trimmed;
    // "+5" becomes "5", but "+-5" keeps its plus and is refused.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::int16_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

}  // namespace pairwell
