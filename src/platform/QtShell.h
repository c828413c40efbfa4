// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Shell.h"

namespace pairwell {

// The desktop through QDesktopServices and QStandardPaths.
class QtShell : public Shell {
  public:
    bool openFolder(const std::string& path) override;
    bool openTextFile(const std::string& path) override;
    bool openFile(const std::string& path) override;
    void copyPath(const std::string& path) override;
    std::string findProgram(const std::string& name) override;
    bool startProgram(const std::string& program,
                      const std::vector<std::string>& arguments) override;
    std::string documentsFolder() override;
    std::string programFolder() override;
};

}  // namespace pairwell
