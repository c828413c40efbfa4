// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/ComparisonInputs.h"

namespace pairwell {

namespace {

// An empty list filters nothing, whatever its mode.
ComparisonInputs Normalized(ComparisonInputs inputs) {
    if (inputs.filterExts.empty())
        inputs.filterMode = 0;
    return inputs;
}

}  // namespace

std::string StaleListsReason(const ComparisonInputs& compared, const ComparisonInputs& now) {
    if (compared.folder1 != now.folder1 || compared.folder2 != now.folder2)
        return kFoldersChangedMessage;
    if (Normalized(compared) != Normalized(now))
        return kOptionsChangedMessage;
    return {};
}

}  // namespace pairwell
