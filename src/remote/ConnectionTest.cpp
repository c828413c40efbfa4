// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ConnectionTest.h"

#include <chrono>
#include <thread>

#include "remote/RemoteSide.h"

namespace pairwell {
namespace {

// How often a test under way looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelLook{50};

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
    auto started = SshLink::Start(name, options);
    if (auto* refused = std::get_if<RemoteRefusal>(&started))
        return {false, refused->message};
    std::shared_ptr<SshLink> link = std::move(std::get<std::unique_ptr<SshLink>>(started));
    // Closing the link wakes the opening wherever it waits on the far side.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (cancelled) {
                link->close();
                return;
            }
            std::this_thread::sleep_for(kCancelLook);
        }
    });
    RemoteSide::Opening opening =
        RemoteSide::Open(link, name.path, name.homeRelative, RemoteRootText(name));
    done = true;
    watcher.join();
    if (cancelled)
        return {false, "The test was cancelled."};
    if (!opening.side)
        return {false, opening.message};
    return {true, "Connected: " + ShownPath(name) + " on " + name.host + " can be read."};
}

}  // namespace pairwell
