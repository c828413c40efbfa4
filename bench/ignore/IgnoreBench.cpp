// SPDX-License-Identifier: GPL-3.0-or-later
// Times 50 typical ignore rules against none, in one run: asked about 100k made-up paths, and
// asked during a walk (open, read and lstat every entry) of a tree of them or of TREE.
//   pairwell-bench-ignore [TREE]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ignore/IgnoreRules.h"

using namespace pairwell;
using Clock = std::chrono::steady_clock;

namespace {

// A home folder's and a project's usual rules: folders of tools, build output, editors' litter.
const char* const kRules =
    ".git/\n"
    "node_modules/\n"
    "__pycache__/\n"
    ".cache/\n"
    ".idea/\n"
    ".vscode/\n"
    "/build/\n"
    "/dist/\n"
    "target/\n"
    "coverage/\n"
    ".pytest_cache/\n"
    ".mypy_cache/\n"
    ".tox/\n"
    "venv/\n"
    "*.egg-info/\n"
    "[Oo]bj/\n"
    "docs/_build/\n"
    "**/logs/**\n"
    "/tmp/\n"
    "out/\n"
    "*.o\n"
    "*.obj\n"
    "*.a\n"
    "*.so\n"
    "*.pyc\n"
    "*.class\n"
    "*.log\n"
    "*.tmp\n"
    "*.swp\n"
    "*~\n"
    ".DS_Store\n"
    "Thumbs.db\n"
    "desktop.ini\n"
    "*.bak\n"
    "*.orig\n"
    "core.*\n"
    ".#*\n"
    "\\#*#\n"
    "*.lock\n"
    "!yarn.lock\n"
    "!Cargo.lock\n"
    "*.aux\n"
    "*.synctex.gz\n"
    "*.min.js\n"
    "*.map\n"
    ".env\n"
    "*.iml\n"
    "*.sqlite-journal\n"
    "~$*\n"
    "*.[Cc][Aa][Cc][Hh][Ee]\n";

// Folders three to five deep holding ten to fifty files, names as people and tools write them.
std::vector<std::string> MadeUpFiles(int count) {
    // Both lists hold ten entries, the number next() % 10 picks from below. A list of another
    // length needs its modulus changed with it, or entries stay unused or the index runs past the
    // end.
    const char* const words[] = {"projects", "customer", "reports", "photos", "src",
                                 "include",  "notes",    "archive", "2024",   "music"};
    const char* const extensions[] = {".txt", ".odt", ".c",   ".h",  ".jpg",
                                      ".png", ".pdf", ".cpp", ".md", ".ods"};
    std::vector<std::string> files;
    // The fixed seed makes a build produce the same names on each run, so its timings can be
    // compared.
    unsigned seed = 1;
    // A linear congruential generator; the unsigned product wraps without harm. Its low bits
    // repeat after short periods, so the shift drops eight of them. The first call turns seed 1
    // into 1103527590 and returns 4310654, which makes the first folder 3 + 4310654 % 3 = 5 deep.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    while (static_cast<int>(files.size()) < count) {
        std::string folder;
        for (unsigned depth = 3 + next() % 3; depth > 0; --depth)
            folder += std::string(words[next() % 10]) + "-" + std::to_string(next() % 50) + "/";
        // The second condition stops in the middle of a folder, so exactly count files come out.
        // The running number in the name keeps paths apart even where the same folder is drawn
        // twice.
        for (unsigned n = 10 + next() % 41; n > 0 && static_cast<int>(files.size()) < count; --n)
            files.push_back(folder + "working-draft-" + std::to_string(files.size()) +
                            extensions[next() % 10]);
    }
    return files;
}

// Each folder once before what it holds, then each file, as a walk asks.
std::vector<std::pair<std::string, bool>> Queries(const std::vector<std::string>& files) {
    std::vector<std::pair<std::string, bool>> queries;
    // Folders already asked about; insert().second is true only when the name was not yet in the
    // set.
    std::set<std::string> folders;
    for (const std::string& file : files) {
        // For "a/b/c.txt" the slashes give "a" and then "a/b", outermost first, before the file
        // itself; a second file in "a/b" adds only its own query. Nothing is dropped below an
        // ignored folder, unlike in Walk, so both rule sets answer the same list.
        for (std::size_t slash = file.find('/'); slash != std::string::npos;
             slash = file.find('/', slash + 1))
            if (folders.insert(file.substr(0, slash)).second)
                queries.emplace_back(file.substr(0, slash), true);
        queries.emplace_back(file, false);
    }
    return queries;
}

// Files counts the entries kept that are not folders, symbolic links among them. Ignored counts
// files and folders alike, an ignored folder as one whatever it holds.
struct WalkCount {
    long files = 0;
    long ignored = 0;
};

