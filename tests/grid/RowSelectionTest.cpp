// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "grid/GridView.h"
#include "grid/RowSelection.h"

namespace pairwell {
namespace {

using Picked = std::set<std::int32_t>;

// Plays clicks on grid rows into a ViewState and checks which entries end up picked and which an
// action would then work on. ClickSelection changes the picks and the anchor kept in the state;
// SelectedEntries reads the picks and falls back on the current entry when there are none;
// DrawGrid empties them when another view is drawn.
TEST(RowSelectionTest, ClicksPickEntries) {
    struct Click {
        SelectClick kind;
        std::int32_t index;
        std::int32_t current;  // the entry of the row selected before the click; -1 for none
    };
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        Picked picked;
        std::vector<std::int32_t> acted;  // SelectedEntries after the clicks, for current 7
    };
    using enum SelectClick;
    // The anchor outlives a shift click: after a click on 2 and shift on 5, shift on 0 gives 0 to
    // 2, although 5 is current by then. It gives way when the current row is not the one clicked
    // last: click on 2, keys to 8, shift on 9 gives 8 and 9.
    const Case cases[] = {
        {"plain clicks pick nothing", {{Plain, 3, -1}, {Plain, 5, 3}}, {}, {7}},
        {"ctrl keeps the selected row and adds", {{Plain, 3, -1}, {Toggle, 5, 3}}, {3, 5}, {3, 5}},
        {"ctrl without a selected row", {{Toggle, 5, -1}}, {5}, {5}},
        {"ctrl twice takes it out again", {{Toggle, 5, 3}, {Toggle, 5, 5}}, {3}, {3}},
        {"shift from the clicked row",
         {{Plain, 2, -1}, {Extend, 5, 2}},
         {2, 3, 4, 5},
         {2, 3, 4, 5}},
        {"shift upward", {{Plain, 6, -1}, {Extend, 4, 6}}, {4, 5, 6}, {4, 5, 6}},
        // A row reached by the keys is the anchor, not the row clicked before.
        {"shift from a row the keys selected", {{Plain, 2, -1}, {Extend, 9, 8}}, {8, 9}, {8, 9}},
        {"shift again replaces the range",
         {{Plain, 2, -1}, {Extend, 5, 2}, {Extend, 0, 5}},
         {0, 1, 2},
         {0, 1, 2}},
        {"ctrl then shift extends from the ctrl row",
         {{Plain, 1, -1}, {Toggle, 4, 1}, {Extend, 6, 4}},
         {4, 5, 6},
         {4, 5, 6}},
        {"a plain click drops the picks", {{Toggle, 5, 3}, {Plain, 8, 5}}, {}, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewState state;
        for (const Click& click : c.clicks)
            ClickSelection(state, click.kind, click.index, click.current);
        EXPECT_EQ(state.Marked, c.picked);
        EXPECT_EQ(SelectedEntries(state, 7), c.acted);
    }
}

TEST(RowSelectionTest, NothingSelectedActsOnNothing) {
    EXPECT_TRUE(SelectedEntries(ViewState{}, -1).empty());
}

TEST(RowSelectionTest, PicksLastUntilAnotherViewIsDrawn) {
    CompareStore store;
    for (int k = 0; k < 4; ++k) {
        CompareEntry e;
        e.setFile1("/one/f" + std::to_string(k));
        store.NewList.append(e);
    }
    // NewChgList is a list of its own, so it has to be built before the NewChg view below has
    // entries to draw.
    store.BuildNewChgList();
    ViewState state;
    DrawGrid(store, state, View::New, false, false);
    ClickSelection(state, SelectClick::Toggle, 1, 0);
    DrawGrid(store, state, View::New, false, false);  // a scroll or a redraw keeps them
    EXPECT_EQ(state.Marked, (Picked{0, 1}));
    DrawGrid(store, state, View::NewChg, false, false);
    EXPECT_TRUE(state.Marked.empty());
    // The toggle had set the anchor at entry 1. Had it survived the change of view, this click
    // would pick 1 and 2.
    ClickSelection(state, SelectClick::Extend, 2, -1);
    EXPECT_EQ(state.Marked, (Picked{2})) << "no anchor of the old view";
}

}  // namespace
}  // namespace pairwell
