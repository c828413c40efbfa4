// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace pairwell {

// A notice on the desktop, outside the window: a summary line and a body. Where the desktop
// offers no notices, nothing is shown and nothing is said.
class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    virtual void notify(const std::string& summary, const std::string& body) = 0;
};

}  // namespace pairwell
