// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/CompareStore.h"
#include "compare/Vocabulary.h"
#include "grid/GridView.h"

namespace pairwell {

// Which pair of choices the panel offers: copies of a one-sided file, or replacements; for a
// file deleted on one side since the last sync, deleting the other copy or copying it back.
enum class PanelKind : std::uint8_t { None, New, ChgSame, DeleteFile1, DeleteFile2 };

// What the direction panel shows for one entry.
struct PanelContents {
    std::string path1, path2;
    // Per side: new, newer or older; the time; larger or smaller; the size.
    std::string status1, modified1, sizeCompared1, size1;
    std::string status2, modified2, sizeCompared2, size2;
    // What the memory of the last sync made of the entry, in a sentence; "" without one.
    std::string memoryState;
    bool option1Enabled = true;
    bool option2Enabled = true;
    int preselect = 0;  // 1, 2 or 3 from the row's direction; 0 leaves the choice alone
    PanelKind kind = PanelKind::None;
    // A row of a sync's outcome: the options show what was tried, and none can be chosen.
    bool readOnly = false;
};

// The sentence the panel gives a verdict of the memory; "" for a row judged as without memory.
std::string_view MemoryStateText(MemoryVerdict verdict);

// Every text the panel can put into one of its fields, by the field's object name, with the
// widest time and size the value fields take: what the window must have room for, besides the
// captions it starts with.
std::vector<std::pair<std::string, std::string>> EveryPanelText();

// Whether a direction cell showing this arrow opens the panel.
bool OpensPanel(Arrow arrow);

// The panel for entry `index` of the view's list, preselecting the direction the entry shows;
// nothing for a view without a panel or an index without an entry.
std::optional<PanelContents> FillDetailPanel(const CompareStore& store, View view,
                                             std::int32_t index);

// The panel of a failed entry of a sync's result lists, read-only: both copies as the
// verification found them, the direction the sync tried (planned, the row's code before the
// sync) and, in the state line, why it was not done.
PanelContents FillResultPanel(const CompareEntry& shown, SyncCode planned, std::string why);

// Captions of Option1 and Option2 for a panel kind; nothing leaves them as they are.
std::optional<std::pair<std::string, std::string>> OptionCaptions(PanelKind kind);

// The code a choice stands for (option 1, 2 or 3) while the options offer `offered`.
SyncCode ChosenCode(PanelKind offered, int option);

// Writes the chosen direction into the lists the view's entry lives in, as that view's own code
// for the direction, and answers the code written; nothing when the view or index has no entry.
std::optional<SyncCode> ApplyDirection(CompareStore& store, std::optional<View> view,
                                       std::int32_t index, SyncCode chosen);

// The pixel-free geometry: the panel's top in twips for a grid row.
int PanelTopForRow(int row);

}  // namespace pairwell
