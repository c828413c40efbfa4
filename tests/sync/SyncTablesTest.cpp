// SPDX-License-Identifier: GPL-3.0-or-later
#include <set>

#include "sync/SyncFixture.h"
#include "sync/SyncResult.h"

namespace pairwell::testing {
namespace {

using Names = std::vector<std::string>;
using Codes = std::set<SyncCode>;
using enum SyncCode;
// Left stands for the run from folder 1 to folder 2, so it goes with CopyToFolder2 and
// ReplaceFolder2. Right goes with the two codes that end in Folder1, and Both takes in all four.
constexpr auto Both = SyncMode::All;
constexpr auto Left = SyncMode::Left_to_Right;
constexpr auto Right = SyncMode::Right_to_Left;

// Serves only the SCOPED_TRACE labels that tell table cases apart on failure. A mode other than
// Both or Left reads "right".
const char* DirectionName(SyncMode d) {
    return d == Both ? "double" : d == Left ? "left" : "right";
}

// Lets tests put rows with chosen sync codes straight into the store's lists, with no comparison
// run first. The helpers work as a chain: fill builds rows through row, and copiedCodes later
// reads the codes back from the file names that row made up.
class SyncTablesTest : public SyncFixture {
  protected:
    void SetUp() override {
        store.Folder1 = one.root();
        store.Folder2 = two.root();
    }
    // A row named after its code, c11.txt and so on; no file behind it.
    CompareEntry row(SyncCode code) {
        CompareEntry e;
        // The code's number is put in the name so that copiedCodes can recover it from a path
        // alone. Both sides get the same name, so this works whichever folder is the source. Two
        // rows with the same code share their paths.
        std::string name = "c" + std::to_string(CodeNumber(code)) + ".txt";
        e.setFile1(one.path(name));
        e.setFile2(two.path(name));
        e.setSyncCode(code);
        return e;
    }
    // InfoOf gives a pointer to a member, which is applied to this fixture's store. The result is
    // a reference, so an append through it changes the list that the command under test works on.
    CompareTable& listOf(View view) { return store.*InfoOf(view).list; }
    void fill(View view, const std::vector<SyncCode>& codes) {
        // Rows are added to whatever the list already holds. A test that fills the same view again
        // in a loop has to call ResetLists first.
        for (auto code : codes)
            listOf(view).append(row(code));
        // sync takes a mode but no view, so the view shown here is the one the command acts on.
        show(view);
    }
    // The codes of the rows a copy was asked for, read from the source's name.
    Codes copiedCodes() const {
        // Being a set, this drops order and repeats: it tells which codes were copied, not how
        // many rows.
        Codes out;
        for (const auto& [source, target] : fs.copies)
            out.insert(static_cast<SyncCode>(std::stoi(source.substr(source.rfind('c') + 1))));
        // For a source ending in "c11.txt", rfind lands on the c of the file name, as ".txt" has
        // none, and stoi stops at the dot, giving 11.
        return out;
    }
};

// A list that has rows, but none for the chosen direction, must give exactly one message, run no
// pass and leave the rows alone. The text is checked along three routes: as shown, from
// NothingToDoMessage, and rebuilt from the report.
TEST_F(SyncTablesTest, NothingToDoMessagePerViewAndCommand) {
    struct Case {
        View view;
        SyncMode mode;
        std::vector<SyncCode> codes;  // none of them in the command's direction
        const char* text;
    };
    // Four views times three modes. Each single-direction case uses rows that point the other way,
    // so a mix-up of directions would start a pass and fail the case. The trailing spaces are part
    // of the compared text.
    const std::vector<Case> cases = {
        {View::New,
         Both,
         {Excluded, Nothing},
         "No new / modified file need to be synchronized.    "},
        {View::New,
         Left,
         {CopyToFolder1, Excluded},
         "No new file in folder 1 need to be synchronized.    "},
        {View::New,
         Right,
         {CopyToFolder2, Excluded},
         "No new file in folder 2 need to be synchronized.    "},
        {View::Chg, Both, {Excluded}, "No new / modified file need to be synchronized.    "},
        {View::Chg, Left, {ReplaceFolder1}, "No new file in folder 1 need to be synchronized.    "},
        {View::Chg,
         Right,
         {ReplaceFolder2},
         "No new file in folder 2 need to be synchronized.    "},
        {View::NewChg,
         Both,
         {Excluded, Nothing},
         "No new / modified file need to be synchronized.    "},
        {View::NewChg,
         Left,
         {CopyToFolder1, ReplaceFolder1, Excluded},
         "No new / modified file in folder 1 need to be synchronized.    "},
        {View::NewChg,
         Right,
         {CopyToFolder2, ReplaceFolder2, Excluded},
         "No new / modified file in folder 2 need to be synchronized.    "},
        {View::Same,
         Both,
         {Nothing, Nothing},
         "No new / modified file need to be synchronized.    "},
        {View::Same,
         Left,
         {Nothing, ReplaceFolder1},
         "No new / modified file in folder 1 need to be synchronized.    "},
        {View::Same,
         Right,
         {Nothing, ReplaceFolder2},
         "No new / modified file in folder 2 need to be synchronized.    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(InfoOf(c.view).code) + " " + DirectionName(c.mode));
        store.ResetLists();
        // A new recorder per case keeps the message count and the event list below from including
        // earlier cases.
        ui = RecordingSyncCallback();
        fill(c.view, c.codes);
        EXPECT_EQ(sync(c.mode), SyncCommandOutcome::NothingToDo);
        // This has to be an ASSERT, because the next lines index messages[0].
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.text);
        EXPECT_EQ(ui.messages[0].style, 48);
        EXPECT_EQ(NothingToDoMessage(c.mode, c.view), c.text);
        EXPECT_EQ(SyncEndMessage(report).text, c.text);
        EXPECT_EQ(report.view, c.view);
        EXPECT_TRUE(ui.progress.empty());                      // no pass ran
        EXPECT_EQ(ui.events, (Names{"started", "finished"}));  // nor any other phase
        // The rows are still in the list: with nothing to do, the command does not reach the step
        // that empties it.
        EXPECT_EQ(listOf(c.view).count(), static_cast<std::int32_t>(c.codes.size()));
    }
}

// No list is filled here, so every view is empty, and nullopt covers having no view at all. NoView
// differs from NothingToDo in that the user gets no message, though "started" and "finished" are
// still signalled.
TEST_F(SyncTablesTest, EmptyListOrAResultViewDoesNothingAtAll) {
    for (std::optional<View> view :
         std::initializer_list<std::optional<View>>{View::New, View::Chg, View::NewChg, View::Same,
                                                    View::SyncAll, View::Fail, std::nullopt}) {
        for (SyncMode d : {Both, Left, Right}) {
            SCOPED_TRACE(std::string(view ? InfoOf(*view).code : "none") + " " + DirectionName(d));
            ui = RecordingSyncCallback();
            show(view);
            EXPECT_EQ(sync(d), SyncCommandOutcome::NoView);
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_EQ(ui.events, (Names{"started", "finished"}));
            // The requested mode is stored even when the command finds nothing to work on.
            EXPECT_EQ(state.SyncMode, d);
        }
    }
}

// Which codes each of the twelve passes copies, its countdown and its Stop button.
TEST_F(SyncTablesTest, EachPassCopiesOnlyItsCodesAndCountsThemDown) {
    struct Case {
        const char* pass;
        Codes copied;
    };
    // The order must match kSyncPasses, because the loop pairs both tables by index. The name
    // check at the top of the loop stops the test if they drift apart.
    const std::vector<Case> cases = {
        {"DoubleSyncNew", {CopyToFolder2, CopyToFolder1}},
        {"LeftSyncNew", {CopyToFolder2}},
        {"RightSyncNew", {CopyToFolder1}},
        {"DoubleSyncChg", {ReplaceFolder2, ReplaceFolder1}},
        {"LeftSyncChg", {ReplaceFolder2}},
        {"RightSyncChg", {ReplaceFolder1}},
        {"DoubleSyncNewChg", {CopyToFolder2, CopyToFolder1, ReplaceFolder2, ReplaceFolder1}},
        {"LeftSyncNewChg", {CopyToFolder2, ReplaceFolder2}},
        {"RightSyncNewChg", {CopyToFolder1, ReplaceFolder1}},
        {"DoubleSyncSame", {ReplaceFolder2, ReplaceFolder1}},
        {"LeftSyncSame", {ReplaceFolder2}},
        {"RightSyncSame", {ReplaceFolder1}},
    };
    // The rows have no files behind them, so this hook answers for the copy itself. The request is
    // still logged in fs.copies, which copiedCodes reads.
    fs.beforeCopy = [](const std::string&, const std::string&) { return CopyResult::Copied; };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SyncPassMember& pass = kSyncPasses[i];
        const Case& c = cases[i];
        SCOPED_TRACE(c.pass);
        ASSERT_STREQ(pass.name, c.pass);
        store.ResetLists();
        // fs lives across the iterations, so copies logged for the previous pass would otherwise
        // be counted as this one's.
        fs.copies.clear();
        ui = RecordingSyncCallback();
        std::optional<SyncMode> stopDuringPass;
        // The Stop button matters while the pass runs, so it is sampled at each yield, and the
        // last mode seen is kept for the check after sync returns.
        yielder.everyYield = [&](long) {
            if (ui.stopShown)
                stopDuringPass = ui.stopShown;
        };
        // One row for each of the four copying codes, plus three that no pass may copy. A pass
        // that reaches too far shows up as an extra code in the set.
        fill(pass.view, {Nothing, CopyToFolder2, CopyToFolder1, ReplaceFolder2, ReplaceFolder1,
                         Excluded, FailedToFolder2});
        // Addresses are compared, so the lookup by view and mode must return this very table
        // element and not merely an equal one.
        ASSERT_EQ(&SyncPassFor(pass.view, pass.mode), &pass);

        sync(pass.mode);
        EXPECT_EQ(copiedCodes(), c.copied);
        EXPECT_EQ(stopDuringPass, pass.mode);
        // The expected texts are a start text, the number of rows left after each copy, then "OK".
        // LeftSyncNewChg copies two rows, which gives "Sync ...", "1", "0", "OK".
        Names countdown{"Sync ..."};
        // The size is cast to int because an unsigned counter could never fall below zero, and the
        // loop would not end.
        for (int left = static_cast<int>(c.copied.size()) - 1; left >= 0; --left)
            countdown.push_back(std::to_string(left));
        countdown.push_back("OK");
        EXPECT_EQ(ui.progress, countdown);
        // The hook holds a reference to stopDuringPass, which goes out of scope with this
        // iteration, so it is removed first.
        yielder.everyYield = nullptr;
    }
}

// Each list also holds rows with codes that its view does not count. In New, two CopyToFolder2 and
// one CopyToFolder1 give 2, 1 and 3, while the ReplaceFolder2 row is ignored. In Chg the
// CopyToFolder2 row is ignored in the same way.
TEST_F(SyncTablesTest, CountingSplitsEachListsCodesByDirection) {
    fill(View::New, {CopyToFolder2, CopyToFolder2, CopyToFolder1, ReplaceFolder2, Excluded});
    fill(View::Chg, {ReplaceFolder2, ReplaceFolder1, ReplaceFolder1, CopyToFolder2});
    fill(View::NewChg, {CopyToFolder2, CopyToFolder1, ReplaceFolder2, ReplaceFolder1,
                        ReplaceFolder1, Nothing, Excluded});
    fill(View::Same, {Nothing, ReplaceFolder2, ReplaceFolder1, CopyToFolder1});
    std::vector<std::int32_t> got;
    // Per view: to Folder 2, to Folder 1, both.
    for (View v : {View::New, View::Chg, View::NewChg, View::Same}) {
        // CountPending writes its totals into state, so it has to run before PendingOf is read for
        // that view.
        CountPending(ctx, v);
        for (SyncMode m : {Left, Right, Both})
            got.push_back(state.PendingOf(v, m));
    }
    EXPECT_EQ(got, (std::vector<std::int32_t>{2, 1, 3, 1, 2, 3, 2, 3, 5, 1, 1, 2}));
}

// The tip is chosen by the title text and the direction. Titles outside the four comparison views,
// the empty one included, must give no tip at all, which nullopt keeps distinct from an empty
// string.
TEST_F(SyncTablesTest, TipsPerButtonAndViewTitle) {
    struct Case {
        SyncMode direction;
        const char* title;
        std::optional<std::string> tip;
    };
    const std::vector<Case> cases = {
        {Both, "New Files",
         "Double sync   'New Files'   between folder 1 and folder 2,  the new files will be copied "
         "to another folder."},
        {Left, "Modified Files",
         "Single sync   'Modified Files'   from folder 1 to folder 2,  the older file will be "
         "replaced with the newer one."},
        {Right, "New and Modified Files",
         "Single sync   'New and Modified Files'   from folder 2 to folder 1,  the older file will "
         "be replaced with the newer one, the new files will be copied to another folder."},
        {Both, "Same Files",
         "Double sync the manual specified   'Same Files'   between folder 1 and folder 2."},
        {Left, "Same Files",
         "Single sync the manual specified   'Same Files'   from folder 1 to folder 2."},
        {Right, "Same Files",
         "Single sync the manual specified   'Same Files'   from folder 2 to folder 1."},
        {Both, "Sync Total", std::nullopt},
        {Left, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DirectionName(c.direction)) + " " + c.title);
        EXPECT_EQ(SyncTip(c.direction, c.title), c.tip);
    }
}

