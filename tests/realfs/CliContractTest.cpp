// SPDX-License-Identifier: GPL-3.0-or-later
// What the command line promises about itself: output that cannot be written, a comparison
// stopped by Ctrl+C, times the text form cannot hold.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

class CliContractTest : public RealFsTest {};

// Standard output on a full device: the output is lost, which is a failure, not a success.
TEST_F(CliContractTest, OutputThatCannotBeWrittenIsExitTwoWithAMessage) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    const std::vector<std::vector<std::string>> commands = {
        {"compare", "--tsv"},
        {"compare"},
        {"sync", "--mode", "left", "--tsv"},
        {"sync", "--mode", "left"},
    };
    int n = 0;
    for (const auto& command : commands) {
        std::string a = at("A" + std::to_string(n) + "/");
        std::string b = at("B" + std::to_string(n) + "/");
        ++n;
        WriteFile(a + "one.txt", "one", kSomeTime);
        MakeFolders(b);
        std::vector<std::string> args = command;
        args.insert(args.end(), {a, b});
        SCOPED_TRACE(command[0] + (command.back() == "--tsv" ? " --tsv" : ""));
        RunResult r = RunCli(args, {.stdoutPath = "/dev/full"});
        EXPECT_TRUE(r.exited && r.status == 2) << r.describe();
        EXPECT_FALSE(r.err.empty()) << "no message on standard error";
    }
}

