// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliProgress.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "cli/CliOptions.h"
#include "compare/Vocabulary.h"
#include "sync/SyncRules.h"

namespace pairwell::cli {

namespace {

// The bytes a row's copy reads: the size of its source side.
std::int64_t SourceBytes(const CompareEntry& row) {
    // A row whose source side has no size counts as 0 bytes, so it adds nothing to the byte totals
    // but still counts as a row.
    return (CopiesToFolder2(row.SyncCode()) ? row.Bytes1() : row.Bytes2()).value_or(0);
}

}  // namespace

// --quiet wins even when --progress is given too; with neither, progress is drawn only when
// standard error is a terminal.
bool WantsProgress(const CommonOptions& options) {
    return !options.quiet && (options.progress || isatty(STDERR_FILENO) == 1);
}

// The caller owns the object through slot, and the returned pointer is good only while slot holds
// it. nullptr means no progress is wanted, and slot is then left untouched.
CliProgress* StartProgress(const CommonOptions& options, const CompareStore& store,
                           std::optional<CliProgress>& slot) {
    if (!WantsProgress(options))
        return nullptr;
    slot.emplace(stderr, isatty(STDERR_FILENO) == 1);
    slot->watchComparison(store);
    return &*slot;
}

CliProgress::CliProgress(std::FILE* out, bool terminal, std::function<Clock::time_point()> now)
    : out_(out), terminal_(terminal), now_(std::move(now)) {}

CliProgress::~CliProgress() {
    finish();
}

// The forced draw must come before phase_ changes, since line() words its text by the current
// phase. It prints nothing when the old phase has no undrawn change.
void CliProgress::enter(Phase phase) {
    // A phase's last state is shown before the next one replaces it.
    if (phase_ != phase) {
        draw(true);
        phase_ = phase;
    }
}

void CliProgress::tick() {
    if (phase_ == Phase::Idle && store_)
        enter(Phase::Counting);
    // counted_ follows the store only while counting; afterwards it stays fixed as the total the
    // comparison is measured against.
    if (phase_ == Phase::Counting && store_ && store_->FilesLeft != counted_) {
        counted_ = store_->FilesLeft;
        dirty_ = true;
    }
    draw(false);
}

void CliProgress::filesLeftChanged(std::int32_t filesLeft) {
    enter(Phase::Comparing);
    // With 200 files counted and 150 left, 50 are compared.
    compared_ = counted_ - filesLeft;
    dirty_ = true;
    draw(false);
}

void CliProgress::contentRead(std::int64_t done, std::int64_t total) {
    enter(Phase::Reading);
    contentDone_ = done;
    contentTotal_ = total;
    dirty_ = true;
    draw(false);
}

// Sums the source sizes of the rows this view and mode act on. Call it before the pass starts:
// passStarted() keeps this total, and progress() caps its count at it. Without a watched store or
// a comparison view it stays 0, and the time left then goes by rows.
void CliProgress::watchSync(View view, SyncMode mode) {
    view_ = view;
    mode_ = mode;
    bytesToDo_ = 0;
    if (!store_ || !IsComparisonView(view))
        return;
    (store_->*InfoOf(view).list).forEach([&](const CompareEntry& row) {
        if (ActsOn(view, mode, row.SyncCode()))
            bytesToDo_ += SourceBytes(row);
    });
}

void CliProgress::passStarted(SyncMode /*mode*/, std::int32_t rowsToDo) {
    enter(Phase::Copying);
    rowsToDo_ = rowsToDo;
    rowsDone_ = 0;
    rowBytesDone_ = streamedBytes_ = 0;
    copyStart_ = now_();
    dirty_ = true;
    draw(true);
}

void CliProgress::rowDone(std::int32_t index, bool /*copied*/) {
    // A row counts as done whether or not its copy succeeded, and so do its bytes, so that the
    // totals can still be reached.
    ++rowsDone_;
    if (store_ && IsComparisonView(view_)) {
        const CompareTable& list = store_->*InfoOf(view_).list;
        if (index >= 0 && index < list.count())
            rowBytesDone_ += SourceBytes(list[index]);
    }
    dirty_ = true;
    draw(false);
}

void CliProgress::progress(const SyncProgress& progress) {
    // Reports that do not move forward are dropped, so the byte count never runs backwards within
    // a pass.
    if (phase_ != Phase::Copying || progress.bytesDone <= streamedBytes_)
        return;
    streamedBytes_ = std::min(progress.bytesDone, bytesToDo_);
    dirty_ = true;
    draw(false);
}

void CliProgress::verificationRow(View list, std::int32_t count) {
    enter(Phase::Verifying);
    // Only the SyncAll count is shown; a row on another list merely asks for a redraw.
    if (list == View::SyncAll)
        verified_ = count;
    dirty_ = true;
    draw(false);
}

std::string CliProgress::line() const {
    switch (phase_) {
        case Phase::Idle:
            return {};
        case Phase::Counting:
            return "counting: " + std::to_string(counted_) + " files";
        case Phase::Comparing:
            return "comparing: " + std::to_string(compared_) + " of " + std::to_string(counted_) +
                   " files";
        case Phase::Reading:
            return "reading content: " + FormatBytes(contentDone_) + " of " +
                   FormatBytes(contentTotal_);
        case Phase::Verifying:
            return "verifying: " + std::to_string(verified_) + " files";
        case Phase::Copying:
            break;
    }
    // Whichever tells more: the rows done, or the bytes written within a row not done yet.
    const std::int64_t bytesDone = std::max(rowBytesDone_, streamedBytes_);
    std::string text = "copying: " + std::to_string(rowsDone_) + " of " +
                       std::to_string(rowsToDo_) + " files, " + FormatBytes(bytesDone) + " of " +
                       FormatBytes(bytesToDo_);
    // The share done, by bytes where there are any: one large file outweighs many small ones.
    const double done = bytesToDo_ > 0  ? static_cast<double>(bytesDone) / bytesToDo_
                        : rowsToDo_ > 0 ? static_cast<double>(rowsDone_) / rowsToDo_
                                        : 0.0;
    const auto elapsed = now_() - copyStart_;
    // The strict bounds keep the division below away from zero and leave out an estimate once all
    // is done; under a second of copying is too little to judge by.
    if (done > 0.0 && done < 1.0 && elapsed >= std::chrono::seconds(1)) {
        // A quarter done after 30 seconds gives 30 * (0.75 / 0.25), about 90 seconds left.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::duration<double>(elapsed) * ((1.0 - done) / done));
        text += ", about " + FormatDuration(left) + " left";
    }
    return text;
}

// force skips only the redraw interval, not the other checks. A draw held back by the interval
// leaves dirty_ set, so a later call still shows the change.
void CliProgress::draw(bool force) {
    if (finished_ || !dirty_ || phase_ == Phase::Idle)
        return;
    const Clock::time_point now = now_();
    if (!force && drawn_ && now - lastDraw_ < kProgressRedrawInterval)
        return;
    lastDraw_ = now;
    drawn_ = true;
    dirty_ = false;
    const std::string text = line();
    // On a terminal the line is rewritten in place, and the escape sequence clears what a longer
    // earlier text left behind; elsewhere each state is a line of its own.
    if (terminal_)
        std::fprintf(out_, "\r%s\033[K", text.c_str());
    else
        std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void CliProgress::finish() {
    draw(true);
    if (terminal_ && drawn_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
    // Set last, because draw() prints nothing once it is true and the final state would be lost.
    finished_ = true;
}

}  // namespace pairwell::cli
