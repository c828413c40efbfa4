// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid/RowSelection.h"

#include <algorithm>

namespace pairwell {

// Keeps the set of picked entries in ViewState. ClickSelection updates that set and its anchor for
// each kind of click; SelectedEntries reads the set back, or falls back on the current entry.
void ClickSelection(ViewState& state, SelectClick click, std::int32_t index, std::int32_t current) {
    switch (click) {
        case SelectClick::Plain:
            state.Marked.clear();
            state.MarkAnchor = index;
            return;
        case SelectClick::Toggle:
            // The lone selected row joins first: with 3 current, toggling 5 marks both.
            if (state.Marked.empty() && current >= 0)
                state.Marked.insert(current);
            if (!state.Marked.insert(index).second)
                state.Marked.erase(index);
            state.MarkAnchor = index;
            return;
        case SelectClick::Extend: {
            // Keys move the selected row without clicking: a lone selected row is the anchor.
            if (state.Marked.empty() && current >= 0)
                state.MarkAnchor = current;
            else if (state.MarkAnchor < 0)
                state.MarkAnchor = index;
            state.Marked.clear();
            // The anchor may lie on either side: anchor 7 and a click on 4 mark 4 to 7.
            const auto [low, high] = std::minmax(state.MarkAnchor, index);
            for (std::int32_t k = low; k <= high; ++k)
                state.Marked.insert(k);
            return;
        }
    }
}

std::vector<std::int32_t> SelectedEntries(const ViewState& state, std::int32_t current) {
    // A std::set iterates in ascending order, which is list order.
    if (!state.Marked.empty())
        return {state.Marked.begin(), state.Marked.end()};
    if (current >= 0)
        return {current};
    return {};
}

}  // namespace pairwell
