// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "compare/CompareStore.h"
#include "compare/FileClassifier.h"

namespace pairwell {
namespace {

// One file as the walks hand it over: the walked side, its path below the root and the
// counterpart's path below the other root (spelt otherwise by a case-free root).
struct Walked {
    int side;
    const char* below;
    const char* counterpartBelow;
};

TEST(CompareEntryTest, RowsKeepTheirPathsWhereverTheWalkGoesNext) {
    const std::string root1 = "/r1/", root2 = "/r2/";
    CompareStore store;
    store.Folder1 = root1;
    store.Folder2 = root2;
    // Down, across, back up, into a folder named like the start of another, a revisit, a
    // counterpart spelt otherwise, then the second walk and the first again.
    const std::vector<Walked> walk = {
        {1, "a.txt", "a.txt"},     {1, "d/x", "d/x"},     {1, "d/y", "d/y"},
        {1, "d/e/z", "d/e/z"},     {1, "d/f/z", "d/f/z"}, {1, "dd/x", "dd/x"},
        {1, "g/h/i/z", "g/h/i/z"}, {1, "d/e/w", "d/e/w"}, {1, "g/z", "g/z"},
        {1, "d/Case", "D/case"},   {2, "n/m/o", "n/m/o"}, {2, "top", "top"},
        {2, "d/e/v", "d/e/v"},     {1, "d/e/q", "d/e/q"},
    };
    FolderPieces pieces;
    std::vector<CompareEntry> rows;
    for (const Walked& w : walk) {
        const std::string& walkedRoot = w.side == 1 ? root1 : root2;
        const std::string& otherRoot = w.side == 1 ? root2 : root1;
        CompareEntry e;
        pieces.place(e, w.side, walkedRoot, otherRoot, walkedRoot + w.below,
                     otherRoot + w.counterpartBelow);
        rows.push_back(e);
    }
    // Checked after the whole walk: a later row must not have changed an earlier one.
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const Walked& w = walk[i];
        SCOPED_TRACE(w.below);
        const std::string below1 = w.side == 1 ? w.below : w.counterpartBelow;
        const std::string below2 = w.side == 1 ? w.counterpartBelow : w.below;
        EXPECT_EQ(rows[i].File1(), root1 + below1);
        EXPECT_EQ(rows[i].File2(), root2 + below2);
        EXPECT_EQ(RelativePath(rows[i], store), below1);
        EXPECT_EQ(rows[i].RelativeTo(1, root2), below2);
    }
}

// Rows are carved from blocks of the thread that builds them: a row must stay whole after that
// thread has ended and after the rows beside it are gone, wherever it is dropped.
TEST(CompareEntryTest, RowsOutliveTheThreadThatBuiltThemAndTheRowsBesideThem) {
    constexpr int kRows = 30000;  // many blocks' worth
    const std::string root1 = "/r1/", root2 = "/r2/";
    auto below = [](int i) {
        return "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + std::string(i % 40, 'x');
    };
    std::vector<CompareEntry> rows(kRows);
    std::thread([&] {
        FolderPieces pieces;
        for (int i = 0; i < kRows; ++i) {
            pieces.place(rows[i], 1, root1, root2, root1 + below(i), root2 + below(i));
            rows[i].setRead1(FileTime{1'600'000'000 + i, 0, true}, i);
        }
    }).join();
    for (int i = 0; i < kRows; i += 2)
        rows[i] = CompareEntry();
    // A copy changed on this thread takes a row of its own; the one it came from stays.
    CompareEntry changed = rows[1];
    changed.setSize1("7");
    for (int i = 1; i < kRows; i += 2) {
        ASSERT_EQ(rows[i].File1(), root1 + below(i));
        ASSERT_EQ(rows[i].File2(), root2 + below(i));
        ASSERT_EQ(rows[i].Bytes1(), i);
    }
    EXPECT_EQ(changed.Bytes1(), 7);
    EXPECT_EQ(changed.File1(), rows[1].File1());
    std::thread([&] { rows.clear(); }).join();
    EXPECT_EQ(changed.File2(), root2 + below(1));
}

TEST(CompareEntryTest, PathsFromOutsideTheRootsAreKeptWhole) {
    FolderPieces pieces;
    CompareEntry e;
    pieces.place(e, 1, "/r1/", "/r2/", "/elsewhere/f", "/r2/f");
    EXPECT_EQ(e.File1(), "/elsewhere/f");
    EXPECT_EQ(e.File2(), "/r2/f");

    CompareEntry built;
    built.setFile1("/one/sub/f");
    CompareStore noRoots;
    EXPECT_EQ(RelativePath(built, noRoots), "/one/sub/f");
    noRoots.Folder1 = "/one/";
    EXPECT_EQ(RelativePath(built, noRoots), "sub/f");
    EXPECT_EQ(built.File2(), "");
}

TEST(CompareEntryTest, TextsFollowTheTimesAndSizesRead) {
    const FileTime t{1'600'000'000, 5, true};
    CompareEntry readBoth;
    readBoth.setRead1(t, 12);
    readBoth.setRead2(FileTime::zero(), 0);
    CompareEntry newInFolder1;
    newInFolder1.setRead1(t, std::nullopt);
    newInFolder1.setMissingFile2();
    CompareEntry newInFolder2;
    newInFolder2.setRead1(FileTime::zero(), std::nullopt);
    newInFolder2.setRead2(t, std::int64_t{1} << 40);
    struct Case {
        const char* name;
        const CompareEntry& e;
        std::string md1, md2, size1, size2;
    } cases[] = {
        {"both read", readBoth, FormatTime(t), kZeroDateFormatted, "12", "0"},
        {"Folder 2 missing", newInFolder1, FormatTime(t), kZeroDateDefaultText, "", ""},
        {"Folder 1 missing", newInFolder2, kZeroDateFormatted, FormatTime(t), "", "1099511627776"},
        {"nothing read", CompareEntry(), "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.e.MD1().str(), c.md1);
        EXPECT_EQ(c.e.MD2().str(), c.md2);
        EXPECT_EQ(c.e.Size1().str(), c.size1);
        EXPECT_EQ(c.e.Size2().str(), c.size2);
    }
    EXPECT_EQ(readBoth.Time1(), t);
    EXPECT_TRUE(readBoth.Time2().isZero());
}

TEST(CompareEntryTest, ACopyChangedKeepsTheOriginalAsItWas) {
    FolderPieces pieces;
    CompareEntry original;
    pieces.place(original, 1, "/r1/", "/r2/", "/r1/d/f", "/r2/d/f");
    original.setRead1(FileTime{100, 0, true}, 3);
    original.setSyncCode(SyncCode::CopyToFolder2);

    CompareEntry copy = original;
    copy.setMD1("edited");
    copy.setSyncCode(SyncCode::Excluded);
    EXPECT_EQ(original.MD1().str(), FormatTime(FileTime{100, 0, true}));
    EXPECT_EQ(original.SyncCode(), SyncCode::CopyToFolder2);
    EXPECT_EQ(copy.File1(), "/r1/d/f");

    // A failure keeps one side's path only, and the other side's texts stay empty.
    CompareEntry failed;
    failed.setPathsOf(original, 1);
    EXPECT_EQ(failed.File1(), "");
    EXPECT_EQ(failed.File2(), "/r2/d/f");
    EXPECT_EQ(failed.MD1().str(), "");
    EXPECT_EQ(original.File1(), "/r1/d/f");
}

}  // namespace
}  // namespace pairwell
