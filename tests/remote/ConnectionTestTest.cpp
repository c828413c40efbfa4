// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ConnectionTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "remote/LoopbackSshd.h"

namespace pairwell::testing {
namespace {

// A stand-in for ssh: its first word picks what the far side does.
constexpr const char* kFakeSsh = R"(#!/bin/sh
case $1 in
agent) printf 'pairwell-agent 1-1\n'; exec sleep 30 ;;
slow) sleep 0.3; printf 'pairwell-'; sleep 0.3; printf 'agent 1-1\n'; exec sleep 30 ;;
denied) echo "root@nas: Permission denied (publickey)." >&2; exit 255 ;;
banner) printf 'Welcome to the NAS\n'; exec sleep 30 ;;
missing) echo "sh: 1: pairwell-cli: not found" >&2; exit 127 ;;
hang) exec sleep 30 ;;
esac
)";

using Clock = std::chrono::steady_clock;

const RemoteName kNas{"", "nas", std::nullopt, "/srv/photos", false};

// Each way the far side answers is told apart, in ssh's or the far shell's own words, and the
// test never outlasts its answer: ssh is ended as soon as the hello came.
TEST(ConnectionTestTest, AnswersWhatTheWayToTheHostGives) {
    TempTree tree;
    const std::string script = tree.file("fake ssh", kFakeSsh);
    chmod(script.c_str(), 0755);
    struct Case {
        std::string mode;
        bool ok;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"agent", true, "pairwell answers on nas"},
        {"slow", true, "pairwell answers on nas"},
        {"denied", false, "ssh could not reach nas: root@nas: Permission denied (publickey)."},
        {"banner", false, "ssh reached nas, but the far side printed text before the agent"},
        {"missing", false, "pairwell-cli was not found on nas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::atomic<bool> cancelled{false};
        const auto start = Clock::now();
        ConnectionAnswer answer =
            TestSshConnection(kNas, {"'" + script + "' " + c.mode, {}, {}}, cancelled);
        EXPECT_EQ(answer.ok, c.ok) << answer.text;
        EXPECT_NE(answer.text.find(c.said), std::string::npos) << answer.text;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(ConnectionTestTest, CancelEndsAHungSshAtOnce) {
    TempTree tree;
    const std::string script = tree.file("fake ssh", kFakeSsh);
    chmod(script.c_str(), 0755);
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelled = true;
    });
    const auto start = Clock::now();
    ConnectionAnswer answer = TestSshConnection(kNas, {"'" + script + "' hang", {}, {}}, cancelled);
    canceller.join();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "The test was cancelled.");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

TEST(ConnectionTestTest, ANameSshCannotTakeIsRefusedBeforeItStarts) {
    std::atomic<bool> cancelled{false};
    ConnectionAnswer answer =
        TestSshConnection({"", "-oProxyCommand=x", std::nullopt, "/p", false}, {}, cancelled);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.text.find("starts with '-'"), std::string::npos) << answer.text;
}

// Through the real ssh: an agent there answers; a host whose key is unknown is refused in ssh's
// words.
TEST(ConnectionTestTest, ThroughTheLoopbackSshd) {
    LoopbackSshd sshd;
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    const std::string agent =
        sshd.tree().file("agent", "#!/bin/sh\nprintf 'pairwell-agent 1-1\\n'\nexec cat\n");
    chmod(agent.c_str(), 0755);
    const RemoteName name{"root", "127.0.0.1", static_cast<std::uint16_t>(sshd.port()), "/", false};
    std::atomic<bool> cancelled{false};
    ConnectionAnswer reached = TestSshConnection(name, {sshd.sshCommand(), agent, {}}, cancelled);
    EXPECT_TRUE(reached.ok) << reached.text;
    ConnectionAnswer unknown = TestSshConnection(
        name, {sshd.sshCommand() + " -o UserKnownHostsFile=/dev/null", agent, {}}, cancelled);
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.text.find("Host key verification failed."), std::string::npos)
        << unknown.text;
}

}  // namespace
}  // namespace pairwell::testing
