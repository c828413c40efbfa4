// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "memory/PairMemory.h"

namespace pairwell::cli {

// The pair's memory for --remember, its messages on standard error.
class CliMemory : public PairMemory {
  public:
    CliMemory();
};

}  // namespace pairwell::cli
