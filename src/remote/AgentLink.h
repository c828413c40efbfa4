// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pairwell {

// The byte stream between this program and an agent serving a far folder: the agent's output
// is read from input(), what is written to output() reaches the agent's input. Whoever started
// the agent (ssh as a child process, or a thread of a test) owns both descriptors.
class AgentLink {
  public:
    virtual ~AgentLink() = default;

    // Read end: the agent's hello, then its frames. Blocking unless the caller sets it otherwise.
    virtual int input() const = 0;
    // Write end: frames for the agent.
    virtual int output() const = 0;
    // Why the stream ended, in words for the user: ssh's own error text where it said one, the
    // far program missing, the agent killed. Asked once a read met the end or an error; it may
    // wait briefly for the process behind the link to finish.
    virtual std::string whyEnded() = 0;
    // Ends the link at once, whatever the far side is doing (Stop, a hung agent): both
    // descriptors closed, the process behind them ended and reaped.
    virtual void close() = 0;
};

}  // namespace pairwell
