// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/Vocabulary.h"

namespace pairwell {

// Looks the text up row by row in kViewTable, giving nullopt when no code matches.
std::optional<View> ViewFromCode(std::string_view code) {
    for (const ViewInfo& info : kViewTable)
        if (info.code == code)
            return info.view;
    return std::nullopt;
}

}  // namespace pairwell