// Takes over folderFd and closes it on each way out. The string below is one buffer shared by the
// whole recursion: the path from the root without a leading slash, empty at the root itself.
void Walk(int folderFd, std::string& below, const IgnoreRules& rules, WalkCount& count) {
    // On success the descriptor belongs to the stream and closedir closes it; on failure it is
    // still this function's to close.
    DIR* folder = fdopendir(folderFd);
    if (!folder) {
        close(folderFd);
        return;
    }
    const std::size_t length = below.size();
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The stat comes before the rules are asked, so an entry costs the same stat with rules
        // and without. Not following links makes a link to a folder count as a file, so the walk
        // cannot run in circles.
        struct stat st {};
        if (fstatat(dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Cuts off the name the entry before left: "src/a.c" goes back to "src" and then becomes
        // "src/b.c".
        below.resize(length);
        if (length)
            below += '/';
        below += name;
        if (S_ISDIR(st.st_mode)) {
            // An ignored folder is never opened, so the walk with rules may do less work than the
            // one without, and the ratio can fall below 1.
            if (rules.ignoresFolder(below)) {
                ++count.ignored;
                continue;
            }
            // Opened relative to its parent, so the kernel need not resolve the whole path again.
            // The call to Walk takes over the descriptor.
            const int child = openat(dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY);
            if (child >= 0)
                Walk(child, below, rules, count);
        } else if (rules.ignoresFile(below)) {
            ++count.ignored;
        } else {
            ++count.files;
        }
    }
    below.resize(length);
    closedir(folder);
}

// Sorts its own copy, so the rounds keep their order for the ratios in main. Values must not be
// empty; of 15 it returns the eighth smallest, of an even number the upper of the middle two.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreRules rules;
    if (auto error = rules.addLines("bench rules", kRules)) {
        std::fprintf(stderr, "line %d: %s\n", error->line, error->reason.c_str());
        return 2;
    }
    const IgnoreRules none;
    // Both sets are timed in turn within each round, so a machine that slows down during the run
    // slows both.
    const IgnoreRules* const both[] = {&none, &rules};
    const std::vector<std::string> files = MadeUpFiles(100'000);
    const auto queries = Queries(files);
    std::printf("%zu rules, %zu queries (%zu files)\n", rules.size(), queries.size(), files.size());

    constexpr int kRounds = 15;
    std::vector<double> withRules, without;
    long hits = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const IgnoreRules* r : both) {
            const auto start = Clock::now();
            long ignored = 0;
            for (const auto& [below, isFolder] : queries)
                ignored += isFolder ? r->ignoresFolder(below) : r->ignoresFile(below);
            // The divisor counts folder and file queries together, so the result is the mean time
            // of one question.
            const double ns =
                std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                static_cast<double>(queries.size());
            (r == &rules ? withRules : without).push_back(ns);
            if (r == &rules)
                hits = ignored;
        }
    }
    std::printf("queries  no rules %6.1f ns  50 rules %6.1f ns a path  (%ld ignored)\n",
                Median(without), Median(withRules), hits);

    std::string tree = argc > 1 ? argv[1] : "";
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char scratch[] = "/tmp/pairwell-bench-ignore-XXXXXX";
    if (tree.empty()) {
        if (!mkdtemp(scratch))
            return 1;
        tree = scratch;
        // The files stay empty: the walk reads names and metadata, never content.
        for (const std::string& file : files) {
            const std::string path = tree + "/" + file;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                close(fd);
        }
    }
    // The same vectors now take milliseconds a walk instead of nanoseconds a path.
    withRules.clear();
    without.clear();
    WalkCount counted;
    for (int round = 0; round < kRounds + 1; ++round) {
        for (const IgnoreRules* r : both) {
            WalkCount count;
            std::string below;
            const auto start = Clock::now();
            // Opening the root belongs to the timed walk; Walk then closes it, so each round opens
            // it anew.
            const int root = open(tree.c_str(), O_RDONLY | O_DIRECTORY);
            if (root < 0)
                return 1;
            Walk(root, below, *r, count);
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // The first round only warms the cache.
            if (round > 0)
                (r == &rules ? withRules : without).push_back(ms);
            if (r == &rules)
                counted = count;
        }
    }
    std::vector<double> ratios;
    // Both vectors got one value in each counted round, so equal indexes belong to the same round.
    // The median of these ratios is less shaken by one slow round than a ratio of two separate
    // times.
    for (std::size_t i = 0; i < withRules.size(); ++i)
        ratios.push_back(withRules[i] / without[i]);
    std::printf("walk     no rules %6.1f ms  50 rules %6.1f ms  (%ld files, %ld ignored)\n",
                Median(without), Median(withRules), counted.files, counted.ignored);
    std::printf("ratio 50 rules / no rules: %.3f\n", Median(ratios));
    // Removes the tree only if it carries the name mkdtemp wrote into scratch; a TREE given by the
    // caller stays.
    if (tree == scratch)
        std::filesystem::remove_all(tree);
    return 0;
}
