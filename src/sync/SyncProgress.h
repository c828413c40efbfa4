// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace pairwell {

using SyncClock = std::chrono::steady_clock;

// Shown no more often than this: a display cannot follow faster, and a label redrawn per block
// would cost the copy its time.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// How far a sync has come, for a front end to paint.
struct SyncProgress {
    std::int32_t filesDone = 0;  // rows of the pass dealt with, whatever their outcome
    std::int32_t filesPlanned = 0;
    std::int64_t bytesDone = 0;  // never more than bytesPlanned
    std::int64_t bytesPlanned = 0;
    // The row under way, or the last one until the next starts, below its root.
    std::string currentFile;
    // From the rate so far; nothing until a second has passed with something done.
    std::optional<std::chrono::seconds> timeLeft;

    // The share done, 0 to 1: by bytes where any are planned, else by files.
    double share() const;
    // "1.5 GiB of 2.0 GiB, 3 of 7 files, about 0:12 left".
    std::string figuresText() const;
    bool operator==(const SyncProgress&) const = default;
};

// Follows one pass: its plan, the rows as the pass reaches and leaves them, and the bytes the
// copies wrote (whatever thread wrote them). due() hands out the figures at most once per
// kProgressInterval of the clock given.
class SyncProgressMeter {
  public:
    explicit SyncProgressMeter(std::function<SyncClock::time_point()> now = SyncClock::now);

    void start(std::int32_t filesPlanned, std::int64_t bytesPlanned);
    // The row the pass is at, with the bytes its copy will write.
    void fileStarted(std::string name, std::int64_t bytes);
    // The row is over, copied or not: its bytes count as passed.
    void fileDone();
    // The copies have written this many bytes since the start (staged ahead of the pass too).
    void bytesCopied(std::int64_t total) { copied_.store(total, std::memory_order_relaxed); }
    // Where the copies add the bytes they write, from any thread.
    std::atomic<std::int64_t>* copiedCounter() { return &copied_; }

    // The figures as of now.
    SyncProgress figures() const;
    // The figures when the last ones handed out are kProgressInterval old (or none were).
    std::optional<SyncProgress> due();

  private:
    std::function<SyncClock::time_point()> now_;
    SyncClock::time_point started_{};
    std::optional<SyncClock::time_point> lastShown_;
    SyncProgress progress_;
    std::int64_t bytesOfRowsDone_ = 0;  // the planned bytes of the rows over
    std::int64_t bytesOfRow_ = 0;       // those of the row under way
    std::atomic<std::int64_t> copied_{0};
};

// bytes (at least base) in the first of units, each base times the one before, that keeps the
// figure under stepAt, with one decimal: "1.5 KiB". Byte counts below base are the caller's words.
std::string ScaledByteText(std::int64_t bytes, double base, std::span<const char* const> units,
                           double stepAt);
// "512 B", "1.5 KiB", "3.2 GiB".
std::string FormatBytes(std::int64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(std::chrono::seconds duration);

}  // namespace pairwell
