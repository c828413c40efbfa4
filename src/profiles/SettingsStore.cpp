#include "profiles/SettingsStore.h"

namespace pairwell {

KeyPath SettingsStore::SplitKeyPath(std::string_view keyPath) {
    KeyPath names;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        std::size_t slash = keyPath.find('\\', start);
        if (slash == std::string_view::npos)
            slash = keyPath.size();
        if (slash > start)
            names.emplace_back(keyPath.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

void SettingsStore::CreateRegKey(std::string_view keyPath) {
    const KeyPath names = SplitKeyPath(keyPath);
    KeyPath key;
    for (const auto& name : names) {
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
