// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compare/CompareStore.h"
#include "sync/SyncCallback.h"

namespace pairwell {

// How the verification of a row of the synced list ended.
enum class RowVerification : std::uint8_t {
    Synced,    // filed as synchronised
    Failed,    // filed as a failure
    LeftOut,   // the file filter leaves it out: filed nowhere
    NotActed,  // not in the command's direction, or nothing to do: not verified
};

// What became of a row of the synced view's list, and why, without the reason of a failure
// (NameFailures adds it); nothing for a row that is no row of the sync (a Same row with
// nothing to do). tried: the pass reached the row; stopped: a Stop ended the pass.
std::optional<SyncedRow> JudgeSyncedRow(const CompareEntry& row, View view,
                                        RowVerification verification, bool tried, bool stopped,
                                        const TimeRule& rule);

// The path a row is known by in the reasons kept: the source of a copy, the file to delete.
std::string SyncedRowPath(const CompareEntry& row);
// The same for an entry of a result list, whose code tells what was done or failed.
std::string ResultRowPath(const CompareEntry& entry);

// Gives each failed row its reason kept in store.FailReasons ("could not copy to folder 2:
// Read-only file system"), or what the verification found.
void NameFailures(std::vector<SyncedRow>& rows, const CompareStore& store);

// "Copied to folder 2", "Failed", "Not started", "Left" and their kin.
std::string_view OutcomeName(const SyncedRow& row);
// The outcome with its reason, for a row's tip: "Failed: could not copy to folder 2: ...".
std::string OutcomeText(const SyncedRow& row);

// The report of the last sync, with its folders, its rows found again from the entries of
// its result lists.
class SyncLog {
  public:
    SyncLog() = default;
    SyncLog(SyncReport report, std::string folder1, std::string folder2);

    bool empty() const { return !ran_; }
    const SyncReport& report() const { return report_; }
    const std::string& folder1() const { return folder1_; }
    const std::string& folder2() const { return folder2_; }
    // The row an entry of the sync's result lists stands for; nullptr for none.
    const SyncedRow* find(const CompareEntry& resultEntry) const;

  private:
    bool ran_ = false;
    SyncReport report_;
    std::string folder1_;
    std::string folder2_;
    // Filled at the first find: most syncs are never looked into.
    mutable std::unordered_map<std::string, std::size_t> byPath_;
};

}  // namespace pairwell
