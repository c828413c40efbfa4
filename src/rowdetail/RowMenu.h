// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/CompareStore.h"
#include "compare/Vocabulary.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

// What the menu of a grid row offers.
enum class RowAction : std::uint8_t {
    OpenFile1,
    OpenFile2,
    OpenFolder1,  // the folder holding File 1
    OpenFolder2,
    CopyPath1,
    CopyPath2,
    CompareText,     // both copies side by side in the diff tool
    DirectionRight,  // every selected row copies or replaces toward Folder 2
    DirectionLeft,
    DirectionNone,
};

struct RowMenuItem {
    RowAction action;
    std::string text;
    bool enabled = false;
    int group = 0;                 // a separator stands between items of different groups
    bool inDirectionMenu = false;  // an item of the "Set Direction" submenu
};

struct RowMenu {
    std::vector<RowMenuItem> items;
    std::string directionTitle;  // the submenu's caption, with the number of rows it sets
};

// What the menu depends on besides the lists.
struct RowMenuFacts {
    bool textPair = false;       // both copies read as text (IsTextPair)
    bool diffTool = false;       // there is a diff tool to start
    bool directionsFree = true;  // no run is under way that a direction change would disturb
};

// The menu for entry `index` of the view's list, with `selected` the entries its direction
// commands act on; no items for an index without an entry.
RowMenu DescribeRowMenu(const CompareStore& store, std::optional<View> view, std::int32_t index,
                        const std::vector<std::int32_t>& selected, const RowMenuFacts& facts);

// Both copies are there and differ: a pair worth showing side by side.
bool IsModifiedPair(std::optional<View> view, const CompareEntry& entry);

// How much of a file the text rule reads.
inline constexpr std::size_t kTextProbeBytes = 8192;
// A file is text by a known text extension, else when its first bytes (nothing: unreadable)
// hold no NUL byte.
bool LooksLikeText(std::string_view path, const std::optional<std::string>& start);
// Both copies of the entry are text, each read no further than kTextProbeBytes.
bool IsTextPair(FileSystemServices& fs, const CompareEntry& entry);

// The folder holding a path: up to its last separator, "/" for a file in the root.
std::string ContainingFolder(std::string_view path);

// The code the direction panel's OK would write for entry `index` when the user picks
// direction 1 (toward Folder 2), 2 (toward Folder 1) or 3 (not synced); nothing where the
// panel does not open or does not offer that direction.
std::optional<SyncCode> DirectionChoice(const CompareStore& store, std::optional<View> view,
                                        std::int32_t index, int direction);
// Gives each of the entries that direction as its panel would, each in its own code; answers
// how many took it.
int SetDirectionOfEntries(CompareStore& store, std::optional<View> view,
                          const std::vector<std::int32_t>& entries, int direction);

}  // namespace pairwell
