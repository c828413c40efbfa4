// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <map>

#include "sync/SyncFixture.h"
#include "sync/SyncOutcome.h"

namespace pairwell::testing {
namespace {

constexpr std::int64_t T = 1'700'000'000;

using Outcomes = std::map<std::string, RowOutcome>;

class SyncOutcomeTest : public SyncFixture {
  protected:
    // New in Folder 1: a, c; new in Folder 2: b; newer in Folder 1: m; newer in Folder 2: n.
    void SetUp() override {
        one.file("a.txt", "a", T);
        one.file("c.txt", "c", T);
        two.file("b.txt", "b", T);
        one.file("m.txt", "newer m", T + 100);
        two.file("m.txt", "older m", T);
        one.file("n.txt", "older n", T);
        two.file("n.txt", "newer n", T + 100);
    }
    Outcomes outcomes() const {
        Outcomes out;
        for (const SyncedRow& row : report.rows)
            out[RelativePath(row.row, store)] = row.outcome;
        return out;
    }
};

// Whatever the command, its faults and a Stop, every row of the list synced is counted once:
// copied, deleted, failed, not started, a conflict or left, and the reasons are told grouped.
TEST_F(SyncOutcomeTest, TheCountsOfASyncAddUpToItsRowsAndNameTheirReasons) {
    using enum RowOutcome;
    struct Case {
        const char* name;
        SyncMode mode;
        const char* failing;      // the copy from this file fails as on a read-only disk
        int stopAfterCopies;      // the Stop is pressed once this many copies were asked for
        const char* doNotSync;    // this row is set to Do not sync before the sync
        Outcomes expected;        // by file
        const char* countsText;   // what the closing message says after its heading
        const char* outcomeText;  // what follows it in the window
    };
    const Case cases[] = {
        {"double, all done",
         SyncMode::All,
         nullptr,
         0,
         nullptr,
         {{"a.txt", Copied},
          {"b.txt", Copied},
          {"c.txt", Copied},
          {"m.txt", Copied},
          {"n.txt", Copied}},
         "Succeed:   5  Files.",
         ""},
        {"folder 1 to 2 leaves the rows of the other way",
         SyncMode::Left_to_Right,
         nullptr,
         0,
         nullptr,
         {{"a.txt", Copied},
          {"b.txt", Left},
          {"c.txt", Copied},
          {"m.txt", Copied},
          {"n.txt", Left}},
         "Succeed:   3  Files.",
         "\r\n\r\n1 file left: only in Folder 2\r\n1 file left: newer in Folder 2"},
        {"folder 2 to 1 with a failure",
         SyncMode::Right_to_Left,
         "b.txt",
         0,
         nullptr,
         {{"a.txt", Left}, {"b.txt", Failed}, {"c.txt", Left}, {"m.txt", Left}, {"n.txt", Copied}},
         "Succeed:   1  Files.\r\nFail:   1  Files.",
         "\r\n\r\n1 failed: could not copy to folder 1: Read-only file system\r\n2 files left: "
         "only "
         "in Folder 1\r\n1 file left: newer in Folder 1"},
        {"double, one row set to Do not sync, another failing",
         SyncMode::All,
         "m.txt",
         0,
         "a.txt",
         {{"a.txt", Left},
          {"b.txt", Copied},
          {"c.txt", Copied},
          {"m.txt", Failed},
          {"n.txt", Copied}},
         "Succeed:   3  Files.\r\nFail:   1  Files.",
         "\r\n\r\n1 failed: could not copy to folder 2: Read-only file system\r\n1 file left: set "
         "to Do not sync"},
        {"double, stopped after two copies",
         SyncMode::All,
         nullptr,
         2,
         nullptr,
         {},
         "Succeed:   2  Files.\r\nNot started:   3  Files.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.copies.clear();
        compare();
        ASSERT_EQ(shown, View::NewChg);
        // As the direction panel's "Do not sync" writes it.
        for (std::int32_t i = 0; c.doNotSync && i < store.NewChgCount(); ++i)
            if (RelativePath(store.NewChgList[i], store) == c.doNotSync)
                store.NewChgList[i].setSyncCode(SyncCode::Excluded);
        fs.beforeCopy = [&](const std::string& source,
                            const std::string&) -> std::optional<CopyResult> {
            if (c.stopAfterCopies > 0 && fs.copies.size() == std::size_t(c.stopAfterCopies))
                PressSyncStop(state);
            if (c.failing && source.ends_with(c.failing))
                return CopyResult(CopyResult::Failed, EROFS);
            return std::nullopt;
        };
        sync(c.mode);

        ASSERT_EQ(report.rows.size(), 5u);
        EXPECT_EQ(report.succeeded + report.failed + report.notStarted + report.deleted +
                      static_cast<std::int32_t>(report.conflicts.size()) + report.left,
                  5);
        if (!c.expected.empty()) {
            EXPECT_EQ(outcomes(), c.expected);
        }
        const std::string message = SyncEndMessage(report).text;
        EXPECT_EQ(message.starts_with("Synchronization User Canceled."), c.stopAfterCopies > 0);
        ASSERT_NE(message.find("\r\n\r\n"), std::string::npos);
        EXPECT_EQ(message.substr(message.find("\r\n\r\n") + 4), c.countsText);
        EXPECT_EQ(SyncOutcomeText(report, true), c.outcomeText);
        // The command line tells the failures apart, with their paths.
        EXPECT_EQ(SyncOutcomeText(report, false).find("failed"), std::string::npos);
        for (const SyncedRow& row : report.rows) {
            SCOPED_TRACE(RelativePath(row.row, store));
            EXPECT_EQ(row.reason.empty(), row.outcome == Copied || row.outcome == Deleted);
        }
        for (const char* name : {"a.txt", "b.txt", "c.txt", "m.txt", "n.txt"}) {
            for (TempTree* tree : {&one, &two})
                std::filesystem::remove(tree->path(name));
        }
        SetUp();
    }
}

// The rows of the result lists find the row of the sync they stand for, whichever side they
// kept, so a failed row shows the reason of its own copy.
TEST_F(SyncOutcomeTest, EachFailedResultRowFindsItsReason) {
    compare();
    fs.beforeCopy = [&](const std::string& source,
                        const std::string&) -> std::optional<CopyResult> {
        if (source.ends_with("b.txt") || source.ends_with("m.txt"))
            return CopyResult(CopyResult::Failed, ENOSPC);
        return std::nullopt;
    };
    sync();
    const SyncLog log(report, store.Folder1, store.Folder2);
    std::map<std::string, std::string> tips;
    for (const View list : {View::Fail, View::SyncAll})
        (store.*InfoOf(list).list).forEach([&](const CompareEntry& e) {
            const SyncedRow* row = log.find(e);
            ASSERT_NE(row, nullptr) << RelativePath(e, store);
            EXPECT_EQ(RelativePath(row->row, store), RelativePath(e, store));
            if (e.SyncCode() == SyncCode::FailedToFolder1 ||
                e.SyncCode() == SyncCode::FailedToFolder2)
                tips[RelativePath(e, store)] = OutcomeText(*row);
        });
    EXPECT_EQ(tips, (std::map<std::string, std::string>{
                        {"b.txt", "Failed: could not copy to folder 1: No space left on device"},
                        {"m.txt", "Failed: could not copy to folder 2: No space left on device"}}));
}

}  // namespace
}  // namespace pairwell::testing