// What each outcome of the verification records, field by field.
TEST_F(SyncTablesTest, VerificationRecordsPerOutcome) {
    const std::int64_t t = 1'700'000'000;
    const std::string md = FormatTime(FileTime{t, 0, true});
    const std::string mdOther = FormatTime(FileTime{t - 100, 0, true});
    struct Case {
        const char* name;
        SyncCode code;
        const char* side1;  // content under Folder 1, nullptr for none
        const char* side2;
        std::int64_t time1, time2;
        std::optional<View> list;  // where the row lands beside SyncAllList
        SyncCode recorded;
        // Tells whether the SyncAllList row carries both sides. It is false when the target file
        // is missing, and plays no part for rows that reach no list.
        bool allTwoSided;
    };
    // Of the nine rows two succeed, five fail and two are skipped. The failures cover a different
    // size (3 against 2 characters in lr-size), a time that is 100 off with equal content, and a
    // missing target, so each check is hit on its own.
    const std::vector<Case> cases = {
        {"lr-ok", CopyToFolder2, "abc", "abc", t, t, View::Sync_LR, CopyToFolder2, true},
        {"lr-size", ReplaceFolder2, "abc", "ab", t, t, View::Fail, FailedToFolder2, true},
        {"lr-time", ReplaceFolder2, "abc", "abc", t, t - 100, View::Fail, FailedToFolder2, true},
        {"lr-missing", CopyToFolder2, "abc", nullptr, t, 0, View::Fail, FailedToFolder2, false},
        {"rl-ok", ReplaceFolder1, "xyz", "xyz", t, t, View::Sync_RL, ReplaceFolder1, true},
        {"rl-size", CopyToFolder1, "x", "xyz", t, t, View::Fail, FailedToFolder1, true},
        {"rl-missing", CopyToFolder1, nullptr, "xyz", 0, t, View::Fail, FailedToFolder1, false},
        {"excluded", Excluded, "a", "b", t, t, std::nullopt, Nothing, false},
        {"nothing", Nothing, "a", "a", t, t, std::nullopt, Nothing, false},
    };
    for (const Case& c : cases) {
        CompareEntry e;
        e.setFile1(one.path(std::string(c.name) + ".txt"));
        e.setFile2(two.path(std::string(c.name) + ".txt"));
        // With nullptr the entry still names a path, but no file exists there.
        if (c.side1)
            one.file(std::string(c.name) + ".txt", c.side1, c.time1);
        if (c.side2)
            two.file(std::string(c.name) + ".txt", c.side2, c.time2);
        // Both sides get the time t even where the file on disk differs. In lr-time the result
        // must show t - 100 for folder 2, which can only come from reading the file again.
        e.setMD1(md);  // as recorded at the comparison
        e.setMD2(md);
        e.setTime1(FileTime{t, 0, true});
        e.setTime2(FileTime{t, 0, true});
        e.setSyncCode(c.code);
        // Every copy answered success: the files alone decide.
        state.RecordCopy(store.NewChgList.count(), c.code, true);
        // The append has to follow RecordCopy, which used count() as the index this row is about
        // to take: 0 for the first row, 1 for the second.
        store.NewChgList.append(e);
    }
    // ShowSyncResult takes the mode from state, and it decides which rows are verified. All lets
    // both directions through.
    state.SyncMode = SyncMode::All;
    ShowSyncResult(ctx, View::NewChg);

    auto find = [](const CompareTable& list, const std::string& name) -> const CompareEntry* {
        for (std::int32_t i = 0; i < list.count(); ++i) {
            const CompareEntry& e = list[i];
            // Both paths are searched because a one-sided row leaves one of them empty. The slash
            // and the extension make the whole file name match, not a part of it.
            if ((e.File1() + e.File2()).find("/" + name + ".txt") != std::string::npos)
                return &e;
        }
        return nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = c.name;
        const CompareEntry* all = find(store.SyncAllList, n);
        // Skipped rows must be missing even from SyncAllList. The loop moves on here because
        // c.list has no value to dereference below.
        if (!c.list) {
            EXPECT_EQ(all, nullptr);
            continue;
        }
        const CompareTable& side = store.*InfoOf(*c.list).list;
        const CompareEntry* listed = find(side, n);
        ASSERT_NE(listed, nullptr);
        ASSERT_NE(all, nullptr);
        const bool fromFolder1 = c.code == CopyToFolder2 || c.code == ReplaceFolder2;
        const bool failed = c.list == View::Fail;
        // Expected times and sizes come from the files as written to disk, not from the entry. A
        // missing file gives empty texts.
        const std::string md1 = c.side1 ? FormatTime(FileTime{c.time1, 0, true}) : "";
        const std::string md2 = c.side2 ? FormatTime(FileTime{c.time2, 0, true}) : "";
        const std::string size1 = c.side1 ? std::to_string(std::strlen(c.side1)) : "";
        const std::string size2 = c.side2 ? std::to_string(std::strlen(c.side2)) : "";
        CompareEntry twoSided;
        twoSided.setFile1(one.path(n + ".txt"));
        twoSided.setFile2(two.path(n + ".txt"));
        twoSided.setMD1(md1);
        twoSided.setMD2(md2);
        twoSided.setSize1(size1);
        twoSided.setSize2(size2);
        twoSided.setSyncCode(c.recorded);
        // The one-sided form keeps only the source side: folder 1 for codes that copy to folder 2,
        // and folder 2 otherwise.
        CompareEntry oneSided;
        oneSided.setSyncCode(c.recorded);
        if (fromFolder1) {
            oneSided.setFile1(twoSided.File1());
            oneSided.setMD1(md1);
            oneSided.setSize1(size1);
        } else {
            oneSided.setFile2(twoSided.File2());
            oneSided.setMD2(md2);
            oneSided.setSize2(size2);
        }
        // Turning a row into a list of texts compares all its fields at once, and a mismatch
        // prints both rows in full.
        auto texts = [](const CompareEntry& e) {
            return Names{e.File1(),
                         e.File2(),
                         e.MD1().str(),
                         e.MD2().str(),
                         e.Size1().str(),
                         e.Size2().str(),
                         std::to_string(CodeNumber(e.SyncCode()))};
        };
        // A failed row shows only its source in the Fail list, while a successful one shows both
        // sides in its direction's list.
        EXPECT_EQ(texts(*listed), texts(failed ? oneSided : twoSided));
        // SyncAllList keeps both sides of a failed row if both files exist, so lr-size appears
        // there with sizes "3" and "2".
        EXPECT_EQ(texts(*all), texts(c.allTwoSided ? twoSided : oneSided));
    }
    EXPECT_EQ(ui.tabs[View::Sync_LR], "Sync --> ( 1 ) ");
    EXPECT_EQ(ui.tabs[View::Sync_RL], "( 1 ) <-- Sync");
    EXPECT_EQ(ui.tabs[View::Fail], "Sync Fail ( 5 ) ");
    EXPECT_EQ(ui.tabs[View::SyncAll], "Sync Total ( 7 ) ");
    // Verification empties the comparison list, including the two rows it skipped.
    EXPECT_EQ(store.NewChgCount(), 0);
    EXPECT_EQ(ui.events, (Names{"verify", "verified:7"}));
}

