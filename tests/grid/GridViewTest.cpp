// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "grid/GridView.h"

namespace pairwell {
namespace {

// Checks how lists of compared files become the text of the grid: the direction column, file names
// cut from paths, whole drawings, the scroll range and the view behind a tab. DrawGrid takes its
// rows from a CompareStore and both reads and updates a ViewState, so a test that draws several
// times with one state also checks what the earlier drawing left in it. The other functions are
// tested on their arguments alone.
TEST(DirectionTextTest, EveryViewAndCode) {
    // The order here is the order of the columns in the table below: texts[v] is what views[v]
    // shows.
    const View views[] = {View::New,     View::Chg,     View::NewChg,  View::Same,
                          View::SyncAll, View::Sync_LR, View::Sync_RL, View::Fail};
    struct Row {
        SyncCode code;
        const char* texts[8];
    };
    // A copy or replacement towards Folder 2 shows in SyncAll and Sync_LR and stays blank in
    // Sync_RL; towards Folder 1 it is the other way round. Failures show in SyncAll and Fail. The
    // value 7, made by a cast, must read like Nothing.
    const Row table[] = {
        {SyncCode::CopyToFolder2,
         {"Copy -->", "", "Copy -->", "---/---/---", "--> OK -->", "--> OK -->", "", ""}},
        {SyncCode::CopyToFolder1,
         {"<-- Copy", "", "<-- Copy", "---/---/---", "<-- OK <--", "", "<-- OK <--", ""}},
        {SyncCode::ReplaceFolder2,
         {"", "Replace -->", "Replace -->", "Replace -->", "--> OK -->", "--> OK -->", "", ""}},
        {SyncCode::ReplaceFolder1,
         {"", "<-- Replace", "<-- Replace", "<-- Replace", "<-- OK <--", "", "<-- OK <--", ""}},
        // A deletion carried out reads as one, never as a copy.
        {SyncCode::DeleteFolder1,
         {"<-- Delete", "", "<-- Delete", "---/---/---", "Deleted in 1", "", "Deleted in 1", ""}},
        {SyncCode::DeleteFolder2,
         {"Delete -->", "", "Delete -->", "---/---/---", "Deleted in 2", "Deleted in 2", "", ""}},
        {SyncCode::Conflict, {"Conflict", "Conflict", "Conflict", "Conflict", "", "", "", ""}},
        {SyncCode::FailedToFolder2,
         {"", "", "", "---/---/---", "--> Fail -->", "", "", "--> Fail -->"}},
        {SyncCode::FailedToFolder1,
         {"", "", "", "---/---/---", "<-- Fail <--", "", "", "<-- Fail <--"}},
        {SyncCode::Excluded,
         {"---/---/---", "---/---/---", "---/---/---", "---/---/---", "", "", "", ""}},
        {SyncCode::Nothing, {"", "", "", "---/---/---", "", "", "", ""}},
        {static_cast<SyncCode>(7), {"", "", "", "---/---/---", "", "", "", ""}},
    };
    for (const Row& row : table) {
        for (int v = 0; v < 8; ++v) {
            SCOPED_TRACE(std::string(InfoOf(views[v]).code) + " code " +
                         std::to_string(CodeNumber(row.code)));
            EXPECT_EQ(DirectionText(views[v], row.code), row.texts[v]);
        }
    }
    EXPECT_EQ(DirectionText(std::nullopt, SyncCode::CopyToFolder2), "");
    EXPECT_EQ(DirectionText(ViewFromCode("new"), SyncCode::CopyToFolder2),
              "");  // view codes are case-sensitive
}

TEST(FileNameOfPathTest, SplitsAtTheLastSeparatorWithinReach) {
    // Only the last 1000 characters are searched for a separator. The path of 1201 characters has
    // its slash before them, so the name is cut to those 1000; with 999 letters after it, the
    // slash is the first of the 1000 and is still found.
    const std::string longName(1200, 'n');
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"/a/b.txt", "b.txt"},
        {"/a/sub/", ""},
        {"plain.txt", "plain.txt"},
        {"/" + longName, longName.substr(200)},  // the separator lies beyond 1000 characters
        {"/x/" + std::string(999, 'k'), std::string(999, 'k')},
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path.substr(0, 40));
        EXPECT_EQ(FileNameOfPath(path), name);
    }
}

// Both paths and both times are filled whatever the sizes and the code are. A blank path or time
// in a drawn row is thus the doing of DrawGrid and not of missing data.
CompareEntry Entry(std::string name, std::string size1, std::string size2, SyncCode code) {
    CompareEntry e;
    e.setFile1("/one/dir/" + name);
    e.setFile2("/two/dir/" + name);
    e.setMD1("2009/03/07 18:05:09");
    e.setMD2("2009/03/08 18:05:09");
    e.setSize1(size1);
    e.setSize2(size2);
    e.setSyncCode(code);
    return e;
}

