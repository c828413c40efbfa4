// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ConnectionTest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystemServices.h"
#include "remote/LoopbackSshd.h"

namespace pairwell::testing {
namespace {

// A stand-in for ssh: its first word picks what the far side does; "agent" runs the real one.
constexpr const char* kFakeSsh = R"(#!/bin/sh
case $1 in
agent) exec "$PAIRWELL_CLI" agent ;;
mute) printf 'pairwell-agent 1-1\n'; exec sleep 30 ;;
denied) echo "root@nas: Permission denied (publickey)." >&2; exit 255 ;;
banner) printf 'Welcome to the NAS\n'; exec sleep 30 ;;
missing) echo "sh: 1: pairwell-cli: not found" >&2; exit 127 ;;
hang) exec sleep 30 ;;
esac
)";

using Clock = std::chrono::steady_clock;

const RemoteName kNas{"", "nas", std::nullopt, "/srv/photos", false};

struct FakeSsh {
    TempTree tree;
    std::string script;
    FakeSsh() {
        std::string text = kFakeSsh;
        text.replace(text.find("$PAIRWELL_CLI"), 13, PAIRWELL_CLI);
        script = tree.file("fake ssh", text);
        chmod(script.c_str(), 0755);
    }
    SshLinkOptions options(const std::string& mode) const {
        return {"'" + script + "' " + mode, {}, {}, {}};
    }
};

// Each way the far side answers is told apart, in the agent's, ssh's or the far shell's own
// words, and the test never outlasts its answer: ssh is let go once the folder opened.
// The status while a far folder is listed names it as rsync would, with its files so far.
TEST(ConnectionTestTest, TheListingCaptionNamesTheFolderAndItsFilesSoFar) {
    const RemoteName home{"me", "nas", 2222, "photos", true};
    const RemoteName homeItself{"", "nas", std::nullopt, "", true};
    struct Case {
        RemoteName name;
        std::int64_t files;
        std::string caption;
    };
    const std::vector<Case> cases = {
        {kNas, 41'230, "Listing nas:/srv/photos: 41,230 files"},
        {kNas, 0, "Listing nas:/srv/photos: 0 files"},
        {kNas, 1, "Listing nas:/srv/photos: 1 file"},
        {kNas, 999, "Listing nas:/srv/photos: 999 files"},
        {kNas, 1'234'567, "Listing nas:/srv/photos: 1,234,567 files"},
        {home, 1000, "Listing nas:~/photos: 1,000 files"},
        {homeItself, 12, "Listing nas:~: 12 files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(ListingCaption(c.name, c.files), c.caption);
    }
}

TEST(ConnectionTestTest, AnswersWhatTheWayToTheFolderGives) {
    FakeSsh fake;
    TempTree far;
    const std::string root = WithoutTrailingSeparators(far.folder("photos"));
    struct Case {
        std::string mode;
        std::string path;
        bool ok;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"agent", root, true, "Connected: " + root + " on nas can be read."},
        {"agent", root + "/missing", false, "missing"},
        {"denied", root, false,
         "ssh could not reach nas: root@nas: Permission denied (publickey)."},
        {"banner", root, false, "is your shell printing text?"},
        {"missing", root, false, "pairwell-cli was not found on nas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.path);
        std::atomic<bool> cancelled{false};
        const auto start = Clock::now();
        ConnectionAnswer answer = TestSshConnection({"", "nas", std::nullopt, c.path, false},
                                                    fake.options(c.mode), cancelled);
        EXPECT_EQ(answer.ok, c.ok) << answer.text;
        EXPECT_NE(answer.text.find(c.said), std::string::npos) << answer.text;
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
}

// Cancel ends the test at once, whether ssh has said nothing yet or the far side never
// answers the opening of its folder.
TEST(ConnectionTestTest, CancelEndsAHungTestAtOnce) {
    FakeSsh fake;
    for (const char* mode : {"hang", "mute"}) {
        SCOPED_TRACE(mode);
        std::atomic<bool> cancelled{false};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancelled = true;
        });
        const auto start = Clock::now();
        ConnectionAnswer answer = TestSshConnection(kNas, fake.options(mode), cancelled);
        canceller.join();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text, "The test was cancelled.");
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    }
}

