// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pairwell {

// Whether text holds a byte outside ASCII: only such a name can be spelt in another Unicode
// form, so an ASCII name is never normalized.
bool HasNonAscii(std::string_view text);

// The name in precomposed form (NFC), as a key to match names spelt in other forms (macOS
// writes accents decomposed). "" for a name that has no non-ASCII byte or is not valid UTF-8:
// such a name is only ever compared as bytes.
std::string NfcKey(std::string_view name);

// Two different names that are one under NFC, both with a non-ASCII byte and valid UTF-8.
bool SameUnderNfc(std::string_view a, std::string_view b);

// A case-free root tells names apart by ASCII case only: the text with A-Z lowered, and
// whether two names are one but for that.
char LowerAscii(char c);
std::string LowerAscii(std::string_view text);
bool EqualButForAsciiCase(std::string_view a, std::string_view b);

}  // namespace pairwell
