// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "compare/CompareFixture.h"
#include "fixtures/EmptyFileSystem.h"

namespace pairwell::testing {
namespace {

using WalkerTest = CompareFixture;

TEST_F(WalkerTest, RootFilesComeBeforeSubfolderFilesBreadthFirst) {
    one.file("a.txt");
    one.file("b.txt");
    one.file("S/c.txt");
    one.file("T/d.txt");
    one.file("S/U/e.txt");
    one.folder("Empty");
    compare();

    // Order among siblings is up to the file system, so only the order between levels is checked.
    // The empty folder adds no entry.
    auto order = relative(store.NewList);
    ASSERT_EQ(order.size(), 5u);
    for (const char* top : {"a.txt", "b.txt"}) {
        SCOPED_TRACE(top);
        EXPECT_LT(indexOf(order, top), indexOf(order, "S/c.txt"));
        EXPECT_LT(indexOf(order, top), indexOf(order, "T/d.txt"));
    }
    EXPECT_LT(indexOf(order, "S/c.txt"), indexOf(order, "S/U/e.txt"));
    // This is what tells breadth first from depth first: a walk that went down S to its end before
    // turning to T could list e.txt ahead of d.txt.
    EXPECT_LT(indexOf(order, "T/d.txt"), indexOf(order, "S/U/e.txt"));
}

TEST_F(WalkerTest, CounterpartIsTheOtherRootWithTheRelativePath) {
    one.file("S/c.txt");
    two.file("OnlyTwo/deep/z.bin");
    // Roots typed without their separator and with doubled ones give the same paths.
    store.Folder1 = one.root().substr(0, one.root().size() - 1);
    // The root already ends in a separator, so this one is doubled.
    store.Folder2 = two.root() + "/";
    engine().Run();

    ASSERT_EQ(store.NewCount(), 2);
    EXPECT_EQ(store.NewList[0].File1(), one.path("S/c.txt"));
    EXPECT_EQ(store.NewList[0].File2(), two.path("S/c.txt"));
    // The Folder 1 path is filled in although neither the file nor its folders exist there.
    EXPECT_EQ(store.NewList[1].File1(), one.path("OnlyTwo/deep/z.bin"));
    EXPECT_EQ(store.NewList[1].File2(), two.path("OnlyTwo/deep/z.bin"));
}

TEST_F(WalkerTest, StopDuringFirstWalkLeavesAtMostTwoEntriesForTheSecond) {
    for (int i = 0; i < 20; ++i)
        one.file("f" + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        two.file("top" + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        two.file("sub/g" + std::to_string(i));
    store.Folder1 = one.root();
    store.Folder2 = two.root();
    CompareEngine e = engine();
    e.CountFiles();
    // Yields made during the count must not use up the twelve that place the Stop.
    yielder.count = 0;
    yielder.atYield = 12;  // during the fourth file of the first walk
    yielder.action = [this] { store.StopCompare = true; };
    e.walker().ScanFolderTree(store.Folder1, store.Folder2, 1);
    std::int32_t firstWalk = store.NewCount();
    EXPECT_GE(firstWalk, 3);
    EXPECT_LT(firstWalk, 20);

    // The observer keeps the calls of both walks, so the second walk is measured by the
    // difference. Folder 2 holds 20 files without a counterpart, which would add 20 calls if the
    // Stop were ignored.
    std::size_t before = observer.filesLeft.size();
    e.walker().ScanFolderTree(store.Folder2, store.Folder1, 2);
    EXPECT_LE(observer.filesLeft.size() - before, 2u);
}

TEST_F(WalkerTest, SymbolicLinksAreNeitherFollowedNorCompared) {
    one.file("real.txt");
    one.file("sub/inner.txt");
    // Followed, this link would lead back to the root and down to itself again without end.
    one.symlink(one.root(), "sub/loop");  // a folder loop
    one.symlink(one.path("real.txt"), "alias.txt");
    one.symlink("/", "escape");  // out of the root
    compare();
    auto order = relative(store.NewList);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"real.txt", "sub/inner.txt"}));
    // The count has to skip links as the walk does, or the countdown would stay above zero.
    EXPECT_EQ(store.FilesLeft, 0);
}

TEST_F(WalkerTest, UnreadableFoldersAreListedOnceAndTheRestWalked) {
    one.file("a.txt");
    one.file("locked/secret.txt");
    one.file("locked/deeper/more.txt");
    one.file("open/b.txt");
    two.file("c.txt");
    two.file("shut/d.txt");
    two.file("open/e.txt");
    // Permission bits do not stop root, so the refusal comes from a file system that says no.
    struct Refusing : PosixFileSystem {
        std::vector<std::string> refused;
        bool enumerate(const std::string& folder, const Visitor& visit) override {
            if (std::find(refused.begin(), refused.end(), folder) != refused.end())
                return false;
            return PosixFileSystem::enumerate(folder, visit);
        }
    } refusing;
    refusing.refused = {one.path("locked/"), two.path("shut/")};
    fs = &refusing;
    if (geteuid() != 0)
        chmod(one.path("locked").c_str(), 0);
    compare();
    auto order = relative(store.NewList);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"a.txt", "c.txt", "open/b.txt", "open/e.txt"}));
    // Each in walk order, once, although the count listed them too.
    EXPECT_EQ(store.UnreadableFolders,
              (std::vector<std::string>{one.path("locked/"), two.path("shut/")}));
    if (geteuid() != 0)
        chmod(one.path("locked").c_str(), 0755);

    // A root that cannot be listed is one more unreadable folder, and the other tree's files
    // have no known counterpart: none is new. A new comparison forgets the old list.
    refusing.refused = {two.root()};
    compare();
    EXPECT_EQ(store.UnreadableFolders, (std::vector<std::string>{two.root()}));
    EXPECT_EQ(store.NewCount(), 0);
}

// A file system of many folders held in memory: a tree too wide to build on disk quickly.
class WideFileSystem : public testing::EmptyFileSystem {
  public:
    explicit WideFileSystem(int folders) : folders_(folders) {}
    // The root lists the folders d0, d1 and so on, and each of those holds one file f. A visitor
    // that returns false ends the listing early, which still counts as success. Other folders,
    // such as /other/, are empty but readable.
    bool enumerate(const std::string& folder, const Visitor& visit) override {
        if (folder == "/wide/") {
            for (int i = 0; i < folders_; ++i) {
                std::string name = "d" + std::to_string(i);
                if (!visit({name, EntryType::Folder}))
                    return true;
            }
            return true;
        }
        if (folder.starts_with("/wide/d"))
            visit({"f", EntryType::File});
        return true;
    }
    bool folderexists(const std::string& path) override { return path.starts_with("/wide/"); }
    bool fileexists(const std::string& path) override { return status(path).has_value(); }
    std::optional<FileStatus> status(const std::string& path) override {
        // With no status for paths under /other/, each file is new in Folder 1.
        if (!path.starts_with("/wide/"))
            return std::nullopt;
        return FileStatus{1, FileTime{1, 0, true}};
    }

  private:
    int folders_;
};

TEST_F(WalkerTest, MoreThan32767SubfoldersAreAllWalked) {
    // 40000 is past 32767, the largest signed 16-bit number, so an index or count of that width
    // would overflow.
    WideFileSystem wide(40000);
    fs = &wide;
    store.Folder1 = "/wide/";
    store.Folder2 = "/other/";
    engine().Run();
    EXPECT_EQ(store.NewCount(), 40000);
    EXPECT_EQ(store.FilesLeft, 0);
}

}  // namespace
}  // namespace pairwell::testing
