// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>

#include "TestSettings.h"
#include "fixtures/FakeDialogs.h"
#include "profiles/IniSettingsBackend.h"
#include "profiles/MemorySettingsBackend.h"
#include "profiles/PairProfiles.h"

namespace pairwell {
namespace {

using Strings = std::vector<std::string>;

// Checks how folder pairs, with their filters, switches and ignore rules, are kept in numbered
// slots of a settings store. Tests fill slots with StoreSlots or let PairProfiles write them, then
// read them with Slot or through LoadPairHistory and PickFolder1. The lists hold the pairs on
// show, each with its slot number, since rows and slots need not agree. A second PairProfiles on
// the same store plays the next start of the program, because the two share nothing but the store.
class PairProfilesTest : public ::testing::Test {
  protected:
    // Writes slot texts straight into the store, from P<first> on.
    void StoreSlots(const Strings& texts, int first = 0) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string key = SlotKey(first + static_cast<int>(i));
            // The key has to be created first, as the store takes a value only for a key that
            // exists.
            store.CreateRegKey(key);
            store.SetRegValue(key, "", texts[i]);
        }
    }
    // Gives an empty text for a missing slot as well as for an empty one, so tests that must tell
    // the two apart ask the backend.
    std::string Slot(int n) { return store.GetRegValue(SlotKey(n), ""); }

    // The Compare command's part: record the pair, then its filter.
    void Compare(PairProfiles& p, const std::string& f1, const std::string& f2) {
        // Adding files the pair as two fields, and saving then completes the same slot with the
        // filter.
        p.AddPairToHistory(f1, f2);
        p.SavePairProfile(f1, f2, active);
    }

    // Each of the first three members is built on the one before it, so their order must stay.
    MemorySettingsBackend backend;
    SettingsStore store{backend};
    PairProfiles profiles{store};
    FileFilter active;
    testing::FakeDialogs dialogs;
};

