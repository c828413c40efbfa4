#include "profiles/PairProfiles.h"

#include "compare/Text.h"
#include "profiles/ProfileText.h"

namespace pairwell {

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
    if (LoadPairSlot(n).empty())
        store_.CreateRegKey(SlotKey(n));
    store_.SetRegValue(SlotKey(n), "", text);
}

int PairProfiles::LoadPairHistory() {
    lists_.clear();
    for (int n = 0; n < kHistorySlots; ++n) {
        const std::string text = LoadPairSlot(n);
        if (text.empty())
            break;
        const auto fields = SplitAtEvery(text, kSlotSeparator);
        if (fields.size() < 2)
            return -1;
        lists_.add(fields[0], fields[1], n);
        // Five fields only with the known fifth; any other count or fifth field is a pair
        // without a filter, as it always was.
        const bool withShift =
            fields.size() == 5 && (fields[4] == kHourShiftField || fields[4] == "0");
        if (fields.size() == 4 || withShift) {
            const auto mode = ParseWholeNumber(fields[3]);
            if (!mode)
                return -1;
            pairFilters_[n] = {fields[2], *mode, withShift && fields[4] == kHourShiftField};
        }
    }
    return lists_.empty() ? -1 : 0;
}

int PairProfiles::Combo1_Click(int index, FileFilter& active) {
    bool ignoreHourShift = false;
    return Combo1_Click(index, active, ignoreHourShift);
}

int PairProfiles::Combo1_Click(int index, FileFilter& active, bool& ignoreHourShift) {
    if (index < 0 || static_cast<std::size_t>(index) >= lists_.size())
        return -1;
    const int slot = lists_.slot[index];
    const PairFilter filter =
        (slot >= 0 && slot < kPairFilterCount) ? pairFilters_[slot] : PairFilter{};
    active.set(filter.Exts, filter.Mode);
    ignoreHourShift = filter.IgnoreHourShift;
    return index;
}

PairProfiles::SlotSearch PairProfiles::FindPairSlot(const std::string& folder1,
                                                    const std::string& folder2) {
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
    lists_.add(folder1, folder2, found.slot);
    if (found.slot >= 0 && !found.holdsPair)
        SavePairSlot(folder1 + std::string(kSlotSeparator) + folder2, found.slot);
}

void PairProfiles::SavePairProfile(const std::string& folder1, const std::string& folder2,
                                   const std::string& exts, const std::string& modeText,
                                   bool ignoreHourShift) {
    const std::string sep(kSlotSeparator);
    const SlotSearch found = FindPairSlot(folder1, folder2);
    if (found.slot < 0)
        return;
    std::string text = folder1 + sep + folder2 + sep + exts + sep + modeText;
    if (ignoreHourShift)
        text += sep + std::string(kHourShiftField);
    SavePairSlot(text, found.slot);
    pairFilters_[found.slot] = {exts, ParseWholeNumber(modeText).value_or(0), ignoreHourShift};
    for (std::size_t i = 0; i < lists_.size(); ++i) {
        if (lists_.folder1[i] == folder1 && lists_.folder2[i] == folder2)
            lists_.slot[i] = found.slot;
    }
}

void PairProfiles::SavePairProfile(const std::string& folder1, const std::string& folder2,
                                   const FileFilter& filter, bool ignoreHourShift) {
    SavePairProfile(folder1, folder2, filter.FilterExts(), std::to_string(filter.FilterMode()),
                    ignoreHourShift);
}

bool PairProfiles::mnuClearProfile_Click(Dialogs& dialogs) {
    if (!dialogs.askYesNo(std::string(kClearProfilesQuestion), MessageStyle::Exclamation))
        return false;
    lists_.clear();
    for (int n = 0; n < kHistorySlots; ++n)
        store_.DeleteRegKey(SlotKey(n));
    store_.DeleteRegKey(kSettingsKey);
    return true;
}

}  // namespace pairwell
