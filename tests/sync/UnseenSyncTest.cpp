// SPDX-License-Identifier: GPL-3.0-or-later
// A sync with memory over trees the comparison could not see whole: what it did not see is
// never deleted, copied into or judged, and its records wait for the next sync that sees it.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "sync/SyncFixture.h"

namespace pairwell::testing {
namespace {

constexpr std::int64_t T = 1'600'000'000;

// How a folder keeps the walk out, over the real trees (folder by folder, as any file system
// built on the real one is read).
enum class Hidden {
    Refused,    // stands, cannot be opened: neither it nor anything below is seen
    Vanished,   // its parent still lists it, but it is gone (or no folder any more) when opened
    NamesOnly,  // may be listed but not searched: its names, but no size or time below it
};

class HidingFileSystem : public FaultyFileSystem {
  public:
    std::map<std::string, Hidden> hidden;  // full folder paths, each ending in a separator
    bool ignoresCase = false;              // a hidden folder is reached under any spelling

    bool enumerate(const std::string& folder, const Visitor& visit) override {
        if (const auto h = over(folder); h && (h->how != Hidden::NamesOnly || !h->itself))
            return false;
        return FaultyFileSystem::enumerate(folder, visit);
    }
    bool folderexists(const std::string& path) override {
        if (const auto h = over(path); h && (!h->itself || h->how == Hidden::Vanished))
            return false;
        return FaultyFileSystem::folderexists(path);
    }
    bool fileexists(const std::string& path) override {
        return !over(path) && FaultyFileSystem::fileexists(path);
    }
    std::optional<FileStatus> status(const std::string& path) override {
        if (over(path))
            return std::nullopt;
        return FaultyFileSystem::status(path);
    }
    TrashResult moveToTrash(const std::string& path) override {
        if (over(path))
            return {};
        return FaultyFileSystem::moveToTrash(path);
    }

