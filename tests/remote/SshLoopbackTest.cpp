// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "remote/LoopbackSshd.h"
#include "remote/RemoteName.h"

namespace pairwell::testing {
namespace {

std::vector<std::string> SplitAtNul(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
        words.push_back(text.substr(start, nul - start));
    return words;
}

// The words go through the real ssh, sshd and the far user's login shell: each must arrive as
// it was given, none may be read as an option of ssh or run as a command of the far shell.
TEST(SshLoopbackTest, TheFarCommandArrivesWordForWord) {
    LoopbackSshd sshd;
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    TempTree& tree = sshd.tree();
    const std::string owned = tree.path("owned");
    const std::string program =
        tree.path("it's $(touch " + owned + ") `touch " + owned + "` dir/print args");
    tree.file("it's $(touch " + owned + ") `touch " + owned + "` dir/print args",
              "#!/bin/sh\nprintf '%s\\0' \"$@\"\n");
    chmod(program.c_str(), 0755);
    const std::vector<std::string> words = {"agent", "--flag",
                                            "-v",    "-p",
                                            "99",    "-oProxyCommand=touch " + owned,
                                            "a b",   "$(touch " + owned + ")",
                                            "",      "it's",
                                            "~/x",   ";",
                                            "|",     "&",
                                            "*",     "\\"};
    std::vector<std::string> command = {program};
    command.insert(command.end(), words.begin(), words.end());

    const std::string port = std::to_string(sshd.port());
    struct Case {
        std::string name;
        std::string sshCommand;
    };
    const std::vector<Case> cases = {
        {"ssh://root@127.0.0.1:" + port + "/srv", sshd.sshCommand()},
        {"root@127.0.0.1:/srv", sshd.sshCommand() + " -p " + port},
        {"ssh://[::1]:" + port + "/", sshd.sshCommand() + " -l root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderName parsed = ParseFolderName(c.name);
        ASSERT_TRUE(std::holds_alternative<RemoteName>(parsed));
        auto built = BuildSshArguments(c.sshCommand, std::get<RemoteName>(parsed), command);
        ASSERT_EQ(built.index(), 0u) << std::get<1>(built).message;
        std::string out, err;
        int status = RunProgram(std::get<0>(built), out, err);
        if (c.name.find("[::1]") != std::string::npos && status == 255 &&
            TempTree::read(tree.path("sshd.log")).find("::1") != std::string::npos)
            continue;  // the machine has no IPv6 loopback
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(SplitAtNul(out), words) << err;
        EXPECT_FALSE(TempTree::linkStatus(owned).st_mode) << "a word ran as a command";
    }
}

// A far program named like an option reaches the far shell as a command name: no option of ssh
// (which would run the proxy here) nor of the far shell, started as "sh -c LINE".
TEST(SshLoopbackTest, AFarProgramNamedLikeAnOptionIsNoOptionOfSsh) {
    LoopbackSshd sshd;
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    TempTree& tree = sshd.tree();
    const std::string owned = tree.path("owned");
    const std::string proxy = tree.file("proxy", "#!/bin/sh\ntouch " + owned + "\n");
    chmod(proxy.c_str(), 0755);
    RemoteName name{"root", "127.0.0.1", static_cast<std::uint16_t>(sshd.port()), "/", false};
    auto built = BuildSshArguments(sshd.sshCommand(), name, {"-oProxyCommand=" + proxy});
    ASSERT_EQ(built.index(), 0u) << std::get<1>(built).message;
    std::string out, err;
    EXPECT_EQ(RunProgram(std::get<0>(built), out, err), 127) << err;  // the far shell's answer
    EXPECT_FALSE(TempTree::linkStatus(owned).st_mode) << "ssh took the far program for an option";
}

}  // namespace
}  // namespace pairwell::testing
