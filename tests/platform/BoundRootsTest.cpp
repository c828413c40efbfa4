// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/ScratchMount.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"

namespace pairwell::testing {
namespace {

namespace stdfs = std::filesystem;

const CopyExpectation kAbsent{.targetMustBeAbsent = true, .targetModified = {}};

std::vector<std::string> Listed(PosixFileSystem& fs, const std::string& folder, bool& opened) {
    std::vector<std::string> names;
    opened = fs.enumerate(folder, [&](const DirectoryEntry& e) {
        names.emplace_back(e.name);
        return true;
    });
    std::sort(names.begin(), names.end());
    return names;
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Folder 1, Folder 2 and a folder outside both, which nothing may read from or write into.
class BoundRootsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        a = tree.folder("A") + "/";
        b = tree.folder("B") + "/";
        outside = tree.folder("outside") + "/";
        outsideBefore = tree.file("outside/older.txt", "outside bytes", 1'500'000'000);
    }
    TempTree tree;
    std::string a, b, outside, outsideBefore;
    PosixFileSystem fs;
};

// B/docs is a link to a folder outside both trees: everything below it is absent, on every road.
TEST_F(BoundRootsTest, LinkOnTheCounterpartSideMakesEverythingBelowItAbsent) {
    std::string source = tree.file("A/docs/older.txt", "folder 1 bytes", 1'600'000'000);
    tree.symlink(outside, "B/docs");
    fs.bindRoots(a, b);
    const std::string x = b + "docs/older.txt";
    auto expectAbsent = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(fs.status(x));
        EXPECT_FALSE(fs.fileexists(x));
        EXPECT_FALSE(fs.folderexists(b + "docs"));
        EXPECT_FALSE(fs.folderexists(b + "docs/"));
    };
    expectAbsent("outside any enumeration");
    ASSERT_TRUE(fs.enumerate(a + "docs/", [&](const DirectoryEntry&) {
        expectAbsent("while Folder 1's folder is walked");
        return true;
    }));
    bool opened = true;
    Listed(fs, b + "docs/", opened);
    EXPECT_FALSE(opened);

    EXPECT_EQ(fs.copyFile(source, x, b, kAbsent), CopyResult::Failed);
    EXPECT_EQ(fs.copyFile(source, b + "docs/new.txt", b, kAbsent), CopyResult::Failed);
    EXPECT_FALSE(fs.createFolder(b + "docs/made", b, ""));
    EXPECT_FALSE(fs.createFolder(b + "docs/made", "", ""));
    EXPECT_EQ(TempTree::names(outside), std::vector<std::string>{"older.txt"});
    EXPECT_EQ(TempTree::read(outsideBefore), "outside bytes");
}

// A/docs is a link where B has a real docs/: nothing is read through the link.
TEST_F(BoundRootsTest, LinkOnTheWalkedSideIsNeitherListedNorReadNorCopiedFrom) {
    tree.file("B/docs/real.txt", "real");
    tree.symlink(outside, "A/docs");
    fs.bindRoots(a, b);
    bool opened = true;
    Listed(fs, a + "docs/", opened);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(fs.status(a + "docs/older.txt"));
    EXPECT_FALSE(fs.fileexists(a + "docs/older.txt"));
    EXPECT_EQ(fs.copyFile(a + "docs/older.txt", b + "docs/older.txt", b, kAbsent),
              CopyResult::Failed);
    EXPECT_EQ(TempTree::names(b + "docs"), std::vector<std::string>{"real.txt"});
    EXPECT_EQ(Listed(fs, b + "docs/", opened), std::vector<std::string>{"real.txt"});
    EXPECT_TRUE(opened);
    // The roots themselves may be reached through links: the user chose them.
    TempTree links;
    links.symlink(a, "one");
    links.symlink(b, "two");
    PosixFileSystem viaLinks;
    viaLinks.bindRoots(links.path("one"), links.path("two/"));
    EXPECT_EQ(viaLinks.status(links.path("two/docs/real.txt"))->size, 4);
    EXPECT_TRUE(viaLinks.folderexists(links.path("one")));
}

// A source or target folder swapped for a link (its real self moved outside) between two calls
// is not entered: neither through the link nor through a handle kept from the first call. Once
// below the roots as given, and once below folders with names long enough that the paths are
// resolved a name at a time from kept handles.
TEST_F(BoundRootsTest, FolderSwappedForALinkBetweenCallsIsNotFollowed) {
    std::string longPrefix;
    for (int i = 0; i < 38; ++i)
        longPrefix += std::string(100, static_cast<char>('a' + i % 26)) + "/";
    for (const std::string& prefix : {std::string(), longPrefix}) {
        SCOPED_TRACE("below a prefix of " + std::to_string(prefix.size()) + " bytes");
        std::string source = tree.file("A/" + prefix + "sub/deep/f.txt", "inside", 1'600'000'000);
        tree.folder("B/" + prefix + "sub/deep");
        fs.bindRoots(a, b);
        const std::string from = a + prefix + "sub/deep/f.txt";
        ASSERT_EQ(fs.copyFile(from, b + prefix + "sub/deep/f.txt", b, kAbsent), CopyResult::Copied);
        ASSERT_TRUE(fs.status(source));
        for (const std::string& side : {a, b}) {
            SCOPED_TRACE(side == a ? "source side" : "target side");
            const std::string sub = side + prefix + "sub";
            const std::string away = outside + (side == a ? "fromA" : "fromB");
            ASSERT_EQ(std::rename(sub.c_str(), away.c_str()), 0);
            ASSERT_EQ(symlink(away.c_str(), sub.c_str()), 0);
            std::vector<std::string> before = TempTree::names(away + "/deep");
            EXPECT_EQ(fs.copyFile(from, b + prefix + "sub/deep/g.txt", b, kAbsent),
                      CopyResult::Failed);
            EXPECT_FALSE(fs.status(sub + "/deep/f.txt"));
            EXPECT_FALSE(fs.createFolder(sub + "/deep/made", side, ""));
            bool opened = true;
            Listed(fs, sub + "/deep/", opened);
            EXPECT_FALSE(opened);
            EXPECT_EQ(TempTree::names(away + "/deep"), before);
            // Put back: the real folder is found again.
            ASSERT_EQ(unlink(sub.c_str()), 0);
            ASSERT_EQ(std::rename(away.c_str(), sub.c_str()), 0);
            EXPECT_TRUE(fs.status(sub + "/deep/f.txt"));
        }
    }
}

TEST_F(BoundRootsTest, PathsNotBelowABoundRootKeepTheirFormerAnswers) {
    tree.file("C/sub/f.txt", "c");
    tree.symlink(tree.path("C/sub"), "C/link");
    fs.bindRoots(a, b);
    // Outside the roots a link is followed where the kernel follows it, as before.
    EXPECT_EQ(fs.status(tree.path("C/link/f.txt"))->size, 1);
    EXPECT_TRUE(fs.folderexists(tree.path("C/sub")));
    EXPECT_FALSE(fs.folderexists(tree.path("C/link")));
    // A root spelled as a prefix of another folder's name does not bound it.
    tree.file("A2/f.txt", "a2");
    tree.symlink(tree.path("A2"), "A/linked");
    EXPECT_EQ(fs.status(tree.path("A2/f.txt"))->size, 2);
    EXPECT_FALSE(fs.status(a + "linked/f.txt"));
    EXPECT_FALSE(fs.status(a + "../A2/f.txt"));
}

constexpr int kDepth = 3000;
const char kLevel[] = "dd";

// A chain of kDepth folders below root, made relative to handles so its length never matters.
void MakeChain(const std::string& root, const char* fileAtBottom) {
    int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < kDepth && fd >= 0; ++i) {
        mkdirat(fd, kLevel, 0755);
        int next = openat(fd, kLevel, O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    if (fileAtBottom) {
        int out = openat(fd, fileAtBottom, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(write(out, "bottom", 6), 6);
        const timespec times[2] = {{1'600'000'000, 5}, {1'600'000'000, 5}};
        futimens(out, times);
        close(out);
    }
    close(fd);
}

// Removes everything the chain holds, from the bottom up, climbing by "..": the tree's own
// clean-up works by full paths, which a chain this deep exceeds.
void RemoveChain(const std::string& root) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    for (int next; fd >= 0 && (next = openat(fd, kLevel,
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0;
         ++depth) {
        close(fd);
        fd = next;
    }
    for (; fd >= 0 && depth >= 0; --depth) {
        if (DIR* dir = fdopendir(dup(fd))) {
            std::vector<std::string> names;
            while (dirent* e = readdir(dir))
                if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                    names.emplace_back(e->d_name);
            closedir(dir);
            for (const std::string& name : names)
                if (unlinkat(fd, name.c_str(), 0) != 0)
                    unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        }
        int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = depth > 0 ? parent : (close(parent), -1);
    }
}

TEST_F(BoundRootsTest, TreeThreeThousandFoldersDeepWorksAtTheBottom) {
    const auto started = std::chrono::steady_clock::now();
    MakeChain(a, "f.txt");
    struct Cleanup {
        std::string a, b;
        ~Cleanup() {
            RemoveChain(a);
            RemoveChain(b);
        }
    } cleanup{a, b};
    fs.bindRoots(a, b);
    const int descriptorsBefore = OpenDescriptors();

    // The walk's road: each folder listed, its counterpart looked up, the missing folder made.
    std::string folder1 = a;
    std::string folder2 = b;
    int peak = 0;
    for (int level = 0; level < kDepth; ++level) {
        bool opened = false;
        ASSERT_EQ(Listed(fs, folder1, opened), std::vector<std::string>{kLevel}) << level;
        folder1 += kLevel;
        folder2 += kLevel;
        ASSERT_FALSE(fs.folderexists(folder2)) << level;
        ASSERT_TRUE(fs.createFolder(folder2, b, "")) << level;
        folder1 += '/';
        folder2 += '/';
        peak = std::max(peak, OpenDescriptors());
    }
    ASSERT_GT(folder1.size(), 8000u);
    bool opened = false;
    EXPECT_EQ(Listed(fs, folder1, opened), std::vector<std::string>{"f.txt"});
    std::optional<FileStatus> bottom = fs.status(folder1 + "f.txt");
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->size, 6);
    EXPECT_EQ(bottom->modified.nanoseconds, 5);
    EXPECT_FALSE(fs.fileexists(folder2 + "f.txt"));
    EXPECT_EQ(fs.copyFile(folder1 + "f.txt", folder2 + "f.txt", b, kAbsent), CopyResult::Copied);
    EXPECT_TRUE(fs.fileexists(folder2 + "f.txt"));
    EXPECT_TRUE(fs.createFolder(folder2 + "made", b, ""));
    EXPECT_TRUE(fs.folderexists(folder2 + "made"));
    EXPECT_LT(peak - descriptorsBefore, 200);

    // Climbing back up and down again never starts at the root or leaks a handle.
    std::string middle = a;
    for (int level = 0; level < kDepth / 2; ++level)
        middle += "dd/";
    EXPECT_TRUE(fs.folderexists(middle));
    EXPECT_TRUE(fs.fileexists(folder1 + "f.txt"));
    EXPECT_LT(OpenDescriptors() - descriptorsBefore, 200);
    // A guard against a walk that starts at the root for every level, generous for a loaded
    // machine: the speed itself is the benchmarks' to hold.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

long FileSystemType(const std::string& path) {
    struct statfs st {};
    return statfs(path.c_str(), &st) == 0 ? static_cast<long>(st.f_type) : 0;
}

TEST(RootTraitsTest, NanosecondFileSystemsAndTheCaseRuleFoundWithoutWriting) {
    TempTree tree;
    std::string mounted = tree.folder("tmpfs");
    ScratchMount tmpfs = ScratchMount::Tmpfs(mounted, 1024);
    PosixFileSystem fs;
    if (tmpfs.ok()) {
        tree.file("tmpfs/Letters.txt");
        RootTraits traits = fs.rootTraits(mounted);
        EXPECT_EQ(traits.timePrecisionNs, 1);
        EXPECT_FALSE(traits.caseInsensitive);
        EXPECT_EQ(TempTree::names(mounted), std::vector<std::string>{"Letters.txt"});
    }
    // The test's own folder: whatever it is, the case rule answers what the kernel does.
    tree.file("Probe.txt");
    struct stat st;
    bool folds = lstat(tree.path("PROBE.TXT").c_str(), &st) == 0;
    RootTraits own = fs.rootTraits(tree.root());
    EXPECT_EQ(own.caseInsensitive, folds);
    const long type = FileSystemType(tree.root());
    if (type == 0xEF53 || type == 0x58465342 || type == 0x01021994 || type == 0x794C7630) {
        EXPECT_EQ(own.timePrecisionNs, 1);
    }
    EXPECT_GE(own.timePrecisionNs, 1);
    EXPECT_LE(own.timePrecisionNs, 2'000'000'000);
    if (!tmpfs.ok())
        GTEST_SKIP() << "mounting a tmpfs was refused; only the test's own folder was checked";
}

// Runs a command line, answering its first line of output.
std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char line[512];
        if (fgets(line, sizeof line, pipe))
            out = line;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// An exFAT disk image on a loop device, mounted with the FUSE driver in this process's own
// mount namespace. ok() false where any step is refused.
class ExfatImage {
  public:
    ExfatImage(const std::string& image, const std::string& folder) : folder_(folder) {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        if (system(("truncate -s 16M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null 2>&1")
                       .c_str()) != 0)
            return;
        loop_ = Run("losetup -f --show '" + image + "'");
        if (loop_.empty())
            return;
        ok_ =
            system(("mount.exfat-fuse '" + loop_ + "' '" + folder + "' >/dev/null 2>&1").c_str()) ==
            0;
    }
    ~ExfatImage() {
        if (ok_)
            umount2(folder_.c_str(), MNT_DETACH);
        if (!loop_.empty())
            (void)!system(("losetup -d '" + loop_ + "'").c_str());
    }
    bool ok() const { return ok_; }

  private:
    std::string folder_;
    std::string loop_;
    bool ok_ = false;
};

TEST(RootTraitsTest, FuseExfatIsOneSecondAndCaseInsensitive) {
    TempTree tree;
    std::string mounted = tree.folder("exfat");
    ExfatImage disk(tree.path("disk.img"), mounted);
    if (!disk.ok())
        GTEST_SKIP() << "no exFAT image could be mounted here (needs root, a loop device, "
                        "exfatprogs and exfat-fuse)";
    tree.file("exfat/Docs/Readme.txt", "r");
    PosixFileSystem fs;
    RootTraits traits = fs.rootTraits(mounted);
    EXPECT_EQ(traits.timePrecisionNs, 1'000'000'000);
    EXPECT_TRUE(traits.caseInsensitive);
    fs.bindRoots(tree.path("A"), mounted);
    // The file system answers for any case, below a bound root too.
    EXPECT_TRUE(fs.fileexists(mounted + "/Docs/README.TXT"));
    EXPECT_TRUE(fs.folderexists(mounted + "/docs"));
}

TEST(FolderIdentityTest, TwoSpellingsOfOneFolderAreOneIdentity) {
    TempTree tree;
    std::string a = tree.folder("A");
    tree.folder("A/inner");
    tree.folder("B");
    tree.file("A/f.txt");
    tree.symlink(a, "link");
    PosixFileSystem fs;
    std::optional<FolderIdentity> identity = fs.folderIdentity(a);
    ASSERT_TRUE(identity);
    for (const std::string& spelling : {a + "/", tree.path("link"), tree.path("link/"),
                                        tree.path("A/../A"), tree.path("A/inner/..")}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(fs.folderIdentity(spelling), identity);
        EXPECT_EQ(fs.resolvedFolder(spelling), fs.resolvedFolder(a));
    }
    EXPECT_NE(fs.folderIdentity(tree.path("B")), identity);
    EXPECT_NE(fs.folderIdentity(tree.path("A/inner")), identity);
    EXPECT_FALSE(fs.folderIdentity(tree.path("A/f.txt")));
    EXPECT_FALSE(fs.folderIdentity(tree.path("missing")));
    EXPECT_EQ(fs.resolvedFolder(tree.path("missing/x")), "");
    EXPECT_EQ(fs.resolvedFolder(tree.path("A/inner")), fs.resolvedFolder(a) + "/inner");
}

}  // namespace
}  // namespace pairwell::testing
