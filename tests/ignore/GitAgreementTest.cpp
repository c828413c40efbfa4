// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixtures/TempTree.h"
#include "ignore/IgnoreRules.h"

namespace pairwell {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

// What git lists as untracked under its exclusion rules, NUL-separated, sorted.
std::vector<std::string> GitListed(const std::string& tree, const std::string& rulesFile, bool fold,
                                   const std::string& home) {
    int status = 0;
    const std::string env = "HOME='" + home + "' GIT_CONFIG_NOSYSTEM=1 ";
    Shell(env + "git -C '" + tree + "' init -q 2>&1", &status);
    EXPECT_EQ(status, 0);
    const std::string out =
        Shell(env + "git -C '" + tree + "' -c core.ignorecase=" + (fold ? "true" : "false") +
                  " ls-files -z --others --exclude-from='" + rulesFile + "'",
              &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> listed;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\0', start);
        listed.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    std::sort(listed.begin(), listed.end());
    return listed;
}

// The walk the rules are made for: parents first, an ignored folder never opened.
void Walk(const IgnoreRules& rules, const std::string& root, const std::string& below,
          std::vector<std::string>& listed) {
    for (const fs::directory_entry& entry : fs::directory_iterator(root + below)) {
        const std::string name = entry.path().filename().string();
        if (below.empty() && name == ".git")
            continue;
        const std::string path = below + name;
        if (entry.is_directory()) {
            if (!rules.ignoresFolder(path))
                Walk(rules, root, path + "/", listed);
        } else if (!rules.ignoresFile(path)) {
            listed.push_back(path);
        }
    }
}

TEST(GitAgreementTest, ListedFilesMatchGitOverRandomTreesAndRules) {
    int status = 0;
    Shell("git --version >/dev/null 2>&1", &status);
    if (status != 0)
        GTEST_SKIP() << "git is not installed";

    const std::vector<std::string> folders = {"a", "build", "src", "b", "logs", "Build", "x y"};
    const std::vector<std::string> files = {"a",  "b.o", "keep.log", "x.log", "build",  "B.O", "#c",
                                            "!d", "ab",  "sp ace ",  "t~",    "core.1", "[a]"};
    const std::vector<std::string> vocabulary = {
        "*.o",          "build/",  "/a",         "a/b",          "!keep.log", "*.log",
        "**/b",         "src/**",  "!src/**/",   "b*",           "[ab]",      "!b",
        "*/a",          "a/**/b",  "\\#c",       "\\!d",         "#comment",  "",
        "sp\\ ace\\  ", "x.log  ", "*~",         "!*.o",         "logs/*",    "!logs/x.log",
        "/build",       "?",       "[!a]b",      "core.*",       "*.O",       "Build/",
        "x?y/",         "/*/b.o",  "**/logs/**", "[[:upper:]]*", "a/",        "!a/",
        "**",           "!**/",    "*.[oO]",     "x\\ y/"};
    std::mt19937 random(4127);
    for (int round = 0; round < 60; ++round) {
        TempTree scratch;
        const std::string root = scratch.path("tree/");
        fs::create_directories(root);
        for (int i = 0; i < 40; ++i) {
            std::string path;
            for (int depth = static_cast<int>(random() % 4); depth > 0; --depth)
                path += folders[random() % folders.size()] + "/";
            path += files[random() % files.size()];
            std::error_code error;
            fs::create_directories(fs::path(root + path).parent_path(), error);
            if (!error && !fs::is_directory(root + path, error))
                std::ofstream(root + path) << "x";
        }
        std::string text;
        for (int count = 1 + static_cast<int>(random() % 8); count > 0; --count)
            text += vocabulary[random() % vocabulary.size()] + "\n";
        std::ofstream(scratch.path("rules")) << text;
        const bool fold = round % 3 == 2;

        IgnoreRules rules(fold);
        ASSERT_FALSE(rules.addLines("rules", text));
        std::vector<std::string> ours;
        Walk(rules, root, "", ours);
        std::sort(ours.begin(), ours.end());
        SCOPED_TRACE("rules:\n" + text + (fold ? "folded" : ""));
        EXPECT_EQ(ours, GitListed(root, scratch.path("rules"), fold, scratch.root()));
    }
}

}  // namespace
}  // namespace pairwell
