// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>

#include "remote/AgentLink.h"

namespace pairwell::testing {

// An agent served on a thread of the test, over a socket pair.
class ThreadAgentLink final : public AgentLink {
  public:
    ThreadAgentLink();
    ~ThreadAgentLink() override;
    int input() const override { return ours_; }
    int output() const override { return ours_; }
    std::string whyEnded() override { return "the test's agent ended"; }
    void close() override;

  private:
    int ours_ = -1;
    std::thread serving_;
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
