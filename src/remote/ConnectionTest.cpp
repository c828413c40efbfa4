// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ConnectionTest.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/Frames.h"

namespace pairwell {
namespace {

// How often a wait for the hello looks at the cancel flag.
constexpr int kCancelLookMs = 100;

}  // namespace

std::string ConnectingCaption(const RemoteName& name) {
    return "Connecting to " + name.host + "...";
}

ConnectionAnswer AwaitHello(AgentLink& link, const std::string& host,
                            const std::atomic<bool>& cancelled) {
    HelloReader hello;
    ConnectionAnswer answer;
    char buffer[4096];
    while (hello.state() == HelloReader::State::NeedMore) {
        if (cancelled) {
            link.close();
            return {false, "The test was cancelled."};
        }
        pollfd fd{link.input(), POLLIN, 0};
        const int ready = poll(&fd, 1, kCancelLookMs);
        if (ready < 0 && errno != EINTR) {
            answer.text = std::string("Waiting for ") + host + " failed: " + std::strerror(errno);
            link.close();
            return answer;
        }
        if (ready <= 0)
            continue;
        const ssize_t n = read(link.input(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            hello.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        // Nothing came at all: the link knows why (ssh's own words, the far program missing).
        if (hello.finish() == HelloReader::State::Refused) {
            answer.text = link.whyEnded();
            link.close();
            return answer;
        }
    }
    link.close();
    if (hello.state() == HelloReader::State::Refused) {
        answer.text = "ssh reached " + host + ", but " + hello.error();
        return answer;
    }
    answer.ok = true;
    answer.text = "Connected: pairwell answers on " + host + ".";
    return answer;
}

ConnectionAnswer TestSshConnection(const RemoteName& name, const SshLinkOptions& options,
                                   const std::atomic<bool>& cancelled) {
    auto started = SshLink::Start(name, options);
    if (auto* refused = std::get_if<RemoteRefusal>(&started))
        return {false, refused->message};
    return AwaitHello(*std::get<std::unique_ptr<SshLink>>(started), name.host, cancelled);
}

}  // namespace pairwell
