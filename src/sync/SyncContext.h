#pragma once

#include "compare/CompareOptions.h"
#include "compare/CompareStore.h"
#include "grid/ViewState.h"
#include "platform/FileSystemServices.h"
#include "platform/Yielder.h"
#include "sync/SyncState.h"
#include "sync/SyncUi.h"

namespace pairwell {

// Everything a synchronisation reads and changes, owned by the window (or the command line).
struct SyncContext {
    CompareStore& store;
    ViewState& view;
    const CompareOptions& options;
    FileSystemServices& fs;
    Yielder& yielder;
    SyncState& state;
    SyncUi& ui;
};

}  // namespace pairwell
