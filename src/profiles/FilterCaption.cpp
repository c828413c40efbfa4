// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/FilterCaption.h"

namespace pairwell {

FilterCaption ShowFilterCaption(const FileFilter& filter) {
    const std::string& exts = filter.FilterExts();
    if (exts.empty())
        return {"Sync all type of file.", "Sync all type of file."};
    std::string shown;
    for (char c : exts) {
        if (c == '/')
            shown += " .";
        else
            shown.push_back(c);
    }
    if (filter.FilterMode() != 0) {
        std::string text = "Only sync files with extensions: " + shown;
        return {text, text};
    }
    return {"Sync all files excluding: " + shown, "Copy all files excluding: " + shown};
}

}  // namespace pairwell
