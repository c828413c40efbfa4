// SPDX-License-Identifier: GPL-3.0-or-later
#include <set>

#include "sync/SyncFixture.h"
#include "sync/SyncPlan.h"

namespace pairwell::testing {
namespace {

constexpr std::int64_t T = 1'600'000'000;
using Names = std::set<std::string>;

// A pair with memory whose last sync left "base" (4 bytes, time T) on both sides of every
// remembered file, and a row of each kind since: new on either side, changed on either side,
// deleted on either side, changed on both, changed on one side and deleted on the other.
class SyncPlanTest : public SyncFixture {
  protected:
    TempTree share;
    RememberedFiles before;
    SyncRemembering remembering;

    void SetUp() override {
        setenv("XDG_DATA_HOME", share.root().c_str(), 1);
        ctx.remembering = &remembering;
        remembering.before = &before;
        options.remembered = &before;
        for (const char* name :
             {"newer1.txt", "newer2.txt", "gone1.txt", "gone2.txt", "both.txt", "back.txt"})
            before.add(name, {4, FileTime{T, 0, true}, FileTime{T, 0, true}});
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // The pair in a and b, compared with the memory as the window shows it afterwards.
    void comparePair(TempTree& a, TempTree& b) {
        a.file("new1.bin", std::string(3000, 'n'), T + 50);
        b.file("new2.txt", "12345", T + 50);
        a.file("newer1.txt", "changed!", T + 100);
        b.file("newer1.txt", "base", T);
        a.file("newer2.txt", "base", T);
        b.file("newer2.txt", "changed!", T + 100);
        a.file("gone2.txt", "base", T);
        b.file("gone1.txt", "base", T);
        a.file("both.txt", "changed!", T + 100);
        b.file("both.txt", "changed too!", T + 200);
        a.file("back.txt", "changed!", T + 100);
        store.ResetLists();
        store.Folder1 = a.root();
        store.Folder2 = b.root();
        CompareObserver quiet;
        CompareEngine(fs, yielder, store, options, quiet).Run();
        show(ViewAfterCompare(store));
    }

    Names names(const std::vector<CompareEntry>& rows) const {
        Names out;
        for (const CompareEntry& e : rows)
            out.insert(RelativePath(e, store));
        return out;
    }
};

// The plan holds every row of the list in exactly one part, and the sync then does what it
// says: the copies each way, the deletions, nothing of the conflicts and the rows left.
TEST_F(SyncPlanTest, EachModePlansWhatItsSyncThenDoes) {
    struct Case {
        SyncMode mode;
        Names toFolder2, toFolder1, backToFolder2, deletions, left;
        std::int64_t bytesToFolder2, bytesToFolder1;
    };
    const Case cases[] = {
        {SyncMode::All,
         {"new1.bin", "newer1.txt"},
         {"new2.txt", "newer2.txt"},
         {"back.txt"},
         {"gone1.txt", "gone2.txt"},
         {},
         3016,
         13},
        {SyncMode::Left_to_Right,
         {"new1.bin", "newer1.txt"},
         {},
         {"back.txt"},
         {"gone1.txt"},
         {"new2.txt", "newer2.txt", "gone2.txt"},
         3016,
         0},
        {SyncMode::Right_to_Left,
         {},
         {"new2.txt", "newer2.txt"},
         {},
         {"gone2.txt"},
         {"new1.bin", "newer1.txt", "back.txt", "gone1.txt"},
         0,
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TempTree a;
        TempTree b;
        comparePair(a, b);
        ASSERT_TRUE(shown.has_value());
        const SyncPlan plan = PlanSync(ctx, c.mode, *shown);
        EXPECT_EQ(names(plan.toFolder2), c.toFolder2);
        EXPECT_EQ(names(plan.toFolder1), c.toFolder1);
        EXPECT_EQ(names(plan.backToFolder2), c.backToFolder2);
        EXPECT_EQ(names(plan.backToFolder1), Names{});
        EXPECT_EQ(names(plan.deletions), c.deletions);
        EXPECT_EQ(names(plan.conflicts), Names{"both.txt"});
        EXPECT_EQ(names(plan.left), c.left);
        EXPECT_TRUE(plan.refused.empty());
        EXPECT_EQ(plan.bytesToFolder2, c.bytesToFolder2);
        EXPECT_EQ(plan.bytesToFolder1, c.bytesToFolder1);
        // Only the targets of the mode are measured.
        EXPECT_EQ(plan.freeFolder1.has_value(), c.mode != SyncMode::Left_to_Right);
        EXPECT_EQ(plan.freeFolder2.has_value(), c.mode != SyncMode::Right_to_Left);

        ASSERT_EQ(sync(c.mode), SyncCommandOutcome::Synchronized);
        Names copiedTo2, copiedTo1, deleted;
        store.SyncAllList.forEach([&](const CompareEntry& e) {
            const std::string name = RelativePath(e, store);
            if (IsDeletion(e.SyncCode()))
                deleted.insert(name);
            else
                (CopiesToFolder2(e.SyncCode()) ? copiedTo2 : copiedTo1).insert(name);
        });
        Names planned2 = c.toFolder2;
        planned2.insert(c.backToFolder2.begin(), c.backToFolder2.end());
        EXPECT_EQ(copiedTo2, planned2);
        EXPECT_EQ(copiedTo1, c.toFolder1);
        EXPECT_EQ(deleted, c.deletions);
        EXPECT_EQ(store.FailCount(), 0);
    }
}

// A target short of room is named with both figures, folder 2 first; a target the mode does
// not write, or one whose room is not known, is never short; an exact fit is no shortfall.
TEST_F(SyncPlanTest, TargetsShortOfRoomAreNamedWithTheFigures) {
    using Free = std::optional<std::int64_t>;
    struct Case {
        const char* name;
        SyncMode mode;
        Free free1, free2;
        const char* text;
    };
    const Case cases[] = {
        {"both fit exactly", SyncMode::All, 13, 3016, ""},
        {"folder 2 a byte short, figures rounded alike", SyncMode::All, 13, 3015,
         "the copies to folder 2 need 3016 bytes, 3015 bytes free there"},
        {"folder 1 short", SyncMode::All, 12, std::nullopt,
         "the copies to folder 1 need 13 bytes, 12 bytes free there"},
        {"both short", SyncMode::All, 0, 100,
         "the copies to folder 2 need 3.0 kB, 100 bytes free there; the copies to folder 1 "
         "need 13 bytes, 0 bytes free there"},
        {"folder 1 is not written", SyncMode::Left_to_Right, 0, 5'000'000'000, ""},
        {"the room not known", SyncMode::Left_to_Right, 0, std::nullopt, ""},
    };
    TempTree a;
    TempTree b;
    comparePair(a, b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs.freeOf = [&](const std::string& folder) {
            return folder == a.root() ? c.free1 : c.free2;
        };
        const SyncPlan plan = PlanSync(ctx, c.mode, *shown);
        EXPECT_EQ(SpaceShortfallText(SpaceShortfalls(plan)), c.text);
    }
}

TEST(ByteCountTextTest, DecimalUnitsWithOneDecimal) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {614'400, "614.4 kB"},
        {999'960, "1.0 MB"},
        {1'100'000'000, "1.1 GB"},
        {5'249'999'999, "5.2 GB"},
        {3'000'000'000'000, "3.0 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ByteCountText(bytes), text) << bytes;
}

// What the window shows before a one-way sync: each part counted, its bytes and (for a plan of
// few files) its names, the rows the other way left, and the target's room, with the warning
// when it is short; the details name every file of each part.
TEST_F(SyncPlanTest, ThePlanReadsPartByPartWithTheRoomOfTheTarget) {
    TempTree a;
    TempTree b;
    comparePair(a, b);
    fs.freeOf = [](const std::string&) { return 3000; };
    const SyncPlanTexts shown8 =
        SyncPlanText(PlanSync(ctx, SyncMode::Left_to_Right, *shown), store);
    EXPECT_EQ(shown8.text,
              "Single sync   'New and Modified Files'   from folder 1 to folder 2:\r\n\r\n"
              "Copy to folder 2:   2  Files,  3.0 kB\r\n    new1.bin\r\n    newer1.txt\r\n\r\n"
              "Copy back to folder 2 (changed in folder 1, deleted in folder 2):   1  Files,  8 "
              "bytes\r\n    back.txt\r\n\r\n"
              "Delete in folder 2 (into the trash):   1  Files\r\n    gone1.txt\r\n\r\n"
              "Conflicts left as they are:   1  Files\r\n    both.txt\r\n\r\n"
              "Left as they are (the other way, from folder 2 to folder 1):   3  Files\r\n"
              "    gone2.txt\r\n    new2.txt\r\n    newer2.txt\r\n\r\n"
              "Free space:   folder 2  3.0 kB\r\n\r\n"
              "Not enough room: the copies to folder 2 need 3016 bytes, 3000 bytes free there.");
    EXPECT_EQ(shown8.details,
              "Copy to folder 2:\n    new1.bin\n    newer1.txt\n\n"
              "Copy back to folder 2 (changed in folder 1, deleted in folder 2):\n    back.txt\n\n"
              "Delete in folder 2 (into the trash):\n    gone1.txt\n\n"
              "Conflicts left as they are:\n    both.txt\n\n"
              "Left as they are (the other way, from folder 2 to folder 1):\n"
              "    gone2.txt\n    new2.txt\n    newer2.txt");

    // Three files more: the text counts them, only the details name them.
    TempTree c;
    TempTree d;
    for (const char* name : {"x1.txt", "x2.txt", "x3.txt"})
        c.file(name, "12", T);
    comparePair(c, d);
    const SyncPlanTexts shown11 =
        SyncPlanText(PlanSync(ctx, SyncMode::Left_to_Right, *shown), store);
    EXPECT_TRUE(
        shown11.text.starts_with("Single sync   'New and Modified Files'   from folder 1 "
                                 "to folder 2:\r\n\r\nCopy to folder 2:   5  Files,  "
                                 "3.0 kB\r\n\r\nCopy back to folder 2"))
        << shown11.text;
    EXPECT_EQ(shown11.text.find("    "), std::string::npos) << shown11.text;
    EXPECT_TRUE(shown11.details.starts_with(
        "Copy to folder 2:\n    new1.bin\n    newer1.txt\n    x1.txt\n    x2.txt\n    x3.txt\n\n"))
        << shown11.details;
}

}  // namespace
}  // namespace pairwell::testing
