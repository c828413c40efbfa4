// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Yielder.h"

namespace pairwell {

// Runs the Qt event loop at most once per interval (one 60 Hz frame), so that a yield per file
// costs next to nothing while a click on Stop still lands within a few milliseconds. Between
// looks at the clock a yield reads one flag, which a ticking thread raises a few times per
// interval while yields keep coming (it ends a second after the last one).
class GuiYielder : public Yielder {
  public:
    explicit GuiYielder(std::chrono::milliseconds interval = std::chrono::milliseconds(15));
    ~GuiYielder() override;
    GuiYielder(const GuiYielder&) = delete;
    GuiYielder& operator=(const GuiYielder&) = delete;
    void yield() override;
    // Runs the event loop now, whatever the interval says.
    void yieldNow();
    // Called right before the event loop runs: the place to bring captions up to date.
    void setBeforeEvents(std::function<void()> hook) { beforeEvents_ = std::move(hook); }
    // Called on every yield, throttled or not: tests press buttons at a chosen yield with it.
    void setOnYield(std::function<void()> hook) { onYield_ = std::move(hook); }
    void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    // How many times the event loop ran.
    long passes() const { return passes_; }

  private:
    // Starts the ticking thread where none runs.
    void tick();
    void stopTicking();

    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point next_{};
    std::function<void()> beforeEvents_;
    std::function<void()> onYield_;
    long passes_ = 0;

    // Raised by the ticking thread: time to look at the clock again.
    std::atomic<bool> due_{true};
    std::atomic<bool> ticking_{false};
    std::atomic<bool> used_{false};  // a yield looked at the clock since the last tick
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread ticker_;
};

}  // namespace pairwell