TEST(ConnectionTestTest, ANameSshCannotTakeIsRefusedBeforeItStarts) {
    std::atomic<bool> cancelled{false};
    ConnectionAnswer answer =
        TestSshConnection({"", "-oProxyCommand=x", std::nullopt, "/p", false}, {}, cancelled);
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.text.find("starts with '-'"), std::string::npos) << answer.text;
}

// Through the real ssh: the far folder opens; a host whose key is unknown is refused in ssh's
// words.
TEST(ConnectionTestTest, ThroughTheLoopbackSshd) {
    LoopbackSshd sshd;
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    const RemoteName name{"root", "127.0.0.1", static_cast<std::uint16_t>(sshd.port()),
                          WithoutTrailingSeparators(sshd.tree().folder("far")), false};
    std::atomic<bool> cancelled{false};
    ConnectionAnswer reached =
        TestSshConnection(name, {sshd.sshCommand(), PAIRWELL_CLI, {}, {}}, cancelled);
    EXPECT_TRUE(reached.ok) << reached.text;
    EXPECT_NE(reached.text.find("can be read"), std::string::npos) << reached.text;
    ConnectionAnswer unknown = TestSshConnection(
        name, {sshd.sshCommand() + " -o UserKnownHostsFile=/dev/null", PAIRWELL_CLI, {}, {}},
        cancelled);
    EXPECT_FALSE(unknown.ok);
    EXPECT_NE(unknown.text.find("Host key verification failed."), std::string::npos)
        << unknown.text;
}

// ssh's host-key question goes to the askpass program named, never to a terminal, and its
// answer is ssh's: "yes" lets the connection on and keeps the key, "no" ends it in ssh's words.
TEST(ConnectionTestTest, AnUnknownHostKeyIsAskedThroughTheAskpassProgram) {
    LoopbackSshd sshd;
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    TempTree& tree = sshd.tree();
    // ssh 9.2 asks its askpass program only where a display is named.
    const char* display = std::getenv("DISPLAY");
    const std::string oldDisplay = display ? display : "";
    setenv("DISPLAY", ":99", 1);
    const RemoteName name{"root", "127.0.0.1", static_cast<std::uint16_t>(sshd.port()),
                          WithoutTrailingSeparators(tree.folder("far")), false};
    struct Case {
        std::string answer;
        bool ok;
        std::string said;
    };
    const std::vector<Case> cases = {
        {"no", false, "Host key verification failed."},
        {"yes", true, "can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::string asked = tree.path("asked-" + c.answer);
        const std::string askpass =
            tree.file("askpass-" + c.answer,
                      "#!/bin/sh\nprintf '%s' \"$1\" >> '" + asked + "'\necho " + c.answer + "\n");
        chmod(askpass.c_str(), 0755);
        const std::string knownHosts = tree.file("known-" + c.answer, "");
        const std::string ssh = sshd.sshCommand() +
                                " -o BatchMode=no -o StrictHostKeyChecking=ask"
                                " -o UserKnownHostsFile='" +
                                knownHosts + "'";
        std::atomic<bool> cancelled{false};
        ConnectionAnswer answer =
            TestSshConnection(name, {ssh, PAIRWELL_CLI, askpass, {}}, cancelled);
        EXPECT_EQ(answer.ok, c.ok) << answer.text;
        EXPECT_NE(answer.text.find(c.said), std::string::npos) << answer.text;
        EXPECT_NE(TempTree::read(asked).find("(yes/no"), std::string::npos)
            << TempTree::read(asked);
        EXPECT_EQ(TempTree::read(knownHosts).empty(), !c.ok);
    }
    if (display)
        setenv("DISPLAY", oldDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace
}  // namespace pairwell::testing
