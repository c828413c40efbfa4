// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/PairProfiles.h"

#include <optional>
#include "compare/Text.h"

#include "profiles/ProfileText.h"

namespace pairwell {

// Keeps folder pairs in numbered slots of the settings store and mirrors them in memory as
// parallel lists and a filter table indexed by slot number. A slot's text holds the two folders
// and, optionally, extensions, mode and switches, joined by the separator; ignore rules are a
// separate value. LoadPairHistory fills the lists, and PickFolder1 goes from a list entry through
// its slot to the filter. Adding and saving both ask FindPairSlot where a pair belongs.
std::string SlotKey(int n) {
    return std::string(kSettingsKey) + "\\P" + std::to_string(n);
}

void PairLists::add(std::string f1, std::string f2, int slotNumber) {
    folder1.push_back(std::move(f1));
    folder2.push_back(std::move(f2));
    slot.push_back(slotNumber);
}

void PairLists::clear() {
    folder1.clear();
    folder2.clear();
    slot.clear();
}

std::string PairProfiles::LoadPairSlot(int n) {
    return TrimBlanks(store_.GetRegValue(SlotKey(n), ""));
}

void PairProfiles::SavePairSlot(const std::string& text, int n) {
    // The key has to exist before its value is set, as a backend may drop a write to a missing
    // key. A slot holding only blanks counts as empty here, since LoadPairSlot trims.
    if (LoadPairSlot(n).empty())
        store_.CreateRegKey(SlotKey(n));
    store_.SetRegValue(SlotKey(n), "", text);
}

namespace {

const std::string kIgnoreRulesKey(kIgnoreRulesValue);
constexpr std::size_t kFilterFields = 4;
constexpr std::size_t kSwitchCount = 6;

// The switches of a slot with a filter; nothing for a slot without one or with an unknown field.
std::optional<PairSwitches> ParseSwitches(const std::vector<std::string>& fields) {
    // Between 4 and 10 fields are accepted. Switches missing at the end stay off, so a four-field
    // slot gives all six off.
    if (fields.size() < kFilterFields || fields.size() > kFilterFields + kSwitchCount)
        return std::nullopt;
    bool on[kSwitchCount] = {};
    for (std::size_t i = kFilterFields; i < fields.size(); ++i) {
        if (fields[i] != kSwitchOnField && fields[i] != "0")
            return std::nullopt;
        on[i - kFilterFields] = fields[i] == kSwitchOnField;
    }
    return PairSwitches{on[0], on[1], on[2], on[3], on[4], on[5]};
}

std::string SwitchFields(const PairSwitches& switches) {
    // The order must match the one in which ParseSwitches fills PairSwitches, because the fields
    // carry no names.
    const bool on[kSwitchCount] = {switches.IgnoreHourShift,     switches.RememberLastSync,
                                   switches.KeepReplacedInTrash, switches.ConfirmBeforeSync,
                                   switches.CompareByContent,    switches.VerifyByContent};
    std::size_t written = kSwitchCount;
    // Drops the switches that are off at the end. With only KeepReplacedInTrash on, written stops
    // at 3 and the fields are 0, 0, 1; with all off the text is empty.
    while (written > 0 && !on[written - 1])
        --written;
    std::string text;
    for (std::size_t i = 0; i < written; ++i)
        text.append(kSlotSeparator).append(on[i] ? kSwitchOnField : "0");
    return text;
}

}  // namespace

int PairProfiles::LoadPairHistory() {
    lists_.clear();
    for (int n = 0; n < kHistorySlots; ++n) {
        const std::string text = LoadPairSlot(n);
        // The first empty slot ends the history, so slots after a gap are not listed.
        if (text.empty())
            break;
        const auto fields = SplitAtEvery(text, kSlotSeparator);
        // Pairs listed before an unreadable slot stay in the lists; only the answer tells the
        // window to select nothing.
        if (fields.size() < 2)
            return -1;
        lists_.add(fields[0], fields[1], n);
        // Switch fields only with known values; any other count or field is a pair without a
        // filter, as it always was.
        const auto switches = ParseSwitches(fields);
        if (switches) {
            const auto mode = ParseWholeNumber(fields[3]);
            if (!mode)
                return -1;
            pairFilters_[n] = PairFilter{*switches, fields[2], *mode,
                                         store_.GetRegValue(SlotKey(n), kIgnoreRulesKey)};
        }
    }
    return lists_.empty() ? -1 : 0;
}

int PairProfiles::PickFolder1(int index, FileFilter& active) {
    PairSwitches switches;
    return PickFolder1(index, active, switches);
}

int PairProfiles::PickFolder1(int index, FileFilter& active, PairSwitches& switches) {
    std::string ignoreText;
    return PickFolder1(index, active, switches, ignoreText);
}

int PairProfiles::PickFolder1(int index, FileFilter& active, PairSwitches& switches,
                              std::string& ignoreText) {
    if (index < 0 || static_cast<std::size_t>(index) >= lists_.size())
        return -1;
    const int slot = lists_.slot[index];
    // The slot is used rather than the index, as the two can differ. A pair without a slot has -1
    // and gets a default filter, which also clears what the previous pick left active.
    const PairFilter filter =
        (slot >= 0 && slot < kPairFilterCount) ? pairFilters_[slot] : PairFilter{};
    active.set(filter.Exts, filter.Mode);
    // PairFilter derives from PairSwitches, so this copies just the switches.
    switches = filter;
    ignoreText = filter.IgnoreText;
    return index;
}

PairProfiles::SlotSearch PairProfiles::FindPairSlot(const std::string& folder1,
                                                    const std::string& folder2) {
    // The search runs past the slots shown in the history, up to P999. It stops at the first free
    // slot, so a pair stored beyond a gap is not found. If every slot holds another pair, the
    // default result with slot -1 is returned.
    for (int n = 0; n < kPairFilterCount; ++n) {
        const std::string text = LoadPairSlot(n);
        if (text.empty())
            return {n, false};
        const auto fields = SplitAtEvery(text, kSlotSeparator);
        // A slot without a pair ends the shown history anyway; filing a pair there mends it.
        if (fields.size() < 2)
            return {n, false};
        if (fields[0] == folder1 && fields[1] == folder2)
            return {n, true};
    }
    return {};
}

void PairProfiles::AddPairToHistory(const std::string& folder1, const std::string& folder2) {
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (lists_.folder1[i].empty())
            break;
        if (lists_.folder2[i] == folder2 && lists_.folder1[i] == folder1)
            return;
    }
    const SlotSearch found = FindPairSlot(folder1, folder2);
    // The pair is listed even when no slot is left; its slot is then -1 and nothing is stored.
    lists_.add(folder1, folder2, found.slot);
    // A slot that already holds the pair is left alone, because the two-field text would wipe its
    // filter and switches.
    if (found.slot >= 0 && !found.holdsPair) {
        SavePairSlot(folder1 + std::string(kSlotSeparator) + folder2, found.slot);
        // Rules left in a slot that held a broken entry are not this pair's.
        SaveIgnoreText(found.slot, {});
    }
}

