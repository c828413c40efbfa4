// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sync/SyncCallback.h"

namespace pairwell {

// A sync that took longer than this is told on the desktop when it ends unseen: the user has
// likely turned to something else meanwhile.
inline constexpr std::chrono::seconds kNoticeAfter{10};

// What a desktop notice says of a sync that ended.
struct SyncNotice {
    std::string summary;
    std::string body;
    bool operator==(const SyncNotice&) const = default;
};

// The notice of a sync command that ended after took, while its window was active or not;
// nothing where none is due: the window was in view, the sync was short, or no pass ran.
std::optional<SyncNotice> SyncEndNotice(const SyncReport& report, SyncClock::duration took,
                                        bool windowActive);

}  // namespace pairwell
