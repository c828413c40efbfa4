// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace pairwell {

// The keys that move the selection through a view's list.
enum class GridKey : std::uint8_t { Up, Down, PageUp, PageDown, Home, End };

// Where the selection and the scroll position stand: list indexes.
struct GridPosition {
    std::int32_t selected = -1;  // the selected entry; -1 for none
    std::int32_t firstRow = 0;   // the entry shown in the grid's first row

    friend bool operator==(const GridPosition&, const GridPosition&) = default;
};

// The position after a key over a list of count entries: the selection moves by one entry, by a
// page of the grid's rows (the view going with it) or to the first or last entry, and the grid
// scrolls just as far as it takes to show it, by whole pages where the scroll bar counts pages.
// Without a selection, a move selects the first entry shown. An empty list has none.
GridPosition MoveSelection(GridKey key, GridPosition from, std::int32_t count);

}  // namespace pairwell
