// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "platform/FileSystemServices.h"

namespace pairwell {

// The host names the user's ssh configuration offers to pick from: every pattern of its "Host"
// lines but those that match more than one name ('*', '?', a "!" negation), in the order they
// first appear, each once. "Include"d files are read where they stand (a relative name below
// sshFolder, "~/" in home, wildcards matched as ssh does), at most as deep as ssh goes. A file
// that cannot be read adds nothing.
//   SshConfigHosts(fs, home + "/.ssh/config", home + "/.ssh", home)
std::vector<std::string> SshConfigHosts(FileSystemServices& fs, const std::string& configPath,
                                        const std::string& sshFolder, const std::string& home);

}  // namespace pairwell
