// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/SeenTimes.h"

namespace pairwell {

// Turns the flags gathered by add into a precision, where one odd second rules out 2 s.
std::int64_t SeenTimes::precisionNs() const {
    constexpr std::int64_t kSecondNs = 1'000'000'000;
    if (files_ < kFewestFiles || !whole_)
        return 1;
    return even_ ? 2 * kSecondNs : kSecondNs;
}

}  // namespace pairwell
