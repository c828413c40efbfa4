// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CliYielder.h"

#include <atomic>
#include <csignal>

namespace pairwell {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;
std::atomic<std::atomic<bool>*> gStop{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);
extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
    if (std::atomic<bool>* stop = gStop.load())
        stop->store(true);
}
}  // namespace

void CliYielder::raiseOnInterrupt(std::atomic<bool>* stop) {
    gStop.store(stop);
}

CliYielder::CliYielder(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {}

void CliYielder::yield() {
    if (gInterrupted && onInterrupt_)
        onInterrupt_();
}

void CliYielder::installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Calls are not cut short: a copy sees the stop between its blocks.
    action.sa_flags = SA_RESTART;
    // A terminal closing or a polite kill stops the run the way Ctrl+C does.
    for (int stopSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(stopSignal, &action, nullptr);
}

}  // namespace pairwell
