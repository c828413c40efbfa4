// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "rowdetail/DirectionPanel.h"

namespace pairwell {
namespace {
using enum SyncCode;

// Builds a row with fixed paths on both sides, even for a file that exists in one folder only. A
// missing side is told by its date text ("00:00:00" or a day in 1899) and its empty size, so
// FillDetailPanel has to blank that path itself. The file times stay unset here; tests that need
// them call setTime1 and setTime2 afterwards.
CompareEntry Entry(const char* md1, const char* md2, const char* size1, const char* size2,
                   SyncCode code, MemoryVerdict verdict = MemoryVerdict::AsWithoutMemory) {
    CompareEntry e;
    e.setVerdict(verdict);
    e.setFile1("/one/f");
    e.setFile2("/two/f");
    e.setMD1(md1);
    e.setMD2(md2);
    e.setSize1(size1);
    e.setSize2(size2);
    e.setSyncCode(code);
    return e;
}

// kOld must stay the earlier of the two: the expected Newer and Older labels below rest on that
// order.
constexpr const char* kOld = "2009/03/07 18:05:09";
constexpr const char* kNew = "2010/01/01 00:00:00";

// Each case puts one entry into the list of its view and compares the whole panel with the
// expected one. Labels, sizes, the enabled options and the preselected option all come from that
// single row and its verdict.
TEST(DirectionPanelTest, FillsEachViewKind) {
    struct Case {
        const char* name;
        View view;
        CompareEntry entry;  // its code gives the direction its row shows
        PanelContents expected;
    };
    // Takes the two paths, then status, date, size comparison and size of file 1, the same four of
    // file 2, the two option flags, the preselected option and the kind. The state text comes last
    // only so that it can default to empty for rows without memory.
    auto p = [](std::string t1, std::string t2, std::string n11, std::string n12, std::string n13,
                std::string n14, std::string n21, std::string n22, std::string n23, std::string n24,
                bool o1, bool o2, int pre, PanelKind kind, std::string state = "") {
        // The braces fill PanelContents by position, so this order must follow its members: state
        // stands before the flags here, although it is the last parameter. Two neighbouring
        // strings swapped would still compile.
        return PanelContents{t1,  t2,  n11,   n12, n13, n14, n21, n22,
                             n23, n24, state, o1,  o2,  pre, kind};
    };
    using enum MemoryVerdict;
    // The preselected option follows the code: 1 points to Folder 2 (CopyToFolder2,
    // ReplaceFolder2, DeleteFolder2), 2 to Folder 1, and 3 stands for Excluded, Conflict and
    // Nothing. Sizes compare as numbers: "9" against "10" is Smaller, although as text it would
    // sort after it. A new file enables just the option that copies it, while a deletion row
    // enables both, since its copy can be deleted or copied back.
    const Case cases[] = {
        {"new in folder 1", View::New, Entry(kOld, "00:00:00", "5", "", CopyToFolder2),
         p("/one/f", "", "New", kOld, "", "5  byte", "", "", "", "", true, false, 1,
           PanelKind::New)},
        {"new in folder 2", View::New, Entry("1899/12/30 00:00:00", kOld, "", "6", CopyToFolder1),
         p("", "/two/f", "", "", "", "", "New", kOld, "", "6  byte", false, true, 2,
           PanelKind::New)},
        {"chg newer and smaller", View::Chg, Entry(kNew, kOld, "9", "10", ReplaceFolder2),
         p("/one/f", "/two/f", "Newer", kNew, "Smaller", "9  byte", "Older", kOld, "Larger",
           "10  byte", true, true, 1, PanelKind::ChgSame)},
        {"chg older and larger", View::Chg, Entry(kOld, kNew, "11", "10", ReplaceFolder1),
         p("/one/f", "/two/f", "Older", kOld, "Larger", "11  byte", "Newer", kNew, "Smaller",
           "10  byte", true, true, 2, PanelKind::ChgSame)},
        {"chg equal texts and sizes", View::Chg, Entry(kOld, kOld, "4", "4", Excluded),
         p("/one/f", "/two/f", "Older", kOld, "", "4  byte", "Newer", kOld, "", "4  byte", true,
           true, 3, PanelKind::ChgSame)},
        {"newchg one-sided", View::NewChg, Entry(kOld, "00:00:00", "5", "", CopyToFolder2),
         p("/one/f", "", "New", kOld, "", "5  byte", "", "", "", "", true, false, 1,
           PanelKind::New)},
        {"newchg code decides newer", View::NewChg, Entry(kOld, kNew, "1", "1", ReplaceFolder2),
         p("/one/f", "/two/f", "Newer", kOld, "", "1  byte", "Older", kNew, "", "1  byte", true,
           true, 1, PanelKind::ChgSame)},
        // Rows of a comparison with memory: the copy left is the one to delete or copy back;
        // neither copy is new, and the state line says what the memory found.
        {"deleted in folder 2", View::New,
         Entry(kOld, "00:00:00", "5", "", DeleteFolder1, DeletedInFolder2),
         p("/one/f", "", "", kOld, "", "5  byte", "", "", "", "", true, true, 2,
           PanelKind::DeleteFile1, "Deleted in Folder 2 since the last sync")},
        {"deleted in folder 1", View::NewChg,
         Entry("00:00:00", kOld, "", "6", DeleteFolder2, DeletedInFolder1),
         p("", "/two/f", "", "", "", "", "", kOld, "", "6  byte", true, true, 1,
           PanelKind::DeleteFile2, "Deleted in Folder 1 since the last sync")},
        {"deletion the user copies back", View::New,
         Entry(kOld, "00:00:00", "5", "", CopyToFolder2, DeletedInFolder2),
         p("/one/f", "", "", kOld, "", "5  byte", "", "", "", "", true, true, 1,
           PanelKind::DeleteFile1, "Deleted in Folder 2 since the last sync")},
        {"changed in folder 1, deleted in folder 2", View::New,
         Entry(kOld, "00:00:00", "5", "", CopyToFolder2, ChangedInFolder1DeletedInFolder2),
         p("/one/f", "", "", kOld, "", "5  byte", "", "", "", "", true, false, 1, PanelKind::New,
           "Changed in Folder 1, deleted in Folder 2 since the last sync")},
        {"changed in folder 2, deleted in folder 1", View::NewChg,
         Entry("00:00:00", kOld, "", "6", CopyToFolder1, ChangedInFolder2DeletedInFolder1),
         p("", "/two/f", "", "", "", "", "", kOld, "", "6  byte", false, true, 2, PanelKind::New,
           "Changed in Folder 2, deleted in Folder 1 since the last sync")},
        {"conflict", View::Chg, Entry(kNew, kOld, "9", "10", Conflict, ChangedInBoth),
         p("/one/f", "/two/f", "Newer", kNew, "Smaller", "9  byte", "Older", kOld, "Larger",
           "10  byte", true, true, 3, PanelKind::ChgSame,
           "Changed in both folders since the last sync")},
        {"made in both", View::NewChg, Entry(kNew, kOld, "9", "10", Conflict, CreatedInBoth),
         p("/one/f", "/two/f", "Newer", kNew, "Smaller", "9  byte", "Older", kOld, "Larger",
           "10  byte", true, true, 3, PanelKind::ChgSame,
           "Made in both folders since the last sync")},
        {"the older copy changed", View::Chg,
         Entry(kOld, kNew, "9", "9", ReplaceFolder2, ModifiedInFolder1),
         p("/one/f", "/two/f", "Older", kOld, "", "9  byte", "Newer", kNew, "", "9  byte", true,
           true, 1, PanelKind::ChgSame, "Changed in Folder 1 since the last sync")},
        {"same", View::Same, Entry(kOld, kOld, "3", "7", Nothing),
         p("/one/f", "/two/f", "", kOld, "", "3  byte", "", kOld, "", "7  byte", true, true, 3,
           PanelKind::ChgSame)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps the entry at index 0 and the other lists empty, so a
        // panel read from the wrong list comes back empty.
        CompareStore store;
        MutableListOfView(store, c.view).append(c.entry);
        std::optional<PanelContents> got = FillDetailPanel(store, c.view, 0);
        // Stops the test before the empty optional would be dereferenced below; the cases after it
        // are then not run.
        ASSERT_TRUE(got.has_value());
        const PanelContents& e = c.expected;
        // Comparing field by field lets a failure name the field that differs, while the trace
        // names the case.
        EXPECT_EQ(got->path1, e.path1);
        EXPECT_EQ(got->path2, e.path2);
        EXPECT_EQ(got->status1, e.status1);
        EXPECT_EQ(got->modified1, e.modified1);
        EXPECT_EQ(got->sizeCompared1, e.sizeCompared1);
        EXPECT_EQ(got->size1, e.size1);
        EXPECT_EQ(got->status2, e.status2);
        EXPECT_EQ(got->modified2, e.modified2);
        EXPECT_EQ(got->sizeCompared2, e.sizeCompared2);
        EXPECT_EQ(got->size2, e.size2);
        // Empty for rows compared without memory, so those cases also prove that no state line
        // appears for them.
        EXPECT_EQ(got->memoryState, e.memoryState);
        EXPECT_EQ(got->option1Enabled, e.option1Enabled);
        EXPECT_EQ(got->option2Enabled, e.option2Enabled);
        // For example DeleteFolder1 expects 2, because the deletion happened in Folder 2 and now
        // goes towards Folder 1.
        EXPECT_EQ(got->preselect, e.preselect);
        EXPECT_EQ(got->kind, e.kind);
    }
}

// Both date texts are the same, so the labels have to come from the file times. Without times, the
// case of equal texts above labels file 1 Older; here it must be Newer.
TEST(DirectionPanelTest, SubSecondNewerCopyIsLabelledNewer) {
    CompareStore store;
    CompareEntry e = Entry(kOld, kOld, "1", "1", ReplaceFolder2);
    // Both times lie in second 100 and differ only in the second member, 900 against 100.
    // Comparing whole seconds would find no newer copy.
    e.setTime1(FileTime{100, 900, true});
    e.setTime2(FileTime{100, 100, true});
    store.ChgList.append(e);
    auto got = FillDetailPanel(store, View::Chg, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status1, "Newer");
    EXPECT_EQ(got->status2, "Older");
}

// Newer and Older by the rule the comparison used: times it takes as the same make neither.
TEST(DirectionPanelTest, NewerAndOlderFollowTheComparisonsTimeRule) {
    // The first member of TimeRule counts in nanoseconds, while the times of the cases are whole
    // seconds.
    constexpr std::int64_t kSecond = 1'000'000'000;
    // Each case gives the rule, the time of file 1 and the two labels; two empty labels mean that
    // the rule takes the times as the same.
    struct Case {
        const char* name;
        TimeRule rule;
        std::int64_t seconds1;  // Folder 2 holds 1000 s
        const char* label1;
        const char* label2;
    };
    // A difference below the first member of the rule counts as none, and one that reaches it
    // counts. With 2 s, 1001 against 1000 leaves both labels empty, but 1002 is Newer. With an
    // hour shift allowed, 4600 against 1000 is exactly 3600 s and counts as the same; 1000 - 3601
    // leaves 1 s after the hour, which reaches the 1 s limit, so file 1 is Older.
    const std::vector<Case> cases = {
        {"exact, newer", TimeRule{1, 0}, 1001, "Newer", "Older"},
        {"exact, older", TimeRule{1, 0}, 999, "Older", "Newer"},
        {"within 2 s", TimeRule{2 * kSecond, 0}, 1001, "", ""},
        {"at 2 s", TimeRule{2 * kSecond, 0}, 1002, "Newer", "Older"},
        {"an hour shift", TimeRule{kSecond, 1}, 1000 + 3600, "", ""},
        {"an hour and a second", TimeRule{kSecond, 1}, 1000 - 3601, "Older", "Newer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareStore store;
        // The rule travels with the store, so the panel labels rows by the rule of that
        // comparison. It has to be set before the panel is filled.
        store.ComparedTimeRule = c.rule;
        // Equal date texts and the code Excluded give no hint which copy is newer, which leaves
        // the times and the rule to decide.
        CompareEntry e = Entry(kOld, kOld, "1", "1", Excluded);
        e.setTime1(FileTime{c.seconds1, 0, true});
        e.setTime2(FileTime{1000, 0, true});
        store.ChgList.append(e);
        // The combined view is filled directly instead of through BuildNewChgList, so the row has
        // index 0 in both lists and the loop below can use one index.
        store.NewChgList.append(e);
        // In the first test a replace code outweighs the date texts in the combined view. Here
        // there is no such code, and both views must give the same labels.
        for (View view : {View::Chg, View::NewChg}) {
            SCOPED_TRACE(InfoOf(view).code);
            auto got = FillDetailPanel(store, view, 0);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->status1, c.label1);
            EXPECT_EQ(got->status2, c.label2);
        }
    }
}

// ChosenCode turns the offered kind and the option number into a code, and ApplyDirection writes
// it where the view calls for it. A choice in the New or Chg view also reaches the matching entry
// of the combined list; a choice in the combined list stays there; one in the Same view touches
// SameList alone.
TEST(DirectionPanelTest, OkWritesExactlyTheListsOfTheView) {
    using enum PanelKind;
    struct Case {
        View view;
        // Counts within the list of the view, so the modified entry is 0 in the Chg view but 1 in
        // the combined one.
        std::int32_t index;
        int option;
        PanelKind offered;  // the choices the option captions name
        // The codes expected after the choice, for all five entries, so that a write to a list
        // which should stay as it was fails too.
        SyncCode newCode, chgCode, newChgNewCode, newChgChgCode, sameCode;
        const char* direction;
    };
    // Store: one new entry (index 0 of NewList and NewChgList), one modified (index 0 of ChgList,
    // index 1 of NewChgList), one same. Codes start as 11, 21, 11, 21, 0.
    const Case cases[] = {
        {View::New, 0, 1, New, CopyToFolder2, ReplaceFolder2, CopyToFolder2, ReplaceFolder2,
         Nothing, "Copy -->"},
        {View::New, 0, 2, New, CopyToFolder1, ReplaceFolder2, CopyToFolder1, ReplaceFolder2,
         Nothing, "<-- Copy"},
        {View::New, 0, 3, New, Excluded, ReplaceFolder2, Excluded, ReplaceFolder2, Nothing,
         "---/---/---"},
        // The view decides between copy and replace, whatever the captions last offered.
        {View::New, 0, 2, ChgSame, CopyToFolder1, ReplaceFolder2, CopyToFolder1, ReplaceFolder2,
         Nothing, "<-- Copy"},
        {View::Chg, 0, 1, ChgSame, CopyToFolder2, ReplaceFolder2, CopyToFolder2, ReplaceFolder2,
         Nothing, "Replace -->"},
        {View::Chg, 0, 2, ChgSame, CopyToFolder2, ReplaceFolder1, CopyToFolder2, ReplaceFolder1,
         Nothing, "<-- Replace"},
        {View::Chg, 0, 3, ChgSame, CopyToFolder2, Excluded, CopyToFolder2, Excluded, Nothing,
         "---/---/---"},
        {View::Chg, 0, 2, New, CopyToFolder2, ReplaceFolder1, CopyToFolder2, ReplaceFolder1,
         Nothing, "<-- Replace"},
        // The combined list takes the choice as the captions name it, on that entry alone.
        {View::NewChg, 0, 1, New, CopyToFolder2, ReplaceFolder2, CopyToFolder2, ReplaceFolder2,
         Nothing, "Copy -->"},
        {View::NewChg, 0, 2, New, CopyToFolder2, ReplaceFolder2, CopyToFolder1, ReplaceFolder2,
         Nothing, "<-- Copy"},
        {View::NewChg, 1, 2, ChgSame, CopyToFolder2, ReplaceFolder2, CopyToFolder2, ReplaceFolder1,
         Nothing, "<-- Replace"},
        {View::NewChg, 1, 3, ChgSame, CopyToFolder2, ReplaceFolder2, CopyToFolder2, Excluded,
         Nothing, "---/---/---"},
        {View::NewChg, 0, 3, New, CopyToFolder2, ReplaceFolder2, Excluded, ReplaceFolder2, Nothing,
         "---/---/---"},
        // A file deleted on the other side: delete this copy, copy it back, or leave it.
        {View::New, 0, 2, DeleteFile1, DeleteFolder1, ReplaceFolder2, DeleteFolder1, ReplaceFolder2,
         Nothing, "<-- Delete"},
        {View::New, 0, 1, DeleteFile1, CopyToFolder2, ReplaceFolder2, CopyToFolder2, ReplaceFolder2,
         Nothing, "Copy -->"},
        {View::New, 0, 1, DeleteFile2, DeleteFolder2, ReplaceFolder2, DeleteFolder2, ReplaceFolder2,
         Nothing, "Delete -->"},
        {View::New, 0, 2, DeleteFile2, CopyToFolder1, ReplaceFolder2, CopyToFolder1, ReplaceFolder2,
         Nothing, "<-- Copy"},
        {View::New, 0, 3, DeleteFile2, Excluded, ReplaceFolder2, Excluded, ReplaceFolder2, Nothing,
         "---/---/---"},
        {View::NewChg, 0, 2, DeleteFile1, CopyToFolder2, ReplaceFolder2, DeleteFolder1,
         ReplaceFolder2, Nothing, "<-- Delete"},
        // A deletion offered last never turns a two-sided row into one.
        {View::Chg, 0, 2, DeleteFile1, CopyToFolder2, ReplaceFolder1, CopyToFolder2, ReplaceFolder1,
         Nothing, "<-- Replace"},
        {View::Same, 0, 1, ChgSame, CopyToFolder2, ReplaceFolder2, CopyToFolder2, ReplaceFolder2,
         ReplaceFolder2, "Replace -->"},
        {View::Same, 0, 2, ChgSame, CopyToFolder2, ReplaceFolder2, CopyToFolder2, ReplaceFolder2,
         ReplaceFolder1, "<-- Replace"},
        {View::Same, 0, 3, ChgSame, CopyToFolder2, ReplaceFolder2, CopyToFolder2, ReplaceFolder2,
         Excluded, "---/---/---"},
    };
    // A case fails on any entry that changed without being chosen, not just on the chosen one that
    // kept its code.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(InfoOf(c.view).code) + " entry " + std::to_string(c.index) +
                     " option " + std::to_string(c.option) +
                     (c.offered == New ? " offering copies" : " offering replacements"));
        // ApplyDirection changes the store, so each case starts from a new one; otherwise the
        // codes of one case would leak into the next.
        CompareStore store;
        store.NewList.append(Entry(kOld, "00:00:00", "1", "", CopyToFolder2));
        store.ChgList.append(Entry(kNew, kOld, "1", "1", ReplaceFolder2));
        store.SameList.append(Entry(kOld, kOld, "1", "1", Nothing));
        // Has to run after the appends, as it fills the combined list from the new and then the
        // modified entries. That order puts the modified entry at index 1. The combined entries
        // hold codes of their own.
        store.BuildNewChgList();
        // DeleteFile1 with option 2 gives DeleteFolder1 on a new row. On a row of the Chg view the
        // same choice has to end as ReplaceFolder1, since both copies exist there.
        auto got = ApplyDirection(store, c.view, c.index, ChosenCode(c.offered, c.option));
        ASSERT_TRUE(got);
        // The text is made from the returned code and the view, and must name what was really set,
        // for example "<-- Copy" for a new row although replacements were offered.
        EXPECT_EQ(DirectionText(c.view, *got), c.direction);
        EXPECT_EQ(store.NewList[0].SyncCode(), c.newCode);
        EXPECT_EQ(store.ChgList[0].SyncCode(), c.chgCode);
        EXPECT_EQ(store.NewChgList[0].SyncCode(), c.newChgNewCode);
        EXPECT_EQ(store.NewChgList[1].SyncCode(), c.newChgChgCode);
        EXPECT_EQ(store.SameList[0].SyncCode(), c.sameCode);
    }
}

// Both functions answer with an empty optional instead of failing when the view takes no direction
// or the index lies outside its list.
TEST(DirectionPanelTest, NothingForUnknownViewsOrIndexes) {
    CompareStore store;
    // The entry makes index 0 exist in this list, so the refusals below are due to the view and
    // not to an empty list.
    store.SyncAllList.append(Entry(kOld, kOld, "1", "1", CopyToFolder2));
    EXPECT_FALSE(FillDetailPanel(store, View::SyncAll, 0));
    EXPECT_FALSE(FillDetailPanel(store, View::New, 0));
    // NewList is empty here, so any index is past its end, both 0 above and 3 here.
    EXPECT_FALSE(ApplyDirection(store, View::New, 3, CopyToFolder2));
    EXPECT_FALSE(ApplyDirection(store, View::SyncAll, 0, CopyToFolder2));
    EXPECT_FALSE(ApplyDirection(store, std::nullopt, 0, CopyToFolder2));
    EXPECT_EQ(store.SyncAllList[0].SyncCode(), CopyToFolder2);
    // Arrows that stand for an outcome, or for nothing, open no panel. NoSync does, so a row left
    // out of the sync can still be given a direction.
    EXPECT_FALSE(OpensPanel(Arrow::FailRight));
    EXPECT_FALSE(OpensPanel(Arrow::OkLeft));
    EXPECT_FALSE(OpensPanel(Arrow::None));
    EXPECT_TRUE(OpensPanel(Arrow::NoSync));
}

// The top starts at 260 and grows by 240 a row; then 2040 is added up to row 13 and 540 taken off
// from row 14. Row 0 gives 2300, row 13 gives 5420 and row 14 gives 3080, so rows 13 and 14 guard
// both sides of the switch.
TEST(DirectionPanelTest, PanelSitsBelowRowsUpTo13AndAboveFrom14) {
    EXPECT_EQ(PanelTopForRow(0), 2300);
    EXPECT_EQ(PanelTopForRow(13), 260 + 240 * 13 + 2040);
    EXPECT_EQ(PanelTopForRow(14), 260 + 240 * 14 - 540);
}

}  // namespace
}  // namespace pairwell
