// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ContentKey.h"

namespace pairwell {

// The cache's interface lives beside the key, so that a side's listing may ask it as it stats.
}  // namespace pairwell
