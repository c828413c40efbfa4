// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pairwell {

// Writes content to path through a new file beside it that is renamed over path when complete,
// so a failed write never leaves a half-written file or loses the old one. Answers "" on success,
// else the system's description of what failed.
std::string WriteFileAtomically(const std::string& path, const std::string& content);

}  // namespace pairwell