TEST_F(PairProfilesTest, LoadPairHistoryReadsSlotsUntilTheFirstEmptyOrUnreadableOne) {
    struct Case {
        const char* what;
        Strings slotTexts;
        Strings folder1, folder2;
        int select;
    };
    // Fields are parted by ten equals signs. The result is 0 when loading got at least one pair
    // and ended normally, and -1 when there was none or an unreadable slot stopped it. In the
    // latter case the pairs read so far stay listed, and with a bad mode even the pair of that
    // slot does.
    const Case cases[] = {
        {"nothing stored", {}, {}, {}, -1},
        {"two and four fields",
         {"C:\\A==========D:\\B", "/x==========/y==========/jpg==========1"},
         {"C:\\A", "/x"},
         {"D:\\B", "/y"},
         0},
        {"an empty slot ends the history",
         {"/a==========/b", "", "/c==========/d"},
         {"/a"},
         {"/b"},
         0},
        {"blanks around the text are dropped", {"  /a==========/b  "}, {"/a"}, {"/b"}, 0},
        {"a slot without a separator ends it, nothing selected",
         {"/a==========/b", "no separator", "/c==========/d"},
         {"/a"},
         {"/b"},
         -1},
        {"a mode that is not a number ends it after its pair",
         {"/a==========/b", "/c==========/d==========/jpg==========x", "/e==========/f"},
         {"/a", "/c"},
         {"/b", "/d"},
         -1},
        {"three or five fields give a pair without a filter",
         {"/a==========/b==========/jpg", "/c==========/d==========/gif==========1==========z"},
         {"/a", "/c"},
         {"/b", "/d"},
         0},
        {"empty folders make an empty entry", {"=========="}, {""}, {""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a store of its own, otherwise slots left by a longer row would be read by
        // the next one.
        MemorySettingsBackend fresh;
        SettingsStore freshStore(fresh);
        for (std::size_t i = 0; i < c.slotTexts.size(); ++i) {
            freshStore.CreateRegKey(SlotKey(static_cast<int>(i)));
            freshStore.SetRegValue(SlotKey(static_cast<int>(i)), "", c.slotTexts[i]);
        }
        PairProfiles p(freshStore);
        EXPECT_EQ(p.LoadPairHistory(), c.select);
        EXPECT_EQ(p.lists().folder1, c.folder1);
        EXPECT_EQ(p.lists().folder2, c.folder2);
    }
}

TEST_F(PairProfilesTest, LoadPairHistoryFillsPairFiltersFromFourFieldSlots) {
    // P1 has no filter fields and P3 has a mode that is not a number, so neither may change its
    // entry in PairFilters.
    StoreSlots({"/a==========/b==========/jpg/gif==========1", "/c==========/d",
                "/e==========/f==========/tmp==========0",
                "/g==========/h==========/bad==========one"});
    // The first braces are the PairSwitches part that PairFilter is derived from. Loading writes
    // entries for four-field slots and leaves this one alone.
    profiles.PairFilters()[1] =
        PairFilter{{}, "/kept", 1, {}};  // never cleared while the program runs
    profiles.LoadPairHistory();
    EXPECT_EQ(profiles.PairFilters()[0].Exts, "/jpg/gif");
    EXPECT_EQ(profiles.PairFilters()[0].Mode, 1);
    EXPECT_EQ(profiles.PairFilters()[1].Exts, "/kept");
    EXPECT_EQ(profiles.PairFilters()[2].Exts, "/tmp");
    EXPECT_EQ(profiles.PairFilters()[2].Mode, 0);
    EXPECT_EQ(profiles.PairFilters()[3].Exts, "");
}

TEST_F(PairProfilesTest, HistoryShowsAtMostOneHundredPairs) {
    Strings slotTexts;
    // Slots P0 to P104 are filled. Loading stops after a hundred, so P99 is the last one listed.
    for (int n = 0; n < 105; ++n)
        slotTexts.push_back("/a" + std::to_string(n) + "==========/b");
    StoreSlots(slotTexts);
    profiles.LoadPairHistory();
    EXPECT_EQ(profiles.lists().size(), 100u);
    EXPECT_EQ(profiles.lists().folder1.back(), "/a99");
}

TEST_F(PairProfilesTest, Combo1ClickRestoresTheFilterOfThePairsSlot) {
    StoreSlots({"/a==========/b==========/jpg==========1", "/c==========/d",
                "/e==========/f==========/gif/png==========0"});
    profiles.LoadPairHistory();

    EXPECT_EQ(profiles.PickFolder1(2, active), 2);
    EXPECT_EQ(active.FilterExts(), "/gif/png");
    EXPECT_EQ(active.FilterMode(), 0);

    // The active filter is set to something else first, so that the empty filter is seen to
    // replace it.
    active.set("/jpg", 1);
    EXPECT_EQ(profiles.PickFolder1(1, active), 1);  // a two-field slot has the empty filter
    EXPECT_EQ(active.FilterExts(), "");
    EXPECT_EQ(active.FilterMode(), 0);

    active.set("/tmp", 1);
    // This object never loads the history, so its lists are empty although the store has slots.
    PairProfiles empty(store);
    EXPECT_EQ(empty.PickFolder1(0, active), -1);  // empty boxes leave the filter alone
    EXPECT_EQ(active.FilterExts(), "/tmp");
}

TEST_F(PairProfilesTest, SwitchesFollowTheFilterWrittenOnlyUpToTheLastOneOn) {
    active.set("/jpg", 1);
    profiles.LoadPairHistory();
    profiles.AddPairToHistory("/a", "/b");
    struct Case {
        PairSwitches switches;
        std::string slot;
    };
    // A switch is known only by its place after the mode, in the order of these rows, so a new one
    // can only go at the end. Fields before the last switch that is on are written as 0:
    // VerifyByContent alone, the sixth, gives five zeros and a 1. Nothing is written after the
    // last one on.
    const Case cases[] = {
        {{.IgnoreHourShift = true}, "/a==========/b==========/jpg==========1==========1"},
        {{.RememberLastSync = true},
         "/a==========/b==========/jpg==========1==========0==========1"},
        {{.KeepReplacedInTrash = true},
         "/a==========/b==========/jpg==========1==========0==========0==========1"},
        {{.ConfirmBeforeSync = true},
         "/a==========/b==========/jpg==========1==========0==========0==========0==========1"},
        {{.CompareByContent = true},
         "/a==========/b==========/jpg==========1==========0==========0==========0==========0"
         "==========1"},
        {{.VerifyByContent = true},
         "/a==========/b==========/jpg==========1==========0==========0==========0==========0"
         "==========0==========1"},
        {{.RememberLastSync = true, .CompareByContent = true},
         "/a==========/b==========/jpg==========1==========0==========1==========0==========0"
         "==========1"},
        {{true, true, true, true, true, true},
         "/a==========/b==========/jpg==========1==========1==========1==========1==========1"
         "==========1==========1"},
        // All off: exactly the text an older build writes and reads.
        {{}, "/a==========/b==========/jpg==========1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Each row saves the same pair again, so slot 0 is replaced as a whole and a shorter text
        // leaves nothing of a longer one behind.
        profiles.SavePairProfile("/a", "/b", active, c.switches);
        EXPECT_EQ(Slot(0), c.slot);
        // The cast narrows the comparison to the switches, leaving out the filter that the same
        // entry holds.
        EXPECT_EQ(static_cast<const PairSwitches&>(profiles.PairFilters()[0]), c.switches);
        // What is stored is what a new start reads back.
        PairProfiles reloaded(store);
        ASSERT_EQ(reloaded.LoadPairHistory(), 0);
        // All switches start on, so one that is stored as off has to be actively cleared to match.
        PairSwitches read{true, true, true, true, true, true};
        reloaded.PickFolder1(0, active, read);
        EXPECT_EQ(read, c.switches);
    }
}

TEST_F(PairProfilesTest, Combo1ClickRestoresTheSwitchesWithTheFilter) {
    // P4 has a switch field that is neither 0 nor 1, and P9 has seven switch fields where six are
    // known. Both lose their filter, but unlike a bad mode they do not end the loading, which
    // still returns 0.
    StoreSlots({"/a==========/b==========/jpg==========1==========1", "/c==========/d",
                "/e==========/f==========/gif==========0",
                "/g==========/h==========/png==========1==========0",
                "/i==========/j==========/tif==========1==========2",
                "/k==========/l==========/bmp==========1==========0==========1==========1",
                "/m==========/n==========/raw==========1==========0==========0==========0"
                "==========1",
                "/o==========/p==========/cr2==========1==========0==========0==========0"
                "==========0==========1",
                "/q==========/r==========/nef==========1==========0==========0==========0"
                "==========0==========0==========1",
                "/s==========/t==========/orf==========1==========0==========0==========0"
                "==========0==========0==========0==========1"});
    ASSERT_EQ(profiles.LoadPairHistory(), 0);
    struct Case {
        int index;
        PairSwitches before;
        PairSwitches after;
        std::string exts;
    };
    const PairSwitches allOn{true, true, true, true, true, true};
    // Rows that expect everything off start with all switches on, and rows that expect some on
    // start with none. A pick that left the switches untouched would therefore fail on every row.
    const Case cases[] = {
        {0, {}, {.IgnoreHourShift = true}, "/jpg"},
        {1, allOn, {}, ""},      // two fields: no filter, no switches
        {2, allOn, {}, "/gif"},  // the four fields of an older build
        {3, allOn, {}, "/png"},
        {4, allOn, {}, ""},  // an unknown field: a pair without a filter, as before
        {5, {}, {.RememberLastSync = true, .KeepReplacedInTrash = true}, "/bmp"},
        {6, {}, {.ConfirmBeforeSync = true}, "/raw"},
        {7, {}, {.CompareByContent = true}, "/cr2"},
        {8, {}, {.VerifyByContent = true}, "/nef"},
        {9, allOn, {}, ""},  // more fields than switches: a pair without a filter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        PairSwitches switches = c.before;
        EXPECT_EQ(profiles.PickFolder1(c.index, active, switches), c.index);
        EXPECT_EQ(switches, c.after);
        EXPECT_EQ(active.FilterExts(), c.exts);
    }
    PairSwitches switches = allOn;
    PairProfiles empty(store);
    EXPECT_EQ(empty.PickFolder1(0, active, switches), -1);  // empty boxes leave both alone
    EXPECT_EQ(switches, allOn);
}

TEST_F(PairProfilesTest, CompareFilesTwoFieldsFirstThenCompletesToFour) {
    profiles.LoadPairHistory();
    // Until the filter is saved the slot has two fields, which already reads back as a valid pair
    // without a filter.
    profiles.AddPairToHistory("C:\\A", "D:\\B");
    EXPECT_EQ(Slot(0), "C:\\A==========D:\\B");
    active.set("/jpg/bmp", 1);
    profiles.SavePairProfile("C:\\A", "D:\\B", active);
    EXPECT_EQ(Slot(0), "C:\\A==========D:\\B==========/jpg/bmp==========1");
    EXPECT_EQ(profiles.PairFilters()[0].Exts, "/jpg/bmp");
    EXPECT_EQ(profiles.PairFilters()[0].Mode, 1);

    // The pair is found in both the lists and its slot, so neither a second row nor a second slot
    // appears.
    Compare(profiles, "C:\\A", "D:\\B");  // the same pair again
    EXPECT_EQ(profiles.lists().folder1, Strings{"C:\\A"});
    EXPECT_EQ(Slot(1), "");
}

TEST_F(PairProfilesTest, SimilarPairGetsASlotOfItsOwn) {
    // The new second folder is the beginning of the stored one. Pairs must be compared by whole
    // fields, as a match on the start of the slot text would overwrite P0.
    StoreSlots({"C:\\A==========D:\\Backup2==========/jpg==========1"});
    profiles.LoadPairHistory();
    Compare(profiles, "C:\\A", "D:\\Backup");
    EXPECT_EQ(Slot(0), "C:\\A==========D:\\Backup2==========/jpg==========1");
    // An empty extension list leaves two separators side by side, twenty equals signs, before the
    // mode 0.
    EXPECT_EQ(Slot(1), "C:\\A==========D:\\Backup====================0");
    EXPECT_EQ(profiles.lists().folder2, (Strings{"D:\\Backup2", "D:\\Backup"}));
}

TEST_F(PairProfilesTest, FilterSavedWithEmptyFolderBoxesShowsAnEmptyEntryNextTime) {
    profiles.LoadPairHistory();
    // The slot still holds its separators, so its text is not empty and does not end the next
    // loading. It reads as a pair of two empty folders.
    profiles.SavePairProfile("", "", "", "0");
    PairProfiles nextStart(store);
    EXPECT_EQ(nextStart.LoadPairHistory(), 0);
    EXPECT_EQ(nextStart.lists().folder1, Strings{""});
    EXPECT_EQ(nextStart.lists().folder2, Strings{""});
}

TEST_F(PairProfilesTest, CommandLineRunFilesNewPairInTheFirstEmptySlot) {
    const Strings stored = {"/p0==========/q0==========/jpg==========1", "/p1==========/q1",
                            "/p2==========/q2==========/gif==========0"};
    StoreSlots(stored);
    // Started with two folders: no LoadPairHistory, so the boxes start empty.
    active.set("/txt", 1);
    // The lists are empty but the slots are not, so the free slot has to be looked for in the
    // store. Taking the row number would put the pair into P0 over another one.
    Compare(profiles, "/new1", "/new2");
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Slot(n), stored[n]) << "slot " << n;
    EXPECT_EQ(Slot(3), "/new1==========/new2==========/txt==========1");
    // Row 0 of the lists belongs to slot 3 here, which is why the slot number is kept with the
    // row.
    EXPECT_EQ(profiles.lists().slot, std::vector<int>{3});

    active.set("", 0);  // picking the pair from the box restores its own filter
    // PickFolder1 takes and returns a row, not a slot; the filter comes from P3 by way of the
    // row's slot number.
    EXPECT_EQ(profiles.PickFolder1(0, active), 0);
    EXPECT_EQ(active.FilterExts(), "/txt");

    PairProfiles nextStart(store);
    nextStart.LoadPairHistory();
    // After a full load the new pair is in row 3, in line with its slot again.
    EXPECT_EQ(nextStart.lists().folder1, (Strings{"/p0", "/p1", "/p2", "/new1"}));
}

TEST_F(PairProfilesTest, CommandLineRunWithAStoredPairUpdatesItsSlotOnly) {
    StoreSlots({"/p0==========/q0", "/p1==========/q1==========/jpg==========1"});
    active.set("/gif", 0);
    // The pair is not in the lists, yet it is found in P1. Its filter is replaced there, and no
    // further slot is used.
    Compare(profiles, "/p1", "/q1");
    EXPECT_EQ(Slot(0), "/p0==========/q0");
    EXPECT_EQ(Slot(1), "/p1==========/q1==========/gif==========0");
    EXPECT_EQ(Slot(2), "");
    EXPECT_EQ(profiles.lists().slot, std::vector<int>{1});
}

TEST_F(PairProfilesTest, TaskListPairGetsItsFilterOnceCompared) {
    StoreSlots({"/p0==========/q0==========/jpg==========1"});
    profiles.LoadPairHistory();
    // No slot number is given, so this row is listed without being stored.
    profiles.lists().add("/task1", "/task2");  // as the task-list import adds it
    active.set("/jpg", 1);
    EXPECT_EQ(profiles.PickFolder1(1, active), 1);
    EXPECT_EQ(active.FilterExts(), "");  // no slot yet: no filter

    active.set("/mp3", 0);
    // The row is found by its folders and gets the first free slot, P1, on this first compare.
    Compare(profiles, "/task1", "/task2");
    EXPECT_EQ(profiles.lists().size(), 2u);  // listed already, not added again
    EXPECT_EQ(Slot(1), "/task1==========/task2==========/mp3==========0");
    // Picking row 0 in between puts "/jpg" into the active filter, so the "/mp3" checked below
    // must come from the pair's own profile.
    profiles.PickFolder1(0, active);
    profiles.PickFolder1(1, active);
    EXPECT_EQ(active.FilterExts(), "/mp3");
}

TEST_F(PairProfilesTest, SlotWithoutAPairIsReusedForTheNextNewPair) {
    // Loading ends at P1 because its text has no separator. Such a slot counts as free, so the
    // next new pair overwrites it and P2 stays unused.
    StoreSlots({"/p0==========/q0", "garbage"});
    profiles.LoadPairHistory();
    Compare(profiles, "/a", "/b");
    EXPECT_EQ(Slot(1), "/a==========/b====================0");
    EXPECT_EQ(Slot(2), "");
}

TEST_F(PairProfilesTest, NothingIsStoredWhenEverySlotHoldsAnotherPair) {
    Strings slotTexts;
    // Fills every slot there is with some other pair, which leaves none free for the new one.
    for (int n = 0; n < kPairFilterCount; ++n)
        slotTexts.push_back("/a" + std::to_string(n) + "==========/b");
    StoreSlots(slotTexts);
    profiles.LoadPairHistory();
    Compare(profiles, "/new", "/pair");
    // Loading listed 100 pairs and the compare added one. The limit of a hundred holds for
    // loading, not for adding.
    EXPECT_EQ(profiles.lists().size(), 101u);  // shown for this run
    // A slot number of -1 marks a row that is not stored.
    EXPECT_EQ(profiles.lists().slot.back(), -1);
    // Looks one past the last slot, where a search that ran over its end would have written.
    EXPECT_EQ(Slot(kPairFilterCount), "");
    EXPECT_EQ(Slot(0), "/a0==========/b");
}

TEST_F(PairProfilesTest, ClearProfilesAsksThenDeletesTheShownSlots) {
    StoreSlots({"/a==========/b==========/jpg==========1", "/c==========/d"});
    // P100 lies just beyond the hundred slots that are loaded, P0 to P99.
    StoreSlots({"/high==========/slot"}, 100);
    profiles.LoadPairHistory();

    dialogs.answers = {false};
    // Declining returns false and must leave lists and slots as they are, which the next two lines
    // check.
    EXPECT_FALSE(profiles.ClearHistory(dialogs));
    EXPECT_EQ(profiles.lists().size(), 2u);
    EXPECT_EQ(Slot(0), "/a==========/b==========/jpg==========1");

    dialogs.answers = {true};
    EXPECT_TRUE(profiles.ClearHistory(dialogs));
    // The fake keeps the declined question too, so the second one is at index 1.
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text, "This operation will delete all prifiles, Continue?");
    EXPECT_EQ(dialogs.shown[1].style, MessageStyle::Exclamation);
    EXPECT_EQ(dialogs.shown[1].title, "");
    EXPECT_TRUE(profiles.lists().empty());
    EXPECT_EQ(Slot(0), "");
    EXPECT_EQ(Slot(1), "");
    EXPECT_EQ(Slot(100), "/high==========/slot");  // P100 keeps the settings key alive
    // The filters in memory outlive the clearing; it is the lists and the stored slots that are
    // emptied.
    EXPECT_EQ(profiles.PairFilters()[0].Exts, "/jpg");

    PairProfiles nextStart(store);
    EXPECT_EQ(nextStart.LoadPairHistory(), -1);
    EXPECT_TRUE(nextStart.lists().empty());
}

TEST_F(PairProfilesTest, ClearProfilesDeletesTheSettingsKeyWhenNothingIsLeftBelowIt) {
    StoreSlots({"/a==========/b"});
    dialogs.answers = {true};
    // Nothing was loaded here, so the lists are empty. P0 has to be deleted all the same, or the
    // settings key would still have something below it.
    profiles.ClearHistory(dialogs);
    store.SetRegValue(kSettingsKey, "probe", "x");  // only an existing key takes a value
    EXPECT_EQ(store.GetRegValue(kSettingsKey, "probe"), "");
}

TEST_F(PairProfilesTest, StoreThatRefusesWritesLosesTheHistorySilently) {
    // The pair is listed for this run although nothing reaches the store, and the next start finds
    // no history. No call reports the refusal.
    backend.refuseWrites = true;
    Compare(profiles, "/a", "/b");
    EXPECT_EQ(profiles.lists().size(), 1u);
    PairProfiles nextStart(store);
    EXPECT_EQ(nextStart.LoadPairHistory(), -1);
}

TEST(PairProfilesIniTest, PairAndFilterSurviveANewStart) {
    testing::TestSettingsFile file;
    const std::string f1 = "/home/anna/Bilder Ünïcødé", f2 = "/media/usb/Fotos 中文";
    {
        // The inner block ends the backend before the file is copied below, so that everything it
        // wrote is in the file by then.
        IniSettingsBackend backend(file.path());
        SettingsStore store(backend);
        PairProfiles first(store);
        EXPECT_EQ(first.LoadPairHistory(), -1);
        first.AddPairToHistory(f1, f2);
        first.SavePairProfile(f1, f2, FileFilter("/jpg/png", 1));
    }
    ASSERT_TRUE(QFile::copy(file.path(), file.path("restart.ini")));  // read back from disk
    // The copy has a path not used before, so its content cannot come from anything still held in
    // memory for the first file.
    for (const QString& path : {file.path(), file.path("restart.ini")}) {
        SCOPED_TRACE(path.toStdString());
        IniSettingsBackend backend(path);
        SettingsStore store(backend);
        PairProfiles next(store);
        ASSERT_EQ(next.LoadPairHistory(), 0);
        EXPECT_EQ(next.lists().folder1, Strings{f1});
        EXPECT_EQ(next.lists().folder2, Strings{f2});
        FileFilter active;
        EXPECT_EQ(next.PickFolder1(0, active), 0);
        EXPECT_EQ(active.FilterExts(), "/jpg/png");
        EXPECT_EQ(active.FilterMode(), 1);
    }
}

TEST(PairProfilesIniTest, AnOlderSettingsFileLoadsUnchangedAndTheShiftSurvivesANewStart) {
    testing::TestSettingsFile file;
    {
        // As an older build left it: one pair with a filter, one without.
        QFile old(file.path());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // P0 has four fields and P1 two. Neither has fields for switches or a value for ignore
        // rules, so reading must get by without them.
        old.write(
            "[SOFTWARE]\n.key=1\nZivavaZiruFolderCS1993\\.key=1\n"
            "ZivavaZiruFolderCS1993\\P0\\.key=1\n"
            "ZivavaZiruFolderCS1993\\P0\\.v=\"/home/a b==========/media/c==========/jpg=========="
            "1\"\n"
            "ZivavaZiruFolderCS1993\\P1\\.key=1\n"
            "ZivavaZiruFolderCS1993\\P1\\.v=\"/x==========/y\"\n");
    }
    {
        IniSettingsBackend backend(file.path());
        SettingsStore store(backend);
        PairProfiles p(store);
        ASSERT_EQ(p.LoadPairHistory(), 0);
        EXPECT_EQ(p.lists().folder1, (Strings{"/home/a b", "/x"}));
        EXPECT_EQ(p.lists().folder2, (Strings{"/media/c", "/y"}));
        FileFilter active;
        // The shift starts on, so finding it off after the pick shows that a slot without switch
        // fields clears it.
        PairSwitches shift{.IgnoreHourShift = true};
        EXPECT_EQ(p.PickFolder1(0, active, shift), 0);
        EXPECT_EQ(active.FilterExts(), "/jpg");
        EXPECT_EQ(active.FilterMode(), 1);
        EXPECT_FALSE(shift.IgnoreHourShift);
        // Saving works here without adding the pair first, because /x and /y already have P1. P0
        // must stay as the old file had it.
        p.SavePairProfile("/x", "/y", FileFilter(), {.IgnoreHourShift = true});
    }
    IniSettingsBackend backend(file.path());
    SettingsStore store(backend);
    PairProfiles next(store);
    ASSERT_EQ(next.LoadPairHistory(), 0);
    FileFilter active;
    PairSwitches shift;
    EXPECT_EQ(next.PickFolder1(1, active, shift), 1);
    EXPECT_TRUE(shift.IgnoreHourShift);
    // Row 0 still has no switch field, so picking it has to turn off the shift that row 1 has just
    // turned on.
    EXPECT_EQ(next.PickFolder1(0, active, shift), 0);
    EXPECT_FALSE(shift.IgnoreHourShift);
    EXPECT_EQ(active.FilterExts(), "/jpg");
}

TEST(PairProfilesIniTest, IgnoreRulesOfAnyTextSurviveANewStart) {
    // Each text holds something a settings file could change: equals signs and the field
    // separator, non-ASCII letters, blanks at either end, comment and quote signs, backslashes or
    // "\r\n". A leading "@" is among them because QSettings marks typed values with it in INI
    // files. All must come back byte for byte.
    const char* texts[] = {
        "node_modules/\n*.tmp\n!keep.tmp\n/build/\n",
        "key=value\n==========\n= leading equals\n/a==========/b",
        "Bilder Ünïcødé/\n中文/*.txt\n",
        "  leading blanks\ntrailing\\ \n\n\n",
        "@String(not a string)\n@Variant(x)",
        ";not an ini comment\n# a rule comment\n\"quoted\"\n[abc]\n\\#hash",
        "back\\slash\\\\\ttab\r\nwindows line\r\n",
    };
    const std::string f1 = "/home/anna/a", f2 = "/media/usb/b";
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Every text gets a new file, so rules saved by an earlier one cannot make a later one
        // pass.
        testing::TestSettingsFile file;
        {
            IniSettingsBackend backend(file.path());
            SettingsStore store(backend);
            PairProfiles first(store);
            first.AddPairToHistory(f1, f2);
            // The rules go into a value of their own beside the slot text. A separator inside
            // them, as in the second text, therefore cannot split the pair's fields.
            first.SavePairProfile(f1, f2, FileFilter("/jpg", 1), {}, text);
            // The slot text stays the one an older build reads.
            EXPECT_EQ(store.GetRegValue(SlotKey(0), ""),
                      f1 + "==========" + f2 + "==========/jpg==========1");
        }
        ASSERT_TRUE(QFile::copy(file.path(), file.path("restart.ini")));
        for (const QString& path : {file.path(), file.path("restart.ini")}) {
            SCOPED_TRACE(path.toStdString());
            IniSettingsBackend backend(path);
            SettingsStore store(backend);
            PairProfiles next(store);
            ASSERT_EQ(next.LoadPairHistory(), 0);
            FileFilter active;
            PairSwitches switches;
            std::string rules;
            EXPECT_EQ(next.PickFolder1(0, active, switches, rules), 0);
            EXPECT_EQ(rules, text);
            EXPECT_EQ(active.FilterExts(), "/jpg");
        }
    }
}

