// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "remote/AgentLink.h"
#include "remote/RemoteName.h"

namespace pairwell {

// How ssh is started towards a far folder.
struct SshLinkOptions {
    std::string sshCommand;  // the words that start ssh (--ssh-command, PAIRWELL_SSH); "": ssh
    std::string remotePath;  // the far pairwell-cli (--remote-path); "": the one on the far PATH
    // The program ssh asks its passphrases and host-key questions through (the window's);
    // "": ssh asks on the terminal, if there is one, as it always does.
    std::string askpass;
    // Raised while the far side is being reached (Ctrl+C, the Stop button): ssh is ended and
    // the opening gives up, even where ssh waits on a host that does not answer.
    std::shared_ptr<const std::atomic<bool>> stop;
};

// The far program the agent is started as: remotePath, else pairwell-cli.
std::string FarProgram(const SshLinkOptions& options);

// ssh as a child process running the far agent: its standard input and output are this link's
// two ends, its error output is kept (the last few KiB) for whyEnded. Both ends are sockets, so
// a writer can send with MSG_NOSIGNAL and meet EPIPE, not SIGPIPE, once ssh is gone.
class SshLink final : public AgentLink {
  public:
    // Starts ssh (no shell involved) towards name's host; a refusal for the user where the
    // command cannot be built or ssh cannot be started.
    static std::variant<std::unique_ptr<SshLink>, RemoteRefusal> Start(
        const RemoteName& name, const SshLinkOptions& options);
    ~SshLink() override;
    SshLink(const SshLink&) = delete;
    SshLink& operator=(const SshLink&) = delete;

    int input() const override { return input_; }
    int output() const override { return output_; }
    std::string whyEnded() override;
    // Also wakes a read or a write blocked on either end, which then meets the end or fails.
    void close() override;
    // Ends ssh (SIGTERM, SIGKILL after a short wait) from any thread, while another may be
    // reading or writing the link's ends, which then meet the end: close() still follows. Once
    // the link is closed or ssh reaped it does nothing: the ends and the pid are no longer its.
    void interrupt();

    pid_t pid() const { return pid_; }

  private:
    SshLink() = default;
    void drainErrors();
    // Reaps ssh if it has ended, waiting up to waitMs for it; whether it has.
    bool reap(int waitMs);
    // ssh's error output so far, waiting up to waitMs for it to end.
    std::string errorText(int waitMs);

    pid_t pid_ = -1;
    bool ownSession_ = false;  // started in a session of its own: its whole group is ended
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int wake_[2] = {-1, -1};  // written to by close(): the drain stops at once
    std::thread drain_;
    // Held while the ends are shut or closed and while ssh is signalled or reaped, so that an
    // interrupt from another thread never meets a closed end or a reaped pid. Recursive: close()
    // reaps under it.
    std::recursive_mutex endMutex_;
    std::mutex mutex_;
    std::condition_variable errorsEnded_;
    std::string errorTail_;
    bool errorsDone_ = false;
    std::optional<int> status_;  // the wait status once reaped
    bool closed_ = false;
    bool interrupted_ = false;
    std::string host_;
    std::string farCommand_;  // as the far shell reads it, for messages
    std::string farProgram_;
};

}  // namespace pairwell
