// SPDX-License-Identifier: GPL-3.0-or-later
// Signals in the middle of a copy, the temporary files copies leave, and a source that turns
// into a special file between the comparison and its copy.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

constexpr std::int64_t kBig = 200 << 20;  // big enough for a copy to be caught while it runs
constexpr auto kSeeCopy = std::chrono::seconds(10);

class SignalTest : public RealFsTest {
  protected:
    // Folder 1 holds a newer big.bin than Folder 2: a replacement.
    void bigReplacement() {
        WritePattern(at("A/big.bin"), kBig, 1, kSomeTime + 10);
        MakeFolders(at("B"));
        WritePattern(at("B/big.bin"), kBig, 2, kSomeTime);
    }
};

// SIGTERM and SIGHUP act as Ctrl+C: the copy under way is abandoned at once, on tmpfs as on a
// disk, and the run says so by its exit status and the row's reason, leaving the old target
// whole and no temporary file behind. The program is held still when its copy starts, so the
// signal always comes in the middle of it.
TEST_F(SignalTest, TerminationDuringReplacementAbandonsTheCopyAtOnce) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        int sig;
        bool disk;
        std::int64_t size;
    };
    // A copy of the disk's file takes seconds unstopped: its flush waits for the disk.
    for (Case c : {Case{SIGTERM, false, kBig}, Case{SIGHUP, false, kBig},
                   Case{SIGTERM, true, std::int64_t{512} << 20}}) {
        const std::string base = c.disk ? onDisk("") : at("");
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.disk ? " on the disk" : " on tmpfs"));
        WritePattern(base + "A/big.bin", c.size, 1, kSomeTime + 10);
        MakeFolders(base + "B");
        WritePattern(base + "B/big.bin", c.size, 2, kSomeTime);
        const std::string oldEntry = Digest(base + "B")["big.bin"];
        CreationWatch watch(base + "B");
        ASSERT_TRUE(watch.ok());
        bool seen = false;
        Clock::time_point signalled;
        RunResult r = RunCli({"sync", "--mode", "left", base + "A", base + "B"},
                             {.whileRunning = [&](pid_t pid) {
                                 seen = PauseAtCopy(pid, watch, [&] {
                                     kill(pid, c.sig);
                                     signalled = Clock::now();
                                 });
                             }});
        const auto ended = Clock::now();
        ASSERT_TRUE(seen) << "no temporary file was seen while big.bin copied";
        EXPECT_LT(ended - signalled, std::chrono::seconds(2)) << r.describe();
        EXPECT_TRUE(r.exited && r.status == 1) << r.describe();
        EXPECT_TRUE(TemporaryFiles(base + "B").empty());
        EXPECT_EQ(Digest(base + "B")["big.bin"], oldEntry) << "big.bin was replaced after all";
        EXPECT_NE(r.out.find("Failed:\n  big.bin\n"), std::string::npos) << r.describe();
        EXPECT_NE(r.err.find("did not copy \"big.bin\" to folder 2: stopped"), std::string::npos)
            << r.describe();
    }
}

