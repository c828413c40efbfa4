// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compare/FileFilter.h"
#include "platform/Dialogs.h"
#include "profiles/SettingsStore.h"

namespace pairwell {

inline constexpr std::string_view kSlotSeparator = "==========";
inline constexpr int kPairFilterCount = 1000;  // slots P0 to P999 are searched when saving
inline constexpr int kHistorySlots = 100;      // slots P0 to P99 are shown and cleared
inline constexpr std::string_view kClearProfilesQuestion =
    "This operation will delete all prifiles, Continue?";

// "SOFTWARE\ZivavaZiruFolderCS1993\P<n>"
std::string SlotKey(int n);

// The pair's own choices beyond its filter. Stored after the filter as one field each, "1" or
// "0", in this order, written only up to the last one that is on: a pair with all off keeps the
// four-field text an older build writes and reads.
struct PairSwitches {
    bool IgnoreHourShift = false;
    bool RememberLastSync = false;
    bool KeepReplacedInTrash = false;
    bool ConfirmBeforeSync = false;
    bool CompareByContent = false;  // same-size files judged by their bytes, not their times
    bool VerifyByContent = false;   // each copy read back and its bytes checked

    bool operator==(const PairSwitches&) const = default;
};

// The filter remembered for one slot, with the pair's switches.
struct PairFilter : PairSwitches {
    std::string Exts;  // FilterExts form: "/jpg/gif"
    std::int16_t Mode = 0;
    std::string IgnoreText;  // the ignore rules as typed, one a line
};

// The slot key's value that holds the pair's ignore rules: a value of its own, so the rules
// may hold any text (the separator too) and the slot text stays what an older build reads.
inline constexpr std::string_view kIgnoreRulesValue = "IgnoreRules";

// The slot text's field that turns a switch on; "0" leaves it off.
inline constexpr std::string_view kSwitchOnField = "1";

// The lists of the two folder boxes: entry i of folder1 (Combo1) belongs to entry i of folder2
// (Combo2). The window mirrors them into its combo boxes after every call that changes them.
struct PairLists {
    std::vector<std::string> folder1;
    std::vector<std::string> folder2;
    // The profile slot that holds entry i, or -1 while none does (a task-list pair). It equals i
    // for a loaded history; it differs after a start with folders on the command line.
    std::vector<int> slot;

    std::size_t size() const { return folder1.size(); }
    bool empty() const { return folder1.empty(); }
    void add(std::string f1, std::string f2, int slotNumber = -1);
    void clear();
};

// The folder-pair history: the profile slots in the settings store, the two folder lists and
// the filter table PairFilters mirroring the slots.
class PairProfiles {
  public:
    explicit PairProfiles(SettingsStore& store) : store_(store) {}

    PairLists& lists() { return lists_; }
    const PairLists& lists() const { return lists_; }
    std::array<PairFilter, kPairFilterCount>& PairFilters() { return pairFilters_; }

    // Rebuilds the lists from slots P0 upwards. Answers 0 when the window should select the
    // first entry of both boxes (and run PickFolder1), -1 when nothing is to be selected:
    // the history is empty or ended at an unreadable slot.
    int LoadPairHistory();

    // A Folder 1 entry was picked: sets the active filter from the pair's slot (the empty filter
    // for a pair without one) and answers the position to select in Combo2, -1 for none. The
    // window then shows ShowFilterCaption(active) in every case. switches, when given, are set
    // to the pair's (all off for a pair without a filter) whenever the filter is.
    int PickFolder1(int index, FileFilter& active);
    int PickFolder1(int index, FileFilter& active, PairSwitches& switches);
    // The same, setting ignoreText to the pair's rules ("" for none) whenever the filter is.
    int PickFolder1(int index, FileFilter& active, PairSwitches& switches, std::string& ignoreText);

    // Adds a pair not yet listed to the lists and files it, two fields, in the slot that already
    // holds it or else the first empty slot, so a stored pair is never overwritten.
    void AddPairToHistory(const std::string& folder1, const std::string& folder2);

    void SavePairSlot(const std::string& text, int n);
    std::string LoadPairSlot(int n);

    // Stores the pair with its filter in the first slot holding the pair, or the first empty
    // one, and records the filter in PairFilters. Nothing is stored when P0 to P999 are all used.
    // The pair's switches and ignore rules are stored with the filter.
    void SavePairProfile(const std::string& folder1, const std::string& folder2,
                         const std::string& exts, const std::string& modeText,
                         const PairSwitches& switches = {}, const std::string& ignoreText = {});
    void SavePairProfile(const std::string& folder1, const std::string& folder2,
                         const FileFilter& filter, const PairSwitches& switches = {},
                         const std::string& ignoreText = {});

    // Asks, then empties the lists and deletes slots P0 to P99 and the settings key (which
    // stays while slots above P99 are left). Answers whether the history was cleared.
    bool ClearHistory(Dialogs& dialogs);

  private:
    struct SlotSearch {
        int slot = -1;  // -1: P0 to P999 all hold other pairs
        bool holdsPair = false;
    };
    SlotSearch FindPairSlot(const std::string& folder1, const std::string& folder2);
    // Writes the slot's rules; a slot that never had any is left without the value.
    void SaveIgnoreText(int n, const std::string& ignoreText);

    SettingsStore& store_;
    PairLists lists_;
    std::array<PairFilter, kPairFilterCount> pairFilters_{};
};

}  // namespace pairwell
