// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>
#include <QString>

#include "profiles/SettingsBackend.h"

namespace pairwell {

// The per-user settings file: <user configuration folder>/Pairwell/profiles.ini.
QString DefaultSettingsPath();

// Keys kept in an INI file through QSettings, which replaces the file as a whole through a
// temporary file, so a crash never leaves it half written.
//
// A key becomes a QSettings group of its escaped names; inside it the entry ".key" marks that
// the key exists (a key may hold no values) and the value named N is the entry ".v" + escaped N,
// so the default value "" is ".v". Escaped names never begin with "." and hold no "/" or "\",
// so values and markers can never be taken for subkeys.
class IniSettingsBackend : public SettingsBackend {
  public:
    explicit IniSettingsBackend(const QString& filePath = DefaultSettingsPath());

    bool keyExists(const KeyPath& key) override;
    void createKey(const KeyPath& key) override;
    bool hasSubkeys(const KeyPath& key) override;
    void deleteKey(const KeyPath& key) override;
    std::optional<std::string> readValue(const KeyPath& key, const std::string& name) override;
    void writeValue(const KeyPath& key, const std::string& name, const std::string& value) override;

  private:
    QSettings settings_;
};

}  // namespace pairwell
