// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "SyncFixture.h"
#include "platform/SafeCopy.h"
#include "sync/SyncNotice.h"
#include "sync/SyncProgress.h"

namespace pairwell::testing {
namespace {

using namespace std::chrono_literals;

// A clock that stands still until the test moves it.
struct ManualClock {
    // Starts at the clock's epoch and moves when a test adds to it, so elapsed times in these
    // tests are exact and no test has to sleep.
    SyncClock::time_point now{};
    // The function returned reads now through this at each call, so a meter built before the clock
    // moves still sees the move. The ManualClock has to outlive the meter and stay where it is in
    // memory.
    std::function<SyncClock::time_point()> source() {
        return [this] { return now; };
    }
};

// The time left is the elapsed time scaled by what remains over what is done, counted in bytes
// where bytes are planned and in files otherwise: 30 of 100 bytes in 3 s leaves 70 / 30 * 3 = 7 s,
// and 1 of 4 files in 3 s leaves 9 s.
TEST(SyncProgressMeterTest, FiguresFollowThePlanTheRowsAndTheBytesWritten) {
    struct Case {
        const char* name;
        std::int32_t filesPlanned;
        std::int64_t bytesPlanned;
        std::vector<std::int64_t> rowsOver;  // the planned bytes of each row the pass left
        std::int64_t written;                // what the copies wrote meanwhile
        std::chrono::milliseconds elapsed;
        std::int32_t filesDone;
        std::int64_t bytesDone;
        std::optional<std::chrono::seconds> timeLeft;
        const char* text;
    };
    // No time is expected while nothing is done, after only 900 ms, or once the plan is complete.
    // In the case of nine files out of ten, 5 s / 9 is about 0.56 s, which is shown as a full
    // second instead of 0:00.
    const std::vector<Case> cases{
        {"nothing done yet", 2, 100, {}, 0, 5s, 0, 0, std::nullopt, "0 B of 100 B, 0 of 2 files"},
        {"half the bytes of a big file in 10 s",
         2,
         100,
         {},
         50,
         10s,
         0,
         50,
         20s - 10s,
         "50 B of 100 B, 0 of 2 files, about 0:10 left"},
        {"too early to tell a rate",
         2,
         100,
         {},
         50,
         900ms,
         0,
         50,
         std::nullopt,
         "50 B of 100 B, 0 of 2 files"},
        {"a row that failed before writing passes its bytes",
         2,
         100,
         {30},
         0,
         3s,
         1,
         30,
         7s,
         "30 B of 100 B, 1 of 2 files, about 0:07 left"},
        {"copies made twice count no further than the plan",
         2,
         100,
         {60, 40},
         250,
         4s,
         2,
         100,
         std::nullopt,
         "100 B of 100 B, 2 of 2 files"},
        {"deletions only: the files tell the share",
         4,
         0,
         {0},
         0,
         3s,
         1,
         0,
         9s,
         "1 of 4 files, about 0:09 left"},
        {"less than a second left is a second",
         10,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         5s,
         9,
         0,
         1s,
         "9 of 10 files, about 0:01 left"},
        {"gibibytes",
         3,
         std::int64_t{2} << 30,
         {},
         std::int64_t{1} << 30,
         1min,
         0,
         std::int64_t{1} << 30,
         1min,
         "1.0 GiB of 2.0 GiB, 0 of 3 files, about 1:00 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        SyncProgressMeter meter(clock.source());
        meter.start(c.filesPlanned, c.bytesPlanned);
        // The rows begin and end without the clock moving, so the rate depends on the elapsed time
        // of the case alone.
        for (std::int64_t bytes : c.rowsOver) {
            meter.fileStarted("row", bytes);
            meter.fileDone();
        }
        meter.bytesCopied(c.written);
        // The clock moves after all events and before the figures are read, which makes the
        // elapsed time the whole span since start().
        clock.now += c.elapsed;
        const SyncProgress shown = meter.figures();
        EXPECT_EQ(shown.filesDone, c.filesDone);
        EXPECT_EQ(shown.filesPlanned, c.filesPlanned);
        EXPECT_EQ(shown.bytesDone, c.bytesDone);
        EXPECT_EQ(shown.bytesPlanned, c.bytesPlanned);
        EXPECT_EQ(shown.timeLeft, c.timeLeft);
        // The text drops the byte part when no bytes are planned and the time part when there is
        // no estimate.
        EXPECT_EQ(shown.figuresText(), c.text);
    }
}

// The name stays after fileDone(), so between two rows the window still has a file to show; the
// next fileStarted() replaces it.
TEST(SyncProgressMeterTest, CurrentFileIsTheLastRowReachedAndStartingAgainForgetsTheLastPass) {
    ManualClock clock;
    SyncProgressMeter meter(clock.source());
    meter.start(2, 10);
    meter.fileStarted("sub/a.txt", 4);
    EXPECT_EQ(meter.figures().currentFile, "sub/a.txt");
    meter.fileDone();
    EXPECT_EQ(meter.figures().currentFile, "sub/a.txt");
    meter.fileStarted("b.txt", 6);
    EXPECT_EQ(meter.figures().currentFile, "b.txt");
    meter.fileDone();
    // Leaves a count of written bytes behind as well, so that the restart below has files, bytes
    // and a name to forget.
    meter.bytesCopied(4);
    meter.start(1, 7);
    // Comparing the whole struct catches a leftover in any field, including a time estimate
    // carried over from the first pass.
    EXPECT_EQ(meter.figures(), (SyncProgress{0, 1, 0, 7, "", std::nullopt}));
}

// due() answers with figures when at least 100 ms have passed since it last did so, and with
// nothing otherwise. A refused call does not restart the interval.
TEST(SyncProgressMeterTest, FiguresAreHandedOutAtMostTenTimesASecond) {
    struct Step {
        std::chrono::milliseconds after;  // since the step before
        bool shown;
    };
    // After the first answer the waits of 0, 50 and 49 ms add up to 99 ms and are refused; 1 ms
    // more makes 100 and is answered. The 350 ms gap earns one answer, not three, and the call 10
    // ms later is refused again.
    const std::vector<Step> steps{
        {0ms, true},   {0ms, false}, {50ms, false}, {49ms, false}, {1ms, true},
        {99ms, false}, {1ms, true},  {350ms, true}, {10ms, false},
    };
    ManualClock clock;
    SyncProgressMeter meter(clock.source());
    meter.start(1, 1);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        clock.now += steps[k].after;
        EXPECT_EQ(meter.due().has_value(), steps[k].shown);
    }
}

// A notice needs more than ten seconds, an inactive window and an outcome other than NothingToDo.
// Failed and deleted counts of zero are left out of the text, while the succeeded count is named
// even at zero, as in the error case.
TEST(SyncEndNoticeTest, OnlyALongSyncEndingUnseenIsToldAndItsCountsAreNamed) {
    struct Case {
        const char* name;
        SyncCommandOutcome outcome;
        std::int32_t succeeded, failed, deleted;
        SyncClock::duration took;
        bool windowActive;
        std::optional<SyncNotice> notice;
    };
    const std::vector<Case> cases{
        {"completed with failures", SyncCommandOutcome::Synchronized, 3, 2, 1, 75s, false,
         SyncNotice{"Synchronization completed with failures",
                    "3 succeeded, 2 failed, 1 deleted in 1:15."}},
        {"stopped", SyncCommandOutcome::Canceled, 1, 1, 0, 11s, false,
         SyncNotice{"Synchronization stopped", "1 succeeded, 1 failed in 0:11."}},
        {"an error", SyncCommandOutcome::Error, 0, 0, 0, 20s, false,
         SyncNotice{"Synchronization ended by an error", "0 succeeded in 0:20."}},
        {"ten seconds are not more than ten", SyncCommandOutcome::Synchronized, 1, 0, 0, 10s, false,
         std::nullopt},
        {"watched", SyncCommandOutcome::Synchronized, 1, 0, 0, 1h, true, std::nullopt},
        {"nothing was done", SyncCommandOutcome::NothingToDo, 0, 0, 0, 30s, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncReport report;
        report.outcome = c.outcome;
        report.succeeded = c.succeeded;
        report.failed = c.failed;
        report.deleted = c.deleted;
        EXPECT_EQ(SyncEndNotice(report, c.took, c.windowActive), c.notice);
    }
}

class SyncProgressTest : public SyncFixture {
  protected:
    // Every figure told, in order, with a clock that moves past the interval at each look.
    std::vector<SyncProgress> told;
    // Adds the progress reports to what the base class records. It writes into the fixture's
    // vector through a reference, so the reports can still be read after the pass is over.
    class Listening : public RecordingSyncCallback {
      public:
        explicit Listening(std::vector<SyncProgress>& told) : told_(told) {}
        void progress(const SyncProgress& p) override { told_.push_back(p); }

      private:
        std::vector<SyncProgress>& told_;
    };
};

// The pass tells how far it has come between its rows and, through the copy's watch, between
// the blocks of a big file, whether it copies the file itself or waits for a batch's worker;
// the file named is the row the pass is at.
TEST_F(SyncProgressTest, PassTellsFilesAndBytesAlsoWithinABigFile) {
    // Big enough at 12 MiB to need more than one copy call, so there are moments inside the file
    // at which progress can be told.
    const std::string big(std::size_t{12} << 20, 'b');
    one.file("big.bin", big);
    one.file("z.txt", "zzzz");
    two.file("c.txt", "cccccc");
    compare();
    // A slow disk: the copy of the big file takes several watched steps.
    CopyCalls().copyFileRange = [](int in, loff_t* inOffset, int out, loff_t* outOffset,
                                   size_t length, unsigned flags) {
        // The delay comes before the real call, so the data still arrives and the sync can verify
        // it.
        std::this_thread::sleep_for(20ms);
        return ::copy_file_range(in, inOffset, out, outOffset, length, flags);
    };
    Listening listening(told);
    SyncClock::time_point t{};
    // A context of its own, because this pass needs the listening callback and a driven clock.
    // Each look at the clock moves it by 150 ms, more than the 100 ms interval of the meter, so no
    // report is held back for coming too soon. The clock and the callback are held by reference
    // and must live until the command returns.
    SyncContext timed{
        store, options, fs, yielder, state, listening, nullptr, false, [&t] { return t += 150ms; }};
    report = RunSyncCommand(timed, SyncMode::All, shown);
    // Restored before the first ASSERT, which would leave the test early and let the slow copy
    // call leak into later tests.
    CopyCalls() = CopySystemCalls::real();
    ASSERT_EQ(report.outcome, SyncCommandOutcome::Synchronized);

    const std::int64_t planned = static_cast<std::int64_t>(big.size()) + 4 + 6;
    // Also guards front() and back() below, which must not be called on an empty vector.
    ASSERT_GE(told.size(), 4u);
    EXPECT_EQ(told.front(), (SyncProgress{0, 3, 0, planned, "", std::nullopt}));
    // The two small files hold 4 + 6 = 10 bytes together, so a count above 10 must include part of
    // the big file, and a count below its size means that it was not finished.
    bool withinBig = false;
    std::set<std::string> named;
    for (std::size_t k = 0; k < told.size(); ++k) {
        SCOPED_TRACE("report " + std::to_string(k));
        EXPECT_EQ(told[k].filesPlanned, 3);
        EXPECT_EQ(told[k].bytesPlanned, planned);
        // Neither count may ever go back, even though rows and written bytes reach the meter by
        // different ways.
        if (k > 0) {
            EXPECT_GE(told[k].filesDone, told[k - 1].filesDone);
            EXPECT_GE(told[k].bytesDone, told[k - 1].bytesDone);
        }
        if (!told[k].currentFile.empty())
            named.insert(told[k].currentFile);
        // The pass may wait at any row of the batch that writes the big file.
        withinBig |= !told[k].currentFile.empty() && told[k].bytesDone > 10 &&
                     told[k].bytesDone < static_cast<std::int64_t>(big.size());
    }
    EXPECT_TRUE(withinBig) << "no figure was told while the big file was copied";
    // A set, since the same row may be named in several reports; the empty name of the first
    // report was left out above.
    EXPECT_EQ(named, (std::set<std::string>{"big.bin", "c.txt", "z.txt"}));
    EXPECT_EQ(told.back().filesDone, 3);
    EXPECT_EQ(told.back().bytesDone, planned);
}

}  // namespace
}  // namespace pairwell::testing
