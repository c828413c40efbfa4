// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "compare/FileFilter.h"

namespace pairwell {

struct FilterCaption {
    std::string caption;
    std::string tip;
};

// Caption and tip of LabelFileFilter for the active filter.
FilterCaption ShowFilterCaption(const FileFilter& filter);

}  // namespace pairwell
