// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "remote/AgentLink.h"

namespace pairwell {
class PosixFileSystem;
}

namespace pairwell::testing {

// An agent served on a thread of the test, over a socket pair; fs, where given, is the far
// file system it serves the folder through.
class ThreadAgentLink final : public AgentLink {
  public:
    explicit ThreadAgentLink(PosixFileSystem* fs = nullptr);
    ~ThreadAgentLink() override;
    int input() const override { return ours_; }
    int output() const override { return ours_; }
    std::string whyEnded() override { return "the test's agent ended"; }
    void close() override;

  private:
    int ours_ = -1;
    std::thread serving_;
};

// An agent on a thread of the test whose answers pass a relay that counts their bytes: what
// crossed the link from the far side.
class CountedAgentLink final : public AgentLink {
  public:
    explicit CountedAgentLink(PosixFileSystem* fs = nullptr);
    ~CountedAgentLink() override;
    int input() const override { return answers_; }
    int output() const override { return requests_; }
    std::string whyEnded() override { return "the test's agent ended"; }
    void close() override;
    std::int64_t bytesAnswered() const { return answered_.load(); }

  private:
    int requests_ = -1;
    int answers_ = -1;
    std::atomic<std::int64_t> answered_{0};
    std::thread serving_;
    std::thread relay_;
};

// The built pairwell-cli's agent as a child process, over a socket pair: a far agent that can
// be killed.
class ChildAgentLink final : public AgentLink {
  public:
    ChildAgentLink();
    ~ChildAgentLink() override;
    int input() const override { return ours_; }
    int output() const override { return ours_; }
    std::string whyEnded() override;
    void close() override;
    pid_t pid() const { return pid_; }

  private:
    int ours_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
};

// A far end that says given bytes, then ends with given words.
class ScriptedLink final : public AgentLink {
  public:
    ScriptedLink(const std::string& says, std::string why);
    ~ScriptedLink() override;
    int input() const override { return read_; }
    int output() const override { return sink_; }
    std::string whyEnded() override { return why_; }
    void close() override {}

  private:
    int read_ = -1;
    int sink_ = -1;
    std::string why_;
};

}  // namespace pairwell::testing
