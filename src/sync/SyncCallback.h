// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/CompareEntry.h"
#include "compare/VocabularyCodes.h"
#include "sync/SyncProgress.h"

namespace pairwell {

// How a sync command ended.
enum class SyncCommandOutcome {
    Busy,          // another command was running; nothing done
    NoView,        // no comparison view was given, or its list is empty; nothing said
    NothingToDo,   // no row lies in the command's direction; the report says so
    Synchronized,  // passed and verified
    Canceled,      // Stop was pressed; verified
    Error,         // an error ended the command
};

// The step of a sync command an error ended.
enum class SyncErrorPlace : std::uint8_t {
    Count,    // counting the rows of each direction: the pass goes on with none
    Pass,     // the pass over the list: it stops, the verification still runs
    Command,  // the verification and what follows it
};

// An error met during a sync, for each front end to word: where it happened and what the
// failure said.
struct SyncError {
    SyncErrorPlace place = SyncErrorPlace::Command;
    std::string what;
};

// What became of one row of a synchronised list.
enum class RowOutcome : std::uint8_t {
    Copied,      // copied or replaced, and verified
    Deleted,     // moved to the trash, and verified
    Failed,      // tried and not done, or not found done by the verification
    NotStarted,  // a Stop ended the pass before it reached the row
    Conflict,    // both copies changed since the last sync: left to the user
    Left,        // not the command's to do: the other direction, or set to Do not sync
};

// One row of a synchronised list and its outcome.
struct SyncedRow {
    CompareEntry row;  // as the sync found it: its code is what the sync was to do
    RowOutcome outcome = RowOutcome::Left;
    // Why a row failed, was not started or was left ("could not copy to folder 2: Read-only
    // file system", "newer in Folder 1"); "" for the others.
    std::string reason;
};

// The rows of one outcome that share a reason, and how many they are.
struct ReasonGroup {
    std::string reason;
    std::int32_t rows = 0;
};

// What a sync command did, for the front end to show.
struct SyncReport {
    SyncCommandOutcome outcome = SyncCommandOutcome::NoView;
    SyncMode mode = SyncMode::All;
    std::optional<View> view;    // the comparison view synchronised, whatever the grid shows now
    std::string viewTitle;       // its title
    std::int32_t succeeded = 0;  // rows the verification found synchronised
    std::int32_t failed = 0;     // rows it filed as failures, the rows not started apart
    std::int32_t deleted = 0;    // deletion rows it found in the trash (not in succeeded)
    // Rows a Stop left before the pass reached them: filed as failures, counted apart.
    std::int32_t notStarted = 0;
    std::int32_t left = 0;  // rows the command was not to do (RowOutcome::Left)
    // Every row of the list synchronised with its outcome, in the list's order; the counts
    // above and the conflicts add up to its size. A Same row with nothing to do is no row of
    // the sync.
    std::vector<SyncedRow> rows;
    // Rows left as conflicts (both copies changed since the last sync), by path below the
    // roots: nothing was done with them and they are no failures.
    std::vector<std::string> conflicts;
    // Rows copied back over a deletion because their copy changed since the last sync, by path
    // below the roots; each also stands, verified, in its result list.
    std::vector<std::string> restored;
    // Errors met on the way, in order; each was also told to the callback when it happened.
    std::vector<SyncError> errors;
};

// The phases of a sync command, told as they happen so a front end can follow them. A window
// shows each on its controls; a front end that only wants the report listens to nothing (every
// phase does nothing unless overridden). The callback may yield; it must not throw.
class SyncCallback {
  public:
    virtual ~SyncCallback() = default;

    // The command runs (it was not refused as busy); it may still find nothing to do.
    virtual void commandStarted() {}
    // A pass starts over the view's list; rowsToDo rows lie in its direction.
    virtual void passStarted(SyncMode /*mode*/, std::int32_t /*rowsToDo*/) {}
    // The pass's countdown: rowsLeft rows still to copy.
    virtual void rowsLeft(std::int32_t /*rowsLeft*/) {}
    // How far the pass has come: told at most once per kProgressInterval, between rows and
    // between the blocks of a big copy.
    virtual void progress(const SyncProgress& /*progress*/) {}
    // The copy of the row at index (in the view's list) ended; copied when it answered success
    // and the flush covering it did too (a copy written ahead in a batch is told then, so rows
    // may be told a batch after their turn).
    virtual void rowDone(std::int32_t /*index*/, bool /*copied*/) {}
    // The pass is over: completed (its list done or Stop found), or ended by an error.
    virtual void passEnded(bool /*completed*/) {}
    // The verification starts; the four result lists are empty.
    virtual void verificationStarted() {}
    // A verified row was filed into the result list (Sync_LR, Sync_RL, Fail or SyncAll), which
    // now holds count rows.
    virtual void verificationRow(View /*list*/, std::int32_t /*count*/) {}
    // Every row is verified; synchronizedRows rows stand in SyncAll. The comparison lists are
    // emptied right after.
    virtual void verificationEnded(std::int32_t /*synchronizedRows*/) {}
    // An error met on the way.
    virtual void error(const SyncError& /*error*/) {}
    // The command's end, while it still counts as running.
    virtual void finished(const SyncReport& /*report*/) {}
};

}  // namespace pairwell
