// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bitset>
#include <string>
#include <string_view>

namespace pairwell {

enum class WildFlags : unsigned {
    None = 0,
    // A-Z and a-z are one, for a root that tells names apart by ASCII case only.
    CaseFold = 1u << 0,
};

constexpr WildFlags operator|(WildFlags a, WildFlags b) {
    return static_cast<WildFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasFlag(WildFlags flags, WildFlags flag) {
    return (static_cast<unsigned>(flags) & static_cast<unsigned>(flag)) != 0;
}

// Whether text (a path relative to a root, '/' between its components) matches a shell glob,
// as git matches its ignore rules: '*', '?' and "[...]" never match '/'; "**" as a whole component
// ("**/", "/**/", "/**") matches any number of components, none included, and acts as '*'
// elsewhere; "[...]" takes '!' or '^' to negate, ranges, ']' first as a member and the classes
// [:alnum:] [:alpha:] [:blank:] [:cntrl:] [:digit:] [:graph:] [:lower:] [:print:] [:punct:]
// [:space:] [:upper:] [:xdigit:]; '\' takes the next byte literally. Bytes, no UTF-8 decoding.
// Time grows with the product of the two lengths at worst, never exponentially.
// A pattern that CheckWildPattern refuses matches nothing.
bool Wildmatch(std::string_view pattern, std::string_view text, WildFlags flags = WildFlags::None);

enum class WildSyntax {
    Ok,
    UnterminatedBracket,  // a '[' with no ']' closing its set
    UnknownClass,         // "[:name:]" naming no class
};

// Why a pattern can never match, for the reader of a rule to report.
WildSyntax CheckWildPattern(std::string_view pattern);

// What every text a pattern matches holds, so a caller can skip the patterns a path cannot
// match before trying them: the bytes it can begin with, and end with (fromEnd 0) or hold just
// before its end (fromEnd 1, where it is that long), all where the pattern leaves it open; and
// the longest run of bytes it holds in a row ("" for none; never a '/', which "**/" may match
// without).
std::bitset<256> WildFirstBytes(std::string_view pattern, WildFlags flags = WildFlags::None);
std::bitset<256> WildLastBytes(std::string_view pattern, WildFlags flags = WildFlags::None,
                               int fromEnd = 0);
std::string WildRequiredRun(std::string_view pattern);

}  // namespace pairwell
