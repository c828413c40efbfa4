// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compare/CompareEngine.h"
#include "fixtures/TempTree.h"
#include "ignore/IgnoreRules.h"
#include "platform/PosixFileSystem.h"

namespace pairwell {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// Checks the ignore rules against git itself: both get the same random trees and the same rules
// text and must list the same files. One test walks the tree with IgnoreRules alone, the other
// runs the whole comparison against an empty folder. GitListed gets git's answer through Shell,
// and both answers are sorted before they are compared. The seeds are fixed, so a failing
// combination comes up again in the next run; without git both tests are skipped.
std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    // The length is passed along because the output may contain NUL bytes, where a plain C string
    // would end. Reading goes on until the output ends, so pclose does not close the pipe on a
    // command that is still writing.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

// What git lists as untracked under its exclusion rules, NUL-separated, sorted. The repository
// is kept beside the tree (under scratch), so the tree holds nothing but its own files.
std::vector<std::string> GitListed(const std::string& tree, const std::string& rulesFile, bool fold,
                                   const std::string& scratch) {
    int status = 0;
    // A HOME of its own and no system configuration keep the settings of the machine, such as a
    // global exclude list, from changing the answer. The paths stand in single quotes, so they
    // must not contain one; scratch must end in a slash for repo.git to lie inside it.
    const std::string env = "HOME='" + scratch + "' GIT_CONFIG_NOSYSTEM=1 GIT_DIR='" + scratch +
                            "repo.git' GIT_WORK_TREE='" + tree + "' ";
    Shell(env + "git init -q 2>&1", &status);
    EXPECT_EQ(status, 0);
    // Nothing was ever added to the repository, so the files of the tree all count as untracked.
    // Without --exclude-standard, ls-files takes its rules from the given file alone. With -z
    // names come as they are, without the quoting git gives to unusual ones.
    const std::string out =
        Shell(env + "git -C '" + tree + "' -c core.ignorecase=" + (fold ? "true" : "false") +
                  " ls-files -z --others --exclude-from='" + rulesFile + "'",
              &status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> listed;
    // Each name ends with a NUL, the last one too, and the loop needs that one to stop. For a,
    // NUL, b/c, NUL it finds ends at 1 and 5, and start then becomes 6, the size.
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find('\0', start);
        listed.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    std::sort(listed.begin(), listed.end());
    return listed;
}

bool GitMissing() {
    int status = 0;
    Shell("git --version >/dev/null 2>&1", &status);
    return status != 0;
}

// The walk the rules are made for: parents first, an ignored folder never opened.
void Walk(const IgnoreRules& rules, const std::string& root, const std::string& below,
          std::vector<std::string>& listed) {
    for (const fs::directory_entry& entry : fs::directory_iterator(root + below)) {
        const std::string name = entry.path().filename().string();
        // below is empty or ends in a slash, so path is relative to the root, the form in which
        // git lists files.
        const std::string path = below + name;
        if (entry.is_directory()) {
            // Files below an ignored folder are not asked about, so a rule like !logs/x.log cannot
            // bring one back once logs itself is ignored. Git works the same way.
            if (!rules.ignoresFolder(path))
                Walk(rules, root, path + "/", listed);
        } else if (!rules.ignoresFile(path)) {
            listed.push_back(path);
        }
    }
}

TEST(GitAgreementTest, ListedFilesMatchGitOverRandomTreesAndRules) {
    if (GitMissing())
        GTEST_SKIP() << "git is not installed";

    // The names a and build are in both lists, so rules ending in a slash meet files and folders
    // of the same name. Build beside build and B.O beside b.o matter when case is folded.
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
            // Fails where a file made earlier stands in the place of a parent folder, such as a
            // file a when a/b.o is wanted. That path is skipped, so a tree may hold fewer than 40
            // files.
            fs::create_directories(fs::path(root + path).parent_path(), error);
            if (!error && !fs::is_directory(root + path, error))
                std::ofstream(root + path) << "x";
        }
        std::string text;
        for (int count = 1 + static_cast<int>(random() % 8); count > 0; --count)
            text += vocabulary[random() % vocabulary.size()] + "\n";
        // The rules lie beside the tree and not in it, so neither side lists them. The stream is a
        // temporary, closed at the end of the statement, before git reads the file.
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

// The files a comparison of tree with an empty folder lists, all new in folder 1, sorted.
std::vector<std::string> ComparedFiles(const std::string& tree, const std::string& empty,
                                       std::shared_ptr<const IgnoreRules> rules) {
    PosixFileSystem posix;
    testing::ScriptedYielder yielder;
    CompareStore store;
    CompareOptions options;
    options.ignore = std::move(rules);
    CompareObserver quiet;
    store.Folder1 = tree;
    store.Folder2 = empty;
    // EXPECT and not ASSERT, since the fatal form returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(CompareEngine(posix, yielder, store, options, quiet).Run().ok());
    // With nothing in the second folder there is no file to match, so these two lists must stay
    // empty and the new files are the whole result.
    EXPECT_EQ(store.ChgList.count() + store.SameList.count(), 0);
    std::vector<std::string> listed;
    store.NewList.forEach(
        [&](const CompareEntry& entry) { listed.push_back(entry.File1().substr(tree.size())); });
    std::sort(listed.begin(), listed.end());
    return listed;
}

// The paths in a but not in b, one a line.
std::string Missing(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> only;
    // Both lists must already be sorted for set_difference; GitListed and ComparedFiles return
    // theirs so.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
    std::string text;
    // The quotes make blanks at the ends of a name visible, as in 'b ' or ' lead'.
    for (const std::string& path : only)
        text += "  '" + path + "'\n";
    return text;
}

// The whole comparison, its listing pruned by the rules, against git over trees that hold what
// real trees hold: build output, dependency folders, dot files, blanks and accents in names.
TEST(GitAgreementTest, ComparisonListsWhatGitListsOverRandomTreesAndRules) {
    if (GitMissing())
        GTEST_SKIP() << "git is not installed";

    const std::vector<std::string> folders = {"a",   "b",      "build", "node_modules",
                                              "src", ".cache", "x y",   "\xC3\x84rger",
                                              "a.d", "Build",  "lib"};
    const std::vector<std::string> files = {"a",
                                            "a.o",
                                            "b.O",
                                            "keep.tmp",
                                            "x.tmp",
                                            ".hidden",
                                            "a b",
                                            "b ",
                                            "#c",
                                            "!d",
                                            "[a]",
                                            "build",
                                            "x",
                                            "ab",
                                            "t~",
                                            "core.1",
                                            "README.md",
                                            "ba",
                                            "na\xC3\xAFve.txt",
                                            "cafe\xCC\x81",
                                            "\\e",
                                            "index.js",
                                            "b",
                                            " lead",
                                            "x.tmp\t",
                                            "a*b"};
    const std::vector<std::string> pool = {"a",
                                           "build",
                                           "x",
                                           "node_modules",
                                           "*.o",
                                           "*.tmp",
                                           "!keep.tmp",
                                           "build/",
                                           "node_modules/",
                                           "/build/",
                                           "/a",
                                           "/build",
                                           "a/**/b",
                                           "**/x",
                                           "**/build",
                                           "src/**",
                                           "!src/**/",
                                           "[ab]*",
                                           "?",
                                           "??",
                                           "\\#c",
                                           "\\!d",
                                           "#c",
                                           "#comment",
                                           "",
                                           "   ",
                                           "b\\ ",
                                           "x.tmp  ",
                                           "a\\ b",
                                           "!a.o",
                                           "*.[oO]",
                                           "[!a]*",
                                           "[[:upper:]]*",
                                           ".*",
                                           "!.hidden",
                                           "a/",
                                           "!a/",
                                           "*/a",
                                           "/*/a.o",
                                           "x\\ y/",
                                           "**",
                                           "!**/",
                                           "*",
                                           "!*/",
                                           "**/",
                                           "\xC3\xA4rger/",
                                           "\xC3\x84rger/",
                                           "na?ve.txt",
                                           "na??ve.txt",
                                           "caf\xC3\xA9",
                                           "cafe*",
                                           "a.d/",
                                           "/a.d/**",
                                           "!/build/keep.tmp",
                                           "b/**",
                                           "**/node_modules/**",
                                           "a/b",
                                           "src/*.o",
                                           "\\[a]",
                                           "[a]",
                                           "a/**",
                                           "!**/keep.tmp",
                                           "/**/a",
                                           "\\\\e",
                                           "x.tmp\t",
                                           "\\ lead",
                                           " lead",
                                           "a\\*b",
                                           "*.O",
                                           "lib/**/*.o",
                                           "!lib/",
                                           "[a-c]",
                                           "[^a]",
                                           "*~",
                                           "core.*",
                                           "!",
                                           "/",
                                           "!/",
                                           "**/*.js",
                                           "a.d/**/",
                                           "!node_modules/keep.tmp",
                                           "README.md",
                                           "*.md",
                                           "[[:space:]]*"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // Each seed has a generator of its own, so the number in a failure message is enough to
        // rebuild that tree and its rules without running the seeds before it.
        std::mt19937 random(seed);
        TempTree scratch;
        const std::string root = scratch.folder("tree/");
        const std::string empty = scratch.folder("empty/");
        for (int i = 0; i < 60; ++i) {
            std::string path;
            for (int depth = static_cast<int>(random() % 5); depth > 0; --depth)
                path += folders[random() % folders.size()] + "/";
            path += files[random() % files.size()];
            std::error_code error;
            fs::create_directories(fs::path(root + path).parent_path(), error);
            if (!error && !fs::exists(root + path, error))
                std::ofstream(root + path) << "x";
        }
        // Three rules of the pool in turn, so that every rule is tried, among a few at random.
        std::vector<std::string> chosen;
        // The index moves on by three for each seed: seed 1 takes 0 to 2, seed 28 takes 81 to 83,
        // the last of the 84 rules, and seed 29 starts over at 0. The 40 seeds reach 120 indexes;
        // a pool longer than that would need more seeds.
        for (unsigned turn = 0; turn < 3; ++turn)
            chosen.push_back(pool[((seed - 1) * 3 + turn) % pool.size()]);
        for (int count = static_cast<int>(random() % 7); count > 0; --count)
            chosen.push_back(pool[random() % pool.size()]);
        // The order counts, as the last matching rule decides. std::shuffle may order differently
        // in another standard library, while this loop gives the same order for a seed everywhere.
        // At least three rules are chosen, so size() - 1 does not wrap.
        for (std::size_t i = chosen.size() - 1; i > 0; --i)
            std::swap(chosen[i], chosen[random() % (i + 1)]);
        std::string text;
        const bool crlf = seed % 5 == 0;
        for (const std::string& rule : chosen)
            text += rule + (crlf ? "\r\n" : "\n");
        // Takes off a single byte. For a seed that also has CRLF line ends, such as 15, the text
        // then ends in a lone carriage return.
        if (seed % 3 == 0)
            text.pop_back();  // the last line without its line end
        // Binary, so that line ends reach git exactly as addLines gets them.
        std::ofstream(scratch.path("rules"), std::ios::binary) << text;
        const bool fold = seed % 4 == 0;

        auto rules = std::make_shared<IgnoreRules>(fold);
        ASSERT_FALSE(rules->addLines("rules", text));
        const std::vector<std::string> ours = ComparedFiles(root, empty, rules);
        const std::vector<std::string> git =
            GitListed(root, scratch.path("rules"), fold, scratch.root());
        // A mismatch is noted without ending the test, so the remaining seeds still run and one
        // run can show several that disagree.
        if (ours != git)
            ADD_FAILURE() << "seed " << seed << (fold ? " (case-free)" : "") << ", rules:\n"
                          << text << "\nlisted by the comparison only:\n"
                          << Missing(ours, git) << "listed by git only:\n"
                          << Missing(git, ours);
    }
}

}  // namespace
}  // namespace pairwell
