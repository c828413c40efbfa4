// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>

#include "platform/Yielder.h"

namespace pairwell {

// The command line's yield: nothing to run, but Ctrl+C (or SIGTERM, SIGHUP) is noticed here and
// turned into the caller's stop action (the Stop button of the run in progress).
class CliYielder : public Yielder {
  public:
    explicit CliYielder(std::function<void()> onInterrupt = {});
    void setOnInterrupt(std::function<void()> onInterrupt) {
        onInterrupt_ = std::move(onInterrupt);
    }
    void yield() override;
    // Installs the handler of SIGINT, SIGTERM and SIGHUP that the yields look at.
    static void installInterruptHandler();
    // The handler also raises stop (nullptr: none), which a copy under way sees between its
    // blocks on whatever thread it runs. stop must outlive its time here.
    static void raiseOnInterrupt(std::atomic<bool>* stop);

  private:
    std::function<void()> onInterrupt_;
};

}  // namespace pairwell
