// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/CompareMessages.h"

#include "sync/SyncProgress.h"

namespace pairwell {

namespace {

// Words what a comparison tells the user: the progress line while content is read, and the box
// naming what was left out. The box has one paragraph for each list that is not empty, and this
// limit keeps a long list from filling it.
constexpr std::size_t kShown = 5;

// The first few of paths, each on a line of its own, and how many more there are.
std::string ShownPaths(const std::vector<std::string>& paths) {
    // Each path starts with its own line break, so after a heading that ends in one a blank line
    // follows. Seven paths give five lines and "... and 2 more."
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < kShown; ++i)
        text += "\r\n" + paths[i];
    if (paths.size() > kShown)
        text += "\r\n... and " + std::to_string(paths.size() - kShown) + " more.";
    return text;
}

}  // namespace

std::string ContentReadText(std::int64_t done, std::int64_t total) {
    return "Reading content: " + FormatBytes(done) + " of " + FormatBytes(total);
}

std::string LeftOutFilesMessage(const std::vector<std::string>& unreadableFolders,
                                const std::vector<std::string>& changedWhileRead) {
    std::string text;
    if (!unreadableFolders.empty()) {
        const bool one = unreadableFolders.size() == 1;
        text = std::to_string(unreadableFolders.size()) + (one ? " folder" : " folders") +
               " could not be read; the files in " + (one ? "it" : "them") +
               " and their counterparts are not in the lists:\r\n" + ShownPaths(unreadableFolders);
    }
    if (!changedWhileRead.empty()) {
        const bool one = changedWhileRead.size() == 1;
        // The gap is needed only when the folders' paragraph comes first.
        if (!text.empty())
            text += "\r\n\r\n";
        text += std::to_string(changedWhileRead.size()) + (one ? " file" : " files") +
                " changed while " + (one ? "its" : "their") +
                " content was read; compare again to judge " + (one ? "it" : "them") +
                ". Not in the lists:\r\n" + ShownPaths(changedWhileRead);
    }
    // Still empty when both lists are, which the caller takes as no box to show.
    return text;
}

}  // namespace pairwell
