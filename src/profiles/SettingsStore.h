// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "profiles/SettingsBackend.h"

namespace pairwell {

// The program's settings key; every slot of the folder-pair history lies below it.
inline constexpr std::string_view kSettingsKey = "SOFTWARE\\ZivavaZiruFolderCS1993";

// Text values under backslash-separated key paths. No operation reports a failure: a store that
// refuses to write simply has nothing to give back later.
class SettingsStore {
  public:
    explicit SettingsStore(SettingsBackend& backend) : backend_(backend) {}

    // Creates the key and every missing key above it; an existing key is no error.
    void CreateRegKey(std::string_view keyPath);
    // Writes a text value; nothing is stored when the key was never created.
    void SetRegValue(std::string_view keyPath, const std::string& valueName,
                     const std::string& value);
    // The text of the value; "" when the key or the value is missing or the value is not text.
    std::string GetRegValue(std::string_view keyPath, const std::string& valueName);
    // Deletes the key with its values, unless it still has subkeys; a missing key is no error.
    void DeleteRegKey(std::string_view keyPath);

    // "A\B\C" as {"A", "B", "C"}; empty names (doubled or outer backslashes) are dropped.
    static KeyPath SplitKeyPath(std::string_view keyPath);

  private:
    SettingsBackend& backend_;
};

}  // namespace pairwell
