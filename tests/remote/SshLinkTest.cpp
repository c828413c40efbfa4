// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/SshLink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "remote/LoopbackSshd.h"
#include "remote/RemoteSide.h"

namespace pairwell::testing {
namespace {

// A stand-in for ssh: its first word picks what it does, the rest are the words ssh would get.
constexpr const char* kFakeSsh = R"(#!/bin/sh
mode=$1
shift
case $mode in
banner) printf 'Welcome to the NAS\n' ;;
words) printf '%s\n' "$@" ;;
missing) echo "sh: 1: pairwell-cli: not found" >&2; exit 127 ;;
nofile) echo "bash: line 1: /opt/pw/bin/pairwell-cli: No such file or directory" >&2; exit 127 ;;
cshell) echo "pairwell-cli: Command not found." >&2; exit 1 ;;
hostkey) printf 'Host key verification failed.\r\n' >&2; exit 255 ;;
refused) echo "ssh: connect to host nas port 22: Connection refused" >&2; exit 255 ;;
sshnotfound) echo "Warning: Identity file /k not found" >&2; exit 255 ;;
silent255) exit 255 ;;
crashed) echo "agent: out of memory" >&2; exit 3 ;;
chatty) head -c 200000 /dev/zero | tr '\0' 'x' >&2; echo >&2; echo "Permission denied (publickey)." >&2; exit 255 ;;
killed) kill -9 $$ ;;
env) printf '%s|%s|' "$SSH_ASKPASS" "$SSH_ASKPASS_REQUIRE"
     if [ -t 0 ]; then printf 'tty|'; else printf 'no tty|'; fi
     if (: </dev/tty) 2>/dev/null; then printf 'terminal'; else printf 'no terminal'; fi ;;
echo) cat ;;
hang) trap '' TERM; exec sleep 1000 ;;
esac
)";

struct FakeSsh {
    TempTree tree;
    std::string script = tree.file("fake ssh", kFakeSsh);
    FakeSsh() { chmod(script.c_str(), 0755); }
    SshLinkOptions options(const std::string& mode, std::string remotePath = {}) const {
        return {"'" + script + "' " + mode, std::move(remotePath), {}, {}};
    }
};

const RemoteName kNas{"", "nas", std::nullopt, "/srv/photos", false};

std::unique_ptr<SshLink> Started(const RemoteName& name, const SshLinkOptions& options) {
    auto started = SshLink::Start(name, options);
    if (auto* refused = std::get_if<RemoteRefusal>(&started)) {
        ADD_FAILURE() << refused->message;
        return nullptr;
    }
    return std::move(std::get<0>(started));
}

