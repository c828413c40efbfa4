// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "remote/RemoteName.h"
#include "remote/SshLink.h"

namespace pairwell {

// What a test of the way to a far folder found, in words for the user.
struct ConnectionAnswer {
    bool ok = false;
    std::string text;  // ssh's own error text where it said one

    bool operator==(const ConnectionAnswer&) const = default;
};

// The status while name's host is reached: "Connecting to nas...".
std::string ConnectingCaption(const RemoteName& name);
// The status while name's folder is listed: "Listing nas:/srv/photos: 41,230 files".
std::string ListingCaption(const RemoteName& name, std::int64_t files);

// Reaches name's folder as a comparison would, and ends once it is open (or cancelled is
// raised). Runs for as long as ssh takes: call it off the window's thread.
using ConnectionTest =
    std::function<ConnectionAnswer(const RemoteName& name, const std::atomic<bool>& cancelled)>;

// The real test: ssh started through SshLink with options, the far folder opened by its agent as
// a comparison opens it, then let go.
ConnectionAnswer TestSshConnection(const RemoteName& name, const SshLinkOptions& options,
                                   const std::atomic<bool>& cancelled);

}  // namespace pairwell
