// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid/GridKeys.h"

#include <algorithm>

#include "grid/GridView.h"

namespace pairwell {

// Works out the selected row and the first visible row after a key press. The key moves the
// selection, both values are clamped to the rows there are, and the view then scrolls just enough
// to show the selection, or by whole pages. An empty grid gives -1, no selection.
GridPosition MoveSelection(GridKey key, GridPosition from, std::int32_t count) {
    if (count <= 0)
        return {-1, 0};
    bool pageScroll = false;
    const std::int32_t lastFirst =
        ScrollValueToFirstRow(GridScrollMax(count, pageScroll), pageScroll);
    std::int32_t first = std::clamp(from.firstRow, 0, lastFirst);
    std::int32_t selected = from.selected;
    const bool none = selected < 0 || selected >= count;
    // Without a valid selection, these keys select the top visible row instead of moving.
    if (none && key != GridKey::Home && key != GridKey::End) {
        selected = std::min(first, count - 1);
    } else {
        switch (key) {
            case GridKey::Up:
                selected -= 1;
                break;
            case GridKey::Down:
                selected += 1;
                break;
            case GridKey::PageUp:
                selected -= kGridRows;
                first -= kGridRows;
                break;
            case GridKey::PageDown:
                selected += kGridRows;
                first += kGridRows;
                break;
            case GridKey::Home:
                selected = 0;
                break;
            case GridKey::End:
                selected = count - 1;
                break;
        }
        selected = std::clamp(selected, 0, count - 1);
        first = std::clamp(first, 0, lastFirst);
    }
    // Integer division rounds down to a page start: with pages of 100, row 250 would give 200.
    if (pageScroll) {
        first = selected / kPageSize * kPageSize;
    } else if (selected < first) {
        first = selected;
    } else if (selected >= first + kGridRows) {
        first = selected - (kGridRows - 1);
    }
    return {selected, first};
}

}  // namespace pairwell