// Everything the far side sent, up to the end of the stream.
std::string ReadAll(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// Each way ssh or the far side can end the stream gives its own reason, in the words of whoever
// said it; the far program missing names the command tried and the way out.
TEST(SshLinkTest, TheStreamsEndSaysWhy) {
    FakeSsh fake;
    struct Case {
        std::string mode;
        std::string remotePath;
        std::string out;  // what the far side printed on its output
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    };
    const std::string install = "Install the pairwell package on nas";
    const std::vector<Case> cases = {
        {"banner", "", "Welcome to the NAS\n", {"the agent on nas ended the connection"}, {":"}},
        {"missing",
         "",
         "",
         {"pairwell-cli was not found on nas", "ssh ran 'pairwell-cli agent' there",
          "the far shell answered: sh: 1: pairwell-cli: not found", install, "--remote-path PATH"},
         {}},
        {"nofile",
         "/opt/pw/bin/pairwell-cli",
         "",
         {"/opt/pw/bin/pairwell-cli was not found on nas",
          "ssh ran '/opt/pw/bin/pairwell-cli agent' there", "No such file or directory", install},
         {}},
        {"cshell",
         "",
         "",
         {"pairwell-cli was not found on nas", "Command not found.", install},
         {}},
        {"hostkey",
         "",
         "",
         {"ssh could not reach nas: Host key verification failed."},
         {"\r", "pairwell package"}},
        {"refused",
         "",
         "",
         {"ssh could not reach nas: ssh: connect to host nas port 22: Connection refused"},
         {}},
        // ssh's own failure is never taken for the far program missing.
        {"sshnotfound",
         "",
         "",
         {"ssh could not reach nas: Warning: Identity file /k not found"},
         {"pairwell package"}},
        {"silent255", "", "", {"ssh could not reach nas (exit status 255)"}, {}},
        {"crashed", "", "", {"ended with exit status 3: agent: out of memory"}, {}},
        // More error output than a pipe holds: ssh is never blocked on it, its last words kept.
        {"chatty", "", "", {"ssh could not reach nas: ", "Permission denied (publickey)."}, {}},
        {"killed", "", "", {"ssh to nas was ended by signal 9"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto link = Started(kNas, fake.options(c.mode, c.remotePath));
        ASSERT_TRUE(link);
        EXPECT_EQ(ReadAll(link->input()), c.out);
        const std::string why = link->whyEnded();
        for (const std::string& part : c.said)
            EXPECT_NE(why.find(part), std::string::npos) << why;
        for (const std::string& part : c.notSaid)
            EXPECT_EQ(why.find(part), std::string::npos) << why;
        EXPECT_LT(why.size(), 20'000u);
        link->close();
    }
}

// The far command is the agent, under the name --remote-path gives where it gives one.
TEST(SshLinkTest, SshGetsTheHostAndTheAgentCommand) {
    FakeSsh fake;
    struct Case {
        RemoteName name;
        std::string remotePath;
        std::string words;
    };
    const std::vector<Case> cases = {
        {kNas, "", "-T\n--\nnas\npairwell-cli\nagent\n"},
        {{"me", "nas", 2222, "/srv", false},
         "~/bin/pairwell-cli",
         "-T\n-l\nme\n-p\n2222\n--\nnas\n~/bin/pairwell-cli\nagent\n"},
        {kNas, "/opt/my tools/pairwell-cli", "-T\n--\nnas\n'/opt/my tools/pairwell-cli'\nagent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        auto link = Started(c.name, fake.options("words", c.remotePath));
        ASSERT_TRUE(link);
        EXPECT_EQ(ReadAll(link->input()), c.words);
    }
}

// Named an askpass program, ssh asks through it and has no terminal to ask on; without one the
// environment stays the user's. Its standard input is never a terminal.
TEST(SshLinkTest, AnAskpassProgramTakesSshsQuestions) {
    FakeSsh fake;
    ASSERT_EQ(unsetenv("SSH_ASKPASS"), 0);
    struct Case {
        std::string askpass;
        std::string seen;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/pairwell-askpass", "/usr/bin/pairwell-askpass|force|no tty|no terminal"},
        {"", "||no tty|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.askpass);
        SshLinkOptions options = fake.options("env");
        options.askpass = c.askpass;
        auto link = Started(kNas, options);
        ASSERT_TRUE(link);
        const std::string seen = ReadAll(link->input());
        // Without askpass the terminal is whatever this test runs under.
        EXPECT_TRUE(seen.starts_with(c.seen)) << seen;
    }
}

// Both ends carry bytes, and a writer meets EPIPE, not SIGPIPE, once the far side is gone.
TEST(SshLinkTest, BytesGoBothWays) {
    FakeSsh fake;
    auto link = Started(kNas, fake.options("echo"));
    ASSERT_TRUE(link);
    const std::string sent = "pairwell-agent 1-1\n" + std::string(300'000, 'b');
    auto reader = std::async(std::launch::async, [&] { return ReadAll(link->input()); });
    ASSERT_EQ(send(link->output(), sent.data(), sent.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(sent.size()));
    shutdown(link->output(), SHUT_WR);
    EXPECT_EQ(reader.get(), sent);
    EXPECT_EQ(link->whyEnded(), "the agent on nas ended the connection");
    EXPECT_EQ(send(link->output(), "x", 1, MSG_NOSIGNAL), -1);
    EXPECT_EQ(errno, EPIPE);
}

// Stop: a far side that hangs and ignores SIGTERM is ended and reaped within a second, and a
// read waiting on it returns.
TEST(SshLinkTest, CloseEndsAHungSshWithinASecond) {
    FakeSsh fake;
    for (const std::string askpass : {"", "/bin/false"}) {
        SCOPED_TRACE(askpass);
        SshLinkOptions options = fake.options("hang");
        options.askpass = askpass;
        auto link = Started(kNas, options);
        ASSERT_TRUE(link);
        auto reader = std::async(std::launch::async, [&] {
            char byte;
            return read(link->input(), &byte, 1);
        });
        EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        const pid_t pid = link->pid();
        const auto start = std::chrono::steady_clock::now();
        link->close();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        EXPECT_LE(reader.get(), 0);
        EXPECT_EQ(kill(pid, 0), -1) << "ssh was not reaped";
        EXPECT_EQ(link->whyEnded(), "the connection to nas was closed");
    }
}

// A stop that comes once the link is closed, or once ssh ended and was reaped, leaves alone the
// pid and the descriptors, which may already be another's: it returns at once.
TEST(SshLinkTest, AnInterruptAfterTheEndTouchesNothing) {
    FakeSsh fake;
    struct Case {
        const char* what;
        const char* mode;
        std::function<void(SshLink&)> end;
    };
    const std::vector<Case> cases = {
        {"closed", "hang", [](SshLink& link) { link.close(); }},
        {"reaped", "crashed", [](SshLink& link) { link.whyEnded(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto link = Started(kNas, fake.options(c.mode));
        ASSERT_TRUE(link);
        c.end(*link);
        const auto start = std::chrono::steady_clock::now();
        link->interrupt();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    }
}

// The terminal's Ctrl+C is this program's stop, not ssh's end: held back from an ssh that shares
// the terminal, so that the copy under way gives up and the rest is still verified over the
// link; an ssh in a session of its own (the window's) has no terminal to get it from.
TEST(SshLinkTest, TheTerminalsCtrlCReachesTheProgramNotSsh) {
    for (const std::string askpass : {"", "/bin/false"}) {
        SCOPED_TRACE(askpass);
        // grep in ssh's place, as a shell would clear the mask: it prints its own signals held
        // ("-T --" and the far words after them are an option and files to it).
        SshLinkOptions options{"grep SigBlk /proc/self/status", {}, askpass, {}};
        auto link = Started(kNas, options);
        ASSERT_TRUE(link);
        const std::string seen = ReadAll(link->input());
        const std::size_t at = seen.find("SigBlk:");
        ASSERT_NE(at, std::string::npos) << seen;
        const unsigned long long held = std::stoull(seen.substr(at + 7), nullptr, 16);
        EXPECT_EQ((held >> (SIGINT - 1)) & 1, askpass.empty() ? 1u : 0u);
        EXPECT_EQ((held >> (SIGTERM - 1)) & 1, 0u);
    }
}

// A stop raised while the far side is reached ends ssh, even one that ignores SIGTERM and never
// answers, and the opening says it stopped.
TEST(SshLinkTest, AStopWhileReachingTheFarSideEndsSshWithinASecond) {
    FakeSsh fake;
    SshLinkOptions options = fake.options("hang");
    auto stop = std::make_shared<std::atomic<bool>>(false);
    options.stop = stop;
    RemoteOpener open = SshRemoteOpener(options);
    auto opening =
        std::async(std::launch::async, [&] { return open(kNas, "ssh://nas/srv/photos/"); });
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    const auto start = std::chrono::steady_clock::now();
    stop->store(true);
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const OpenedSide opened = opening.get();
    EXPECT_EQ(opened.state, OpenedSide::State::Failed);
    EXPECT_FALSE(opened.side);
    EXPECT_EQ(opened.message, "stopped");
}

TEST(SshLinkTest, WhatCannotStartIsRefused) {
    struct Case {
        std::string sshCommand;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/ssh -v", "could not start '/nonexistent/ssh': No such file or directory"},
        {"ssh 'unclosed", "the command 'ssh 'unclosed'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sshCommand);
        auto started = SshLink::Start(kNas, {c.sshCommand, {}, {}, {}});
        ASSERT_EQ(started.index(), 1u);
        EXPECT_NE(std::get<1>(started).message.find(c.message), std::string::npos)
            << std::get<1>(started).message;
    }
    auto started = SshLink::Start(kNas, {"ssh", "pairwell\ncli", {}, {}});
    ASSERT_EQ(started.index(), 1u);
    EXPECT_NE(std::get<1>(started).message.find("control character"), std::string::npos);
}

// Through the real ssh and an sshd of the test: the host-key refusals in ssh's words, the far
// program missing, and the agent's bytes both ways.
TEST(SshLinkTest, ThroughTheLoopbackSshd) {
    LoopbackSshd sshd;
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    TempTree& tree = sshd.tree();
    std::string out, err;
    ASSERT_EQ(
        RunProgram({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", tree.path("other_key")},
                   out, err),
        0)
        << err;
    const std::string port = std::to_string(sshd.port());
    std::ofstream(tree.path("changed_hosts"))
        << "[127.0.0.1]:" << port << " " << TempTree::read(tree.path("other_key.pub"));
    const std::string agent =
        tree.file("agent", "#!/bin/sh\nprintf 'pairwell-agent 1-1\\n'\ncat\n");
    chmod(agent.c_str(), 0755);
    const RemoteName name{"root", "127.0.0.1", static_cast<std::uint16_t>(sshd.port()), "/", false};
    struct Case {
        std::string what;
        std::string sshOptions;
        std::string remotePath;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"unknown host key",
         " -o UserKnownHostsFile=/dev/null",
         "",
         {"ssh could not reach 127.0.0.1: ", "host key is known", "Host key verification failed."}},
        {"changed host key",
         " -o UserKnownHostsFile='" + tree.path("changed_hosts") + "'",
         "",
         {"ssh could not reach 127.0.0.1: ", "REMOTE HOST IDENTIFICATION HAS CHANGED",
          "Host key verification failed."}},
        {"agent missing",
         "",
         tree.path("no such folder/pairwell-cli"),
         {tree.path("no such folder/pairwell-cli") + " was not found on 127.0.0.1",
          "Install the pairwell package on 127.0.0.1", "--remote-path"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto link = Started(name, {sshd.sshCommand() + c.sshOptions, c.remotePath, {}, {}});
        ASSERT_TRUE(link);
        EXPECT_EQ(ReadAll(link->input()), "");
        const std::string why = link->whyEnded();
        for (const std::string& part : c.said)
            EXPECT_NE(why.find(part), std::string::npos) << why;
    }

    auto link = Started(name, {sshd.sshCommand(), agent, {}, {}});
    ASSERT_TRUE(link);
    const std::string hello = "pairwell-agent 1-1\n";
    std::string got(hello.size(), '\0');
    ASSERT_EQ(read(link->input(), got.data(), got.size()), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, hello);
    ASSERT_EQ(send(link->output(), "frames", 6, MSG_NOSIGNAL), 6);
    shutdown(link->output(), SHUT_WR);
    EXPECT_EQ(ReadAll(link->input()), "frames");
}

}  // namespace
}  // namespace pairwell::testing
