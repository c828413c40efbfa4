// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tool with one folder on the far side of the loopback sshd, served there by
// the same tool's agent.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "remote/LoopbackSshd.h"

namespace pairwell::testing {
namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// argv started with its output into out and its error output into err, in a process group of
// its own, as a shell starts a job: a signal to the group reaches it and what it starts.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& out,
                   const std::string& err) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

// How many of this program's temporaries folder holds that are larger than atLeast bytes.
int TemporariesIn(const std::string& folder, off_t atLeast = -1) {
    int found = 0;
    DIR* listing = opendir(folder.c_str());
    while (dirent* entry = listing ? readdir(listing) : nullptr) {
        struct stat status {};
        found += std::string_view(entry->d_name).starts_with(".pairwell-") &&
                 stat((folder + entry->d_name).c_str(), &status) == 0 && status.st_size > atLeast;
    }
    if (listing)
        closedir(listing);
    return found;
}

// Every occurrence of from in text replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

class CliOverSshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!sshd.ready())
            GTEST_SKIP() << sshd.why();
        unsetenv("PAIRWELL_SSH");
        // The memory and the hash cache of these runs are the test's own.
        setenv("XDG_DATA_HOME", state.path("share").c_str(), 1);
    }

    // The far folder's name for a path of this machine, as the loopback sshd reaches it.
    std::string far(const std::string& path) const {
        std::string trimmed = path;
        if (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        return "ssh://root@127.0.0.1:" + std::to_string(sshd.port()) + trimmed;
    }
    // The tool run with args, reaching the far side through the fixture's ssh and agent unless
    // the args name their own.
    CliRun cli(std::vector<std::string> args, bool ownSsh = false) const {
        std::vector<std::string> argv = {PAIRWELL_CLI};
        const std::string command = args.front();
        args.erase(args.begin());
        argv.push_back(command);
        if (!ownSsh) {
            argv.push_back("--ssh-command=" + sshd.sshCommand());
            argv.push_back(std::string("--remote-path=") + PAIRWELL_CLI);
        }
        argv.insert(argv.end(), args.begin(), args.end());
        CliRun run;
        run.status = RunProgram(argv, run.out, run.err);
        return run;
    }

    LoopbackSshd sshd;
    TempTree state;
    TempTree here;
    TempTree there;
};

