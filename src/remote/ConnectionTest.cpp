// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ConnectionTest.h"

#include <memory>
#include <utility>

#include "remote/RemoteSide.h"

namespace pairwell {
namespace {

std::string ShownPath(const RemoteName& name) {
    if (!name.homeRelative)
        return name.path;
    return name.path.empty() ? "~" : "~/" + name.path;
}

}  // namespace

std::string ConnectingCaption(const RemoteName& name) {
    return "Connecting to " + name.host + "...";
}

std::string ListingCaption(const RemoteName& name, std::int64_t files) {
    std::string count = std::to_string(files);
    for (std::size_t at = count.size(); at > 3 && count[at - 4] != '-'; at -= 3)
        count.insert(at - 3, ",");
    return "Listing " + name.host + ":" + ShownPath(name) + ": " + count +
           (files == 1 ? " file" : " files");
}

ConnectionAnswer TestSshConnection(const RemoteName& name, const SshLinkOptions& options,
                                   const std::atomic<bool>& cancelled) {
    // Opened as a comparison opens it, the cancel as its stop: ssh is interrupted, never closed
    // under the opening that reads from it. The flag outlives the opening: not owned.
    SshLinkOptions watched = options;
    watched.stop = std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), &cancelled);
    const OpenedSide opened = SshRemoteOpener(std::move(watched))(name, RemoteRootText(name));
    if (cancelled)
        return {false, "The test was cancelled."};
    if (!opened.side)
        return {false, opened.message};
    return {true, "Connected: " + ShownPath(name) + " on " + name.host + " can be read."};
}

}  // namespace pairwell
