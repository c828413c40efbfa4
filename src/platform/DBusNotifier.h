// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DesktopNotifier.h"

namespace pairwell {

// Notices through the desktop's notification service on the session bus, sent without waiting
// for an answer: no bus or no service, and the notice is lost without a word.
class DBusNotifier : public DesktopNotifier {
  public:
    void notify(const std::string& summary, const std::string& body) override;
};

}  // namespace pairwell
