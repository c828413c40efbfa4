// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WorkerCount.h"

#include <sys/resource.h>

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pairwell {

namespace {

// More workers than this only queue on the folders' locks.
constexpr int kMostWorkers = 64;

int CoresAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return 0;
}

// The cores of the machine this process may run on.
int CoresOfProcess() {
    const int machine = static_cast<int>(std::thread::hardware_concurrency());
    const int allowed = CoresAvailable();
    return machine > 0 && allowed > 0 ? std::min(machine, allowed)
                                      : std::max({machine, allowed, 1});
}

}  // namespace

int WorkerCount(int most) {
    if (const char* text = std::getenv("PAIRWELL_THREADS")) {
        int value = 0;
        const char* end = text + std::strlen(text);
        if (std::from_chars(text, end, value).ptr == end && value > 0)
            return std::min(value, kMostWorkers);
    }
    return std::clamp(CoresOfProcess(), 1, std::clamp(most, 1, kMostWorkers));
}

std::size_t CopyWorkerCount() {
    // Past a few threads the copies only wait on the target folders' locks.
    return static_cast<std::size_t>(WorkerCount(4));
}

bool CoresBeyond(int busy) {
    return CoresOfProcess() > busy;
}

std::size_t OpenFileBudget(std::size_t few, std::size_t most) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return few;
    if (limit.rlim_cur == RLIM_INFINITY)
        return most;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 8, few, most);
}

}  // namespace pairwell
