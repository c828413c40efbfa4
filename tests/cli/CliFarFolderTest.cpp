// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "fixtures/MemorySide.h"
#include "fixtures/TempTree.h"
#include "platform/CliYielder.h"
#include "platform/PosixFileSystem.h"

namespace pairwell::cli {
namespace {

// The ssh command: the option, else the environment's, else ssh's own default.
TEST(CliFarFolderTest, TheSshCommandIsTheOptionsElseTheEnvironments) {
    // The environment is an optional because an unset variable and a set one take different paths
    // below; an empty string could not stand for "unset".
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> environment;
        std::string sshCommand;
        std::string remotePath;
    };
    // The third case sets both sources, and the option's "ssh -i key" has to win over the
    // environment's "ssh -p 2222". The last two cases cover the two ways to write an option: with
    // its value as the next argument, and joined to it by "=".
    const std::vector<Case> cases = {
        {{"a", "b"}, std::nullopt, "", ""},
        {{"a", "b"}, "ssh -p 2222", "ssh -p 2222", ""},
        {{"--ssh-command", "ssh -i key", "a", "b"}, "ssh -p 2222", "ssh -i key", ""},
        {{"--ssh-command=ssh -4", "--remote-path", "~/bin/pairwell-cli", "a", "b"},
         std::nullopt,
         "ssh -4",
         "~/bin/pairwell-cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sshCommand);
        // The variable belongs to the whole process, so each case sets or clears it. Without the
        // clearing, the last case would still see "ssh -p 2222" from the one before.
        if (c.environment)
            setenv("PAIRWELL_SSH", c.environment->c_str(), 1);
        else
            unsetenv("PAIRWELL_SSH");
        CommonOptions options;
        ASSERT_TRUE(ParseCommonOptions(c.args, {}, options));
        EXPECT_EQ(options.ssh.sshCommand, c.sshCommand);
        EXPECT_EQ(options.ssh.remotePath, c.remotePath);
    }
    // Clears what the cases set, so that tests run later in this process do not pick it up.
    unsetenv("PAIRWELL_SSH");
}

// A far folder is compared on the side its opener gives; what the opener could not open is
// said in its words and ends the command before any walk.
TEST(CliFarFolderTest, AFarFolderIsComparedOnTheSideItsOpenerGives) {
    using State = OpenedSide::State;
    // The side in each answer stays null in the table, since the far folder is made anew for every
    // case; the opener below fills it in.
    struct Case {
        OpenedSide answer;
        bool compared;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{State::Open, nullptr, ""}, true, ""},
        {{State::Failed, nullptr, "ssh could not reach nas: Host key verification failed."},
         false,
         "ssh could not reach nas: Host key verification failed.\n"},
        {{State::Missing, nullptr, ""}, false, "Folder 2 did not exist!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        testing::TempTree here;
        here.file("a.txt", "alpha");
        auto far = std::make_shared<testing::MemorySide>("ssh://nas/srv/p/");
        // The two trees share no name: a.txt is only here and b.txt only there, which is what the
        // count of 2 at the end rests on.
        far->addFile("b.txt", "beta", {1'600'000'000, 0, true});
        CommonOptions options;
        options.folder1 = here.root();
        options.folder2 = "nas:/srv/p";
        options.openRemote = [&](const RemoteName&, const std::string&) {
            // Works on a copy because the table is const; only an Open answer is given a side.
            OpenedSide opened = c.answer;
            if (opened.state == State::Open)
                opened.side = far;
            return opened;
        };
        // Set by the callback alone, so it tells whether the command got past the opening of its
        // folders.
        bool walked = false;
        PosixFileSystem fs;
        CliYielder yielder;
        CompareStore store;
        ::testing::internal::CaptureStderr();
        const bool compared = RunComparison(
            options, fs, yielder, store, nullptr,
            [&](const std::string& folder1, const std::string& folder2, CompareOptions&) {
                EXPECT_EQ(folder1, here.root());
                // The callback gets the path of the opened side, not the text "nas:/srv/p" that
                // was typed as folder 2.
                EXPECT_EQ(folder2, "ssh://nas/srv/p/");
                // One expression does two things: it notes that the walk was reached and returns
                // true so that the comparison goes on.
                return walked = true;
            });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(compared, c.compared);
        EXPECT_EQ(walked, c.compared);
        // A refused folder leaves nothing to look at in the store, so the remaining checks are for
        // the Open case.
        if (!compared)
            continue;
        EXPECT_EQ(store.Side2, far);
        EXPECT_EQ(store.Folder2, "ssh://nas/srv/p/");
        EXPECT_EQ(store.NewCount(), 2);
    }
}

}  // namespace
}  // namespace pairwell::cli
