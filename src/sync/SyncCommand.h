#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/SyncContext.h"

namespace pairwell {

// How a sync command ended, for callers that report it (the command line).
enum class SyncCommandOutcome {
    Busy,          // another command was running; nothing done
    NoView,        // the grid shows no comparison view, or its list is empty; nothing said
    NothingToDo,   // the nothing-to-do message was shown
    Synchronized,  // passed, verified, result message shown
    Canceled,      // Stop was pressed; verified, cancel message shown
    Error,         // an error ended the command
};

struct SyncMessage {
    std::string text;
    int style = 0;
};

// The double (Command4_Click), left (Command5_Click) and right (Command6_Click) command over
// the list of the current view: count, pass, verify, draw "SyncAll" and report.
SyncCommandOutcome RunSyncCommand(SyncContext& ctx, SyncDirection direction);

// Command10_Click, Command9_Click, Command8_Click: the running pass stops before its next row.
void PressSyncStop(SyncState& state, SyncUi& ui);

// The texts of the commands.
const char* SyncModeText(SyncDirection direction);
std::string NothingToDoMessage(SyncDirection direction, std::string_view view);
SyncMessage SyncResultMessage(SyncDirection direction, const std::string& viewTitle,
                              std::int32_t succeeded, std::int32_t failed);
inline constexpr const char* kSyncCanceledMessage = "Synchronization User Canceled.      ";

// Command4_MouseMove, Command5_MouseMove, Command6_MouseMove: the tip for the title of the view
// shown, or nothing (the tip stays as it was) for any other title.
std::optional<std::string> SyncTip(SyncDirection direction, std::string_view currentViewTitle);

}  // namespace pairwell
