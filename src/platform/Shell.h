// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pairwell {

// The desktop around the program. No command lines: folders and files are handed over as file
// URLs or argument lists, so no path can change what gets run.
class Shell {
  public:
    virtual ~Shell() = default;
    // Opens a folder in the file manager; false when nothing could be started.
    virtual bool openFolder(const std::string& path) = 0;
    // Opens a text file in the desktop's editor without waiting for it.
    virtual bool openTextFile(const std::string& path) = 0;
    // The user's documents folder, "" when unknown.
    virtual std::string documentsFolder() = 0;
    // The folder holding the program, without a trailing separator.
    virtual std::string programFolder() = 0;
};

}  // namespace pairwell
