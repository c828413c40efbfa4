// SPDX-License-Identifier: GPL-3.0-or-later
#include "rowdetail/DirectionPanel.h"

#include <limits>
#include <utility>

namespace pairwell {

namespace {

// Appended straight to a size text by WithByte, so the two leading spaces are the gap: "12"
// becomes "12  byte".
constexpr std::string_view kByte = "  byte";
constexpr const char* kNew = "New";
constexpr const char* kNewer = "Newer";
constexpr const char* kOlder = "Older";
constexpr const char* kLarger = "Larger";
constexpr const char* kSmaller = "Smaller";

struct KindCaptions {
    PanelKind kind;
    const char* option1;
    const char* option2;
};
// Option 1 points toward Folder 2 and option 2 toward Folder 1 in each row, deletions included.
// ChosenCode, Preselection and DirectionOf rely on that numbering, so a caption moved to the other
// column would describe the opposite action.
constexpr KindCaptions kKindCaptions[] = {
    {PanelKind::New, "Copy File 1 to Folder 2 -->", "Copy File 2 to Folder 1 <--"},
    {PanelKind::ChgSame, "Replace File 2 with File 1 -->", "Replace File 1 with File 2 <--"},
    {PanelKind::DeleteFile1, "Copy back to Folder 2 -->", "Delete File 1 (to trash) <--"},
    {PanelKind::DeleteFile2, "Delete File 2 (to trash) -->", "Copy back to Folder 1 <--"},
};

// Kept by hand for EveryPanelText to walk through: a verdict added to the enum but not here would
// have its state text left out of that list.
constexpr MemoryVerdict kVerdicts[] = {
    MemoryVerdict::AsWithoutMemory,
    MemoryVerdict::DeletedInFolder2,
    MemoryVerdict::DeletedInFolder1,
    MemoryVerdict::ChangedInFolder1DeletedInFolder2,
    MemoryVerdict::ChangedInFolder2DeletedInFolder1,
    MemoryVerdict::ModifiedInFolder1,
    MemoryVerdict::ModifiedInFolder2,
    MemoryVerdict::ChangedInBoth,
    MemoryVerdict::CreatedInBoth,
    MemoryVerdict::Forgotten,
};

std::string WithByte(const ShortText& size) {
    return size.str() + std::string(kByte);
}

// Which copy is the newer by the rule the comparison classified with, where both times are
// known; else by the time texts.
TimeOrder NewerSide(const CompareEntry& e, const TimeRule& rule) {
    // A zero time is unknown and cannot be compared, so one zero on either side sends both to the
    // text comparison.
    if (!e.Time1().isZero() && !e.Time2().isZero())
        return CompareFileTimes(e.Time1(), e.Time2(), rule);
    // Text order equals time order only while the texts are year first and zero padded, like
    // "2099/12/31 23:59:59". This fallback does not answer Equal: identical texts give
    // Folder2Newer.
    return e.MD1().view() > e.MD2().view() ? TimeOrder::Folder1Newer : TimeOrder::Folder2Newer;
}

// Fills the side that holds the file and leaves the other side's fields untouched. The single
// enabled option copies away from that side: a file in Folder 1 enables option 1, toward Folder 2.
// FillDetailPanel overrides the status, and sometimes the options and kind, for deleted paths, so
// it must do so after this call.
void FillOneSided(PanelContents& p, const CompareEntry& e, bool folder1) {
    if (folder1) {
        p.path1 = e.File1();
        p.status1 = kNew;
        p.modified1 = e.MD1().str();
        p.size1 = WithByte(e.Size1());
    } else {
        p.path2 = e.File2();
        p.status2 = kNew;
        p.modified2 = e.MD2().str();
        p.size2 = WithByte(e.Size2());
    }
    p.option1Enabled = folder1;
    p.option2Enabled = !folder1;
    p.kind = PanelKind::New;
}

// Leaves the status fields alone; callers that want "Newer" and "Older" call SetNewerOlder as
// well.
void FillBothSides(PanelContents& p, const CompareEntry& e, bool compareSizes) {
    p.path1 = e.File1();
    p.path2 = e.File2();
    p.modified1 = e.MD1().str();
    p.modified2 = e.MD2().str();
    p.size1 = WithByte(e.Size1());
    p.size2 = WithByte(e.Size2());
    if (compareSizes) {
        // An unknown size counts as 0 here. With 1500 against 900, File 1 reads "Larger" and File
        // 2 "Smaller"; equal sizes set neither label.
        const std::int64_t s1 = e.Bytes1().value_or(0);
        const std::int64_t s2 = e.Bytes2().value_or(0);
        if (s1 > s2) {
            p.sizeCompared1 = kLarger;
            p.sizeCompared2 = kSmaller;
        } else if (s1 < s2) {
            p.sizeCompared1 = kSmaller;
            p.sizeCompared2 = kLarger;
        }
    }
    p.option1Enabled = true;
    p.option2Enabled = true;
    p.kind = PanelKind::ChgSame;
}

void SetNewerOlder(PanelContents& p, bool folder1Newer) {
    p.status1 = folder1Newer ? kNewer : kOlder;
    p.status2 = folder1Newer ? kOlder : kNewer;
}

// Times the rule takes as the same make neither copy newer.
void SetNewerOlder(PanelContents& p, TimeOrder order) {
    if (order == TimeOrder::Equal) {
        p.status1.clear();
        p.status2.clear();
        return;
    }
    SetNewerOlder(p, order == TimeOrder::Folder1Newer);
}

// The option to mark for a row's arrow: 1 toward Folder 2, 2 toward Folder 1, 3 for no direction.
// 0 means the arrow has no panel, which is what OpensPanel tests, so a new arrow returns 0 until
// it gets a case.
int Preselection(Arrow arrow) {
    switch (arrow) {
        case Arrow::CopyRight:
        case Arrow::ReplaceRight:
            return 1;
        case Arrow::CopyLeft:
        case Arrow::ReplaceLeft:
            return 2;
        case Arrow::DeleteRight:
            return 1;
        case Arrow::DeleteLeft:
            return 2;
        case Arrow::NoSync:
        case Arrow::Conflict:  // no direction until the user picks one
            return 3;
        default:
            return 0;
    }
}

// Toward which folder a chosen code copies: 1 to Folder 2, 2 to Folder 1, 3 nowhere.
int DirectionOf(SyncCode code) {
    // Tested first because WrittenSide is only meaningful for a code that writes to a side. A
    // deletion counts as pointing at the folder it deletes from, so DeleteFolder1 gives 2,
    // matching the captions.
    if (!IsCopy(code) && !IsDeletion(code))
        return 3;
    return WrittenSide(code) == SyncSide::Folder2 ? 1 : 2;
}

// Any direction but 1 and 2 becomes Excluded, which is how option 3 turns into "do nothing";
// ReplaceCode does the same.
SyncCode CopyCode(int direction) {
    return direction == 1   ? SyncCode::CopyToFolder2
           : direction == 2 ? SyncCode::CopyToFolder1
                            : SyncCode::Excluded;
}

SyncCode ReplaceCode(int direction) {
    return direction == 1   ? SyncCode::ReplaceFolder2
           : direction == 2 ? SyncCode::ReplaceFolder1
                            : SyncCode::Excluded;
}

// The side whose copy is left of a path deleted on the other side since the last sync (1 or 2),
// by the verdict, so a deletion the user turned into a copy back still reads as one; 0 for
// none.
int DeletionSide(const CompareEntry& e) {
    // The verdict comes before the code: DeletedInFolder2 still answers 1 after the user has
    // changed the row to CopyToFolder2. The code is consulted only for the other verdicts, where
    // DeleteFolder1 means the remaining copy is in Folder 1.
    switch (e.Verdict()) {
        case MemoryVerdict::DeletedInFolder2:
        case MemoryVerdict::ChangedInFolder1DeletedInFolder2:
            return 1;
        case MemoryVerdict::DeletedInFolder1:
        case MemoryVerdict::ChangedInFolder2DeletedInFolder1:
            return 2;
        default:
            if (IsDeletion(e.SyncCode()))
                return e.SyncCode() == SyncCode::DeleteFolder1 ? 1 : 2;
            return 0;
    }
}

}  // namespace

// The switch has no default, so a compiler can warn when a verdict lacks a text. Verdicts with
// nothing to report give an empty text, not a placeholder.
std::string_view MemoryStateText(MemoryVerdict verdict) {
    switch (verdict) {
        case MemoryVerdict::DeletedInFolder2:
            return "Deleted in Folder 2 since the last sync";
        case MemoryVerdict::DeletedInFolder1:
            return "Deleted in Folder 1 since the last sync";
        case MemoryVerdict::ChangedInFolder1DeletedInFolder2:
            return "Changed in Folder 1, deleted in Folder 2 since the last sync";
        case MemoryVerdict::ChangedInFolder2DeletedInFolder1:
            return "Changed in Folder 2, deleted in Folder 1 since the last sync";
        case MemoryVerdict::ModifiedInFolder1:
            return "Changed in Folder 1 since the last sync";
        case MemoryVerdict::ModifiedInFolder2:
            return "Changed in Folder 2 since the last sync";
        case MemoryVerdict::ChangedInBoth:
            return "Changed in both folders since the last sync";
        case MemoryVerdict::CreatedInBoth:
            return "Made in both folders since the last sync";
        case MemoryVerdict::AsWithoutMemory:
        case MemoryVerdict::Forgotten:
            return "";
    }
    return "";
}

// Pairs a label's name with a text it can show, so one name appears several times. The side and
// field digits are joined to the name: field "3" gives "LabelN13" and "LabelN23". Dates and sizes
// are represented by one sample each; paths are not included.
std::vector<std::pair<std::string, std::string>> EveryPanelText() {
    std::vector<std::pair<std::string, std::string>> texts;
    auto bothSides = [&](const char* field, std::string text) {
        texts.emplace_back(std::string("LabelN1") + field, text);
        texts.emplace_back(std::string("LabelN2") + field, std::move(text));
    };
    for (const char* word : {kNew, kNewer, kOlder})
        bothSides("1", word);
    bothSides("2", "2099/12/31 23:59:59");
    for (const char* word : {kLarger, kSmaller})
        bothSides("3", word);
    // The largest 64-bit value has 19 digits, so no non-negative byte count written as plain
    // digits is longer.
    bothSides("4", std::to_string(std::numeric_limits<std::int64_t>::max()) + std::string(kByte));
    for (const KindCaptions& k : kKindCaptions) {
        texts.emplace_back("Option1", k.option1);
        texts.emplace_back("Option2", k.option2);
    }
    for (const MemoryVerdict v : kVerdicts)
        texts.emplace_back("LabelState", std::string(MemoryStateText(v)));
    return texts;
}

bool OpensPanel(Arrow arrow) {
    return Preselection(arrow) != 0;
}

// Builds the panel from the row without changing the store. Deleted paths are handled before the
// view is looked at, since they would otherwise be presented as new files. A view that is not a
// comparison, or an index outside its list, gives no panel.
std::optional<PanelContents> FillDetailPanel(const CompareStore& store, View view,
                                             std::int32_t index) {
    if (!IsComparisonView(view))
        return std::nullopt;
    const CompareTable& list = ListOfView(store, view);
    if (index < 0 || index >= list.count())
        return std::nullopt;
    const CompareEntry& e = list[index];
    PanelContents p;
    p.memoryState = MemoryStateText(e.Verdict());
    if (const int kept = DeletionSide(e); kept != 0) {
        // Not new: the copy left was there at the last sync, as the state line says.
        const bool folder1 = kept == 1;
        FillOneSided(p, e, folder1);
        (folder1 ? p.status1 : p.status2).clear();
        // In a conflict the result of FillOneSided stands: kind New, with only the copy toward the
        // other folder enabled. Otherwise both options open, and the kind switches the captions to
        // the deletion of the file that is left.
        if (!e.Conflict()) {
            // Unchanged since: deleting it or copying it back is the user's to choose.
            p.option1Enabled = true;
            p.option2Enabled = true;
            p.kind = folder1 ? PanelKind::DeleteFile1 : PanelKind::DeleteFile2;
        }
    } else if (view == View::New) {
        // An empty text sorts before any other, so the side that has a time text is taken as the
        // one holding the file.
        FillOneSided(p, e, e.MD1().view() > e.MD2().view());
    } else if (view == View::Chg) {
        FillBothSides(p, e, true);
        SetNewerOlder(p, NewerSide(e, store.ComparedTimeRule));
    } else if (view == View::NewChg) {
        // The combined list mixes one-sided and two-sided rows, so a missing size tells which side
        // has no file.
        if (!e.HasSize2()) {
            FillOneSided(p, e, true);
        } else if (!e.HasSize1()) {
            FillOneSided(p, e, false);
        } else {
            FillBothSides(p, e, true);
            // A replace code settles the labels without looking at the times: ReplaceFolder2 marks
            // File 1 as "Newer". Rows with another code, such as an excluded one, are judged by
            // NewerSide.
            if (e.SyncCode() == SyncCode::ReplaceFolder2)
                SetNewerOlder(p, true);
            else if (e.SyncCode() == SyncCode::ReplaceFolder1)
                SetNewerOlder(p, false);
            else
                SetNewerOlder(p, NewerSide(e, store.ComparedTimeRule));
        }
    } else {
        FillBothSides(p, e, false);
    }
    // Taken from the row's current code, so reopening the panel marks an earlier choice.
    p.preselect = Preselection(ArrowOf(view, e.SyncCode()));
    return p;
}

// Describes a planned action without offering a choice: both options are disabled and the reason
// takes the place of the memory text. The kind and the marked option both come from the planned
// code, so they agree: DeleteFolder1 gives DeleteFile1 with option 2, captioned "Delete File 1 (to
// trash) <--".
PanelContents FillResultPanel(const CompareEntry& shown, SyncCode planned, std::string why) {
    PanelContents p;
    p.path1 = shown.File1();
    p.path2 = shown.File2();
    if (shown.HasSize1()) {
        p.modified1 = shown.MD1().str();
        p.size1 = WithByte(shown.Size1());
    }
    if (shown.HasSize2()) {
        p.modified2 = shown.MD2().str();
        p.size2 = WithByte(shown.Size2());
    }
    p.memoryState = std::move(why);
    p.option1Enabled = false;
    p.option2Enabled = false;
    p.readOnly = true;
    p.preselect = DirectionOf(planned);
    switch (OperationOf(planned)) {
        case SyncOperation::Copy:
            p.kind = PanelKind::New;
            break;
        case SyncOperation::Delete:
            p.kind = WrittenSide(planned) == SyncSide::Folder1 ? PanelKind::DeleteFile1
                                                               : PanelKind::DeleteFile2;
            break;
        default:
            p.kind = PanelKind::ChgSame;
            break;
    }
    return p;
}

std::optional<std::pair<std::string, std::string>> OptionCaptions(PanelKind kind) {
    for (const KindCaptions& k : kKindCaptions)
        if (k.kind == kind)
            return std::pair<std::string, std::string>{k.option1, k.option2};
    return std::nullopt;
}

// Must mirror the caption table. For DeleteFile1, option 1 gives CopyToFolder2, option 2
// DeleteFolder1 and option 3 Excluded.
SyncCode ChosenCode(PanelKind offered, int option) {
    switch (offered) {
        case PanelKind::New:
            return CopyCode(option);
        case PanelKind::DeleteFile1:
            return option == 2 ? SyncCode::DeleteFolder1 : CopyCode(option);
        case PanelKind::DeleteFile2:
            return option == 1 ? SyncCode::DeleteFolder2 : CopyCode(option);
        default:
            return ReplaceCode(option);
    }
}

// Returns the code actually stored, which can differ from the chosen one because the view decides
// between copy and replace: CopyToFolder2 on a Chg row is stored as ReplaceFolder2. Nothing is
// written when the result is empty.
std::optional<SyncCode> ApplyDirection(CompareStore& store, std::optional<View> view,
                                       std::int32_t i, SyncCode chosen) {
    auto at = [](CompareTable& list, std::int32_t k) -> CompareEntry* {
        return k >= 0 && k < list.count() ? &list[k] : nullptr;
    };
    // Null entries are skipped, so a row without a counterpart in the combined list can be passed
    // as it is.
    auto write = [](SyncCode code, std::initializer_list<CompareEntry*> entries) {
        for (CompareEntry* e : entries)
            if (e)
                e->setSyncCode(code);
    };
    if (!view || !IsComparisonView(*view))
        return std::nullopt;
    const int direction = DirectionOf(chosen);
    switch (*view) {
        case View::New: {
            CompareEntry* e = at(store.NewList, i);
            if (!e)
                return std::nullopt;
            // Its copy in the combined list changes with it.
            const SyncCode code = IsDeletion(chosen) ? chosen : CopyCode(direction);
            // New rows come first in the combined list, so the same index finds the counterpart.
            write(code, {e, at(store.NewChgList, i)});
            return code;
        }
        case View::Chg:
        case View::Same: {
            CompareEntry* e = at(MutableListOfView(store, *view), i);
            if (!e)
                return std::nullopt;
            // Changed rows follow the new ones in the combined list: with 3 new rows, Chg row 2 is
            // combined row 5. Same rows have no counterpart there. Reordering that list would make
            // this write hit another file's row.
            write(ReplaceCode(direction),
                  {e, *view == View::Chg ? at(store.NewChgList, store.NewCount() + i) : nullptr});
            return ReplaceCode(direction);
        }
        default: {
            // The combined list takes the choice as the options offered it, copy or replace.
            CompareEntry* e = at(store.NewChgList, i);
            if (!e)
                return std::nullopt;
            e->setSyncCode(chosen);
            return chosen;
        }
    }
}

// Row 13 has its cell at 3380 and puts the panel at 5420, past the cell; row 14 has its cell at
// 3620 and puts it at 3080, before the cell.
int PanelTopForRow(int row) {
    const int cellTop = 260 + 240 * row;
    return row <= 13 ? cellTop + 2040 : cellTop - 540;
}

}  // namespace pairwell
