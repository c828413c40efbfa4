// SPDX-License-Identifier: GPL-3.0-or-later
#include "grid/GridKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace pairwell {
namespace {

// Feeds single key presses to MoveSelection and checks the selected entry and the first row shown
// that come back. The call takes the key, the position before it and the number of entries, and
// returns the new position; nothing is carried from one case to the next. Positions are written
// selection first, then first row, with -1 for no selection.
TEST(MoveSelectionTest, KeysMoveTheSelectionAndScrollJustEnoughToShowIt) {
    using enum GridKey;
    struct Case {
        const char* name;
        GridKey key;
        GridPosition from;
        std::int32_t count;
        GridPosition to;
    };
    // The grid shows 25 rows, so entry 24 is the last one visible from row 0. Page down from entry
    // 90 with row 70 on top would reach 115 and 95; both are cut, to the last entry 99 and to the
    // furthest scroll position, 76.
    const Case cases[] = {
        {"down inside the rows", Down, {5, 0}, 100, {6, 0}},
        {"down from the last row scrolls one", Down, {24, 0}, 100, {25, 1}},
        {"up from the first row scrolls one", Up, {10, 10}, 100, {9, 9}},
        {"up at the first entry stays", Up, {0, 0}, 100, {0, 0}},
        {"down at the last entry stays", Down, {99, 76}, 100, {99, 76}},
        {"page down: the view goes along", PageDown, {3, 0}, 100, {28, 25}},
        {"page down near the end stops at the last entry", PageDown, {90, 70}, 100, {99, 76}},
        {"page up", PageUp, {30, 25}, 100, {5, 0}},
        {"page up near the top stops at the first entry", PageUp, {10, 5}, 100, {0, 0}},
        {"home", Home, {50, 40}, 100, {0, 0}},
        {"end shows the last entry in the last row", End, {5, 0}, 100, {99, 75}},
        {"no selection: down selects the first entry shown", Down, {-1, 40}, 100, {40, 40}},
        {"no selection: page up too", PageUp, {-1, 40}, 100, {40, 40}},
        {"no selection: home", Home, {-1, 40}, 100, {0, 0}},
        {"no selection: end", End, {-1, 0}, 100, {99, 75}},
        {"a selection past a list grown shorter is none", Down, {150, 0}, 100, {0, 0}},
        {"a short list never scrolls", PageDown, {2, 0}, 10, {9, 0}},
        {"a short list's end", End, {-1, 0}, 10, {9, 0}},
        {"an empty list has no selection", Down, {3, 0}, 0, {-1, 0}},
        // Above 10000 entries the scroll bar counts pages: the view moves by whole pages.
        {"page mode: down into the next page", Down, {24, 0}, 20000, {25, 25}},
        {"page mode: up into the page before", Up, {25, 25}, 20000, {24, 0}},
        {"page mode: page down", PageDown, {30, 25}, 20000, {55, 50}},
        {"page mode: end", End, {7, 0}, 20000, {19999, 19975}},
        {"page mode: home", Home, {19999, 19975}, 20000, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GridPosition to = MoveSelection(c.key, c.from, c.count);
        EXPECT_EQ(to.selected, c.to.selected);
        // Above 10000 entries the expected first row is the selected entry rounded down to a
        // multiple of 25: 55 gives 50, 19999 gives 19975.
        EXPECT_EQ(to.firstRow, c.to.firstRow);
    }
}

}  // namespace
}  // namespace pairwell