  private:
    struct Cover {
        Hidden how;
        bool itself;  // the hidden folder itself, not a path below it
    };
    std::optional<Cover> over(const std::string& given) const {
        auto spelt = [this](std::string text) {
            if (ignoresCase)
                for (char& c : text)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return text;
        };
        const std::string path = spelt(given);
        for (const auto& [hiddenFolder, how] : hidden) {
            const std::string folder = spelt(hiddenFolder);
            const bool itself = path == folder || path + "/" == folder;
            if (itself || path.starts_with(folder))
                return Cover{how, itself};
        }
        return std::nullopt;
    }
};

// One comparison and double sync with memory, as the command line runs them.
struct Round {
    CompareStore store;
    std::vector<std::string> rows;  // "list:path:code" of every compared row
    SyncReport report;
    RememberedFiles after;
};

void CompareAndSync(FileSystemServices& fs, const TempTree& a, const TempTree& b,
                    const RememberedFiles& before, Round& round,
                    const std::function<void(CompareStore&, ScriptedYielder&)>& beforeWalk = {}) {
    ScriptedYielder yielder;
    CompareStore& store = round.store;
    store.Folder1 = a.root();
    store.Folder2 = b.root();
    CompareOptions options;
    options.remembered = &before;
    options.leaveOutTrash = true;
    if (beforeWalk)
        beforeWalk(store, yielder);
    CompareObserver quiet;
    CompareEngine(fs, yielder, store, options, quiet).Run();
    yielder.everyYield = nullptr;
    for (View view : {View::New, View::Chg, View::Same})
        (store.*InfoOf(view).list).forEach([&](const CompareEntry& e) {
            round.rows.push_back(std::string(InfoOf(view).code) + ":" + RelativePath(e, store) +
                                 ":" + std::to_string(static_cast<int>(e.SyncCode())));
        });
    SyncState state;
    RecordingSyncCallback ui;
    SyncRemembering memory{&before, {}};
    SyncContext ctx{store, options, fs, yielder, state, ui, &memory, true};
    round.report = RunSyncCommand(ctx, SyncMode::All, ViewAfterCompare(store));
    if (round.report.outcome == SyncCommandOutcome::NothingToDo ||
        round.report.outcome == SyncCommandOutcome::NoView)
        RememberWithoutSync(ctx);
    round.after = std::move(memory.after);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() !=
           std::filesystem::file_type::not_found;
}

class UnseenSyncTest : public ::testing::Test {
  protected:
    TempTree share;  // the home trash
    void SetUp() override { setenv("XDG_DATA_HOME", share.root().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }
    std::vector<std::string> trashed() const { return TempTree::names(share.path("Trash/files")); }
};

TEST_F(UnseenSyncTest, WhatAWalkCouldNotSeeIsLeftAloneAndSyncedOnceItIsSeen) {
    struct Case {
        const char* name;
        int side;            // the side that cannot be seen into
        const char* folder;  // below its root: "" is the root itself
        Hidden how;
    };
    const Case cases[] = {
        {"folder 2 unreadable", 2, "sub/", Hidden::Refused},
        {"folder 1 unreadable", 1, "sub/", Hidden::Refused},
        {"folder 2 vanished during the walk", 2, "sub/", Hidden::Vanished},
        {"folder 1 vanished during the walk", 1, "sub/", Hidden::Vanished},
        {"folder 2 listed but not searched", 2, "sub/", Hidden::NamesOnly},
        {"folder 1 listed but not searched", 1, "sub/", Hidden::NamesOnly},
        {"root 2 unreadable", 2, "", Hidden::Refused},
        {"root 1 unreadable", 1, "", Hidden::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree a;
        TempTree b;
        TempTree& unseen = c.side == 1 ? a : b;
        TempTree& seen = c.side == 1 ? b : a;
        const std::string at = c.folder;
        // The last sync left these identical on both sides.
        const std::vector<std::string> synced = {at + "kept", at + "edited", at + "gone",
                                                 at + "deeper/deep"};
        RememberedFiles before;
        for (const std::string& name : synced) {
            a.file(name, "base", T);
            b.file(name, "base", T);
            before.add(name, {4, FileTime{T, 0, true}, FileTime{T, 0, true}});
        }
        if (!at.empty()) {
            a.file("top", "base", T);
            b.file("top", "base", T);
            before.add("top", {4, FileTime{T, 0, true}, FileTime{T, 0, true}});
        }
        // Since then: edited where it is seen, deleted where it is not, and one file new.
        seen.file(at + "edited", "edited!", T + 60);
        std::filesystem::remove(unseen.path(at + "gone"));
        seen.file(at + "new", "new", T);

        HidingFileSystem fs;
        fs.hidden[unseen.path(at)] = c.how;
        Round first;
        CompareAndSync(fs, a, b, before, first);

        for (const std::string& row : first.rows) {
            const bool unseenPath = row.find(":" + at) != std::string::npos;
            EXPECT_FALSE(unseenPath) << "a row for an unseen path: " << row;
        }
        EXPECT_NE(std::find(first.store.UnreadableFolders.begin(),
                            first.store.UnreadableFolders.end(), unseen.path(at)),
                  first.store.UnreadableFolders.end());
        EXPECT_EQ(first.report.deleted, 0);
        EXPECT_EQ(first.report.failed, 0);
        EXPECT_EQ(trashed(), std::vector<std::string>{});
        EXPECT_TRUE(fs.copies.empty()) << fs.copies.front().second;
        for (const char* name : {"kept", "edited", "deeper/deep"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(TempTree::read(seen.path(at + name)),
                      name == std::string("edited") ? "edited!" : "base");
            EXPECT_EQ(TempTree::read(unseen.path(at + name)), "base");
            ASSERT_NE(first.after.find(at + name), nullptr);
            EXPECT_EQ(*first.after.find(at + name), *before.find(at + name));
        }
        ASSERT_NE(first.after.find(at + "gone"), nullptr);
        EXPECT_EQ(*first.after.find(at + "gone"), *before.find(at + "gone"));
        EXPECT_FALSE(Exists(unseen.path(at + "new")));
        EXPECT_EQ(first.after.find(at + "new"), nullptr);
        if (!at.empty()) {
            EXPECT_NE(first.after.find("top"), nullptr);
        }

        // Seen again: the next sync does what the first would have done had it seen it all.
        fs.hidden.clear();
        fs.copies.clear();
        Round second;
        CompareAndSync(fs, a, b, first.after, second);
        EXPECT_EQ(second.report.failed, 0);
        EXPECT_EQ(second.report.deleted, 1);
        EXPECT_FALSE(Exists(a.path(at + "gone")));
        EXPECT_FALSE(Exists(b.path(at + "gone")));
        // The old copy the edit replaced is kept there too.
        EXPECT_EQ(trashed(), (std::vector<std::string>{"edited", "gone"}));
        for (TempTree* tree : {&a, &b}) {
            EXPECT_EQ(TempTree::read(tree->path(at + "kept")), "base");
            EXPECT_EQ(TempTree::read(tree->path(at + "edited")), "edited!");
            EXPECT_EQ(TempTree::read(tree->path(at + "deeper/deep")), "base");
            EXPECT_EQ(TempTree::read(tree->path(at + "new")), "new");
        }
        std::filesystem::remove_all(share.path("Trash"));
    }
}

// Stop pressed during the walk, then a sync of what was found: the rows found are synced as
// found, and every path the walk did not reach keeps its record, so the next whole sync
// deletes what was deleted meanwhile instead of bringing it back.
TEST_F(UnseenSyncTest, AStoppedComparisonKeepsTheRecordsOfWhatItDidNotReach) {
    TempTree a;
    TempTree b;
    RememberedFiles before;
    std::vector<std::string> names;
    for (int folder = 0; folder < 3; ++folder)
        for (int file = 0; file < 4; ++file)
            names.push_back("d" + std::to_string(folder) + "/f" + std::to_string(file));
    for (const std::string& name : names) {
        a.file(name, "base", T);
        b.file(name, "base", T);
        before.add(name, {4, FileTime{T, 0, true}, FileTime{T, 0, true}});
    }
    // Deleted in Folder 2 since: one in each folder.
    const std::vector<std::string> deleted = {"d0/f1", "d1/f2", "d2/f3"};
    for (const std::string& name : deleted)
        std::filesystem::remove(b.path(name));

    HidingFileSystem fs;
    Round first;
    CompareAndSync(fs, a, b, before, first, [](CompareStore& store, ScriptedYielder& yielder) {
        yielder.everyYield = [&store](long) {
            if (store.NewCount() + store.SameCount() >= 5)
                store.StopCompare = true;
        };
    });
    ASSERT_TRUE(first.store.WalkStopped);
    ASSERT_GE(first.rows.size(), 5u);
    ASSERT_LT(first.rows.size(), names.size());
    int deletedNow = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool found = std::any_of(first.rows.begin(), first.rows.end(), [&](auto& row) {
            return row.find(":" + name + ":") != std::string::npos;
        });
        const bool gone = std::find(deleted.begin(), deleted.end(), name) != deleted.end();
        // A deletion found before the Stop is as sound as any; one not reached waits.
        EXPECT_EQ(Exists(a.path(name)), !(gone && found));
        if (gone && found) {
            ++deletedNow;
            EXPECT_EQ(first.after.find(name), nullptr);
        } else {
            ASSERT_NE(first.after.find(name), nullptr);
            EXPECT_EQ(*first.after.find(name), *before.find(name));
        }
    }
    EXPECT_EQ(first.report.deleted, deletedNow);
    EXPECT_TRUE(fs.copies.empty());

    Round second;
    CompareAndSync(fs, a, b, first.after, second);
    EXPECT_FALSE(second.store.WalkStopped);
    EXPECT_EQ(second.report.deleted, static_cast<std::int32_t>(deleted.size()) - deletedNow);
    EXPECT_TRUE(fs.copies.empty());
    for (const std::string& name : deleted)
        EXPECT_FALSE(Exists(a.path(name))) << name;
    EXPECT_EQ(second.after.size(), names.size() - deleted.size());
}

// On a disk that ignores case the unreadable folder may be spelt otherwise than its
// counterpart: it still hides its files.
TEST_F(UnseenSyncTest, AnUnreadableFolderSpeltOtherwiseOnACaseFreeDiskHidesItsFiles) {
    TempTree a;
    TempTree b;
    a.file("sub/kept", "base", T);
    b.file("SUB/kept", "base", T);
    RememberedFiles before;
    before.add("sub/kept", {4, FileTime{T, 0, true}, FileTime{T, 0, true}});
    HidingFileSystem fs;
    fs.traitsOf = [&](const std::string& root) { return RootTraits{1, root == b.root()}; };
    fs.hidden[b.path("SUB/")] = Hidden::Refused;
    fs.ignoresCase = true;
    Round round;
    CompareAndSync(fs, a, b, before, round);
    EXPECT_TRUE(round.rows.empty()) << round.rows.front();
    EXPECT_EQ(round.report.deleted, 0);
    EXPECT_EQ(TempTree::read(a.path("sub/kept")), "base");
    ASSERT_NE(round.after.find("sub/kept"), nullptr);
    EXPECT_EQ(*round.after.find("sub/kept"), *before.find("sub/kept"));
}

TEST_F(UnseenSyncTest, AnUnreadableFolderSpeltInAnotherUnicodeFormHidesItsFiles) {
    const std::string composed = "caf\xc3\xa9/kept";     // é as one code point
    const std::string decomposed = "cafe\xcc\x81/kept";  // e and a combining accent
    TempTree a;
    TempTree b;
    a.file(composed, "base", T);
    b.file(decomposed, "base", T);
    RememberedFiles before;
    before.add(composed, {4, FileTime{T, 0, true}, FileTime{T, 0, true}});
    HidingFileSystem fs;
    fs.hidden[b.path("cafe\xcc\x81/")] = Hidden::Refused;
    Round round;
    CompareAndSync(fs, a, b, before, round);
    EXPECT_TRUE(round.rows.empty()) << round.rows.front();
    EXPECT_EQ(round.report.deleted, 0);
    EXPECT_EQ(TempTree::read(a.path(composed)), "base");
    ASSERT_NE(round.after.find(composed), nullptr);
    EXPECT_EQ(*round.after.find(composed), *before.find(composed));
}

}  // namespace
}  // namespace pairwell::testing
