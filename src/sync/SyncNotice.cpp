// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncNotice.h"

namespace pairwell {

// Words the notice for a sync that has ended: the summary follows from the outcome, the body from
// the report's counts and the time taken. There is no notice while the window is active, for a
// sync that took kNoticeAfter or less, or for outcomes where no synchronization took place.
std::optional<SyncNotice> SyncEndNotice(const SyncReport& report, SyncClock::duration took,
                                        bool windowActive) {
    if (windowActive || took <= kNoticeAfter)
        return std::nullopt;
    SyncNotice notice;
    switch (report.outcome) {
        case SyncCommandOutcome::Synchronized:
            notice.summary = report.failed > 0 ? "Synchronization completed with failures"
                                               : "Synchronization completed";
            break;
        case SyncCommandOutcome::Canceled:
            notice.summary = "Synchronization stopped";
            break;
        case SyncCommandOutcome::Error:
            notice.summary = "Synchronization ended by an error";
            break;
        case SyncCommandOutcome::Busy:
        case SyncCommandOutcome::NoView:
        case SyncCommandOutcome::NothingToDo:
            return std::nullopt;
    }
    notice.body = std::to_string(report.succeeded) + " succeeded";
    // Counts of zero are left out: 12 succeeded, 0 failed and 3 deleted begins "12 succeeded, 3
    // deleted in".
    if (report.failed > 0)
        notice.body += ", " + std::to_string(report.failed) + " failed";
    if (report.deleted > 0)
        notice.body += ", " + std::to_string(report.deleted) + " deleted";
    // The cast drops fractions, so 61.9 seconds is passed on as 61.
    notice.body +=
        " in " + FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(took)) + ".";
    return notice;
}

}  // namespace pairwell
