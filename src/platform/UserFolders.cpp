// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/UserFolders.h"

#include "platform/FileSystemServices.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pairwell {

// Finds a user's folders by taking an absolute path from the environment first and working one out
// only when that fails. XdgBaseFolder falls back on HomeFolder and passes on its empty result.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call also answers 0 when the user has no entry, leaving found null. The strings of entry
    // lie in buffer, which must live until pw_dir is copied into the result.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string XdgBaseFolder(const char* variable, std::string_view belowHome) {
    std::string base;
    if (const char* given = std::getenv(variable); given && given[0] == '/') {
        base = given;
    } else {
        base = HomeFolder();
        if (base.empty())
            return {};
        if (base.back() != '/')
            base.push_back('/');
        base.append(belowHome);
    }
    return WithoutTrailingSeparators(std::move(base));
}

}  // namespace pairwell
