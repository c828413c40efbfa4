// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/FilterCaption.h"

namespace pairwell {

namespace {

// Puts the active file filter into words for a label and its tip. ShowFilterCaption takes the text
// from ExtensionCaption, which picks the wording by the extension list and the mode, and then has
// AddRuleCount work the number of ignore rules into both strings.
FilterCaption ExtensionCaption(const FileFilter& filter) {
    const std::string& exts = filter.FilterExts();
    if (exts.empty())
        return {"Sync all type of file.", "Sync all type of file."};
    std::string shown;
    // "/jpg/gif" becomes " .jpg .gif".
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

// ", 2 ignore rules" after the text, before its closing full stop.
void AddRuleCount(std::string& text, std::size_t rules) {
    const std::string count =
        ", " + std::to_string(rules) + (rules == 1 ? " ignore rule" : " ignore rules");
    // With 2 rules "Sync all type of file." becomes "Sync all type of file, 2 ignore rules."; a
    // text ending in an extension just gets the count appended.
    if (!text.empty() && text.back() == '.')
        text.insert(text.size() - 1, count);
    else
        text += count;
}

}  // namespace

FilterCaption ShowFilterCaption(const FileFilter& filter, std::size_t ignoreRules) {
    FilterCaption shown = ExtensionCaption(filter);
    if (ignoreRules > 0) {
        AddRuleCount(shown.caption, ignoreRules);
        AddRuleCount(shown.tip, ignoreRules);
    }
    return shown;
}

}  // namespace pairwell
