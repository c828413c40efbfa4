// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliSyncLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pairwell::testing {
namespace {

using Lines = std::vector<std::string>;

// Sets only the outcome and the reason, the two things by which the summary groups rows; the rest
// of the row keeps its defaults.
SyncedRow RowWith(RowOutcome outcome, const std::string& reason) {
    SyncedRow row;
    row.outcome = outcome;
    row.reason = reason;
    return row;
}

// The ends no contract test reaches with a real tree: a cancel with rows not started, failures
// beside deletions, and more reasons for rows left than the summary names.
TEST(CliSyncLinesTest, EndOfASyncCountsAndGroupsTheRowsLeft) {
    struct Case {
        const char* name;
        SyncReport report;
        Lines lines;
    };
    // With no view title set, the headline has no quoted name. No deletion is counted either, so
    // that line is left out, while the four rows never begun get a line of their own.
    SyncReport canceled;
    canceled.outcome = SyncCommandOutcome::Canceled;
    canceled.mode = SyncMode::Left_to_Right;
    canceled.succeeded = 2;
    canceled.failed = 1;
    canceled.notStarted = 4;
    SyncReport failedAndDeleted;
    failedAndDeleted.outcome = SyncCommandOutcome::Synchronized;
    // The title goes into the headline in quotes. No rows are left unstarted here, so the lines
    // end with the failures.
    failedAndDeleted.viewTitle = "New Files";
    failedAndDeleted.succeeded = 3;
    failedAndDeleted.deleted = 2;
    failedAndDeleted.failed = 1;
    // Failures are told on standard error with their paths, so their reasons are no line here.
    failedAndDeleted.rows = {RowWith(RowOutcome::Failed, "could not copy to folder 2: EROFS")};
    // Builds fourteen rows with twelve reasons; the first and the last reason have two rows each,
    // so that both a named group and the closing line must add up rows and not just count reasons.
    SyncReport manyReasons;
    manyReasons.outcome = SyncCommandOutcome::Synchronized;
    manyReasons.mode = SyncMode::Right_to_Left;
    // The succeeded line is there even at 0, unlike the lines for deletions and failures. An empty
    // line parts the counts from the reasons.
    Lines manyLines{"Synchronization completed.", "", "Succeed:   0  Files.", ""};
    for (int i = 1; i <= 12; ++i) {
        const std::string reason = "reason " + std::to_string(i);
        manyReasons.rows.push_back(RowWith(RowOutcome::Left, reason));
        // A second row for the first reason, which gives the plural "2 files left" among the
        // singular ones.
        if (i == 1)
            manyReasons.rows.push_back(RowWith(RowOutcome::Left, reason));
        // Only ten reasons are named, so the rows of reasons 11 and 12 add nothing to the expected
        // lines here.
        if (i <= 10)
            manyLines.push_back((i == 1 ? "2 files left: " : "1 file left: ") + reason);
    }
    manyReasons.rows.push_back(RowWith(RowOutcome::Left, "reason 12"));
    // One row with reason 11 and two with reason 12 are left over: 3 files, but 2 reasons.
    manyLines.emplace_back("3 files left: for 2 other reasons");
    const std::vector<Case> cases = {
        {"canceled",
         canceled,
         {"Synchronization User Canceled.", "", "Succeed:   2  Files.", "Fail:   1  Files.",
          "Not started:   4  Files."}},
        {"failed and deleted",
         failedAndDeleted,
         {"Synchronization  'New Files'  completed.", "", "Succeed:   3  Files.",
          "Deleted:   2  Files.", "Fail:   1  Files."}},
        {"many reasons", manyReasons, manyLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole lists, so an extra line, a missing one or another order fails as well as
        // a wrong text.
        EXPECT_EQ(cli::SyncEndLines(c.report), c.lines);
    }
}

TEST(CliSyncLinesTest, NothingToDoPerModeAndView) {
    struct Case {
        SyncMode mode;
        View view;
        const char* line;
    };
    // The direction decides which folder is named: left to right folder 1, right to left folder 2,
    // and both ways neither. The SyncAll view has no such line at all, which shows as an empty
    // text.
    const std::vector<Case> cases = {
        {SyncMode::All, View::Chg, "No new / modified file need to be synchronized."},
        {SyncMode::Left_to_Right, View::Chg, "No new file in folder 1 need to be synchronized."},
        {SyncMode::Right_to_Left, View::New, "No new file in folder 2 need to be synchronized."},
        {SyncMode::Left_to_Right, View::Same,
         "No new / modified file in folder 1 need to be synchronized."},
        {SyncMode::Right_to_Left, View::NewChg,
         "No new / modified file in folder 2 need to be synchronized."},
        {SyncMode::All, View::SyncAll, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(cli::NothingToDoLine(c.mode, c.view), c.line);
    }
}

TEST(CliSyncLinesTest, DryRunCountsNameDeletionsAndRefusalsOnlyWhenThereAreAny) {
    // An empty plan still gets its headline with a count of 0, so a dry run always says something.
    SyncPlan plan;
    EXPECT_EQ(cli::PlanCountLines(plan),
              (Lines{"Dry run, nothing changed. Would copy:   0  Files."}));
    // Only the lengths matter for these lines, so blank entries will do. Copies in both directions
    // are added up, 2 + 1 = 3, while deletions and refusals each get a line of their own.
    plan.toFolder2.resize(2);
    plan.backToFolder1.resize(1);
    plan.deletions.resize(3);
    plan.refused.resize(1);
    EXPECT_EQ(cli::PlanCountLines(plan),
              (Lines{"Dry run, nothing changed. Would copy:   3  Files.",
                     "Would delete:   3  Files.", "Would fail:   1  Files."}));
}

// An error keeps the window's mark of the step it ended; only an error in the pass goes with
// the result rather than to standard error.
TEST(CliSyncLinesTest, ErrorTextMarksTheStepItEnded) {
    struct Case {
        SyncErrorPlace place;
        const char* text;
        bool toStandardError;
    };
    // The same message is used throughout, so the differences in the expected text come from the
    // place alone: nothing is added for the count, and a different mark for each of the other two.
    const std::vector<Case> cases = {
        {SyncErrorPlace::Count, "Disk gone", true},
        {SyncErrorPlace::Pass, "Disk gone (13)", false},
        {SyncErrorPlace::Command, "Disk gone ()", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SyncError error{c.place, "Disk gone"};
        EXPECT_EQ(cli::SyncErrorText(error), c.text);
        EXPECT_EQ(cli::SyncErrorToStandardError(error), c.toStandardError);
    }
}

}  // namespace
}  // namespace pairwell::testing
