// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "compare/CompareStore.h"

namespace pairwell {
namespace {

// Checks that the combined list is a copy of the new rows followed by the changed ones, and that
// the chunked table counts and indexes its rows. Rows made here differ by name under two fixed
// roots, so a test can tell them apart by path and mark them by sync code. The combined list is
// filled by BuildNewChgList alone: later edits to either source list show up in it only after
// another call.
CompareEntry Entry(const std::string& name, SyncCode code) {
    CompareEntry e;
    e.setFile1("/one/" + name);
    e.setFile2("/two/" + name);
    e.setSyncCode(code);
    return e;
}

TEST(CompareStoreTest, NewChgListIsASnapshotOfNewThenChanged) {
    CompareStore store;
    for (const char* n : {"n1", "n2", "n3"})
        store.NewList.append(Entry(n, SyncCode::CopyToFolder2));
    for (const char* n : {"c1", "c2"})
        store.ChgList.append(Entry(n, SyncCode::ReplaceFolder1));
    store.BuildNewChgList();

    ASSERT_EQ(store.NewChgCount(), 5);
    const char* order[] = {"n1", "n2", "n3", "c1", "c2"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(store.NewChgList[i].File1(), std::string("/one/") + order[i]);

    // Edits go both ways, so that sharing in either direction would show. ChgList[1] is c2, at
    // index 4 of the combined list: three new rows, then c1 at 3.
    store.NewChgList[0].setSyncCode(SyncCode::Excluded);
    store.ChgList[1].setSyncCode(SyncCode::Excluded);
    EXPECT_EQ(store.NewList[0].SyncCode(), SyncCode::CopyToFolder2);
    EXPECT_EQ(store.NewChgList[4].SyncCode(), SyncCode::ReplaceFolder1);
}

TEST(CompareStoreTest, RebuiltNewChgListFollowsBothListsAfterTheyChange) {
    CompareStore store;
    store.NewList.append(Entry("n1", SyncCode::CopyToFolder2));
    store.ChgList.append(Entry("c1", SyncCode::ReplaceFolder1));
    store.BuildNewChgList();
    // This edit touches only the combined copy of c1, so the next build must bring back
    // ReplaceFolder1 from ChgList.
    store.NewChgList[1].setSyncCode(SyncCode::Excluded);

    store.NewList[0].setSyncCode(SyncCode::CopyToFolder1);
    store.NewList.append(Entry("n2", SyncCode::CopyToFolder2));
    store.ChgList.append(Entry("c2", SyncCode::ReplaceFolder2));
    EXPECT_EQ(store.NewChgList[0].SyncCode(), SyncCode::CopyToFolder2);
    // A rebuild replaces the old rows: 2 new and 2 changed give 4, where adding to the earlier 2
    // would give 6.
    store.BuildNewChgList();

    ASSERT_EQ(store.NewChgCount(), 4);
    const struct {
        const char* name;
        SyncCode code;
    } expected[] = {{"n1", SyncCode::CopyToFolder1},
                    {"n2", SyncCode::CopyToFolder2},
                    {"c1", SyncCode::ReplaceFolder1},
                    {"c2", SyncCode::ReplaceFolder2}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.NewChgList[i].File1(), std::string("/one/") + expected[i].name);
        EXPECT_EQ(store.NewChgList[i].SyncCode(), expected[i].code);
    }
}

TEST(CompareStoreTest, EmptyComparisonLeavesNewChgListEmpty) {
    CompareStore store;
    store.BuildNewChgList();
    EXPECT_EQ(store.NewChgCount(), 0);
}

TEST(CompareStoreTest, TableKeepsOrderAcrossChunksAndCountsEveryAppend) {
    CompareTable table;
    const int n = CompareTable::kChunk * 3 + 7;
    for (int i = 0; i < n; ++i)
        table.append(Entry(std::to_string(i), SyncCode::Nothing));
    ASSERT_EQ(table.count(), n);
    // Both ends of the table, and the two rows on either side of the first chunk boundary.
    for (int i : {0, CompareTable::kChunk - 1, CompareTable::kChunk, n - 1})
        EXPECT_EQ(table[i].File1(), "/one/" + std::to_string(i));
    table.clear();
    EXPECT_EQ(table.count(), 0);
}

}  // namespace
}  // namespace pairwell
