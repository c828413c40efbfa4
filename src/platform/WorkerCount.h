#pragma once

namespace pairwell {

// How many worker threads a job takes: PAIRWELL_THREADS when it holds a whole number of at least
// 1 (at most 64), else one per core this process may run on (taskset narrows them), at most most.
int WorkerCount(int most);

}  // namespace pairwell
