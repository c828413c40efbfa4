// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncOutcome.h"

#include <utility>

#include "compare/CompareOptions.h"
#include "sync/SyncRules.h"

namespace pairwell {

namespace {

// Why a one-way command left a row of the other direction.
std::string LeftReason(const CompareEntry& row, const TimeRule& rule) {
    // Both replacement cases fall back on this order, so it is worked out once, under the same
    // time rule the caller passes in.
    const TimeOrder order = CompareFileTimes(row.Time1(), row.Time2(), rule);
    switch (row.SyncCode()) {
        case SyncCode::CopyToFolder2:
            return "only in Folder 1";
        case SyncCode::CopyToFolder1:
            return "only in Folder 2";
        case SyncCode::ReplaceFolder2:
            // What was remembered from the last sync outranks the times: a file modified in Folder
            // 1 is told as changed even if its time is the older one. Only without that verdict do
            // the times speak, and where they don't favour Folder 1 either, just the row's
            // direction is left to name.
            if (row.Verdict() == MemoryVerdict::ModifiedInFolder1)
                return "changed in Folder 1 since the last sync";
            return order == TimeOrder::Folder1Newer ? "newer in Folder 1" : "set to go to Folder 2";
        case SyncCode::ReplaceFolder1:
            if (row.Verdict() == MemoryVerdict::ModifiedInFolder2)
                return "changed in Folder 2 since the last sync";
            return order == TimeOrder::Folder2Newer ? "newer in Folder 2" : "set to go to Folder 1";
        case SyncCode::DeleteFolder2:
            return "deleted in Folder 1 since the last sync";
        case SyncCode::DeleteFolder1:
            return "deleted in Folder 2 since the last sync";
        // JudgeSyncedRow has returned for conflicts before it asks for a reason, so they don't get
        // this text.
        default:
            return "set to Do not sync";
    }
}

// Prefers Folder 1's path when first is 0 and Folder 2's otherwise, taking the other side's when
// the preferred one is empty. The result is empty only if both are.
std::string EitherPath(const CompareEntry& entry, int first) {
    std::string path = first == 0 ? entry.File1() : entry.File2();
    return path.empty() ? (first == 0 ? entry.File2() : entry.File1()) : path;
}

}  // namespace

std::optional<SyncedRow> JudgeSyncedRow(const CompareEntry& row, View view,
                                        RowVerification verification, bool tried, bool stopped,
                                        const TimeRule& rule) {
    // Starts as Left without a reason, so the filter's case below need only add its reason.
    SyncedRow judged{row, RowOutcome::Left, {}};
    const SyncCode code = row.SyncCode();
    switch (verification) {
        case RowVerification::Synced:
            judged.outcome = IsDeletion(code) ? RowOutcome::Deleted : RowOutcome::Copied;
            return judged;
        case RowVerification::Failed:
            // NotStarted needs both an untried row and a Stop. With tried and stopped both false,
            // the row is Failed and gets its reason here; a tried row keeps an empty reason, which
            // is what NameFailures looks for.
            judged.outcome = !tried && stopped ? RowOutcome::NotStarted : RowOutcome::Failed;
            if (!tried)
                judged.reason = stopped ? "the sync was stopped before it"
                                        : "the sync ended before it was reached";
            return judged;
        case RowVerification::LeftOut:
            judged.reason = "left out by the file filter";
            return judged;
        case RowVerification::NotActed:
            break;
    }
    // Comes before the test for nothing to do, so a conflict is reported in whichever view it
    // stands.
    if (code == SyncCode::Conflict) {
        judged.outcome = RowOutcome::Conflict;
        return judged;
    }
    const bool nothingToDo =
        OperationOf(code) == SyncOperation::Nothing || OperationOf(code) == SyncOperation::Excluded;
    // Same files are no rows of the sync unless one was given a direction.
    if (nothingToDo && view == View::Same)
        return std::nullopt;
    judged.reason = LeftReason(row, rule);
    return judged;
}

std::string SyncedRowPath(const CompareEntry& row) {
    const SyncCode code = row.SyncCode();
    // A copy goes by its source, a deletion by the file it takes away.
    if (IsCopy(code))
        return PathOn(row, ReadSide(code));
    if (IsDeletion(code))
        return PathOn(row, WrittenSide(code));
    // With neither a source nor a file to delete, Folder 1's path is preferred.
    return EitherPath(row, 0);
}

std::string ResultRowPath(const CompareEntry& entry) {
    const SyncCode code = entry.SyncCode();
    // A failed copy keeps its source's side (and the target's, where it was found); a failed
    // deletion keeps only the side of the file it was to delete.
    if (OperationOf(code) == SyncOperation::Failed)
        return EitherPath(entry, ReadSide(code) == SyncSide::Folder1 ? 0 : 1);
    return SyncedRowPath(entry);
}

void NameFailures(std::vector<SyncedRow>& rows, const CompareStore& store) {
    // The keys are views into the store's reasons, which stay unchanged while this map lives.
    std::unordered_map<std::string_view, const FailReason*> kept;
    // emplace ignores a path already present, so the first reason kept for a path wins.
    for (const FailReason& reason : store.FailReasons)
        kept.emplace(reason.path, &reason);
    for (SyncedRow& row : rows) {
        // Reasons set by JudgeSyncedRow, such as for a row never reached, are not overwritten.
        if (row.outcome != RowOutcome::Failed || !row.reason.empty())
            continue;
        const auto found = kept.find(SyncedRowPath(row.row));
        if (found == kept.end()) {
            // The work answered success, and the verification found otherwise.
            row.reason = IsDeletion(row.row.SyncCode())
                             ? "the file was not found in the trash afterwards"
                             : "the copy did not match its source afterwards";
            continue;
        }
        const FailReason& why = *found->second;
        row.reason = why.action;
        // With an empty where, the text closes up to "could not copy: Read-only file system".
        if (!why.where.empty())
            row.reason += " " + why.where;
        row.reason += ": " + why.reason;
    }
}

// The names are string literals, so the returned view outlives the row.
std::string_view OutcomeName(const SyncedRow& row) {
    const SyncCode code = row.row.SyncCode();
    switch (row.outcome) {
        case RowOutcome::Copied:
            switch (code) {
                case SyncCode::ReplaceFolder2:
                    return "Replaced in folder 2";
                case SyncCode::ReplaceFolder1:
                    return "Replaced in folder 1";
                case SyncCode::CopyToFolder1:
                    return "Copied to folder 1";
                default:
                    return "Copied to folder 2";
            }
        case RowOutcome::Deleted:
            return WrittenSide(code) == SyncSide::Folder1 ? "Deleted in folder 1"
                                                          : "Deleted in folder 2";
        case RowOutcome::Failed:
            return "Failed";
        case RowOutcome::NotStarted:
            return "Not started";
        case RowOutcome::Conflict:
            return "Conflict kept";
        case RowOutcome::Left:
            return "Left";
    }
    return "";
}

std::string OutcomeText(const SyncedRow& row) {
    std::string text(OutcomeName(row));
    if (!row.reason.empty())
        text += ": " + row.reason;
    return text;
}

// A log built here counts as run even if its report has no rows; only a default-made one is empty.
SyncLog::SyncLog(SyncReport report, std::string folder1, std::string folder2)
    : ran_(true),
      report_(std::move(report)),
      folder1_(std::move(folder1)),
      folder2_(std::move(folder2)) {}

const SyncedRow* SyncLog::find(const CompareEntry& resultEntry) const {
    const std::vector<SyncedRow>& rows = report_.rows;
    // Positions are stored instead of pointers, so they still hold after the log is copied or
    // moved. Of rows sharing a path, the first is found.
    if (byPath_.empty())
        for (std::size_t i = 0; i < rows.size(); ++i)
            byPath_.emplace(SyncedRowPath(rows[i].row), i);
    const auto found = byPath_.find(ResultRowPath(resultEntry));
    return found == byPath_.end() ? nullptr : &rows[found->second];
}

}  // namespace pairwell
