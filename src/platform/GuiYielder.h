#pragma once

#include <chrono>
#include <functional>

#include "platform/Yielder.h"

namespace pairwell {

// Runs the Qt event loop at most once per interval (one 60 Hz frame), so a yield per file costs a
// clock read while a click on Stop still lands within a few milliseconds.
class GuiYielder : public Yielder {
  public:
    explicit GuiYielder(std::chrono::milliseconds interval = std::chrono::milliseconds(15));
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
    std::chrono::steady_clock::duration interval_;
    std::chrono::steady_clock::time_point next_{};
    std::function<void()> beforeEvents_;
    std::function<void()> onYield_;
    long passes_ = 0;
};

}  // namespace pairwell
