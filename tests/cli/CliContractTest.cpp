// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's contract, run for real: argv against exit status, the stream that holds
// the output and its first line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TempTree.h"

namespace pairwell::testing {
namespace {

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Standard error from the first line the tool writes in its own name (or its usage) on.
std::string OwnLines(const std::string& err) {
    for (std::size_t start = 0; start < err.size();) {
        std::string_view line = std::string_view(err).substr(start);
        if (line.starts_with("pairwell-cli:") || line.starts_with("usage:"))
            return err.substr(start);
        const std::size_t end = err.find('\n', start);
        start = end == std::string::npos ? err.size() : end + 1;
    }
    return err;
}

// Whether the process has a handler of its own for signal (the "SigCgt" mask of /proc).
bool CatchesSignal(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

class CliProcess {
  public:
    // Starts the tool with args; standard output goes to stdoutPath when one is given.
    explicit CliProcess(const std::vector<std::string>& args, const std::string& stdoutPath = {}) {
        outPath_ = outputs_.path("out");
        errPath_ = outputs_.path("err");
        std::vector<std::string> argv{PAIRWELL_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string target = stdoutPath.empty() ? outPath_ : stdoutPath;
        pid_ = fork();
        if (pid_ == 0) {
            int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            std::vector<char*> raw;
            for (std::string& a : argv)
                raw.push_back(a.data());
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
    }
    pid_t pid() const { return pid_; }
    Outcome wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        Outcome run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadAll(outPath_);
        run.err = ReadAll(errPath_);
        return run;
    }

  private:
    TempTree outputs_;
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
};

Outcome RunCli(const std::vector<std::string>& args, const std::string& stdoutPath = {}) {
    return CliProcess(args, stdoutPath).wait();
}

TEST(CliContractTest, ArgumentsAgainstStatusStreamAndFirstLine) {
    struct Case {
        std::vector<std::string> args;  // "A" and "B" stand for the two trees
        int status;
        bool onStdout;
        // The beginning of the first line of standard output, or of the tool's first own line
        // on standard error (a sync's messages may come before it there).
        std::string firstLine;
        std::string stdoutPath = {};
    };
    const std::string notExtension = "' is not an extension";
    const Case cases[] = {
        {{"compare", "A", "B"}, 1, true, "New Files ( 4 ) "},
        // The three spellings of one extension, and a list mixing them.
        {{"compare", "--exclude", "tmp", "A", "B"}, 1, true, "New Files ( 3 ) "},
        {{"compare", "--exclude", ".tmp", "A", "B"}, 1, true, "New Files ( 3 ) "},
        {{"compare", "--exclude", "*.tmp", "A", "B"}, 1, true, "New Files ( 3 ) "},
        {{"compare", "--only", "TXT, .log,*.txt", "A", "B"}, 1, true, "New Files ( 3 ) "},
        {{"compare", "--only", "txt,.log", "--tsv", "A", "B"}, 1, true, "New\t11\t"},
        // Anything else is refused, by name, rather than dropped.
        {{"compare", "--only", "txt,tar.gz", "A", "B"}, 2, false, "pairwell-cli: --only: 'tar.gz"},
        {{"compare", "--exclude", "*", "A", "B"},
         2,
         false,
         "pairwell-cli: --exclude: '*" + notExtension},
        {{"compare", "--exclude", "*.", "A", "B"},
         2,
         false,
         "pairwell-cli: --exclude: '*." + notExtension},
        {{"compare", "--exclude", "a b", "A", "B"}, 2, false, "pairwell-cli: --exclude: 'a b'"},
        {{"sync", "--mode", "left", "--only", "t?t", "A", "B"},
         2,
         false,
         "pairwell-cli: --only: 't?t'"},
        {{"compare", "--only", "", "A", "B"}, 2, false, "pairwell-cli: --only needs at least"},
        // The time window: a decimal number of seconds, 0 allowed.
        {{"compare", "--time-window", "0", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"compare", "--time-window", "2", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"compare", "--time-window", "0.01", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"compare", "--time-window", ".5", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"compare", "--time-window", "-1", "A", "B"},
         2,
         false,
         "pairwell-cli: --time-window '-1'"},
        {{"compare", "--time-window", "1e3", "A", "B"},
         2,
         false,
         "pairwell-cli: --time-window '1e3'"},
        {{"compare", "--time-window", "1,5", "A", "B"},
         2,
         false,
         "pairwell-cli: --time-window '1,5'"},
        {{"compare", "--time-window", ".", "A", "B"}, 2, false, "pairwell-cli: --time-window '.'"},
        {{"compare", "--time-window", "", "A", "B"}, 2, false, "pairwell-cli: --time-window ''"},
        {{"compare", "--time-window", "0.0000000001", "A", "B"},
         2,
         false,
         "pairwell-cli: --time-window"},
        {{"compare", "--time-window", "99999999999", "A", "B"},
         2,
         false,
         "pairwell-cli: --time-window"},
        {{"compare", "--time-window", "1", "--time-window", "2", "A", "B"},
         2,
         false,
         "pairwell-cli: give --time-window once"},
        {{"compare", "--time-window", "A", "B"}, 2, false, "pairwell-cli: --time-window '/"},
        // The whole-hour shift: 1 to 24.
        {{"compare", "--ignore-hour-shift", "1", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"sync", "--mode", "double", "--ignore-hour-shift", "24", "--time-window", "2", "A", "B"},
         0,
         true,
         "Copied to folder 2:"},
        {{"compare", "--ignore-hour-shift", "0", "A", "B"},
         2,
         false,
         "pairwell-cli: --ignore-hour-shift '0'"},
        {{"compare", "--ignore-hour-shift", "25", "A", "B"},
         2,
         false,
         "pairwell-cli: --ignore-hour-shift '25'"},
        {{"compare", "--ignore-hour-shift", "1.5", "A", "B"},
         2,
         false,
         "pairwell-cli: --ignore-hour-shift '1.5'"},
        {{"sync", "--mode", "left", "--ignore-hour-shift", "A", "B"},
         2,
         false,
         "pairwell-cli: --ignore-hour-shift '/"},
        {{"compare", "--ignore-hour-shift"},
         2,
         false,
         "pairwell-cli: --ignore-hour-shift needs a value"},
        // Output that cannot be written is a failure, whatever the form.
        {{"compare", "A", "B"}, 2, false, "pairwell-cli: could not write the output", "/dev/full"},
        {{"compare", "--tsv", "A", "B"},
         2,
         false,
         "pairwell-cli: could not write the output",
         "/dev/full"},
        {{"sync", "--mode", "left", "A", "B"},
         2,
         false,
         "pairwell-cli: could not write the output",
         "/dev/full"},
        {{"sync", "--mode", "left", "--tsv", "A", "B"},
         2,
         false,
         "pairwell-cli: could not write the output",
         "/dev/full"},
        {{"sync", "--mode", "left", "--tsv", "A", "B"}, 0, true, "Sync_LR\t11\t"},
        // Like diff: 0 for trees without a new or modified file, 1 with, 2 on trouble.
        {{"compare", "B", "E"}, 0, true, "New Files ( 0 ) "},
        {{"compare", "--tsv", "B", "E"}, 0, true, ""},
        {{"compare", "A", "A/sub"}, 2, false, "'Folder 2' is "},
        {{"compare", "A", "B/missing"}, 2, false, "Folder 2 did not exist!"},
        // --name=value is --name value; a flag takes no value.
        {{"compare", "--only=txt,.log", "A", "B"}, 1, true, "New Files ( 3 ) "},
        {{"compare", "--exclude=tmp", "--tsv", "A", "B"}, 1, true, "New\t11\t"},
        {{"compare", "--time-window=0.5", "--ignore-hour-shift=2", "A", "B"},
         1,
         true,
         "New Files ( 4 ) "},
        {{"compare", "--time-window=", "A", "B"}, 2, false, "pairwell-cli: --time-window ''"},
        {{"compare", "--only=a=b", "A", "B"}, 2, false, "pairwell-cli: --only: 'a=b'"},
        {{"compare", "--tsv=yes", "A", "B"}, 2, false, "pairwell-cli: --tsv takes no value"},
        {{"compare", "--frob=1", "A", "B"}, 2, false, "pairwell-cli: unknown option --frob"},
        {{"sync", "--mode=left", "--view=new", "--tsv", "A", "B"}, 0, true, "Sync_LR\t11\t"},
        {{"sync", "--mode=sideways", "A", "B"}, 2, false, "pairwell-cli: --mode must be"},
        {{"sync", "--mode", "left", "--dry-run=no", "A", "B"},
         2,
         false,
         "pairwell-cli: --dry-run takes no value"},
        // The worker count: a whole number, 1 or more.
        {{"compare", "--threads", "4", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"compare", "--threads=1", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"compare", "--threads=0", "A", "B"}, 2, false, "pairwell-cli: --threads '0'"},
        {{"compare", "--threads", "two", "A", "B"}, 2, false, "pairwell-cli: --threads 'two'"},
        {{"compare", "--threads", "-1", "A", "B"}, 2, false, "pairwell-cli: --threads '-1'"},
        {{"compare", "--threads", "1", "--threads", "2", "A", "B"},
         2,
         false,
         "pairwell-cli: give --threads once"},
        // The dry run: the plan in the outcome's forms, said not to be done; nothing to do is
        // said as the sync says it.
        {{"sync", "-n", "--mode", "double", "A", "B"}, 0, true, "Would copy to folder 2:"},
        {{"sync", "--dry-run", "--mode", "left", "--tsv", "A", "B"}, 0, true, "Plan_LR\t11\t"},
        {{"sync", "--dry-run", "--mode", "right", "--tsv", "A", "B"}, 0, true, ""},
        {{"sync", "-n", "--mode", "right", "A", "B"},
         0,
         true,
         "No new / modified file in folder 2 need to be synchronized."},
        {{"sync", "-n", "--mode", "double", "B", "E"},
         0,
         true,
         "No new / modified file need to be synchronized."},
        {{"sync", "-n", "--mode", "left", "A", "B"},
         2,
         false,
         "pairwell-cli: could not write the output",
         "/dev/full"},
        {{"compare", "-n", "A", "B"}, 2, false, "pairwell-cli: unknown option -n"},
        // Progress goes to standard error only, and never with --quiet.
        {{"compare", "--quiet", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"compare", "-q", "--progress", "--tsv", "A", "B"}, 1, true, "New\t11\t"},
        {{"compare", "--progress", "A", "B"}, 1, true, "New Files ( 4 ) "},
        {{"compare", "--progress=yes", "A", "B"},
         2,
         false,
         "pairwell-cli: --progress takes no value"},
        // A folder on another machine: a name ssh could take for an option never reaches it.
        {{"compare", "A", "ssh://-oProxyCommand=x/p"},
         2,
         false,
         "'ssh://-oProxyCommand=x/p' is not a remote folder: "},
        {{"sync", "--mode", "left", "--", "-oProxyCommand=x:p", "B"},
         2,
         false,
         "'-oProxyCommand=x:p' is not a remote folder: "},
        {{"compare", "--ssh-command", "ssh", "--ssh-command=ssh -4", "A", "B"},
         2,
         false,
         "pairwell-cli: give --ssh-command once"},
        {{"sync", "--mode", "left", "--remote-path", " ", "A", "B"},
         2,
         false,
         "pairwell-cli: --remote-path needs a value"},
        {{"compare", "--remote-path"}, 2, false, "pairwell-cli: --remote-path needs a value"},
        // Local folders are never reached through ssh, whatever it is told to start.
        {{"compare", "--ssh-command", "/nonexistent/ssh", "--remote-path=/x", "A", "B"},
         1,
         true,
         "New Files ( 4 ) "},
        // Usage.
        {{}, 2, false, "usage: pairwell-cli compare"},
        {{"compare", "A"}, 2, false, "pairwell-cli: give exactly two folders"},
        {{"compare", "--frobnicate", "A", "B"},
         2,
         false,
         "pairwell-cli: unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        TempTree a;
        TempTree b;
        TempTree e;
        a.file("a.txt");
        a.file("b.tmp");
        a.file("c.log");
        a.file("sub/d.txt");
        std::vector<std::string> args;
        std::string shown;
        for (const std::string& arg : c.args) {
            args.push_back(arg == "A"           ? a.root()
                           : arg == "A/sub"     ? a.path("sub")
                           : arg == "B"         ? b.root()
                           : arg == "B/missing" ? b.path("missing")
                           : arg == "E"         ? e.root()
                                                : arg);
            shown += " '" + arg + "'";
        }
        SCOPED_TRACE(shown + (c.stdoutPath.empty() ? "" : " > " + c.stdoutPath));
        const Outcome run = RunCli(args, c.stdoutPath);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(FirstLine(c.onStdout ? run.out : OwnLines(run.err)).starts_with(c.firstLine))
            << "stdout: " << run.out << "\nstderr: " << run.err;
        // A compare that ran says nothing more; its progress is asked for only by --progress.
        const bool progress = std::find(c.args.begin(), c.args.end(), "--progress") != c.args.end();
        const bool quiet = std::find(c.args.begin(), c.args.end(), "-q") != c.args.end();
        if (c.status < 2 && c.args[0] == "compare") {
            EXPECT_EQ(run.err.empty(), !progress || quiet) << run.err;
        }
    }
}

TEST(CliContractTest, OutputLargerThanOneWriteNamesWhyItWasLost) {
    // Lines past one piece go out in a single write that fails at once; the closing flush then
    // has nothing left, so only the failed write knows the reason.
    TempTree a;
    TempTree b;
    a.fileGrid(40, 100);
    for (const char* command : {"compare", "sync"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command, "--tsv", a.root(), b.root()};
        if (std::string_view(command) == "sync")
            args.insert(args.begin() + 1, {"-n", "--mode", "left"});
        const Outcome run = RunCli(args, "/dev/full");
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(FirstLine(OwnLines(run.err)),
                  "pairwell-cli: could not write the output: " + std::string(strerror(ENOSPC)))
            << run.err;
    }
}

TEST(CliContractTest, TerminationSignalsStopACompareAfterTheCurrentFile) {
    // Enough files that the walk is still going when the signal lands.
    TempTree a;
    TempTree b;
    // Enough that a loaded machine still lands the signal mid-walk: the walk is quick.
    constexpr int kFiles = 300 * 100;
    a.fileGrid(300, 100);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        for (bool tsv : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (tsv ? " --tsv" : ""));
            std::vector<std::string> args{"compare", a.root(), b.root()};
            if (tsv)
                args.insert(args.begin() + 1, "--tsv");
            CliProcess cli(args);
            // A signal before the handler is in place would end the process itself.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!CatchesSignal(cli.pid(), signal) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            kill(cli.pid(), signal);
            const Outcome run = cli.wait();
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("pairwell-cli: stopped"), std::string::npos) << run.err;
            // What was found is still listed, and only part of the tree was.
            const std::size_t lines =
                static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
            EXPECT_LT(lines, static_cast<std::size_t>(kFiles));
            if (tsv) {
                EXPECT_TRUE(run.out.empty() || run.out.starts_with("New\t11\t"));
            } else {
                EXPECT_TRUE(run.out.starts_with("New Files ( "));
                EXPECT_NE(run.out.find("(stopped before the end)"), std::string::npos);
            }
        }
    }
}

TEST(CliContractTest, SigtermDuringASyncReportsTheVerifiedRowsAndFails) {
    TempTree a;
    TempTree b;
    a.fileGrid(40, 100);
    CliProcess cli({"sync", "--mode", "left", a.root(), b.root()});
    // The first folder made on the other side: the pass is copying.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(b.path("d0")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    kill(cli.pid(), SIGTERM);
    const Outcome run = cli.wait();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("stopped during the comparison"), std::string::npos) << run.err;
    ASSERT_TRUE(run.out.starts_with("Copied to folder 2:")) << run.out;
    // Every row listed as copied is there, and the run ended before the last one.
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    int copied = 0;
    while (std::getline(lines, line) && line.starts_with("  ")) {
        ++copied;
        EXPECT_TRUE(std::filesystem::is_regular_file(b.path(line.substr(2)))) << line;
    }
    EXPECT_GT(copied, 0);
    EXPECT_LT(copied, 4000);
}

// Every entry under root by relative path: its kind, size, time to the nanosecond, bits and
// content, so any change a run makes shows.
std::map<std::string, std::string> Digest(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode))
            facts += " " + ReadAll(entry.path());
        entries[fs::relative(entry.path(), root).string()] = facts;
    }
    return entries;
}

