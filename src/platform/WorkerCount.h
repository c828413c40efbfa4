// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace pairwell {

// How many worker threads a job takes: PAIRWELL_THREADS when it holds a whole number of at least
// 1 (at most 64), else one per core this process may run on (taskset narrows them), at most most.
int WorkerCount(int most);

// The threads a batch of copies is written on.
std::size_t CopyWorkerCount();

// Whether this process may run on more cores than busy threads keep busy: writing the kernel
// would otherwise do on its own threads is then better started on ours, which leaves it
// nothing to do while ours wait for it.
bool CoresBeyond(int busy);

// Files a job may hold open at once beside everything else the process holds: an eighth of
// what it may open, at least few and at most most.
std::size_t OpenFileBudget(std::size_t few, std::size_t most);

}  // namespace pairwell
