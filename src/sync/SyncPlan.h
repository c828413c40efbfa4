// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sync/SyncContext.h"

namespace pairwell {

// What a sync of a comparison view's list in one mode would do, found by the pass's own rules
// before anything is written: the dry run prints it, the window shows it before a sync.
struct SyncPlan {
    SyncMode mode = SyncMode::All;
    View view = View::NewChg;
    std::vector<CompareEntry> toFolder2;
    std::vector<CompareEntry> toFolder1;
    // Only with the memory of the last sync: changed on one side, deleted on the other.
    std::vector<CompareEntry> backToFolder2;
    std::vector<CompareEntry> backToFolder1;
    std::vector<CompareEntry> refused;    // would fail: a case collision, its reason kept
    std::vector<CompareEntry> deletions;  // only with the memory of the last sync
    std::vector<CompareEntry> conflicts;  // named, never acted on
    std::vector<CompareEntry> left;       // rows of the other direction in a one-way sync
    // The bytes each side's copies write, a replacement at its full new size: its temporary
    // needs the room before the old copy goes.
    std::int64_t bytesToFolder2 = 0;
    std::int64_t bytesToFolder1 = 0;
    // Each root's free space when planned; nothing where it is not known.
    std::optional<std::int64_t> freeFolder1;
    std::optional<std::int64_t> freeFolder2;

    std::size_t copies() const {
        return toFolder2.size() + toFolder1.size() + backToFolder2.size() + backToFolder1.size();
    }
    // Whether the sync would change anything at all.
    bool acts() const { return copies() + deletions.size() + refused.size() > 0; }
};

// The plan of mode over view's list (a comparison view). A refused row's reason is added to
// the store's FailReasons, as the pass adds it.
SyncPlan PlanSync(SyncContext& ctx, SyncMode mode, View view);

// A target whose free space is less than the bytes the plan copies into it.
struct SpaceShortfall {
    int folder = 2;  // 1 or 2
    std::int64_t needed = 0;
    std::int64_t free = 0;
};
// Folder 2 first; none where the copies fit or the free space is not known.
std::vector<SpaceShortfall> SpaceShortfalls(const SyncPlan& plan);
// "the copies to folder 2 need 5.2 GB, 1.1 GB free there", joined by "; ".
std::string SpaceShortfallText(const std::vector<SpaceShortfall>& shortfalls);

// A byte count as people read it, in decimal units: "512 bytes", "1.5 MB", "5.2 GB".
std::string ByteCountText(std::int64_t bytes);

// The plan as the window shows it before the sync. text: each part counted with its bytes,
// then the free space of each target (and any shortfall); the names too when the whole plan
// names few files, so a big plan still fits a small screen. details: every part's names.
struct SyncPlanTexts {
    std::string text;
    std::string details;
};
SyncPlanTexts SyncPlanText(const SyncPlan& plan, const CompareStore& store);

}  // namespace pairwell
