// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliMemory.h"

#include <cstdio>

namespace pairwell::cli {

// The lambda puts the program's name before each message and ends the line.
CliMemory::CliMemory()
    : PairMemory([](const std::string& text) {
          std::fprintf(stderr, "pairwell-cli: %s\n", text.c_str());
      }) {}

}  // namespace pairwell::cli
