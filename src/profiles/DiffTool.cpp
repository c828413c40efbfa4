// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/DiffTool.h"

#include "compare/Text.h"

namespace pairwell {

std::string ConfiguredDiffTool(SettingsStore& store) {
    return TrimBlanks(store.GetRegValue(kToolSettingsKey, std::string(kDiffToolValue)));
}

void SetConfiguredDiffTool(SettingsStore& store, const std::string& program) {
    store.CreateRegKey(kToolSettingsKey);
    store.SetRegValue(kToolSettingsKey, std::string(kDiffToolValue), program);
}

std::string DiffToolToStart(SettingsStore& store, Shell& shell) {
    // A tool the user set and that is gone is not swapped for another behind their back.
    if (const std::string configured = ConfiguredDiffTool(store); !configured.empty())
        return shell.findProgram(configured);
    for (std::string_view name : kKnownDiffTools)
        if (std::string found = shell.findProgram(std::string(name)); !found.empty())
            return found;
    return {};
}

}  // namespace pairwell
