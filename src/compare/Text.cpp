// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/Text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pairwell {

// Trims, splits and compares byte strings. The trimmed and split pieces are copies that outlive
// the text given; SplitNonEmpty filters what SplitAtEvery returns, and text of blanks alone trims
// to an empty string.
std::string TrimBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// separator must not be empty, or start would never move past the match.
std::vector<std::string> SplitAtEvery(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos)
            break;
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    // What follows the last separator, even if empty: "a,b," split at "," ends with an empty third
    // piece.
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> SplitNonEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces = SplitAtEvery(text, separator);
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

std::size_t SharedPrefixLength(std::string_view a, std::string_view b) {
    const std::size_t most = std::min(a.size(), b.size());
    std::size_t at = 0;
    for (; at + 8 <= most; at += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + at, sizeof x);
        std::memcpy(&y, b.data() + at, sizeof y);
        if (x != y) {
            const std::uint64_t differ = x ^ y;
            // The first differing byte in memory is the lowest on little-endian, the highest on
            // big-endian. A lowest differing bit of 18 gives 18 / 8 = 2 equal bytes.
            return at + static_cast<std::size_t>(std::endian::native == std::endian::little
                                                     ? std::countr_zero(differ)
                                                     : std::countl_zero(differ)) /
                            8;
        }
    }
    while (at < most && a[at] == b[at])
        ++at;
    return at;
}

}  // namespace pairwell