// The relative paths of the rows tagged tag in a --tsv output, from their File1 or File2 column.
std::vector<std::string> TaggedPaths(const std::string& tsv, const std::string& tag,
                                     const std::string& root1, const std::string& root2) {
    std::vector<std::string> paths;
    std::istringstream lines(tsv);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        if (fields.size() < 7 || fields[0] != tag)
            continue;
        const std::string& file1 = fields[6];
        const std::string file2 = fields.size() > 7 ? fields[7] : "";
        paths.push_back(!file1.empty() ? file1.substr(root1.size()) : file2.substr(root2.size()));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Two trees with something to copy each way: new files on both sides, a file newer on each
// side, one the same.
void BuildPair(TempTree& a, TempTree& b) {
    a.file("only1.txt");
    a.file("sub/only1.log");
    b.file("only2.txt");
    a.file("newer1.txt", "new words", 1'700'000'000);
    b.file("newer1.txt", "old", 1'600'000'000);
    a.file("newer2.txt", "old", 1'600'000'000);
    b.file("newer2.txt", "new words", 1'700'000'000);
    a.file("same.txt", "same", 1'600'000'000);
    b.file("same.txt", "same", 1'600'000'000);
}

// A dry run changes nothing in either tree, and its plan is exactly what the sync then does.
TEST(CliContractTest, DryRunChangesNothingAndPlansWhatTheSyncDoes) {
    struct Case {
        std::vector<std::string> options;
        std::size_t toFolder2;
        std::size_t toFolder1;
    };
    const Case cases[] = {
        {{"--mode", "double"}, 3, 2},
        {{"--mode", "left"}, 3, 0},
        {{"--mode", "right"}, 0, 2},
        {{"--mode", "double", "--view", "new"}, 2, 1},
        {{"--mode", "double", "--view", "chg"}, 1, 1},
        {{"--mode", "left", "--view", "same"}, 0, 0},
        {{"--mode", "left", "--only", "log"}, 1, 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& option : c.options)
            shown += " " + option;
        SCOPED_TRACE(shown);
        TempTree a;
        TempTree b;
        BuildPair(a, b);
        const auto before1 = Digest(a.root());
        const auto before2 = Digest(b.root());
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "sync");
            args.insert(args.begin() + 1, c.options.begin(), c.options.end());
            args.insert(args.end(), {a.root(), b.root()});
            return RunCli(args);
        };
        const Outcome human = run({"-n"});
        const Outcome plan = run({"--dry-run", "--tsv"});
        EXPECT_EQ(human.status, 0) << human.err;
        EXPECT_EQ(plan.status, 0) << plan.err;
        EXPECT_EQ(Digest(a.root()), before1);
        EXPECT_EQ(Digest(b.root()), before2);
        if (c.toFolder2 + c.toFolder1 > 0) {
            EXPECT_NE(human.out.find("Dry run, nothing changed. Would copy:   " +
                                     std::to_string(c.toFolder2 + c.toFolder1) + "  Files."),
                      std::string::npos)
                << human.out;
            EXPECT_TRUE(human.out.starts_with(c.toFolder2 ? "Would copy to folder 2:\n"
                                                          : "Would copy to folder 1:\n"))
                << human.out;
        }

        const Outcome done = run({"--tsv"});
        EXPECT_EQ(done.status, 0) << done.err;
        const auto planned2 = TaggedPaths(plan.out, "Plan_LR", a.root(), b.root());
        const auto planned1 = TaggedPaths(plan.out, "Plan_RL", a.root(), b.root());
        EXPECT_EQ(planned2.size(), c.toFolder2) << plan.out;
        EXPECT_EQ(planned1.size(), c.toFolder1) << plan.out;
        EXPECT_EQ(planned2, TaggedPaths(done.out, "Sync_LR", a.root(), b.root())) << done.out;
        EXPECT_EQ(planned1, TaggedPaths(done.out, "Sync_RL", a.root(), b.root())) << done.out;
    }
}

// A one-way sync names the rows of the other way it left: in the summary, which goes to
// standard error with --tsv, so that standard output holds the rows done and nothing else.
TEST(CliContractTest, AOneWaySyncNamesTheRowsItLeft) {
    for (bool tsv : {false, true}) {
        SCOPED_TRACE(tsv ? "--tsv" : "plain");
        TempTree a;
        TempTree b;
        BuildPair(a, b);
        std::vector<std::string> args{"sync", "--mode", "right"};
        if (tsv)
            args.push_back("--tsv");
        args.insert(args.end(), {a.root(), b.root()});
        const Outcome run = RunCli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string left =
            "Succeed:   2  Files.\n\n2 files left: only in Folder 1\n1 file left: newer in "
            "Folder 1\n";
        const std::string& summary = tsv ? run.err : run.out;
        EXPECT_TRUE(summary.ends_with(left)) << summary;
        if (tsv) {
            std::istringstream lines(run.out);
            std::string line;
            int rows = 0;
            while (std::getline(lines, line)) {
                ++rows;
                EXPECT_TRUE(line.starts_with("Sync_RL\t")) << line;
            }
            EXPECT_EQ(rows, 2);
        }
    }
}

// --progress writes to standard error only: standard output is the same, byte for byte.
TEST(CliContractTest, ProgressNeverTouchesStandardOutput) {
    const std::vector<std::vector<std::string>> commands = {
        {"compare"},
        {"compare", "--tsv"},
        {"sync", "--mode", "double"},
        {"sync", "--mode", "left", "--tsv"},
        {"sync", "-n", "--mode", "double"},
    };
    for (const auto& command : commands) {
        std::string shown;
        for (const std::string& arg : command)
            shown += " " + arg;
        SCOPED_TRACE(shown);
        Outcome runs[2];
        for (int withProgress = 0; withProgress < 2; ++withProgress) {
            // Each run on trees of its own: a sync changes them.
            TempTree a;
            TempTree b;
            for (int i = 0; i < 300; ++i)
                a.file("d" + std::to_string(i % 7) + "/f" + std::to_string(i), std::string(i, 'x'));
            b.file("only2.txt");
            std::vector<std::string> args = command;
            if (withProgress)
                args.push_back("--progress");
            args.insert(args.end(), {a.root(), b.root()});
            runs[withProgress] = RunCli(args);
            // The tree paths differ between the runs; the output is compared without them.
            for (const std::string& root : {a.root(), b.root()}) {
                std::string& out = runs[withProgress].out;
                for (std::size_t at = out.find(root); at != std::string::npos;
                     at = out.find(root, at))
                    out.replace(at, root.size(), root == a.root() ? "<A>/" : "<B>/");
            }
        }
        EXPECT_EQ(runs[0].status, runs[1].status);
        EXPECT_EQ(runs[0].out, runs[1].out);
        EXPECT_FALSE(runs[0].out.empty());
        // The progress was drawn, to the end, and only there.
        EXPECT_EQ(runs[0].err.find("comparing: "), std::string::npos) << runs[0].err;
        EXPECT_NE(runs[1].err.find("comparing: 301 of 301 files"), std::string::npos)
            << runs[1].err;
        if (command[0] == "sync" && command[1] != "-n") {
            EXPECT_NE(runs[1].err.find("copying: "), std::string::npos) << runs[1].err;
        }
    }
}

}  // namespace
}  // namespace pairwell::testing