// A copy killed outright leaves its temporary file. A sync that writes into that folder while
// the copy's process lives leaves it alone; once that process is gone, the next one removes
// it, and only it: a user's file of a similar name stays.
TEST_F(SignalTest, TemporaryFileOfAKilledCopyIsRemovedByTheNextSync) {
    bigReplacement();
    WriteFile(at("B/.pairwell-notes.part"), "my notes", kSomeTime);
    CreationWatch watch(at("B"));
    ASSERT_TRUE(watch.ok());
    std::vector<std::string> left;
    RunResult meanwhile;
    RunResult killed =
        RunCli({"sync", "--mode", "left", at("A"), at("B")}, {.whileRunning = [&](pid_t pid) {
                   if (!watch.waitFor(IsProgramTemporaryName, kSeeCopy))
                       return;
                   kill(pid, SIGSTOP);
                   left = TemporaryFiles(at("B"));
                   meanwhile = RunCli({"sync", "--mode", "left", at("A"), at("B")});
                   kill(pid, SIGKILL);
               }});
    ASSERT_EQ(killed.signal, SIGKILL) << killed.describe();
    ASSERT_EQ(left.size(), 1u) << "the stopped copy left no temporary file to find";
    EXPECT_EQ(meanwhile.status, 0) << meanwhile.describe();
    EXPECT_EQ(TemporaryFiles(at("B")), left) << "a live copy's temporary file was touched";

    WriteFile(at("A/later.txt"), "later", kSomeTime);  // the next sync writes into B
    RunResult next = RunCli({"sync", "--mode", "left", at("A"), at("B")});
    EXPECT_EQ(next.status, 0) << next.describe();
    EXPECT_TRUE(TemporaryFiles(at("B")).empty());
    EXPECT_EQ(ReadFile(at("B/.pairwell-notes.part")), "my notes");
    EXPECT_EQ(ReadFile(at("B/later.txt")), "later");
}

// Names that merely resemble the temporary files are a user's files like any other.
TEST_F(SignalTest, UserFileResemblingTemporaryNameIsComparedAndSynced) {
    WriteFile(at("A/.pairwell-notes.part"), "notes in 1", kSomeTime);
    WriteFile(at("B/sub/.pairwell-notes.part"), "notes in 2", kSomeTime);
    WriteFile(at("B/.pairwell-todo-list.part"), "todo", kSomeTime);

    RunResult compare = RunCli({"compare", "--tsv", at("A"), at("B")});
    EXPECT_EQ(compare.status, 1) << compare.describe();
    EXPECT_EQ(compare.tsvRows("New").size(), 3u) << compare.describe();

    RunResult sync = RunCli({"sync", "--mode", "double", at("A"), at("B")});
    EXPECT_EQ(sync.status, 0) << sync.describe();
    EXPECT_EQ(ReadFile(at("B/.pairwell-notes.part")), "notes in 1");
    EXPECT_EQ(ReadFile(at("A/sub/.pairwell-notes.part")), "notes in 2");
    EXPECT_EQ(ReadFile(at("A/.pairwell-todo-list.part")), "todo");
}

// The source becomes a FIFO while an earlier, big file copies (the program is held still for
// the swap): opening it must not block, and its row fails.
TEST_F(SignalTest, SourceReplacedByFifoDoesNotHangAndFails) {
    WritePattern(at("A/big.bin"), kBig, 1, kSomeTime);
    WriteFile(at("A/sub/x.txt"), "x", kSomeTime);
    MakeFolders(at("B"));
    CreationWatch watch(at("B"));
    ASSERT_TRUE(watch.ok());
    bool swapped = false;
    RunResult r = RunCli({"sync", "--mode", "left", "--tsv", at("A"), at("B")},
                         {.limit = std::chrono::seconds(8), .whileRunning = [&](pid_t pid) {
                              PauseAtCopy(pid, watch, [&] {
                                  swapped = unlink(at("A/sub/x.txt").c_str()) == 0 &&
                                            mkfifo(at("A/sub/x.txt").c_str(), 0644) == 0;
                              });
                          }});
    ASSERT_TRUE(swapped) << "big.bin's copy was not caught, or the swap failed";
    EXPECT_FALSE(r.timedOut) << "the copy hung on the FIFO";
    EXPECT_EQ(r.status, 1) << r.describe();
    auto failed = r.tsvRows("Fail");
    EXPECT_EQ(failed.size(), 1u) << r.describe();
    if (!failed.empty()) {
        EXPECT_EQ(failed[0][6], at("A/sub/x.txt"));
    }
    EXPECT_EQ(r.tsvRows("Sync_LR").size(), 1u) << r.describe();
}

}  // namespace
}  // namespace pairwell::realfs
