// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>

namespace pairwell {

// The step of the times a file system keeps, told from a time set on a file (set) and the
// time it then reads back (kept): 1 for the very time, else the coarsest step of 10 ns up to
// 2 s that kept falls on, and never finer than how far the two lie apart. Nothing when kept is
// 2 s or more away: a file system that stamps its own time shows no step.
std::optional<std::int64_t> TimePrecisionKept(const timespec& set, const timespec& kept);

// The step of the times the file system of the folder dirFd keeps, learnt by setting a time
// of an odd second and nine fractional digits on a temporary file of this program made there,
// closing it and reading the time back; the file is removed again. Nothing when it could not
// be made or its time could not be set or read.
std::optional<std::int64_t> ProbeTimePrecision(int dirFd);

}  // namespace pairwell
