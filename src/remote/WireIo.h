// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string_view>

namespace pairwell {

// Writes every byte to fd, through short writes and interruptions. A reader gone answers
// false (EPIPE) instead of killing the process with SIGPIPE, so that the writer can clean up.
bool WriteAll(int fd, std::string_view bytes);

// One read of up to size bytes, retried when interrupted: the count, 0 at the end, -1 on error.
ssize_t ReadSome(int fd, char* data, std::size_t size);

}  // namespace pairwell
