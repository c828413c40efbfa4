// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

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
    // Opens a file in the application the desktop gives its type, without waiting for it.
    virtual bool openFile(const std::string& /*path*/) { return false; }
    // Puts a path on the clipboard as text.
    virtual void copyPath(const std::string& /*path*/) {}
    // The full path of a program found on PATH (or an executable path as given); "" for none.
    virtual std::string findProgram(const std::string& /*name*/) { return {}; }
    // Starts a program with these arguments, without a shell and without waiting for it.
    virtual bool startProgram(const std::string& /*program*/,
                              const std::vector<std::string>& /*arguments*/) {
        return false;
    }
    // The user's documents folder, "" when unknown.
    virtual std::string documentsFolder() = 0;
    // The folder holding the program, without a trailing separator.
    virtual std::string programFolder() = 0;
};

}  // namespace pairwell
