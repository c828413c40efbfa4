// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "fixtures/TempTree.h"

namespace pairwell::testing {

// An sshd of the test's own on 127.0.0.1 (and ::1 where the machine has it), on a free port,
// with its own host and client keys, and the ssh_config a client needs to reach it without a
// question. Needs root and openssh-server; ready() says whether it came up, why() why not.
class LoopbackSshd {
  public:
    LoopbackSshd();
    ~LoopbackSshd();
    LoopbackSshd(const LoopbackSshd&) = delete;
    LoopbackSshd& operator=(const LoopbackSshd&) = delete;

    bool ready() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    int port() const { return port_; }
    // "ssh -F <its config>": the ssh command a test hands on.
    std::string sshCommand() const;
    TempTree& tree() { return tree_; }

  private:
    TempTree tree_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string why_;
};

// Runs argv (looked up in PATH) with stdin from /dev/null and answers its exit status (-1 when
// it could not run); its output goes into out, its error output into err.
int RunProgram(const std::vector<std::string>& argv, std::string& out, std::string& err);

}  // namespace pairwell::testing
