// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/FileFilter.h"

#include <algorithm>

#include "compare/Text.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

namespace {

// Decides by a file's extension whether it takes part, and converts extension lists between typed
// text, entries and one stored string. Setting a filter splits the stored string into lower-cased
// entries, and each path's extension is then matched against them. Case is folded for ASCII
// letters only.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string_view GetExtension(std::string_view path) {
    std::size_t nameStart = path.rfind(kPathSeparator);
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    std::size_t dot = path.rfind('.');
    // A dot before the name belongs to a folder: in "a.b/c" the dot is at 1 and the name starts at
    // 4.
    if (dot == std::string_view::npos || dot < nameStart)
        return {};
    return path.substr(dot + 1);
}

std::vector<std::string> ParseTypedExtensions(std::string_view typed) {
    std::vector<std::string> entries;
    for (const std::string& piece : SplitAtEvery(typed, ",")) {
        std::string entry = TrimBlanks(piece);
        // This also keeps "/" out of an entry, which would otherwise split in two when the joined
        // list is read back.
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(), IsAsciiAlnum))
            continue;
        std::transform(entry.begin(), entry.end(), entry.begin(), LowerAscii);
        if (std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::string JoinFilterExts(const std::vector<std::string>& entries) {
    std::string joined;
    for (const auto& entry : entries) {
        joined.push_back('/');
        joined += entry;
    }
    return joined;
}

std::vector<std::string> SplitFilterExts(std::string_view filterExts) {
    return SplitNonEmpty(filterExts, "/");
}

void FileFilter::set(std::string filterExts, std::int16_t filterMode) {
    exts_ = std::move(filterExts);
    mode_ = filterMode;
    entries_ = SplitFilterExts(exts_);
    // Only the entries are lowered, as listed() relies on; exts_ keeps its given spelling.
    for (auto& entry : entries_)
        std::transform(entry.begin(), entry.end(), entry.begin(), LowerAscii);
}

bool FileFilter::listed(std::string_view extension) const {
    if (extension.empty())
        return false;
    return std::any_of(entries_.begin(), entries_.end(), [&](const std::string& entry) {
        // Sizes are compared first because std::equal reads as many characters of extension as
        // entry has.
        return entry.size() == extension.size() &&
               std::equal(entry.begin(), entry.end(), extension.begin(),
                          [](char a, char b) { return a == LowerAscii(b); });
    });
}

bool FileFilter::passes(std::string_view path) const {
    if (exts_.empty())
        return true;
    bool found = listed(GetExtension(path));
    // A file without an extension is never listed, so mode 0 takes it and other modes leave it
    // out.
    return mode_ != 0 ? found : !found;
}

}  // namespace pairwell
