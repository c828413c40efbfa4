// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/CompareFixture.h"
#include "fixtures/CaseFreeFileSystem.h"

namespace pairwell::testing {
namespace {

using Names = std::vector<std::string>;

// What one comparison listed, each row as "list: path1 | path2" below the roots.
Names Rows(const CompareStore& store) {
    // Cuts both roots off by their length, since the temporary folders have other names on each
    // run. The store must therefore still hold the roots that the paths were built from.
    Names out;
    auto add = [&](const char* list, const CompareTable& table) {
        table.forEach([&](const CompareEntry& e) {
            out.push_back(std::string(list) + ": " + e.File1().substr(store.Folder1.size()) +
                          " | " + e.File2().substr(store.Folder2.size()));
        });
    };
    add("new", store.NewList);
    add("chg", store.ChgList);
    add("same", store.SameList);
    // Makes the result independent of the order within the tables. The order is by bytes, capitals
    // first, so the expected rows of a case have to be written that way: "new: Only2.TXT" stands
    // before "new: only1.txt".
    std::sort(out.begin(), out.end());
    return out;
}

class CaseFreeMatchingTest : public CompareFixture {};

TEST_F(CaseFreeMatchingTest, CounterpartsDifferingOnlyInCaseAreMatchedOnACaseFreeRoot) {
    // The seconds are added to a fixed base time, so 100 and 200 only have to differ from each
    // other to make a changed file.
    struct File {
        int side;
        std::string name;
        std::int64_t seconds;
    };
    struct Case {
        const char* what;
        int caseFreeSide;  // 0: neither root
        std::vector<File> files;
        Names rows;
    };
    // When a file has no counterpart, the path for the other side is built from its own name, so
    // both halves of the row read alike. When two names in the case-sensitive tree meet one file,
    // that file is in two rows, each judged by its own time.
    const Case cases[] = {
        {"same time, other case",
         2,
         {{1, "Readme.txt", 100}, {2, "README.TXT", 100}},
         {"same: Readme.txt | README.TXT"}},
        {"other time, other case",
         2,
         {{1, "a.txt", 100}, {2, "A.txt", 200}},
         {"chg: a.txt | A.txt"}},
        {"exact names still match exactly",
         2,
         {{1, "x.txt", 100}, {2, "x.txt", 100}},
         {"same: x.txt | x.txt"}},
        {"no counterpart in any case: new on both sides with the paths as built",
         2,
         {{1, "only1.txt", 100}, {2, "Only2.TXT", 100}},
         {"new: Only2.TXT | Only2.TXT", "new: only1.txt | only1.txt"}},
        {"two variants in the case-sensitive tree both meet the one file",
         2,
         {{1, "Readme.txt", 100}, {1, "README.txt", 200}, {2, "readme.txt", 100}},
         {"chg: README.txt | readme.txt", "same: Readme.txt | readme.txt"}},
        {"the case-free root may be Folder 1",
         1,
         {{1, "sub/readme.txt", 100}, {2, "sub/README.txt", 100}},
         {"same: sub/readme.txt | sub/README.txt"}},
        {"two spellings of a folder in the case-sensitive tree are the one folder there",
         1,
         {{1, "sub/a.txt", 100},
          {2, "SUB/a.TXT", 200},
          {2, "Sub/A.txt", 100},
          {2, "Sub/n.txt", 100}},
         {"chg: sub/a.txt | SUB/a.TXT", "new: sub/n.txt | Sub/n.txt"}},
        {"no case-free root: names differing in case are different files",
         0,
         {{1, "Readme.txt", 100}, {2, "README.TXT", 100}},
         {"new: README.TXT | README.TXT", "new: Readme.txt | Readme.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New trees for each case, so no file of an earlier one can turn up as a counterpart.
        TempTree t1, t2;
        // A file's content is its own name, so two names that differ only in case give equal sizes
        // but different bytes. Such a pair is still expected as the same when the times agree:
        // size and time decide here, not the content.
        for (const File& f : c.files)
            (f.side == 1 ? t1 : t2).file(f.name, f.name, 1'600'000'000 + f.seconds);
        // With side 0 the path given belongs to neither tree, so both are treated as
        // case-sensitive.
        CaseFreeFileSystem caseFree(c.caseFreeSide == 1   ? t1.root()
                                    : c.caseFreeSide == 2 ? t2.root()
                                                          : "/no-such-root/");
        // The file system lives for one pass of the loop only, so the fixture's pointer is set
        // again each time before the engine is asked for.
        fs = &caseFree;
        // Starts from an empty store, as rows of the last case would otherwise be mixed in; the
        // roots have to be filled in again after that.
        store = CompareStore{};
        store.Folder1 = t1.root();
        store.Folder2 = t2.root();
        engine().Run();
        EXPECT_EQ(Rows(store), c.rows);
    }
}

}  // namespace
}  // namespace pairwell::testing
