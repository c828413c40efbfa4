// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CliYielder.h"

#include <csignal>

namespace pairwell {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}
}  // namespace

CliYielder::CliYielder(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {}

void CliYielder::yield() {
    if (gInterrupted && onInterrupt_)
        onInterrupt_();
}

void CliYielder::installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // A file being copied is finished, not cut short by an interrupted call.
    action.sa_flags = SA_RESTART;
    // A terminal closing or a polite kill stops the run the way Ctrl+C does.
    for (int stopSignal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(stopSignal, &action, nullptr);
}

}  // namespace pairwell
