// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/HomeTrash.h"

#include <string_view>

namespace pairwell {

// Resolves the trash folder and both roots, then swaps the resolved root's prefix in the trash
// path for the root as given. Folder 1 is tried first, so its spelling wins when both roots hold
// the trash. A root that is empty or does not resolve is passed over.
std::string HomeTrashAsCompared(FileSystemServices& fs, const std::string& folder1,
                                const std::string& folder2) {
    const std::string trash = WithoutTrailingSeparators(fs.homeTrashFolder());
    if (trash.empty())
        return {};
    const std::string resolvedTrash = fs.resolvedFolder(trash);
    if (resolvedTrash.empty())
        return trash;
    for (const std::string* folder : {&folder1, &folder2}) {
        const std::string root = WithoutTrailingSeparators(*folder);
        const std::string resolvedRoot = WithoutTrailingSeparators(fs.resolvedFolder(root));
        if (root.empty() || resolvedRoot.empty())
            continue;
        const std::string_view below(resolvedTrash);
        // The separator test keeps root /home/al from claiming /home/alice/trash. A root equal to
        // the trash folder itself does not count as holding it.
        const bool within = resolvedRoot == std::string(1, kPathSeparator)
                                ? below.size() > 1
                                : below.size() > resolvedRoot.size() &&
                                      below.starts_with(resolvedRoot) &&
                                      below[resolvedRoot.size()] == kPathSeparator;
        if (!within)
            continue;
        // Root /link resolving to /home/u, with trash /home/u/trash, leaves "trash" and gives
        // /link/trash.
        const std::string_view rest = below.substr(
            resolvedRoot == std::string(1, kPathSeparator) ? 1 : resolvedRoot.size() + 1);
        return root == std::string(1, kPathSeparator) ? root + std::string(rest)
                                                      : root + kPathSeparator + std::string(rest);
    }
    return trash;
}

}  // namespace pairwell
