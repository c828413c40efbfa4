// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "remote/AgentLink.h"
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

// Reaches name's host as a comparison would, and ends as soon as its agent said hello (or
// cancelled is raised). Runs for as long as ssh takes: call it off the window's thread.
using ConnectionTest =
    std::function<ConnectionAnswer(const RemoteName& name, const std::atomic<bool>& cancelled)>;

// The real test: ssh started through SshLink with options, the agent's hello awaited.
ConnectionAnswer TestSshConnection(const RemoteName& name, const SshLinkOptions& options,
                                   const std::atomic<bool>& cancelled);

// Waits on link for the agent's hello: ok once it came, else why the stream ended (the link's
// own words where it ended before a word came); closes link either way.
ConnectionAnswer AwaitHello(AgentLink& link, const std::string& host,
                            const std::atomic<bool>& cancelled);

}  // namespace pairwell