TEST_F(PairProfilesTest, IgnoreRulesBelongToTheirPairAndAreWrittenOnlyWhereThereWereAny) {
    // The backend is asked directly in this test, because the store answers an empty text for a
    // missing value too. Only the backend tells a missing value, nullopt, from one stored empty.
    const KeyPath p0 = SettingsStore::SplitKeyPath(SlotKey(0));
    const KeyPath p1 = SettingsStore::SplitKeyPath(SlotKey(1));
    const std::string name(kIgnoreRulesValue);
    // An older profile: no value for the rules, and none written while there are no rules.
    StoreSlots({"/a==========/b==========/jpg==========1"});
    ASSERT_EQ(profiles.LoadPairHistory(), 0);
    // The text is filled beforehand, so a pick that did not clear it would hand the last pair's
    // rules to this one.
    std::string rules = "left from before";
    PairSwitches switches;
    EXPECT_EQ(profiles.PickFolder1(0, active, switches, rules), 0);
    EXPECT_EQ(rules, "");
    profiles.SavePairProfile("/a", "/b", active, switches, "");
    EXPECT_EQ(backend.readValue(p0, name), std::nullopt);

    Compare(profiles, "/c", "/d");
    // P1 exists by now without rules, and P0 has just been saved without any. Both saves must
    // therefore create the value, each for its own pair only.
    profiles.SavePairProfile("/c", "/d", active, {}, "*.o\n");
    profiles.SavePairProfile("/a", "/b", active, {}, "build/");
    ASSERT_EQ(profiles.LoadPairHistory(), 0);
    // The two texts differ in having a final newline, which must neither be added nor dropped.
    for (const auto& [index, expected] : {std::pair{0, "build/"}, std::pair{1, "*.o\n"}}) {
        EXPECT_EQ(profiles.PickFolder1(index, active, switches, rules), index);
        EXPECT_EQ(rules, expected);
    }
    // Emptied rules are written empty: the pair has none on the next start.
    profiles.SavePairProfile("/c", "/d", active, {}, "");
    // An empty value and not nullopt: once a pair has had rules, the old text has to be
    // overwritten, or it would return on the next start.
    EXPECT_EQ(backend.readValue(p1, name), "");

    // A slot whose entry broke keeps no rules for the next pair filed there.
    store.SetRegValue(SlotKey(0), "", "broken");
    profiles.AddPairToHistory("/e", "/f");
    EXPECT_EQ(Slot(0), "/e==========/f");
    EXPECT_EQ(backend.readValue(p0, name), "");
}

}  // namespace
}  // namespace pairwell
