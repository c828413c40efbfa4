#pragma once

#include "compare/CompareOptions.h"
#include "compare/CompareStore.h"
#include "platform/FileSystemServices.h"
#include "platform/Yielder.h"
#include "sync/SyncCallback.h"
#include "sync/SyncState.h"

namespace pairwell {

// Everything a synchronisation reads and changes, owned by the window (or the command line).
struct SyncContext {
    CompareStore& store;
    const CompareOptions& options;
    FileSystemServices& fs;
    Yielder& yielder;
    SyncState& state;
    SyncCallback& callback;
};

}  // namespace pairwell
