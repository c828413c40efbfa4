// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "platform/FileSystemServices.h"

namespace pairwell {

// The home trash folder as the comparison spells the paths it meets: below the root that holds
// it once links are resolved (a root given through a link to the home folder), else the trash
// folder itself; "" when there is none.
std::string HomeTrashAsCompared(FileSystemServices& fs, const std::string& folder1,
                                const std::string& folder2);

}  // namespace pairwell
