// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Shell.h"

namespace pairwell {

// The desktop through QDesktopServices and QStandardPaths.
class QtShell : public Shell {
  public:
    bool openFolder(const std::string& path) override;
    bool openTextFile(const std::string& path) override;
    std::string documentsFolder() override;
    std::string programFolder() override;
};

}  // namespace pairwell
