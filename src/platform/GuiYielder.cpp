// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GuiYielder.h"

#include <QCoreApplication>
#include <system_error>

namespace pairwell {

namespace {

// Ticks per interval: the event loop runs at most a quarter interval late.
constexpr int kTicksPerInterval = 4;
// Without a yield for this many ticks the thread ends; the next yield starts it again.
constexpr int kIdleTicks = 250;

}  // namespace

GuiYielder::GuiYielder(std::chrono::milliseconds interval) : interval_(interval) {}

GuiYielder::~GuiYielder() {
    stopTicking();
}

void GuiYielder::yield() {
    if (onYield_)
        onYield_();
    if (!due_.load(std::memory_order_relaxed) && interval_.count() > 0)
        return;
    tick();
    auto now = std::chrono::steady_clock::now();
    if (now < next_)
        return;
    // Set before the pass too: a handler run by it that yields itself is throttled as well.
    next_ = now + interval_;
    yieldNow();
    next_ = std::chrono::steady_clock::now() + interval_;
}

void GuiYielder::tick() {
    used_.store(true, std::memory_order_relaxed);
    if (ticking_.load()) {
        due_.store(false);
        // The thread may have ended meanwhile, raising the flag first: raised again then, so
        // that no yield waits for a tick that never comes.
        if (ticking_.load())
            return;
        due_.store(true);
    }
    if (ticker_.joinable())
        ticker_.join();  // ended of itself when idle
    const auto period = std::max<std::chrono::steady_clock::duration>(interval_ / kTicksPerInterval,
                                                                      std::chrono::milliseconds(1));
    ticking_.store(true);
    try {
        ticker_ = std::thread([this, period] {
            std::unique_lock lock(mutex_);
            for (int idle = 0; !ending_ && idle < kIdleTicks;) {
                wake_.wait_for(lock, period);
                idle = used_.exchange(false, std::memory_order_relaxed) ? 0 : idle + 1;
                due_.store(true, std::memory_order_relaxed);
            }
            ticking_.store(false);
            due_.store(true);
        });
        due_.store(false, std::memory_order_relaxed);
    } catch (const std::system_error&) {
        // No thread to be had: every yield looks at the clock, as it always could.
        ticking_.store(false);
    }
}

void GuiYielder::stopTicking() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (ticker_.joinable())
        ticker_.join();
}

void GuiYielder::yieldNow() {
    ++passes_;
    if (beforeEvents_)
        beforeEvents_();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace pairwell
