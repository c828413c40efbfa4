// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compare/CompareEngine.h"
#include "fixtures/TempTree.h"
#include "ignore/IgnoreRules.h"
#include "platform/PosixFileSystem.h"
#include "platform/TreeListing.h"
#include "platform/Yielder.h"

namespace pairwell::testing {
namespace {

// The real file system read folder by folder, every folder listed and every file asked counted.
class CountingFileSystem : public PosixFileSystem {
  public:
    // Counts before the real call, so a folder that cannot be opened is counted too. No lock
    // guards the map and the vector below; the tests hand this class only to runs with one thread.
    bool enumerate(const std::string& folder, const Visitor& visit) override {
        ++listed[folder];
        return PosixFileSystem::enumerate(folder, visit);
    }
    // Notes the path before the answer is known, so a path that does not exist counts as asked as
    // well.
    std::optional<FileStatus> status(const std::string& path) override {
        asked.push_back(path);
        return PosixFileSystem::status(path);
    }
    std::map<std::string, int> listed;
    std::vector<std::string> asked;
};

class Quiet : public CompareObserver {};

struct Walked {
    std::vector<std::string> rows;  // every row's Folder 1 path below its root
    std::int32_t counted = 0;
};

// Counts and walks in two separate steps, so that the count can be read in between. Without rules,
// a small predicate of its own decides what is admitted.
Walked CompareWith(FileSystemServices& fs, const TempTree& one, const TempTree& two, int threads,
                   std::shared_ptr<const IgnoreRules> rules = nullptr) {
    CompareStore store;
    store.Folder1 = one.root() + "/";
    store.Folder2 = two.root() + "/";
    CompareOptions options;
    options.threads = threads;
    if (rules)
        options.ignore = std::move(rules);
    else
        options.admit = [](std::string_view below) {
            // The path is the one below the root, a folder's ending in a slash. Equality refuses
            // just the top "cache/"; the suffix wants a slash before the name, so
            // "src/node_modules/" is refused and a top "node_modules/" is admitted.
            return below != "cache/" && !below.ends_with("/node_modules/");
        };
    Quiet observer;
    ScriptedYielder yielder;
    CompareEngine engine(fs, yielder, store, options, observer);
    engine.CountFiles();
    Walked run;
    // Taken before the walk, because FilesLeft goes down as files are classified.
    run.counted = store.FilesLeft;
    store.ResetLists();
    engine.WalkAndJoin();
    for (const CompareTable* list : {&store.NewList, &store.ChgList, &store.SameList})
        list->forEach([&](const CompareEntry& row) {
            // A file found only in Folder 2 still has a Folder 1 path in File1, so cutting off
            // that root's length works for such rows too. Rows come list by list, not by path,
            // hence the sorting in the tests.
            run.rows.push_back(row.File1().substr(store.Folder1.size()));
        });
    return run;
}

// A folder the predicate refuses is never opened on either side, its files are neither
// counted nor judged, and everything beside it is compared as ever.
TEST(EntryPredicateTest, ARefusedFolderIsNeverListedNorAsked) {
    TempTree one;
    TempTree two;
    one.file("keep.txt");
    one.file("cache/a.bin");
    one.file("cache/deep/b.bin");
    one.file("src/node_modules/x/y.js");
    one.file("src/main.c");
    two.file("cache/only-two.bin");
    two.file("src/node_modules/z.js");
    two.file("src/main.c");
    two.file("node_modules/top.js");  // right below the root: the rule names deeper ones only

    struct Case {
        const char* how;
        int threads;
        bool counting;
    };
    for (const Case& c :
         {Case{"folder by folder", 1, true}, Case{"by the listing's workers", 4, false}}) {
        SCOPED_TRACE(c.how);
        CountingFileSystem counting;
        PosixFileSystem posix;
        FileSystemServices& fs = c.counting ? static_cast<FileSystemServices&>(counting) : posix;
        const Walked run = CompareWith(fs, one, two, c.threads);
        std::vector<std::string> rows = run.rows;
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows,
                  (std::vector<std::string>{"keep.txt", "node_modules/top.js", "src/main.c"}));
        // Files are counted, not rows: keep.txt and top.js once each and src/main.c once per side,
        // 1 + 1 + 2 = 4.
        EXPECT_EQ(run.counted, 4);
        if (!c.counting)
            continue;
        for (const auto& [folder, times] : counting.listed) {
            EXPECT_EQ(folder.find("/cache/"), std::string::npos) << folder;
            EXPECT_EQ(folder.find("/src/node_modules/"), std::string::npos) << folder;
        }
        // The loops here would pass on empty records; this shows that the walk did go through the
        // counting file system.
        EXPECT_EQ(counting.listed.count(WithTrailingSeparator(one.root()) + "src/"), 1u);
        for (const std::string& path : counting.asked) {
            EXPECT_EQ(path.find("/cache/"), std::string::npos) << path;
            EXPECT_EQ(path.find("/src/node_modules/"), std::string::npos) << path;
        }
    }
}

// Ignore rules are that predicate: an ignored folder is never listed on either side, an ignored
// file never asked, and a re-included file beside them is compared.
TEST(EntryPredicateTest, IgnoredFoldersAreNeverListedAndIgnoredFilesNeverAsked) {
    TempTree one;
    TempTree two;
    for (TempTree* tree : {&one, &two}) {
        tree->file("src/main.c");
        tree->file("src/main.o");
        tree->file("src/keep.o");
        tree->file("node_modules/lib/index.js");
        tree->file("web/node_modules/x.js");
        tree->file("build/out.bin");
        tree->file("tools/build/notes.txt");  // only the top build/ is anchored
    }
    auto rules = std::make_shared<IgnoreRules>();
    // Order matters: "!keep.o" takes back what "*.o" before it ignored. "node_modules/" has no
    // leading slash and so matches at any depth, here also below web/.
    ASSERT_FALSE(rules->addLines("rules", "node_modules/\n*.o\n!keep.o\n/build/\n"));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        CountingFileSystem counting;
        PosixFileSystem posix;
        const bool byFolder = threads == 1;
        FileSystemServices& fs = byFolder ? static_cast<FileSystemServices&>(counting) : posix;
        // The pointer is passed by value, so the move inside CompareWith empties a copy and the
        // second run still has its rules.
        const Walked run = CompareWith(fs, one, two, threads, rules);
        std::vector<std::string> rows = run.rows;
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows,
                  (std::vector<std::string>{"src/keep.o", "src/main.c", "tools/build/notes.txt"}));
        // Both trees hold the same files, so the three rows stand for 3 * 2 = 6 counted files.
        EXPECT_EQ(run.counted, 6);
        if (!byFolder)
            continue;
        for (const auto& [folder, times] : counting.listed) {
            EXPECT_EQ(folder.find("node_modules"), std::string::npos) << folder;
            // Compared as a whole path, since a search for "build/" would also hit tools/build/,
            // which has to be listed.
            for (const TempTree* tree : {&one, &two})
                EXPECT_NE(folder, WithTrailingSeparator(tree->root()) + "build/");
        }
        for (const std::string& path : counting.asked) {
            EXPECT_FALSE(path.ends_with("main.o")) << path;
            EXPECT_EQ(path.find("node_modules"), std::string::npos) << path;
        }
    }
}

}  // namespace
}  // namespace pairwell::testing