// In the New list the empty size and the code point to the same side. In the mixed list both sizes
// are filled, so the code alone blanks the Folder 1 side of both12, while a replacement such as
// both21 shows both sides.
TEST(DrawGridTest, OneSidedEntriesFillOnlyTheirSide) {
    CompareStore store;
    store.NewList.append(Entry("only1", "5", "", SyncCode::CopyToFolder2));
    store.NewList.append(Entry("only2", "", "6", SyncCode::CopyToFolder1));
    store.NewChgList.append(
        Entry("both12", "5", "6", SyncCode::CopyToFolder1));  // code decides in this view
    store.NewChgList.append(Entry("both21", "5", "6", SyncCode::ReplaceFolder2));
    ViewState view;

    GridDrawing newView = DrawGrid(store, view, View::New, false, false);
    ASSERT_EQ(newView.filled, 2);
    EXPECT_EQ(newView.rows[0].file1, "only1");
    EXPECT_EQ(newView.rows[0].file2, "");
    EXPECT_EQ(newView.rows[0].modified2, "");
    EXPECT_EQ(newView.rows[1].file1, "");
    EXPECT_EQ(newView.rows[1].size2, "6");
    EXPECT_EQ(newView.rows[1].number, "2.");

    // The first flag asks for full paths on the side of Folder 1; the second, false here, leaves
    // Folder 2 with bare names.
    GridDrawing mixed = DrawGrid(store, view, View::NewChg, true, false);
    EXPECT_EQ(mixed.rows[0].file1, "");
    EXPECT_EQ(mixed.rows[0].file2, "both12");
    EXPECT_EQ(mixed.rows[0].direction, "<-- Copy");
    EXPECT_EQ(mixed.rows[1].file1, "/one/dir/both21");  // full path on the side that asks
    EXPECT_EQ(mixed.rows[1].file2, "both21");
    EXPECT_EQ(view.CurrentView, View::NewChg);
    EXPECT_EQ(view.CurrentViewTitle, "New and Modified Files");
}

// A deletion done names its file on the side it was deleted from; the other copy was gone
// before the sync.
TEST(DrawGridTest, ADeletionDoneShowsOnlyItsSide) {
    CompareStore store;
    // Just the paths and the code are set: with no sizes or times in the entry, the code has to
    // decide which side is drawn.
    for (SyncCode code : {SyncCode::DeleteFolder1, SyncCode::DeleteFolder2}) {
        CompareEntry e;
        e.setFile1("/one/dir/gone");
        e.setFile2("/two/dir/gone");
        e.setSyncCode(code);
        store.SyncAllList.append(e);
    }
    ViewState view;
    GridDrawing d = DrawGrid(store, view, View::SyncAll, false, false);
    ASSERT_EQ(d.filled, 2);
    EXPECT_EQ(d.rows[0].file1, "gone");
    EXPECT_EQ(d.rows[0].file2, "");
    EXPECT_EQ(d.rows[0].direction, "Deleted in 1");
    EXPECT_EQ(d.rows[1].file1, "");
    EXPECT_EQ(d.rows[1].file2, "gone");
    EXPECT_EQ(d.rows[1].direction, "Deleted in 2");
}

