// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace pairwell {

// A plan of empty files has no bytes to measure by and goes by its file count. With nothing
// planned the share is 0, which also avoids dividing by zero.
double SyncProgress::share() const {
    if (bytesPlanned > 0)
        return static_cast<double>(bytesDone) / static_cast<double>(bytesPlanned);
    if (filesPlanned > 0)
        return static_cast<double>(filesDone) / static_cast<double>(filesPlanned);
    return 0.0;
}

std::string SyncProgress::figuresText() const {
    std::string text;
    if (bytesPlanned > 0)
        text = FormatBytes(bytesDone) + " of " + FormatBytes(bytesPlanned) + ", ";
    text += std::to_string(filesDone) + " of " + std::to_string(filesPlanned) + " files";
    if (timeLeft)
        text += ", about " + FormatDuration(*timeLeft) + " left";
    return text;
}

// An empty function is replaced by the steady clock, so now_ can be called without a check.
SyncProgressMeter::SyncProgressMeter(std::function<SyncClock::time_point()> now)
    : now_(now ? std::move(now) : std::function<SyncClock::time_point()>(SyncClock::now)) {}

// Clears all that an earlier pass left, so one meter can follow several. Call it before the copies
// begin to add bytes, as it sets their counter back to 0.
void SyncProgressMeter::start(std::int32_t filesPlanned, std::int64_t bytesPlanned) {
    started_ = now_();
    lastShown_.reset();
    progress_ = {};
    progress_.filesPlanned = std::max(filesPlanned, 0);
    progress_.bytesPlanned = std::max<std::int64_t>(bytesPlanned, 0);
    bytesOfRowsDone_ = bytesOfRow_ = 0;
    copied_.store(0, std::memory_order_relaxed);
}

// Replaces the bytes of the row before, so fileDone must have been called for that row or they are
// lost from the sum.
void SyncProgressMeter::fileStarted(std::string name, std::int64_t bytes) {
    progress_.currentFile = std::move(name);
    bytesOfRow_ = std::max<std::int64_t>(bytes, 0);
}

void SyncProgressMeter::fileDone() {
    progress_.filesDone = std::min(progress_.filesDone + 1, progress_.filesPlanned);
    // Emptied as it is added, so a repeated call does not add the same row's bytes twice.
    bytesOfRowsDone_ += std::exchange(bytesOfRow_, 0);
}

SyncProgress SyncProgressMeter::figures() const {
    // With 1000 bytes planned and rows worth 600 over, a counter at 450 shows 600, and one at 1200
    // shows 1000.
    SyncProgress shown = progress_;
    // A copy failed before its bytes were written still passes them; a copy written twice
    // (staged, then made afresh) does not count them twice beyond the plan.
    shown.bytesDone = std::clamp<std::int64_t>(
        std::max(copied_.load(std::memory_order_relaxed), bytesOfRowsDone_), 0, shown.bytesPlanned);
    const double share = shown.share();
    const auto elapsed = now_() - started_;
    // A share of 0 would divide by zero below, and at 1 no time is left to tell.
    if (share > 0.0 && share < 1.0 && elapsed >= std::chrono::seconds(1)) {
        // Rounded up, so that a sync not done never says no time is left; a trace over a
        // whole second is the rounding of the share, not time.
        const double left =
            std::chrono::duration<double>(elapsed).count() * ((1.0 - share) / share);
        // After 10 s at a share of 0.3, 23.33 s remain and 24 is shown.
        shown.timeLeft = std::chrono::seconds(static_cast<long long>(std::ceil(left - 1e-6)));
    }
    return shown;
}

// A call that comes too early leaves lastShown_ alone, so frequent calls do not put off the next
// figures. The first call after start is answered at once.
std::optional<SyncProgress> SyncProgressMeter::due() {
    const SyncClock::time_point now = now_();
    if (lastShown_ && now - *lastShown_ < kProgressInterval)
        return std::nullopt;
    lastShown_ = now;
    return figures();
}

std::string ScaledByteText(std::int64_t bytes, double base, std::span<const char* const> units,
                           double stepAt) {
    double value = static_cast<double>(bytes) / base;
    std::size_t unit = 0;
    // Stops at the last unit however large the value, so the index stays in range; units must hold
    // at least one.
    while (value >= stepAt && unit + 1 < units.size()) {
        value /= base;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string FormatBytes(std::int64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    return ScaledByteText(bytes, 1024.0, kUnits, 1024.0);
}

std::string FormatDuration(std::chrono::seconds duration) {
    // A negative duration reads as "0:00".
    const long long total = duration.count() < 0 ? 0 : duration.count();
    char text[32];
    // 3723 s gives 1 hour, 62 % 60 = 2 minutes and 3 seconds: "1:02:03".
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

}  // namespace pairwell
