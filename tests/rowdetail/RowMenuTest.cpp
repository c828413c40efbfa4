// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <map>
#include <vector>

#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "rowdetail/RowMenu.h"

namespace pairwell {
namespace {
using enum SyncCode;
using enum RowAction;

// Entry gives kNew to file 1 and kOld to file 2, so in a modified pair the copy in Folder 1 is the
// newer one.
constexpr const char* kOld = "2009/03/07 18:05:09";
constexpr const char* kNew = "2010/01/01 00:00:00";

// An empty size marks the side that has no file, and the date follows from it: Entry("5", "", ...)
// gets kNew and "00:00:00". Both paths are set all the same, so the menu can't judge by an empty
// path.
CompareEntry Entry(const char* size1, const char* size2, SyncCode code,
                   MemoryVerdict verdict = MemoryVerdict::AsWithoutMemory) {
    CompareEntry e;
    e.setVerdict(verdict);
    e.setFile1("/one/f.txt");
    e.setFile2("/two/f.txt");
    e.setMD1(*size1 ? kNew : "00:00:00");
    e.setMD2(*size2 ? kOld : "00:00:00");
    e.setSize1(size1);
    e.setSize2(size2);
    e.setSyncCode(code);
    return e;
}

// Store: New 0 only in Folder 1, New 1 only in Folder 2, Chg 0 and 1 modified, Same 0; the
// combined list holds the two new entries, then the two modified ones.
CompareStore FourRows() {
    // The two new rows lie on opposite sides and the modified ones start with opposite codes, so a
    // change of direction shows on at least one row whichever way it goes.
    CompareStore store;
    store.NewList.append(Entry("5", "", CopyToFolder2));
    store.NewList.append(Entry("", "6", CopyToFolder1));
    store.ChgList.append(Entry("7", "8", ReplaceFolder2));
    store.ChgList.append(Entry("7", "9", ReplaceFolder1));
    store.SameList.append(Entry("4", "4", Nothing));
    store.SyncAllList.append(Entry("7", "7", ReplaceFolder2));
    // Comes after the appends because it collects from those lists. Chg 0 and Chg 1 become entries
    // 2 and 3 of the combined list.
    store.BuildNewChgList();
    return store;
}

// Turns the menu into a map, so the order of its items doesn't matter to the tests, but a missing
// or an additional action still makes the comparison fail.
std::map<RowAction, bool> Enabled(const RowMenu& menu) {
    std::map<RowAction, bool> enabled;
    for (const RowMenuItem& item : menu.items)
        enabled[item.action] = item.enabled;
    return enabled;
}

// The file actions follow the one row at the index, the directions follow the whole selection.
// With both new rows selected and index 0, only file 1 can be opened, yet both directions are
// offered.
TEST(RowMenuTest, OffersWhatTheRowAllows) {
    struct Case {
        const char* name;
        std::optional<View> view;
        std::int32_t index;
        std::vector<std::int32_t> selected;
        RowMenuFacts facts;
        std::map<RowAction, bool> enabled;
        std::string directionTitle;
    };
    // In this order: the pair is text, a diff tool is there, and directions may be set now. The
    // cases below turn them off one at a time.
    const RowMenuFacts textAndTool{true, true, true};
    // Opening a file, opening its folder and copying its path share one flag for each side, as all
    // three need a file there.
    auto flags = [](bool one, bool two, bool text, bool right, bool left, bool none) {
        return std::map<RowAction, bool>{{OpenFile1, one},      {OpenFile2, two},
                                         {OpenFolder1, one},    {OpenFolder2, two},
                                         {CopyPath1, one},      {CopyPath2, two},
                                         {CompareText, text},   {DirectionRight, right},
                                         {DirectionLeft, left}, {DirectionNone, none}};
    };
    const Case cases[] = {
        {"new in folder 1",
         View::New,
         0,
         {0},
         textAndTool,
         flags(true, false, false, true, false, true),
         "Set Direction"},
        {"new in folder 2",
         View::New,
         1,
         {1},
         textAndTool,
         flags(false, true, false, false, true, true),
         "Set Direction"},
        {"modified text pair",
         View::Chg,
         0,
         {0},
         textAndTool,
         flags(true, true, true, true, true, true),
         "Set Direction"},
        {"modified pair, not text",
         View::Chg,
         0,
         {0},
         {false, true, true},
         flags(true, true, false, true, true, true),
         "Set Direction"},
        {"modified text pair, no diff tool",
         View::NewChg,
         2,
         {2},
         {true, false, true},
         flags(true, true, false, true, true, true),
         "Set Direction"},
        {"same files are no pair to compare",
         View::Same,
         0,
         {0},
         textAndTool,
         flags(true, true, false, true, true, true),
         "Set Direction"},
        // Each direction is there while one of the selected rows takes it.
        {"both new rows selected",
         View::NewChg,
         0,
         {0, 1},
         textAndTool,
         flags(true, false, false, true, true, true),
         "Set Direction of 2 Rows"},
        {"a sync is running",
         View::NewChg,
         3,
         {0, 1, 2, 3},
         {true, true, false},
         flags(true, true, true, false, false, false),
         "Set Direction of 4 Rows"},
        {"rows of a sync's outcome",
         View::SyncAll,
         0,
         {0},
         textAndTool,
         flags(true, true, false, false, false, false),
         "Set Direction"},
    };
    // The store is const, so describing a menu can't change a direction, and the cases can share
    // it.
    const CompareStore store = FourRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowMenu menu = DescribeRowMenu(store, c.view, c.index, c.selected, c.facts);
        EXPECT_EQ(Enabled(menu), c.enabled);
        EXPECT_EQ(menu.directionTitle, c.directionTitle);
    }
    // Index 2 is the first past the two new entries. Such a row, like a missing view, gets a menu
    // with no items instead of disabled ones.
    EXPECT_TRUE(DescribeRowMenu(store, View::New, 2, {2}, textAndTool).items.empty());
    EXPECT_TRUE(DescribeRowMenu(store, std::nullopt, 0, {0}, textAndTool).items.empty());
}

// A row that can't take the direction keeps its code and isn't counted. With all four rows sent to
// Folder 2, New 1 exists only there and is passed over, so 3 are set.
TEST(RowMenuTest, SetsEachSelectedRowInItsViewsCode) {
    struct Case {
        const char* name;
        View view;
        std::vector<std::int32_t> selected;
        // 1 points to Folder 2, 2 to Folder 1, and 3 leaves the rows out of the sync.
        int direction;
        // Counts the rows that took the direction, including those that had that code already.
        int set;
        // New 0, New 1, Chg 0, Chg 1, then NewChg 0 to 3.
        std::vector<SyncCode> codes;
    };
    const Case cases[] = {
        {"all four to folder 2: the new row of folder 2 has nothing to copy",
         View::NewChg,
         {0, 1, 2, 3},
         1,
         3,
         {CopyToFolder2, CopyToFolder1, ReplaceFolder2, ReplaceFolder1, CopyToFolder2,
          CopyToFolder1, ReplaceFolder2, ReplaceFolder2}},
        {"all four to folder 1",
         View::NewChg,
         {0, 1, 2, 3},
         2,
         3,
         {CopyToFolder2, CopyToFolder1, ReplaceFolder2, ReplaceFolder1, CopyToFolder2,
          CopyToFolder1, ReplaceFolder1, ReplaceFolder1}},
        {"not synced",
         View::NewChg,
         {0, 3},
         3,
         2,
         {CopyToFolder2, CopyToFolder1, ReplaceFolder2, ReplaceFolder1, Excluded, CopyToFolder1,
          ReplaceFolder2, Excluded}},
        // The new view's choice shows in the combined list, as the panel's does.
        {"new rows not synced",
         View::New,
         {0, 1},
         3,
         2,
         {Excluded, Excluded, ReplaceFolder2, ReplaceFolder1, Excluded, Excluded, ReplaceFolder2,
          ReplaceFolder1}},
        {"modified rows to folder 1",
         View::Chg,
         {0, 1},
         2,
         2,
         {CopyToFolder2, CopyToFolder1, ReplaceFolder1, ReplaceFolder1, CopyToFolder2,
          CopyToFolder1, ReplaceFolder1, ReplaceFolder1}},
        {"an index past the list",
         View::Chg,
         {1, 5},
         3,
         1,
         {CopyToFolder2, CopyToFolder1, ReplaceFolder2, Excluded, CopyToFolder2, CopyToFolder1,
          ReplaceFolder2, Excluded}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareStore store = FourRows();
        // Indexes are checked one by one: of {1, 5} the first is set and the second, past the
        // list, is skipped, which gives 1.
        EXPECT_EQ(SetDirectionOfEntries(store, c.view, c.selected, c.direction), c.set);
        // Reading all eight codes shows that a choice in the combined list leaves NewList and
        // ChgList as they were, while one made in those lists appears in both places.
        const std::vector<SyncCode> codes = {
            store.NewList[0].SyncCode(),    store.NewList[1].SyncCode(),
            store.ChgList[0].SyncCode(),    store.ChgList[1].SyncCode(),
            store.NewChgList[0].SyncCode(), store.NewChgList[1].SyncCode(),
            store.NewChgList[2].SyncCode(), store.NewChgList[3].SyncCode()};
        EXPECT_EQ(codes, c.codes);
    }
}

// The copy left lies in Folder 1, so direction 1 copies it back to Folder 2 and direction 2
// deletes it.
TEST(RowMenuTest, DeletionRowsTakeTheirPanelsChoices) {
    CompareStore store;
    store.NewList.append(
        Entry("5", "", DeleteFolder1, MemoryVerdict::DeletedInFolder2));  // File 1 left
    store.BuildNewChgList();
    EXPECT_EQ(DirectionChoice(store, View::New, 0, 1), CopyToFolder2);
    EXPECT_EQ(DirectionChoice(store, View::New, 0, 2), DeleteFolder1);
    EXPECT_EQ(SetDirectionOfEntries(store, View::New, {0}, 1), 1);
    // The choice was made in the New view, and the combined list has to show it too.
    EXPECT_EQ(store.NewChgList[0].SyncCode(), CopyToFolder2);
}

TEST(RowMenuTest, TextByExtensionOrByItsFirstBytes) {
    struct Case {
        const char* path;
        // The first bytes of the file, or nothing when they couldn't be read. An empty string is a
        // file without content and counts as text.
        std::optional<std::string> start;
        bool text;
    };
    // A known text extension decides first, in any letter case and even without bytes. Otherwise a
    // NUL byte or an unreadable start means no text. A dot in a folder name, or one that begins
    // the file name, makes no extension. Strings with NUL bytes need their length given, or they
    // would end at the first NUL.
    const Case cases[] = {
        {"/a/notes", std::string("plain words\n"), true},
        {"/a/empty", std::string(), true},
        {"/a/picture.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10), false},
        // UTF-16 text holds NUL bytes; its extension says what it is.
        {"/a/notes.TXT", std::string("h\0i\0", 4), true},
        {"/a/unreadable", std::nullopt, false},
        {"/a/unreadable.md", std::nullopt, true},
        {"/a.txt/inside", std::string("\0", 1), false},
        {"/a/.txt", std::string("\0", 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LooksLikeText(c.path, c.start), c.text);
    }
}

TEST(RowMenuTest, ReadsNoFurtherThanItsProbe) {
    testing::TempTree tree;
    PosixFileSystem fs;
    // The NUL is the first byte after the probe, so it must go unseen and the file counts as text.
    const std::string late = tree.file("late", std::string(kTextProbeBytes, 'a') + '\0');
    // One letter fewer makes the NUL the last byte of the probe, which must still be found.
    const std::string early = tree.file("early", std::string(kTextProbeBytes - 1, 'a') + '\0');
    const std::string plain = tree.file("plain", "words");
    auto pair = [](const std::string& one, const std::string& two) {
        CompareEntry e;
        e.setFile1(one);
        e.setFile2(two);
        return e;
    };
    EXPECT_TRUE(IsTextPair(fs, pair(plain, late)));
    // Both files must look like text: the same file fails the pair on either side, and so does a
    // missing one.
    EXPECT_FALSE(IsTextPair(fs, pair(plain, early)));
    EXPECT_FALSE(IsTextPair(fs, pair(early, plain)));
    EXPECT_FALSE(IsTextPair(fs, pair(plain, tree.path("missing"))));
    // A pipe where a file was: no text, and no wait for a writer.
    ASSERT_EQ(::mkfifo(tree.path("pipe.txt").c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer comes, which would hang the test
    // here. The reader must return nothing at once, as it does for a folder.
    EXPECT_EQ(fs.readFileStart(tree.path("pipe.txt"), kTextProbeBytes), std::nullopt);
    EXPECT_EQ(fs.readFileStart(tree.root(), kTextProbeBytes), std::nullopt);
}

// Cuts at the last slash, but keeps the slash itself for a file in the root. A name without a
// slash has no folder to give.
TEST(RowMenuTest, ContainingFolder) {
    EXPECT_EQ(ContainingFolder("/one/sub/f.txt"), "/one/sub");
    EXPECT_EQ(ContainingFolder("/f.txt"), "/");
    EXPECT_EQ(ContainingFolder("f.txt"), "");
}

}  // namespace
}  // namespace pairwell
