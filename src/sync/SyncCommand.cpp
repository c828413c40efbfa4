#include "sync/SyncCommand.h"

#include <array>
#include <exception>

#include "platform/Dialogs.h"
#include "sync/SyncPass.h"
#include "sync/SyncResult.h"

namespace pairwell {

namespace {

// The parameter set of one command; view-indexed texts follow the order of kSyncViews.
struct SyncCommandParams {
    const char* mode;
    std::array<const char*, 4> nothingToDo;
    bool headingNamesView;
    const char* tipPrefix;
    const char* tipPrefixSame;
    std::array<const char*, 4> tipSuffix;
};

constexpr const char* kNothingBoth = "No new / modified file need to be synchronized.    ";
constexpr const char* kNothingNew1 = "No new file in folder 1 need to be synchronized.    ";
constexpr const char* kNothingNew2 = "No new file in folder 2 need to be synchronized.    ";
constexpr const char* kNothingNewChg1 =
    "No new / modified file in folder 1 need to be synchronized.    ";
constexpr const char* kNothingNewChg2 =
    "No new / modified file in folder 2 need to be synchronized.    ";

constexpr std::array<SyncCommandParams, 3> kSyncCommands{{
    {"All",
     {kNothingBoth, kNothingBoth, kNothingBoth, kNothingBoth},
     true,
     "Double sync   '",
     "Double sync the manual specified   '",
     {"'   between folder 1 and folder 2,  the new files will be copied to another folder.",
      "'   between folder 1 and folder 2,  the older file will be replaced with the newer one.",
      "'   between folder 1 and folder 2,  the older file will be replaced with the newer one, "
      "the new files will be copied to another folder.",
      "'   between folder 1 and folder 2."}},
    {"Left_to_Right",
     {kNothingNew1, kNothingNew1, kNothingNewChg1, kNothingNewChg1},
     false,
     "Single sync   '",
     "Single sync the manual specified   '",
     {"'   from folder 1 to folder 2,  the new files will be copied to another folder.",
      "'   from folder 1 to folder 2,  the older file will be replaced with the newer one.",
      "'   from folder 1 to folder 2,  the older file will be replaced with the newer one, the "
      "new files will be copied to another folder.",
      "'   from folder 1 to folder 2."}},
    {"Right_to_Left",
     {kNothingNew2, kNothingNew2, kNothingNewChg2, kNothingNewChg2},
     false,
     "Single sync   '",
     "Single sync the manual specified   '",
     {"'   from folder 2 to folder 1,  the new files will be copied to another folder.",
      "'   from folder 2 to folder 1,  the older file will be replaced with the newer one.",
      "'   from folder 2 to folder 1,  the older file will be replaced with the newer one, the "
      "new files will be copied to another folder.",
      "'   from folder 2 to folder 1."}},
}};

const SyncCommandParams& ParamsOf(SyncDirection direction) {
    return kSyncCommands[static_cast<std::size_t>(direction)];
}

// Keeps the busy flag set for the length of one command.
class BusyScope {
  public:
    explicit BusyScope(SyncState& state) : state_(state) { state_.Busy = true; }
    ~BusyScope() { state_.Busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    SyncState& state_;
};

void RestoreButtons(SyncUi& ui) {
    ui.hideStopButtons();
    ui.showSyncButtons(true);
}

}  // namespace

const char* SyncModeText(SyncDirection direction) {
    return ParamsOf(direction).mode;
}

std::string NothingToDoMessage(SyncDirection direction, std::string_view view) {
    int index = FindSyncView(view);
    return index < 0 ? std::string()
                     : ParamsOf(direction).nothingToDo[static_cast<std::size_t>(index)];
}

SyncMessage SyncResultMessage(SyncDirection direction, const std::string& viewTitle,
                              std::int32_t succeeded, std::int32_t failed) {
    std::string text = ParamsOf(direction).headingNamesView
                           ? "Synchronization  '" + viewTitle + "'  completed.      "
                           : std::string("Synchronization completed.      ");
    text += "\r\n\r\nSucceed:   " + std::to_string(succeeded) + "  Files.";
    if (failed > 0) {
        text += "\r\nFail:   " + std::to_string(failed) + "  Files.";
        return {text, MessageStyle::Exclamation};
    }
    return {text, MessageStyle::Information};
}

std::optional<std::string> SyncTip(SyncDirection direction, std::string_view currentViewTitle) {
    const SyncCommandParams& params = ParamsOf(direction);
    for (std::size_t i = 0; i < kSyncViews.size(); ++i) {
        if (currentViewTitle != kSyncViews[i].title)
            continue;
        const char* prefix = kSyncViews[i].view == std::string_view("Same") ? params.tipPrefixSame
                                                                            : params.tipPrefix;
        return std::string(prefix) + std::string(currentViewTitle) + params.tipSuffix[i];
    }
    return std::nullopt;
}

void PressSyncStop(SyncState& state, SyncUi& ui) {
    state.StopSync = true;
    ui.hideStopButtons();
}

SyncCommandOutcome RunSyncCommand(SyncContext& ctx, SyncDirection direction) {
    // A second command started from a menu while one runs would change the lists under it.
    if (ctx.state.Busy)
        return SyncCommandOutcome::Busy;
    BusyScope busy(ctx.state);
    const SyncCommandParams& params = ParamsOf(direction);
    try {
        ctx.ui.setFileNameText("");
        ctx.state.SyncMode = params.mode;

        int index = FindSyncView(ctx.view.CurrentView);
        if (index < 0)
            return SyncCommandOutcome::NoView;
        const SyncView& view = kSyncViews[static_cast<std::size_t>(index)];
        if ((ctx.store.*view.list).count() == 0)
            return SyncCommandOutcome::NoView;

        // A view tab clicked during a yield must not change what is verified or reported.
        const std::string syncedView = view.view;
        const std::string syncedTitle = ctx.view.CurrentViewTitle;
        CountPending(ctx, view);
        const SyncPassMember& pass = SyncPassFor(index, direction);
        if (ctx.state.*pass.counter == 0) {
            ctx.ui.message(params.nothingToDo[static_cast<std::size_t>(index)],
                           MessageStyle::Exclamation);
            return SyncCommandOutcome::NothingToDo;
        }

        ctx.store.FailReasons.clear();
        RunSyncPass(ctx, pass);

        ctx.ui.clearGrid();
        ShowSyncResult(ctx, syncedView);
        ctx.ui.drawGrid("SyncAll");

        SyncCommandOutcome outcome = SyncCommandOutcome::Synchronized;
        if (ctx.state.StopSync) {
            ctx.ui.message(kSyncCanceledMessage, MessageStyle::Exclamation);
            outcome = SyncCommandOutcome::Canceled;
        } else {
            const std::int32_t failed = ctx.store.FailCount();
            SyncMessage result = SyncResultMessage(direction, syncedTitle,
                                                   ctx.store.SyncAllCount() - failed, failed);
            ctx.ui.message(result.text, result.style);
        }
        RestoreButtons(ctx.ui);
        return outcome;
    } catch (...) {
        RestoreButtons(ctx.ui);
        return SyncCommandOutcome::Error;
    }
}

}  // namespace pairwell
