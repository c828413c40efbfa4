#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compare/CompareStore.h"

namespace pairwell {

// What the direction panel shows for one entry. Kind "New" offers copies, "ChgSame" replacements.
struct PanelContents {
    std::string TextN1, TextN2;
    std::string LabelN11, LabelN12, LabelN13, LabelN14;
    std::string LabelN21, LabelN22, LabelN23, LabelN24;
    bool option1Enabled = true;
    bool option2Enabled = true;
    int preselect = 0;  // 1, 2 or 3 from the row's direction text; 0 leaves the choice alone
    std::string kind;   // "" when the view has no panel
};

// Whether a direction cell with this text opens the panel.
bool OpensPanel(std::string_view directionText);

// The panel for entry `index` of the view's list; nothing for an unknown view or index.
std::optional<PanelContents> FillDetailPanel(const CompareStore& store, std::string_view view,
                                             std::int32_t index, std::string_view directionText);

// Captions of Option1 and Option2 for a panel kind; nothing leaves them as they are.
std::optional<std::pair<std::string, std::string>> OptionCaptions(std::string_view kind);

// Writes the chosen option (1, 2 or 3) into the lists the view's entry lives in and answers the
// row's new direction text; nothing when the view or index has no entry.
std::optional<std::string> ApplyDirection(CompareStore& store, std::string_view view,
                                          std::int32_t index, int option,
                                          std::string_view option1Caption);

// The pixel-free geometry: the panel's top in twips for a grid row.
int PanelTopForRow(int row);

}  // namespace pairwell
