// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/MemorySettingsBackend.h"

#include <algorithm>

namespace pairwell {

// Keeps keys in a sorted map from key path to a map of named values. A key may exist without
// values, and a value can be written only to a key that createKey has made. While refuseWrites is
// set, changes are silently dropped and reads go on as before.
bool MemorySettingsBackend::keyExists(const KeyPath& key) {
    return keys_.contains(key);
}

void MemorySettingsBackend::createKey(const KeyPath& key) {
    if (!refuseWrites)
        keys_.try_emplace(key);
}

bool MemorySettingsBackend::hasSubkeys(const KeyPath& key) {
    // Keys sort right after their parent, so the first longer key with the same start decides.
    auto next = keys_.upper_bound(key);
    // With A, A\B and C stored, the key after A is A\B, which is longer and starts with A; after C
    // there is none. The size test comes first so that equal never reads past the shorter path.
    return next != keys_.end() && next->first.size() > key.size() &&
           std::equal(key.begin(), key.end(), next->first.begin());
}

void MemorySettingsBackend::deleteKey(const KeyPath& key) {
    if (!refuseWrites)
        keys_.erase(key);
}

std::optional<std::string> MemorySettingsBackend::readValue(const KeyPath& key,
                                                            const std::string& name) {
    auto found = keys_.find(key);
    if (found == keys_.end())
        return std::nullopt;
    auto value = found->second.find(name);
    if (value == found->second.end())
        return std::nullopt;
    return value->second;
}

void MemorySettingsBackend::writeValue(const KeyPath& key, const std::string& name,
                                       const std::string& value) {
    auto found = keys_.find(key);
    if (!refuseWrites && found != keys_.end())
        found->second[name] = value;
}

}  // namespace pairwell
