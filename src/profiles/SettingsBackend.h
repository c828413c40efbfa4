// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pairwell {

// A key of the settings store as its names from the top down ({"SOFTWARE", "...", "P0"}).
using KeyPath = std::vector<std::string>;

// Where the settings store keeps its keys. The rules of the store (no value without its key, no
// deletion of a key with subkeys) live in SettingsStore, so every backing behaves the same.
class SettingsBackend {
  public:
    virtual ~SettingsBackend() = default;

    virtual bool keyExists(const KeyPath& key) = 0;
    // Creates one key whose parent exists (or that sits at the top).
    virtual void createKey(const KeyPath& key) = 0;
    virtual bool hasSubkeys(const KeyPath& key) = 0;
    // Removes a key without subkeys together with its values.
    virtual void deleteKey(const KeyPath& key) = 0;
    // The text of a value of an existing key; nothing when the value is missing or not text.
    virtual std::optional<std::string> readValue(const KeyPath& key, const std::string& name) = 0;
    virtual void writeValue(const KeyPath& key, const std::string& name,
                            const std::string& value) = 0;
};

}  // namespace pairwell