TEST_F(SyncTablesTest, ModeChoosesTheRowsVerified) {
    struct Case {
        SyncMode mode;
        View view;
        // A mode of Both verifies the two copy and the two replace rows, hence 4. A single
        // direction gives 2 in NewChg, where new and modified rows both count, and 1 in the other
        // views.
        std::int32_t verified;
    };
    // Every list holds one row of each code; only the verified ones reach the result lists.
    const std::vector<Case> cases = {
        {Both, View::New, 4},     {Both, View::Same, 4}, {Left, View::New, 1},
        {Left, View::NewChg, 2},  {Left, View::Same, 1}, {Right, View::Chg, 1},
        {Right, View::NewChg, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DirectionName(c.mode)) + " " + std::string(InfoOf(c.view).code));
        store.ResetLists();
        ui = RecordingSyncCallback();
        fill(c.view,
             {Nothing, CopyToFolder2, CopyToFolder1, ReplaceFolder2, ReplaceFolder1, Excluded});
        state.SyncMode = c.mode;
        ShowSyncResult(ctx, c.view);
        EXPECT_EQ(store.SyncAllCount(), c.verified);
        // The whole list is cleared, not only the verified rows: Nothing and Excluded go as well.
        EXPECT_EQ(listOf(c.view).count(), 0);
    }
    // With nothing to verify the tabs still get captions. The Sync_RL one then starts with a
    // space, unlike the "( 1 ) <-- Sync" expected for a filled list.
    store.ResetLists();
    ui = RecordingSyncCallback();
    ShowSyncResult(ctx, View::New);
    EXPECT_EQ(ui.tabs[View::Sync_LR], "Sync --> ( 0 ) ");
    EXPECT_EQ(ui.tabs[View::Sync_RL], " ( 0 ) <-- Sync");
    EXPECT_EQ(ui.tabs[View::Fail], "Sync Fail ( 0 ) ");
    EXPECT_EQ(ui.tabs[View::SyncAll], "Sync Total ( 0 ) ");
}

