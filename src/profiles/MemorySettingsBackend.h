// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>

#include "profiles/SettingsBackend.h"

namespace pairwell {

// Keys held in memory: for tests and for runs that must leave no trace.
class MemorySettingsBackend : public SettingsBackend {
  public:
    bool keyExists(const KeyPath& key) override;
    void createKey(const KeyPath& key) override;
    bool hasSubkeys(const KeyPath& key) override;
    void deleteKey(const KeyPath& key) override;
    std::optional<std::string> readValue(const KeyPath& key, const std::string& name) override;
    void writeValue(const KeyPath& key, const std::string& name, const std::string& value) override;

    // A store that refuses every change, like a registry root without write rights.
    bool refuseWrites = false;

  private:
    std::map<KeyPath, std::map<std::string, std::string>> keys_;
};

}  // namespace pairwell
