// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UnicodeNames.h"

#include <utf8proc.h>

#include <cstdlib>
#include <cstring>

namespace pairwell {

// Matches names in two separate ways: by composed Unicode form through utf8proc, or byte by byte
// with A-Z lowered. The scan here lets the Unicode path skip the library for pure ASCII.
bool HasNonAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

std::string NfcKey(std::string_view name) {
    if (!HasNonAscii(name))
        return {};
    utf8proc_uint8_t* mapped = nullptr;
    // The length is passed explicitly, so the view needs no ending NUL. The bytes 65 CC 81 come
    // back as C3 A9.
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                     static_cast<utf8proc_ssize_t>(name.size()), &mapped,
                     static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE));
    std::string key;
    // A negative length is an error code, which the cast would turn into a huge size.
    if (length > 0)
        key.assign(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
    std::free(mapped);
    return key;
}

bool SameUnderNfc(std::string_view a, std::string_view b) {
    if (a == b)
        return false;
    const std::string key = NfcKey(a);
    // Without the empty check, "a" and "b" would match, both having the key "".
    return !key.empty() && key == NfcKey(b);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = LowerAscii(c);
    return lower;
}

bool EqualButForAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

}  // namespace pairwell