void PairProfiles::SaveIgnoreText(int n, const std::string& ignoreText) {
    // The check reads the stored value first: empty rules must still overwrite old ones, but need
    // not create the value.
    if (ignoreText.empty() && store_.GetRegValue(SlotKey(n), kIgnoreRulesKey).empty())
        return;
    store_.SetRegValue(SlotKey(n), kIgnoreRulesKey, ignoreText);
}

void PairProfiles::SavePairProfile(const std::string& folder1, const std::string& folder2,
                                   const std::string& exts, const std::string& modeText,
                                   const PairSwitches& switches, const std::string& ignoreText) {
    const std::string sep(kSlotSeparator);
    const SlotSearch found = FindPairSlot(folder1, folder2);
    if (found.slot < 0)
        return;
    const std::string text =
        folder1 + sep + folder2 + sep + exts + sep + modeText + SwitchFields(switches);
    // The slot text goes first, since SavePairSlot creates the key of a new slot and the rules are
    // a value inside that key.
    SavePairSlot(text, found.slot);
    SaveIgnoreText(found.slot, ignoreText);
    pairFilters_[found.slot] =
        PairFilter{switches, exts, ParseWholeNumber(modeText).value_or(0), ignoreText};
    // A listed pair may have had no slot until now. Pointing its entries at the slot lets
    // PickFolder1 find the filter just recorded.
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (lists_.folder1[i] == folder1 && lists_.folder2[i] == folder2)
            lists_.slot[i] = found.slot;
    }
}

void PairProfiles::SavePairProfile(const std::string& folder1, const std::string& folder2,
                                   const FileFilter& filter, const PairSwitches& switches,
                                   const std::string& ignoreText) {
    SavePairProfile(folder1, folder2, filter.FilterExts(), std::to_string(filter.FilterMode()),
                    switches, ignoreText);
}

bool PairProfiles::ClearHistory(Dialogs& dialogs) {
    if (!dialogs.askYesNo(std::string(kClearProfilesQuestion), MessageStyle::Exclamation))
        return false;
    lists_.clear();
    // The slots are subkeys of the settings key, so they go first; the settings key is not deleted
    // while subkeys remain.
    for (int n = 0; n < kHistorySlots; ++n)
        store_.DeleteRegKey(SlotKey(n));
    store_.DeleteRegKey(kSettingsKey);
    return true;
}

}  // namespace pairwell
