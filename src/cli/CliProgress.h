// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "compare/CompareStore.h"
#include "compare/FileClassifier.h"
#include "platform/CliYielder.h"
#include "sync/SyncCallback.h"
#include "sync/SyncProgress.h"

namespace pairwell::cli {

struct CommonOptions;

// Redrawn no more often than this: a terminal cannot show more, and a log fills more slowly.
inline constexpr std::chrono::milliseconds kProgressRedrawInterval{100};

// Whether a run draws its progress: --progress or a terminal on standard error, never --quiet.
bool WantsProgress(const CommonOptions& options);

class CliProgress;
// The progress of a run over store put into slot when it is wanted; nullptr when it is not.
CliProgress* StartProgress(const CommonOptions& options, const CompareStore& store,
                           std::optional<CliProgress>& slot);

// The progress of a run on standard error, from the engine's own reports: files counted and
// compared, then rows and bytes copied with the time left. On a terminal it is one line drawn
// over itself and wiped at the end; elsewhere (--progress into a file) one line per redraw.
// Standard output is never touched.
class CliProgress : public CompareObserver, public SyncCallback {
  public:
    using Clock = std::chrono::steady_clock;
    CliProgress(std::FILE* out, bool terminal, std::function<Clock::time_point()> now = Clock::now);
    ~CliProgress() override;

    // The comparison: the yields of the count, then every file compared.
    void watchComparison(const CompareStore& store) { store_ = &store; }
    void tick();
    void filesLeftChanged(std::int32_t filesLeft) override;
    // A comparison by content: the bytes read of those it has to read.
    void contentRead(std::int64_t done, std::int64_t total) override;

    // The sync over view's list in mode: the bytes of the rows it will copy are its total.
    void watchSync(View view, SyncMode mode);
    void passStarted(SyncMode mode, std::int32_t rowsToDo) override;
    void rowDone(std::int32_t index, bool copied) override;
    // The bytes the copies wrote so far, within a big file too.
    void progress(const SyncProgress& progress) override;
    void verificationRow(View list, std::int32_t count) override;

    // The last state drawn in full, then the line wiped on a terminal; before any message.
    void finish();

  private:
    enum class Phase { Idle, Counting, Comparing, Reading, Copying, Verifying };
    void enter(Phase phase);
    void draw(bool force);
    std::string line() const;

    std::FILE* out_;
    bool terminal_;
    std::function<Clock::time_point()> now_;
    Clock::time_point lastDraw_{};
    bool drawn_ = false;
    bool dirty_ = false;
    bool finished_ = false;
    Phase phase_ = Phase::Idle;
    const CompareStore* store_ = nullptr;
    std::int32_t counted_ = 0;
    std::int32_t compared_ = 0;
    std::int64_t contentDone_ = 0;
    std::int64_t contentTotal_ = 0;
    View view_ = View::New;
    SyncMode mode_ = SyncMode::All;
    std::int32_t rowsToDo_ = 0;
    std::int32_t rowsDone_ = 0;
    std::int64_t bytesToDo_ = 0;
    std::int64_t rowBytesDone_ = 0;   // the bytes of the rows done
    std::int64_t streamedBytes_ = 0;  // the bytes the copies wrote, as the pass told them
    std::int32_t verified_ = 0;
    Clock::time_point copyStart_{};
};

// The command line's yield with the progress drawn at each (throttled by the progress itself).
class ProgressYielder : public CliYielder {
  public:
    explicit ProgressYielder(CliProgress* progress) : progress_(progress) {}
    void yield() override {
        CliYielder::yield();
        if (progress_)
            progress_->tick();
    }

  private:
    CliProgress* progress_;
};

}  // namespace pairwell::cli
