#pragma once

#include <string>
#include <string_view>

#include "compare/FileFilter.h"

namespace pairwell {

// What LabelFileFilter shows before the filter caption is first set.
inline constexpr std::string_view kFilterDesignCaption = "File Filter:  Sync all type of files.";

struct FilterCaption {
    std::string caption;
    std::string tip;
};

// Caption and tip of LabelFileFilter for the active filter.
FilterCaption ShowFilterCaption(const FileFilter& filter);

}  // namespace pairwell
