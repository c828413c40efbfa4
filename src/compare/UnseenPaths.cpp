// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/UnseenPaths.h"

#include "platform/UnicodeNames.h"

namespace pairwell {

namespace {

// As the walk matches names: in any Unicode form, and (fold) ASCII case aside.
std::string Folded(std::string_view text, bool fold) {
    std::string out = NfcKey(text);
    if (out.empty())
        out.assign(text);
    return fold ? LowerAscii(out) : out;
}

}  // namespace

UnseenPaths::UnseenPaths(const CompareStore& store)
    : everything_(store.WalkStopped),
      foldCase_(store.Traits1.caseInsensitive || store.Traits2.caseInsensitive) {
    // Each path below the root it lies in, as the paths asked about are.
    auto keep = [&](const std::vector<std::string>& paths, std::set<std::string, std::less<>>& to) {
        for (const std::string& path : paths)
            for (const std::string* root : {&store.Folder1, &store.Folder2})
                if (!root->empty() && path.starts_with(*root)) {
                    to.insert(Folded(RelativePath(path, *root), foldCase_));
                    break;
                }
    };
    keep(store.UnreadableFolders, folders_);
    keep(store.ChangedWhileRead, files_);
}

bool UnseenPaths::contains(std::string_view below) const {
    if (everything_)
        return true;
    if (folders_.empty() && files_.empty())
        return false;
    const std::string path = Folded(below, foldCase_);
    if (files_.contains(path))
        return true;
    // Every folder the path lies in, the root first.
    for (std::size_t end = 0;; ++end) {
        if (folders_.contains(std::string_view(path).substr(0, end)))
            return true;
        end = path.find(kPathSeparator, end);
        if (end == std::string::npos)
            return false;
    }
}

}  // namespace pairwell
