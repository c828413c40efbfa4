// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "compare/FileFilter.h"

namespace pairwell {

struct FilterCaption {
    std::string caption;
    std::string tip;
};

// Caption and tip of LabelFileFilter for the active filter and the number of the pair's ignore
// rules (comments and blank lines are no rules), named only when there are some.
FilterCaption ShowFilterCaption(const FileFilter& filter, std::size_t ignoreRules = 0);

}  // namespace pairwell
