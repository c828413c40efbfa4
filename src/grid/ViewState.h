#pragma once

#include <cstdint>
#include <string>

namespace pairwell {

// What the grid shows: the view code, the title of the last comparison view, the scroll position.
struct ViewState {
    std::string CurrentView;       // "" until a known view is drawn
    std::string CurrentViewTitle;  // title of the last comparison view drawn
    std::int32_t FirstRow = 0;     // list index shown in grid row 0
    bool PageScroll = false;       // one scroll position stands for a page of 25 entries
    bool GridHasRows = false;
};

}  // namespace pairwell
