// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pairwell {

// The status line while a comparison by content reads: "Reading content: 1.2 GiB of 3.4 GiB".
std::string ContentReadText(std::int64_t done, std::int64_t total);

// The box after a comparison that left files out of its lists: the folders it could not read,
// then the files that changed while their content was read; "" when there were none.
std::string LeftOutFilesMessage(const std::vector<std::string>& unreadableFolders,
                                const std::vector<std::string>& changedWhileRead);

}  // namespace pairwell
