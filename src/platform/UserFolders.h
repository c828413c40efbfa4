// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pairwell {

// The user's home folder: $HOME where it is an absolute path, else the user database's; "" where
// there is none. Safe on any thread.
std::string HomeFolder();

// A per-user base folder of the XDG Base Directory layout: the environment variable's value
// where it is an absolute path (a relative one is ignored), else belowHome in the home folder;
// without trailing separators; "" where there is no home folder. Safe on any thread.
std::string XdgBaseFolder(const char* variable, std::string_view belowHome);

}  // namespace pairwell