// The line under the status says the lists were judged by the memory, and how many of the
// listed rows are deletions and conflicts: the New Files count holds both.
TEST(DrawGridTest, MemoryLineCountsTheDeletionsAndConflictsOfTheShownList) {
    auto row = [](SyncCode code, MemoryVerdict verdict) {
        CompareEntry e = Entry("f", "1", "", code);
        e.setVerdict(verdict);
        return e;
    };
    using enum MemoryVerdict;
    // The count needs both the code and the verdict. In the case with one of each, the conflict
    // has the code CopyToFolder2 like the third row and is told apart by its verdict. In the case
    // with deletions only, the third row has a deletion verdict but a copy code, which leaves 2 of
    // 3. A part with a count of zero is left out of the line.
    const struct {
        const char* name;
        bool asked;   // the comparison was to judge by the memory
        bool judged;  // and had one to judge by
        std::vector<CompareEntry> rows;
        const char* line;
    } cases[] = {
        {"without memory", false, false, {row(SyncCode::DeleteFolder1, DeletedInFolder2)}, ""},
        {"nothing remembered yet",
         true,
         false,
         {row(SyncCode::CopyToFolder2, AsWithoutMemory)},
         "Memory on: no earlier sync to judge by"},
        {"nothing judged",
         true,
         true,
         {row(SyncCode::CopyToFolder2, AsWithoutMemory)},
         "Memory of the last sync: on"},
        {"empty list", true, true, {}, "Memory of the last sync: on"},
        {"one of each",
         true,
         true,
         {row(SyncCode::DeleteFolder1, DeletedInFolder2),
          row(SyncCode::CopyToFolder2, ChangedInFolder1DeletedInFolder2),
          row(SyncCode::CopyToFolder2, AsWithoutMemory)},
         "Memory on; among them 1 deletion, 1 conflict"},
        // A deletion turned into a copy back by the user is no deletion any more.
        {"deletions only",
         true,
         true,
         {row(SyncCode::DeleteFolder1, DeletedInFolder2),
          row(SyncCode::DeleteFolder2, DeletedInFolder1),
          row(SyncCode::CopyToFolder2, DeletedInFolder2)},
         "Memory on; among them 2 deletions"},
        {"conflicts only",
         true,
         true,
         {row(SyncCode::Conflict, ChangedInBoth), row(SyncCode::Conflict, CreatedInBoth)},
         "Memory on; among them 2 conflicts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompareStore store;
        store.MemoryAsked = c.asked;
        store.ComparedWithMemory = c.judged;
        for (const CompareEntry& e : c.rows)
            store.NewList.append(e);
        ViewState view;
        const GridDrawing d = DrawGrid(store, view, View::New, false, false);
        EXPECT_EQ(d.memory, c.line);
        EXPECT_EQ(d.status, "New Files:  " + std::to_string(c.rows.size()));
    }
}

TEST(DrawGridTest, NumbersFollowTheListWhenScrolled) {
    CompareStore store;
    for (int i = 0; i < 30; ++i)
        store.SameList.append(Entry(std::to_string(i), "1", "1", SyncCode::Nothing));
    ViewState view;
    // From row 6 on, 24 of the 30 entries are left, one fewer than the grid has rows. Numbers
    // count from 1 in the list, so the top row reads 7, and row 23, which holds entry 29, reads
    // 30.
    view.FirstRow = 6;
    GridDrawing d = DrawGrid(store, view, View::Same, false, false);
    EXPECT_EQ(d.filled, 24);
    EXPECT_EQ(d.rows[0].number, "7.");
    EXPECT_EQ(d.rows[23].number, "30.");
    EXPECT_EQ(d.status, "Same Files:  30");
    EXPECT_EQ(d.marker, 4);
}

TEST(DrawGridTest, UnknownAndEmptyViews) {
    CompareStore store;
    ViewState view;
    // Set beforehand so that it would show if drawing an unknown view changed the state, which
    // must stay as it is.
    view.CurrentView = View::Chg;
    view.CurrentViewTitle = "Modified Files";
    EXPECT_FALSE(DrawGrid(store, view, std::nullopt, false, false).known);
    EXPECT_EQ(view.CurrentView, View::Chg);

    GridDrawing empty = DrawGrid(store, view, View::New, false, false);
    EXPECT_TRUE(empty.known);
    EXPECT_EQ(empty.filled, 0);
    EXPECT_EQ(empty.status, "New Files:  0");
    EXPECT_FALSE(view.GridHasRows);

    GridDrawing sync = DrawGrid(store, view, View::Fail, false, false);
    EXPECT_EQ(sync.status, "Sync Failed Files:  0");
    EXPECT_EQ(view.CurrentViewTitle, "New Files");  // a sync view keeps the last title
}

// Up to 10000 entries the maximum is the count less 24, but not below 0: 25 gives 1, 10000 gives
// 9976. Above that it is the index of the last page of 25: both 10001 and 10025 entries need 401
// pages, so the last index is 400.
TEST(ScrollTest, SingleEntriesUpTo10000PagesAbove) {
    struct Case {
        std::int32_t count, max;
        bool page;
    };
    const Case cases[] = {{0, 0, false},        {24, 0, false},     {25, 1, false},
                          {10000, 9976, false}, {10001, 400, true}, {10025, 400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Starts as the opposite of the expected value, so the check passes only if GridScrollMax
        // writes it.
        bool page = !c.page;
        EXPECT_EQ(GridScrollMax(c.count, page), c.max);
        EXPECT_EQ(page, c.page);
    }
    // In page mode the value counts pages of 25 rows: 400 * 25 = 10000. Otherwise it is the row
    // itself.
    EXPECT_EQ(ScrollValueToFirstRow(400, true), 10000);
    EXPECT_EQ(ScrollValueToFirstRow(400, false), 400);
}

// The tab number gives the comparison view; a caption with Sync in it, before or after the count,
// selects a sync view in its place. Case matters: the lower-case sync total on tab 4 still gives
// Same.
TEST(TabViewTest, CaptionDecidesBetweenComparisonAndSyncView) {
    struct Case {
        int tab;
        const char* caption;
        const char* view;
    };
    const Case cases[] = {
        {1, "New Files ( 3 ) ", "New"},       {1, "Sync --> ( 2 ) ", "Sync_LR"},
        {2, "Modified Files ( 0 )  ", "Chg"}, {2, "( 4 ) <-- Sync", "Sync_RL"},
        {2, " ( 0 ) <-- Sync", "Sync_RL"},    {3, "New and Modified Files ( 0 )  ", "NewChg"},
        {3, "Sync Fail ( 1 ) ", "Fail"},      {4, "Unchanged Files ( 0 ) ", "Same"},
        {4, "Sync Total ( 9 ) ", "SyncAll"},  {4, "sync total ( 9 ) ", "Same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(TabView(c.tab, c.caption), ViewFromCode(c.view));
    }
}

}  // namespace
}  // namespace pairwell
