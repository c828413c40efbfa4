// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

#include "compare/CompareOptions.h"
#include "compare/CompareStore.h"
#include "compare/RememberedFiles.h"
#include "platform/FileSystemServices.h"
#include "platform/Yielder.h"
#include "sync/SyncCallback.h"
#include "sync/SyncState.h"

namespace pairwell {

class SyncSides;

// A sync of a pair with memory: the records its comparison judged by, and those its
// verification leaves for the next one.
struct SyncRemembering {
    const RememberedFiles* before = nullptr;
    // The files known identical on both sides once the sync is verified; a row the sync did
    // not settle (a conflict, a failure, a row of the other direction) keeps its old record,
    // so the next comparison judges it as this one did.
    RememberedFiles after;
};

// Everything a synchronisation reads and changes, owned by the window (or the command line).
struct SyncContext {
    CompareStore& store;
    const CompareOptions& options;
    FileSystemServices& fs;
    Yielder& yielder;
    SyncState& state;
    SyncCallback& callback;
    // Set for a pair with memory; nothing otherwise.
    SyncRemembering* remembering = nullptr;
    // The old copy a replacement overwrites goes to the trash first.
    bool keepReplaced = false;
    // The clock the progress is timed by; the steady clock when empty.
    std::function<SyncClock::time_point()> now{};
    // The sides the sync works on, opened from the store's (see SidesFor); the file system
    // itself is asked only to bind the roots afresh before a pass.
    std::shared_ptr<SyncSides> sides{};
    // Every copy is read back from its disk once flushed and must hold its source's bytes.
    bool verifyContent = false;
};

}  // namespace pairwell
