// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "compare/CompareStore.h"

namespace pairwell {

// The paths below the roots that the last comparison of a store could not see on one side at
// least: below a folder of either side that could not be listed, or anywhere once the walk
// was stopped. Nothing is known of such a path there, so its record of the last sync stands.
class UnseenPaths {
  public:
    explicit UnseenPaths(const CompareStore& store);
    // False when the comparison saw both trees whole.
    bool any() const { return everything_ || !folders_.empty() || !files_.empty(); }
    bool contains(std::string_view below) const;

  private:
    bool everything_ = false;
    // Files seen changing while they were read, below their root, folded as the folders are.
    std::set<std::string, std::less<>> files_;
    // Names are kept in NFC; where a root ignores ASCII case, in lower case too.
    bool foldCase_ = false;
    // The unreadable folders below either root, each ending in a separator ("" for a root).
    std::set<std::string, std::less<>> folders_;
};

}  // namespace pairwell