// Arguments are taken exactly: the three spellings of an extension are one entry, anything
// else is refused by name, and a folder is the folder named, blanks and all.
TEST_F(CliContractTest, ArgumentsAreTakenExactly) {
    WriteFile(at("A/a.txt"), "a", kSomeTime);
    WriteFile(at("A/b.tmp"), "b", kSomeTime);
    WriteFile(at("A/c.log"), "c", kSomeTime);
    WriteFile(at("A /blank.txt"), "blank", kSomeTime);  // a folder whose name ends in a blank
    MakeFolders(at("B"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* errorLine;  // what standard error's first line holds; nullptr for nothing
        std::vector<std::string> listed;  // the files listed as new, by name, when status is 1
    };
    const Case cases[] = {
        {{"--exclude", "tmp", "A", "B"}, 1, nullptr, {"a.txt", "c.log"}},
        {{"--exclude", ".tmp", "A", "B"}, 1, nullptr, {"a.txt", "c.log"}},
        {{"--exclude", "*.tmp", "A", "B"}, 1, nullptr, {"a.txt", "c.log"}},
        {{"--only", "txt,.log", "A", "B"}, 1, nullptr, {"a.txt", "c.log"}},
        {{"--only", "*.txt", "A", "B"}, 1, nullptr, {"a.txt"}},
        {{"--exclude", "t?p", "A", "B"}, 2, "t?p", {}},
        {{"--only", "txt,a/b", "A", "B"}, 2, "a/b", {}},
        {{"A ", "B"}, 1, nullptr, {"blank.txt"}},
        {{"", "B"}, 2, "Please enter 'Folder 1' !", {}},
        {{"   ", "B"}, 2, "Please enter 'Folder 1' !", {}},
        {{"A", " "}, 2, "Please enter 'Folder 2' !", {}},
        {{"A", "B "}, 2, "Folder 2 did not exist!", {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& arg : c.args)
            shown += "[" + arg + "] ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"compare", "--tsv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = RunCli(args, {.cwd = root()});
        EXPECT_TRUE(r.exited && r.status == c.status) << r.describe();
        std::string firstError = r.err.substr(0, r.err.find('\n'));
        if (c.errorLine != nullptr) {
            EXPECT_NE(firstError.find(c.errorLine), std::string::npos) << r.describe();
            continue;
        }
        std::vector<std::string> listed;
        for (const auto& row : r.tsvRows("New"))
            listed.push_back(row[6].substr(row[6].rfind('/') + 1));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.listed) << r.describe();
    }
}

// The time rule's two options: whole-hour shifts taken as equal, and a window of its own
// instead of the detected precision (1 ns on tmpfs); values out of range are refused.
TEST_F(CliContractTest, TimeOptionsDecideWhatIsTheSameTime) {
    constexpr std::int64_t kNs = 1'000'000'000;
    struct Case {
        std::int64_t offsetNs;  // Folder 2's time minus Folder 1's
        std::vector<std::string> options;
        const char* tag;  // the row's list; nullptr for a refused command line (exit 2)
    };
    const Case cases[] = {
        {3 * kNs, {}, "Chg"},
        {3600 * kNs, {}, "Chg"},
        {3600 * kNs, {"--ignore-hour-shift", "1"}, "Same"},
        {-3600 * kNs, {"--ignore-hour-shift", "1"}, "Same"},
        {3601 * kNs, {"--ignore-hour-shift", "1"}, "Chg"},
        {7200 * kNs, {"--ignore-hour-shift", "1"}, "Chg"},
        {7200 * kNs, {"--ignore-hour-shift", "2"}, "Same"},
        {3601 * kNs, {"--ignore-hour-shift", "1", "--time-window", "2"}, "Same"},
        {kNs * 3 / 2, {"--time-window", "2"}, "Same"},
        {kNs * 3 / 2, {"--time-window", "0.5"}, "Chg"},
        {1, {"--time-window", "0"}, "Chg"},
        {0, {"--ignore-hour-shift", "0"}, nullptr},
        {0, {"--ignore-hour-shift", "25"}, nullptr},
        {0, {"--time-window", "-1"}, nullptr},
        {0, {"--time-window", "soon"}, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string shown = std::to_string(c.offsetNs) + " ns";
        for (const auto& option : c.options)
            shown += " " + option;
        SCOPED_TRACE(shown);
        std::string a = at("A" + std::to_string(n) + "/");
        std::string b = at("B" + std::to_string(n) + "/");
        ++n;
        const std::int64_t base = kSomeTime * kNs + 5 * kNs;
        const std::int64_t other = base + c.offsetNs;
        WriteFile(a + "f.txt", "same bytes", base / kNs, static_cast<std::int32_t>(base % kNs));
        WriteFile(b + "f.txt", "same bytes", other / kNs, static_cast<std::int32_t>(other % kNs));
        std::vector<std::string> args = {"compare", "--tsv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {a, b});
        RunResult r = RunCli(args);
        if (c.tag == nullptr) {
            EXPECT_TRUE(r.exited && r.status == 2) << r.describe();
            EXPECT_FALSE(r.err.empty());
            continue;
        }
        // A modified file is a difference, as in diff; the same one none.
        EXPECT_EQ(r.status, std::string_view(c.tag) == "Same" ? 0 : 1) << r.describe();
        EXPECT_EQ(r.tsvRows(c.tag).size(), 1u) << r.describe();
    }
}

// True once the program has a handler for sig, read from /proc: a signal sent before then
// would only test the default action.
bool Catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1u;
    return false;
}

// Ctrl+C during the walk: a partial list is no success, and says so where a script looks.
TEST_F(CliContractTest, CompareStoppedBySigintIsExitOneAndSaysStopped) {
    // Enough files that the walk is still running when the signal comes.
    for (int i = 0; i < 20000; ++i)
        WriteFile(at("A/f" + std::to_string(i % 100) + "/" + std::to_string(i)), "x", kSomeTime);
    MakeFolders(at("B"));
    for (const char* form : {"--tsv", ""}) {
        SCOPED_TRACE(form);
        std::vector<std::string> args = {"compare"};
        if (*form != '\0')
            args.push_back(form);
        args.insert(args.end(), {at("A"), at("B")});
        bool sent = false;
        RunResult r =
            RunCli(args, {.whileRunning = [&](pid_t pid) {
                       auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                       while (!Catches(pid, SIGINT) && std::chrono::steady_clock::now() < until)
                           std::this_thread::yield();
                       sent = kill(pid, SIGINT) == 0;
                   }});
        ASSERT_TRUE(sent);
        EXPECT_TRUE(r.exited && r.status == 1) << r.describe();
        EXPECT_NE(r.err.find("stopped"), std::string::npos) << r.describe();
    }
}

// A time past what "yyyy/mm/dd hh:mm:ss" can hold is never printed as another, wrong date:
// it is held at the last one the form can hold, or marked, or given in full.
TEST_F(CliContractTest, FarDatesNeverPrintAWrongDate) {
    struct Case {
        const char* name;
        std::int64_t seconds;
        const char* exact;  // the text when the form can hold it; else nullptr
    };
    const Case cases[] = {
        {"last-of-9999.txt", 253402300799, "9999/12/31 23:59:59"},
        {"year-10000.txt", 253402300800, nullptr},
        {"year-33658.txt", 1'000'000'000'000, nullptr},
    };
    for (const Case& c : cases) {
        WriteFile(at(std::string("A/") + c.name), "far", c.seconds);
        struct stat st {};
        stat(at(std::string("A/") + c.name).c_str(), &st);
        if (st.st_mtim.tv_sec != c.seconds)
            GTEST_SKIP() << "this file system does not keep " << c.name;
    }
    MakeFolders(at("B"));
    RunResult r = RunCli({"compare", "--tsv", at("A"), at("B")}, {.env = {"TZ=UTC"}});
    EXPECT_EQ(r.status, 1) << r.describe();  // new files
    const std::regex dateForm(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown = "(not listed)";
        for (const auto& row : r.tsvRows("New"))
            if (row[6].ends_with(c.name))
                shown = row[2];
        if (c.exact != nullptr) {
            EXPECT_EQ(shown, c.exact);
            continue;
        }
        EXPECT_NE(shown, "(not listed)");
        EXPECT_FALSE(shown.empty());
        EXPECT_FALSE(shown.starts_with("0000")) << shown;
        if (std::regex_match(shown, dateForm)) {
            EXPECT_EQ(shown, "9999/12/31 23:59:59") << "a date that is not the file's";
        }
    }
}

// Rules come from the command line and from files, in order; a bad one names its source and
// line and compares nothing; check-ignore says which rule decided each path, as git does.
TEST_F(CliContractTest, IgnoreRulesAreTakenInOrderAndABadOneComparesNothing) {
    WriteFile(at("A/keep.tmp"), "k", kSomeTime);
    WriteFile(at("A/junk.tmp"), "j", kSomeTime);
    WriteFile(at("A/node_modules/x/y.js"), "y", kSomeTime);
    WriteFile(at("A/src/main.c"), "m", kSomeTime);
    WriteFile(at("B/build/out.bin"), "o", kSomeTime);
    WriteFile(at("rules"), "# build output\n/build/\n*.tmp\n", kSomeTime);
    const std::vector<std::string> rules{"--ignore",  "node_modules/", "--ignore-file",
                                         at("rules"), "--ignore",      "!keep.tmp"};

    std::vector<std::string> compare{"compare", "--tsv"};
    compare.insert(compare.end(), rules.begin(), rules.end());
    compare.insert(compare.end(), {at("A"), at("B")});
    RunResult listed = RunCli(compare);
    EXPECT_EQ(listed.status, 1) << listed.describe();
    std::vector<std::string> names;
    for (const auto& row : listed.tsvRows("New"))
        names.push_back(row[6].substr(at("A/").size()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.tmp", "src/main.c"})) << listed.describe();

    std::vector<std::string> check{"check-ignore", "-v"};
    check.insert(check.end(), rules.begin(), rules.end());
    check.insert(check.end(), {at("A"), at("B"), "node_modules/x/y.js", "junk.tmp", "keep.tmp",
                               "build", "src/main.c"});
    RunResult told = RunCli(check);
    EXPECT_EQ(told.status, 0) << told.describe();
    EXPECT_EQ(told.out, "--ignore:1:node_modules/\tnode_modules/x/y.js\n" + at("rules") +
                            ":3:*.tmp\tjunk.tmp\n--ignore:2:!keep.tmp\tkeep.tmp\n" + at("rules") +
                            ":2:/build/\tbuild\n");
    RunResult none = RunCli({"check-ignore", "--ignore", "*.o", at("A"), at("B"), "src/main.c"});
    EXPECT_EQ(none.status, 1) << none.describe();
    EXPECT_EQ(none.out, "");

    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"compare", "--ignore", "*.o", "--ignore", "[abc", at("A"), at("B")},
             {"sync", "--mode", "double", "--ignore", "[abc", at("A"), at("B")},
             {"compare", "--ignore-file", at("no such rules"), at("A"), at("B")}}) {
        SCOPED_TRACE(bad[0] + " " + bad[bad.size() - 3]);
        RunResult refused = RunCli(bad);
        EXPECT_EQ(refused.status, 2) << refused.describe();
        EXPECT_EQ(refused.out, "") << refused.describe();
        EXPECT_FALSE(std::filesystem::exists(at("B/src"))) << "a sync ran";
    }
    RunResult named = RunCli({"compare", "--ignore", "*.o", "--ignore", "[abc", at("A"), at("B")});
    EXPECT_NE(named.err.find("--ignore line 2"), std::string::npos) << named.describe();
}

}  // namespace
}  // namespace pairwell::realfs