TEST_F(SyncTablesTest, CommandRunsPassVerificationDrawingAndMessageInOrder) {
    // Real files this time: two exist only in folder 1 and one only in folder 2, so the comparison
    // yields three new rows across both directions.
    one.file("a.txt", "a", 1'700'000'000);
    one.file("b.txt", "b", 1'700'000'000);
    two.file("c.txt", "c", 1'700'000'000);
    compare();
    // Only b.txt is made to fail. Returning nullopt leaves the other copies to run for real, so
    // verification finds their targets.
    fs.beforeCopy = [](const std::string& source, const std::string&) -> std::optional<CopyResult> {
        if (source.ends_with("b.txt"))
            return CopyResult::Failed;
        return std::nullopt;
    };
    // A stale count is planted in a view other than the one being synchronized, to prove further
    // down that the command resets it.
    state.PendingOf(View::New, SyncMode::All) = 99;
    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(ui.events,
              (Names{"started", "pass:3", "pass-end", "verify", "verified:3", "finished"}));
    EXPECT_EQ(report.view, View::NewChg);
    EXPECT_EQ(report.viewTitle, "New and Modified Files");
    EXPECT_EQ(report.succeeded, 2);
    EXPECT_EQ(report.failed, 1);
    // A copy that fails is counted in failed. The errors list is for exceptions that break off a
    // pass, as the last test shows.
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(lastMessage().text,
              "Synchronization  'New and Modified Files'  completed.      \r\n\r\nSucceed:   2  "
              "Files.\r\nFail:   1  Files.");
    EXPECT_EQ(lastMessage().style, 48);
    EXPECT_EQ(SyncEndMessage(report).text, lastMessage().text);
    EXPECT_EQ(state.PendingOf(View::New, SyncMode::All), 0);
    EXPECT_EQ(state.SyncMode, SyncMode::All);
    // The comparison lists are gone: a second press does nothing until the next comparison.
    ui = RecordingSyncCallback();
    EXPECT_EQ(sync(), SyncCommandOutcome::NoView);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SyncTablesTest, ErrorInAPassIsReportedAndTheRowsAreStillVerified) {
    fill(View::New, {CopyToFolder2, CopyToFolder2});
    // The exception is thrown from the third yield, while the pass is running, so "pass-error"
    // takes the place of "pass-end" in the events.
    yielder.atYield = 3;
    yielder.action = [] { throw std::runtime_error("Disk gone"); };
    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    // The error message comes first and the closing message of the command second.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, "Disk gone (13)");
    EXPECT_EQ(ui.messages[0].style, 48);
    // Both rows fail because verification looks for files that were never created. The broken pass
    // does not keep them from being recorded.
    EXPECT_EQ(store.FailCount(), 2);
    EXPECT_FALSE(ui.passRunning);
    EXPECT_EQ(ui.events,
              (Names{"started", "pass:2", "pass-error", "verify", "verified:2", "finished"}));
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(SyncErrorMessage(report.errors[0]).text, "Disk gone (13)");
}

}  // namespace
}  // namespace pairwell::testing
