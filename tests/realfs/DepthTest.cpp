// SPDX-License-Identifier: GPL-3.0-or-later
// Trees deeper than any path the kernel takes in one piece.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

constexpr int kLevels = 3000;  // "d/" each: about 6,000 bytes, past PATH_MAX

class DepthTest : public RealFsTest {
  protected:
    void SetUp() override {
        RealFsTest::SetUp();
        // The digest holds one handle per level.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    // Builds levels nested folders "d" (or name) under root, relative to handles so no long
    // path is ever used; answers the open handle of the bottom folder.
    static int BuildDeep(const std::string& root, int levels) {
        return BuildDeepNamed(root, levels, "d");
    }
    static int BuildDeepNamed(const std::string& root, int levels, const char* name) {
        int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && dir >= 0; ++i) {
            mkdirat(dir, name, 0755);
            int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            close(dir);
            dir = next;
        }
        return dir;
    }

    // The content of the file at the bottom of such a tree, or "(missing)".
    static std::string ReadDeep(const std::string& root, int levels) {
        int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && dir >= 0; ++i) {
            int next = openat(dir, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            close(dir);
            dir = next;
        }
        int fd = dir >= 0 ? openat(dir, "deep.txt", O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (dir >= 0)
            close(dir);
        if (fd < 0)
            return "(missing)";
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        close(fd);
        return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    }
};

// A file whose full path is past PATH_MAX, by the depth of the tree itself or by a long
// target root with a tree of moderate depth below it.
TEST_F(DepthTest, FileBeyondPathMaxIsComparedCopiedAndVerified) {
    struct Case {
        const char* name;
        int targetRootLevels;  // "l/" levels making Folder 2's own path long
        int treeLevels;        // "d/" levels down to deep.txt
    };
    const Case cases[] = {
        {"3,000 folders deep", 0, kLevels},
        {"long target root", 1400, 700},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string a = at("A" + std::to_string(n) + "/");
        std::string b = at("B" + std::to_string(n) + "/");
        ++n;
        WriteFile(a + "top.txt", "top", kSomeTime);
        int bottom = BuildDeep(a, c.treeLevels);
        ASSERT_GE(bottom, 0);
        int fd = openat(bottom, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(write(fd, "deep", 4), 4);
        timespec times[2] = {{kSomeTime, 0}, {kSomeTime, 0}};
        futimens(fd, times);
        close(fd);
        close(bottom);
        MakeFolders(b);
        close(BuildDeepNamed(b, c.targetRootLevels, "l"));
        for (int i = 0; i < c.targetRootLevels; ++i)
            b += "l/";

        RunResult compare = RunCli({"compare", "--tsv", a, b});
        EXPECT_EQ(compare.status, 1) << compare.describe();  // new files
        auto fresh = compare.tsvRows("New");
        EXPECT_EQ(fresh.size(), 2u) << compare.describe();
        bool deepListed = false;
        for (const auto& row : fresh)
            deepListed = deepListed || row[6].ends_with("/d/d/deep.txt");
        EXPECT_TRUE(deepListed) << "the file past PATH_MAX is missing from the comparison";

        RunResult sync = RunCli({"sync", "--mode", "left", "--tsv", a, b});
        EXPECT_EQ(sync.status, 0) << sync.describe();
        EXPECT_EQ(sync.tsvRows("Sync_LR").size(), 2u) << sync.describe();
        EXPECT_TRUE(sync.tsvRows("Fail").empty()) << sync.describe();
        EXPECT_EQ(ReadDeep(b, c.treeLevels), "deep");

        auto before = Digest(b);
        RunResult again = RunCli({"sync", "--mode", "left", "--tsv", a, b});
        EXPECT_EQ(again.status, 0) << again.describe();
        EXPECT_TRUE(again.tsvRows("Sync_LR").empty()) << again.describe();
        EXPECT_TRUE(again.tsvRows("Fail").empty()) << again.describe();
        EXPECT_TRUE(Digest(b) == before) << "the second sync changed the copy";
    }
}

}  // namespace
}  // namespace pairwell::realfs
