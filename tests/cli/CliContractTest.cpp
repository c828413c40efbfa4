// The command line's contract, run for real: argv against exit status, the stream that holds
// the output and its first line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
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

TEST(CliContractTest, TerminationSignalsStopACompareAfterTheCurrentFile) {
    // Enough files that the walk is still going when the signal lands.
    TempTree a;
    TempTree b;
    for (int folder = 0; folder < 100; ++folder)
        for (int file = 0; file < 100; ++file)
            a.file("d" + std::to_string(folder) + "/f" + std::to_string(file));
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
            EXPECT_LT(lines, 10000u);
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
    for (int folder = 0; folder < 40; ++folder)
        for (int file = 0; file < 100; ++file)
            a.file("d" + std::to_string(folder) + "/f" + std::to_string(file));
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

}  // namespace
}  // namespace pairwell::testing
