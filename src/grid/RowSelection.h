// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "grid/ViewState.h"

namespace pairwell {

// How a click on a row picks: a plain click selects the row alone, Ctrl toggles its entry among
// the picked ones, Shift picks every entry from the anchor to it.
enum class SelectClick : std::uint8_t { Plain, Toggle, Extend };

// Updates state.Marked and state.MarkAnchor for a click on entry `index`; `current` is the entry
// of the row selected before the click (-1 for none), which a Ctrl- or Shift-click keeps picked.
void ClickSelection(ViewState& state, SelectClick click, std::int32_t index, std::int32_t current);

// The entries a command for the selected rows acts on, in list order: the picked ones, else the
// current entry alone; none for -1 and nothing picked.
std::vector<std::int32_t> SelectedEntries(const ViewState& state, std::int32_t current);

}  // namespace pairwell
