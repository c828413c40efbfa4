// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/SettingsStore.h"

#include "compare/Text.h"

namespace pairwell {

// Turns a backslash-separated path into a list of names and applies the store's rules before the
// backing is changed. Writing, reading and deleting first check that the key exists, and a path
// without names, such as "" or a lone backslash, is turned away because it names no key.
// CreateRegKey has to run before SetRegValue, or the value is dropped.
KeyPath SettingsStore::SplitKeyPath(std::string_view keyPath) {
    return SplitNonEmpty(keyPath, "\\");
}

void SettingsStore::CreateRegKey(std::string_view keyPath) {
    const KeyPath names = SplitKeyPath(keyPath);
    KeyPath key;
    for (const auto& name : names) {
        // Parents come before children, as createKey demands: for A\B\C the loop visits {A}, {A,
        // B} and {A, B, C}.
        key.push_back(name);
        if (!backend_.keyExists(key))
            backend_.createKey(key);
    }
}

void SettingsStore::SetRegValue(std::string_view keyPath, const std::string& valueName,
                                const std::string& value) {
    const KeyPath key = SplitKeyPath(keyPath);
    if (key.empty() || !backend_.keyExists(key))
        return;
    backend_.writeValue(key, valueName, value);
}

std::string SettingsStore::GetRegValue(std::string_view keyPath, const std::string& valueName) {
    const KeyPath key = SplitKeyPath(keyPath);
    if (key.empty() || !backend_.keyExists(key))
        return {};
    return backend_.readValue(key, valueName).value_or(std::string{});
}

void SettingsStore::DeleteRegKey(std::string_view keyPath) {
    const KeyPath key = SplitKeyPath(keyPath);
    if (key.empty() || !backend_.keyExists(key) || backend_.hasSubkeys(key))
        return;
    backend_.deleteKey(key);
}

}  // namespace pairwell
