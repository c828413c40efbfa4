// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "compare/Vocabulary.h"

namespace pairwell {

// What the grid shows: the view, the title of the last comparison view, the scroll position.
struct ViewState {
    std::optional<View> CurrentView;  // none until a view is drawn
    std::string CurrentViewTitle;     // title of the last comparison view drawn
    std::int32_t FirstRow = 0;        // list index shown in grid row 0
    bool PageScroll = false;          // one scroll position stands for a page of 25 entries
    bool GridHasRows = false;
    // Entries of the view picked by Ctrl- and Shift-clicks (list indexes); empty while a single
    // row at most is selected.
    std::set<std::int32_t> Marked;
    std::int32_t MarkAnchor = -1;  // the entry a Shift-click extends from; -1 for none
};

}  // namespace pairwell