// --tsv of a comparison with the far folder is the local comparison of the same trees, line for
// line, but for the far folder's name in its paths; both directions of a sync land.
TEST_F(CliOverSshTest, AFarFolderComparesAndSyncsAsALocalOne) {
    here.file("same.txt", "same", 1'600'000'000);
    there.file("same.txt", "same", 1'600'000'000);
    here.file("newer here.txt", "v2", 1'700'000'000);
    there.file("newer here.txt", "v1", 1'600'000'000);
    here.file("sub/only here.txt", "h");
    there.file("deep/er/only there.txt", "t");
    there.file("odd\tname", "o");

    // Same size and time, other bytes: only a comparison by content tells them apart.
    here.file("sub/look alike.txt", "aaaa", 1'600'000'000);
    there.file("sub/look alike.txt", "bbbb", 1'600'000'000);
    const std::vector<std::vector<std::string>> forms = {
        {"--tsv"},
        {"--tsv", "--compare", "content"},
        {"--tsv", "--ignore", "sub/", "--ignore", "*.txt", "--ignore", "!same.txt"},
        {"--tsv", "--only", "txt", "--time-window", "2"},
    };
    for (const std::vector<std::string>& form : forms) {
        SCOPED_TRACE(form.back());
        std::vector<std::string> args = {"compare"};
        args.insert(args.end(), form.begin(), form.end());
        args.push_back(here.root());
        const CliRun local = cli([&] {
            auto a = args;
            a.push_back(there.root());
            return a;
        }());
        ASSERT_EQ(local.status, 1) << local.err;
        args.push_back(far(there.root()));
        const CliRun remote = cli(args);
        EXPECT_EQ(remote.status, 1) << remote.err;
        EXPECT_EQ(remote.err, "");
        EXPECT_EQ(Replaced(remote.out, far(there.root()) + "/", there.root()), local.out);
    }

    const CliRun sync = cli({"sync", "--mode", "double", "-q", here.root(), far(there.root())});
    EXPECT_EQ(sync.status, 0) << sync.err;
    EXPECT_EQ(TempTree::read(there.path("newer here.txt")), "v2");
    EXPECT_EQ(TempTree::read(there.path("sub/only here.txt")), "h");
    EXPECT_EQ(TempTree::read(here.path("deep/er/only there.txt")), "t");
    EXPECT_EQ(TempTree::read(here.path("odd\tname")), "o");
    EXPECT_EQ(TempTree::read(there.path("sub/look alike.txt")), "bbbb");
    const CliRun after = cli({"compare", "-q", far(there.root()), here.root()});
    EXPECT_EQ(after.status, 0) << after.out << after.err;

    // A far folder that is not there is told as a folder here would be.
    const CliRun missing = cli({"compare", here.root(), far(there.path("none"))});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "Folder 2 did not exist!\n");
}

// By content through ssh, with the far files hashed over there: one byte anywhere in a large
// file, equal bytes with other times and empty files are told as between two local folders.
TEST_F(CliOverSshTest, AComparisonByContentOfAFarFolderIsTheLocalOne) {
    constexpr std::size_t kLarge = (std::size_t{3} << 20) + 777;
    std::string large(kLarge, '\0');
    for (std::size_t i = 0; i < kLarge; ++i)
        large[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    struct Case {
        const char* name;
        std::size_t flipped;  // the far copy's byte flipped, or none
        std::int64_t farTime;
    };
    constexpr std::size_t kNone = std::string::npos;
    const std::vector<Case> cases = {
        {"first", 0, 1'600'000'100},
        {"middle", kLarge / 2, 1'600'000'000},
        {"last", kLarge - 1, 1'500'000'000},
        {"alike", kNone, 1'700'000'000},
    };
    for (const Case& c : cases) {
        std::string bytes = large;
        if (c.flipped != kNone)
            bytes[c.flipped] = static_cast<char>(bytes[c.flipped] ^ 0x01);
        here.file(c.name, large, 1'600'000'000);
        there.file(c.name, bytes, c.farTime);
    }
    here.file("empty", "", 1'600'000'000);
    there.file("empty", "", 1'600'000'009);
    const CliRun local =
        cli({"compare", "--tsv", "--compare", "content", here.root(), there.root()});
    ASSERT_EQ(local.status, 1) << local.err;
    for (const char* name : {"first", "middle", "last"})
        EXPECT_NE(local.out.find(name), std::string::npos) << name;
    const CliRun remote =
        cli({"compare", "--tsv", "--compare", "content", here.root(), far(there.root())});
    EXPECT_EQ(remote.status, 1) << remote.err;
    EXPECT_EQ(remote.err, "");
    EXPECT_EQ(Replaced(remote.out, far(there.root()) + "/", there.root()), local.out);
}

// The progress of a copy to the far side counts the bytes as they go over the wire, within the
// file too.
TEST_F(CliOverSshTest, TheProgressCountsTheBytesSentWithinAFile) {
    const std::string big = here.file("big.bin", "");
    ASSERT_EQ(truncate(big.c_str(), std::int64_t{256} << 20), 0);
    const CliRun run =
        cli({"sync", "--mode", "left", "--progress", here.root(), far(there.root())});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TempTree::linkStatus(there.path("big.bin")).st_size, std::int64_t{256} << 20);
    bool within = false;
    for (std::size_t at = 0; at < run.err.size();) {
        const std::size_t end = std::min(run.err.find_first_of("\r\n", at), run.err.size());
        const std::string line = run.err.substr(at, end - at);
        within = within || (line.starts_with("copying: 0 of 1 files, ") &&
                            !line.starts_with("copying: 0 of 1 files, 0 B "));
        at = end + 1;
    }
    EXPECT_TRUE(within) << run.err;
}

// With --remember, a file deleted here since the last sync is deleted over there, into the far
// side's trash; the memory stays here.
TEST_F(CliOverSshTest, TheMemoryOfAFarPairDeletesOnTheFarSide) {
    here.file("kept.txt", "k");
    here.file("gone.txt", "g");
    // The far agent's trash is the test's own too.
    const std::string agent =
        state.file("agent", "#!/bin/sh\nXDG_DATA_HOME='" + state.path("far share") + "' exec '" +
                                std::string(PAIRWELL_CLI) + "' \"$@\"\n");
    chmod(agent.c_str(), 0755);
    auto sync = [&] {
        return cli(
            {"sync", "--mode", "double", "--remember", "-q", "--ssh-command=" + sshd.sshCommand(),
             "--remote-path=" + agent, here.root(), far(there.root())},
            true);
    };
    const CliRun first = sync();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(TempTree::read(there.path("gone.txt")), "g");
    ASSERT_EQ(unlink(here.path("gone.txt").c_str()), 0);
    const CliRun second = sync();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_FALSE(TempTree::linkStatus(there.path("gone.txt")).st_mode) << second.out;
    EXPECT_EQ(TempTree::read(there.path("kept.txt")), "k");
    EXPECT_FALSE(TempTree::linkStatus(here.path("gone.txt")).st_mode);
    // Nothing of the pair's memory is kept over there.
    EXPECT_EQ(TempTree::names(there.root()), std::vector<std::string>{"kept.txt"});
}

// What keeps a run from reaching the far folder is said in ssh's or the far shell's words and
// ends it with status 2; the ssh command comes from --ssh-command, else PAIRWELL_SSH.
TEST_F(CliOverSshTest, WhatKeepsTheFarSideAwayIsSaid) {
    const std::string cli = PAIRWELL_CLI;
    const std::string banner =
        there.file("banner agent", "#!/bin/sh\necho 'Welcome!'\nexec '" + cli + "' \"$@\"\n");
    chmod(banner.c_str(), 0755);
    const std::string unknownKey = sshd.sshCommand() + " -o UserKnownHostsFile=/dev/null";
    // The host's entry holds another key: a machine put in its place, or a reinstalled one.
    const std::string port = std::to_string(sshd.port());
    const std::string otherKey =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJyFkEcvHZ4CatYh4x/G5dGwii2/LKEdj++WWP+aDRnh\n";
    const std::string changedHosts =
        there.file("changed_known_hosts", "[127.0.0.1]:" + port + " " + otherKey);
    const std::string changedKey =
        sshd.sshCommand() + " -o UserKnownHostsFile='" + changedHosts + "'";
    const std::string otherVersion =
        there.file("newer agent", "#!/bin/sh\nprintf 'pairwell-agent 7-9\\n'\nsleep 5\n");
    chmod(otherVersion.c_str(), 0755);
    struct Case {
        std::string what;
        std::vector<std::string> options;
        std::string environment;  // PAIRWELL_SSH, where set
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"host key unknown",
         {"--ssh-command", unknownKey, "--remote-path", cli},
         "",
         {"ssh could not reach 127.0.0.1: ", "Host key verification failed."}},
        {"the environment's ssh command",
         {"--remote-path", cli},
         unknownKey,
         {"Host key verification failed."}},
        {"the option wins over the environment",
         {"--ssh-command", sshd.sshCommand(), "--remote-path", here.path("none/pairwell-cli")},
         unknownKey,
         {here.path("none/pairwell-cli") + " was not found on 127.0.0.1",
          "Install the pairwell package on 127.0.0.1", "--remote-path"}},
        {"a shell printing text",
         {"--ssh-command", sshd.sshCommand(), "--remote-path", banner},
         "",
         {"is your shell printing text?", "Welcome!"}},
        {"host key changed",
         {"--ssh-command", changedKey, "--remote-path", cli},
         "",
         {"REMOTE HOST IDENTIFICATION HAS CHANGED", "Host key verification failed."}},
        {"an agent of another protocol version",
         {"--ssh-command", sshd.sshCommand(), "--remote-path", otherVersion},
         "",
         {"speaks protocol 7-9", "the far one is newer",
          "install the same version of Pairwell on both machines"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.environment.empty())
            unsetenv("PAIRWELL_SSH");
        else
            setenv("PAIRWELL_SSH", c.environment.c_str(), 1);
        for (const char* command : {"compare", "sync"}) {
            std::vector<std::string> args = {command};
            if (std::string(command) == "sync")
                args.insert(args.end(), {"--mode", "left"});
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {here.root(), far(there.root())});
            const CliRun run = this->cli(args, true);
            EXPECT_EQ(run.status, 2) << command;
            EXPECT_EQ(run.out, "") << command;
            for (const std::string& part : c.said)
                EXPECT_NE(run.err.find(part), std::string::npos) << command << ": " << run.err;
        }
    }
    unsetenv("PAIRWELL_SSH");
}

// Ctrl+C (here SIGTERM) ends a comparison within a second while the far side has stopped
// answering in the middle of its listing: ssh is ended, not waited for.
TEST_F(CliOverSshTest, StopEndsTheRunWhileTheFarSideHangs) {
    there.fileGrid(40, 250);
    here.file("a.txt");
    // The agent's first answers get through, then its output stalls for good.
    const std::string stalling = there.file(
        "stalling agent", "#!/bin/sh\n'" + std::string(PAIRWELL_CLI) +
                              "' \"$@\" | { dd bs=1 count=65536 status=none; sleep 20; }\n");
    chmod(stalling.c_str(), 0755);
    const std::string out = here.path("out");
    const std::string err = here.path("err");
    const std::vector<std::string> args = {PAIRWELL_CLI,
                                           "compare",
                                           "--ssh-command=" + sshd.sshCommand(),
                                           "--remote-path=" + stalling,
                                           here.root(),
                                           far(there.root())};
    const pid_t pid = StartProgram(args, out, err);
    ASSERT_GT(pid, 0);
    // Long enough for ssh to connect and the far listing to begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0)
        << "ended before the stop: " << TempTree::read(err);
    const auto stopped = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << TempTree::read(err);
    EXPECT_NE(TempTree::read(err).find("stopped"), std::string::npos) << TempTree::read(err);
}

// Ctrl+C in the terminal reaches the whole process group, ssh's included: the sync stops the
// copy under way, and the copies made before it are still verified over the link and told as
// done, not failed for a link that is gone; the far side keeps no temporary.
TEST_F(CliOverSshTest, CtrlCDuringAFarSyncStopsTheCopyUnderWayAndVerifiesTheCopiesMade) {
    for (const char* name : {"a1.txt", "a2.txt", "a3.txt"})
        here.file(name, std::string("small ") + name, 1'600'000'000);
    // Sparse: quick to make, long enough to copy that the stop meets it under way.
    const std::string big = here.path("z.bin");
    {
        const int fd = open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
        close(fd);
    }
    const std::string out = here.path("../ctrlc-out");
    const std::string err = here.path("../ctrlc-err");
    const std::vector<std::string> args = {PAIRWELL_CLI,
                                           "sync",
                                           "--mode",
                                           "left",
                                           "--ssh-command=" + sshd.sshCommand(),
                                           std::string("--remote-path=") + PAIRWELL_CLI,
                                           here.root(),
                                           far(there.root())};
    const pid_t pid = StartProgram(args, out, err);
    ASSERT_GT(pid, 0);
    // The big file's temporary, not a small one's put in place at once.
    auto copyingBig = [&] { return TemporariesIn(there.root(), 1 << 20) > 0; };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!copyingBig() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(copyingBig()) << TempTree::read(err) << TempTree::read(out);
    const auto stopAt = std::chrono::steady_clock::now();
    kill(-pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string said = TempTree::read(err);
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("z.bin"), std::string::npos) << said;
    EXPECT_NE(said.find("stopped"), std::string::npos) << said;
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(2));
    EXPECT_EQ(said.find("does not match"), std::string::npos) << said;
    // The list order is the listing's: each small file was copied before the stop, and told so,
    // or was not started and is not there.
    for (const char* name : {"a1.txt", "a2.txt", "a3.txt"}) {
        SCOPED_TRACE(name);
        const bool copied = access(there.path(name).c_str(), F_OK) == 0;
        const std::string told = TempTree::read(out);
        const std::string copies = told.substr(0, told.find("Failed:"));
        EXPECT_EQ(copies.find(name) != std::string::npos, copied) << told;
        if (copied) {
            EXPECT_EQ(TempTree::read(there.path(name)), std::string("small ") + name);
        }
    }
    EXPECT_NE(access(there.path("z.bin").c_str(), F_OK), 0);
    // The far agent removes its temporary once its copy is cancelled or its input ends.
    auto temporaryLeft = [&] { return TemporariesIn(there.root()) > 0; };
    const auto cleaned = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (temporaryLeft() && std::chrono::steady_clock::now() < cleaned)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(temporaryLeft()) << "a far temporary was left";
}

}  // namespace
}  // namespace pairwell::testing
