// SPDX-License-Identifier: GPL-3.0-or-later
// Times the sync memory of one pair: writing its records, reading them back, looking each up.
//   pairwell-bench-memory [TREE]   records for the files under TREE, else 100k made-up paths
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "memory/SyncMemory.h"

using namespace pairwell;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the clock when it is called, so a printf that takes the result as an argument is not
// itself timed.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps regular files only: lstat does not follow a symbolic link, so a link fails the S_ISREG
// test, and an entry that cannot be examined is skipped.
RememberedFiles FromTree(const std::string& tree) {
    RememberedFiles files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const FileTime time{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), true};
        // Cuts off the tree and the slash after it: with "/data", the path "/data/a/b.txt" is kept
        // as "a/b.txt".
        files.add(entry.path().string().substr(tree.size() + 1),
                  RememberedFile{st.st_size, time, time});
    }
    return files;
}

RememberedFiles MadeUp(int count) {
    RememberedFiles files;
    // The longest path made for 100,000 records has 102 characters, so it fits with its closing
    // zero.
    char path[160];
    for (int i = 0; i < count; ++i) {
        // The three moduli share no factor, so a combination of folders comes back only after 97 *
        // 13 * 311 = 392,171 records; with 100,000 each file has a section folder of its own.
        // Record 100 goes to customer-003, quarter-09, section-100.
        std::snprintf(path, sizeof path,
                      "projects/customer-%03d/documents/reports/quarter-%02d/section-%03d/"
                      "working-draft-of-the-report-%07d.odt",
                      i % 97, i % 13, i % 311, i);
        const FileTime time{1'700'000'000 + i, i * 7 % 1'000'000'000, true};
        // The size is computed as an int, so count must stay below about 69 million; the last
        // record here gets 99,999 * 31 = 3,099,969.
        files.add(path, RememberedFile{i * 31, time, time});
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const RememberedFiles files = argc > 1 ? FromTree(argv[1]) : MadeUp(100'000);
    char scratch[] = "/tmp/pairwell-bench-memory-XXXXXX";
    if (!mkdtemp(scratch))
        return 1;
    // A subfolder that does not exist yet: the first round starts without a memory, the later ones
    // replace the one already there.
    const std::string folder = std::string(scratch) + "/pairwell";
    std::printf("%zu records\n", files.size());

    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        // A temporary object for each step, so its construction and destruction are timed too, and
        // the read below starts from a new object and not from the one that wrote.
        MemoryStatus status = SyncMemory(folder, "/data/one", "/media/two").replace(files);
        std::printf("replace         %8.1f ms  %s\n", MsSince(start), status.message.c_str());

        start = Clock::now();
        RememberedFiles loaded;
        status = SyncMemory(folder, "/data/one", "/media/two").read(loaded);
        std::printf("open and read   %8.1f ms  %zu records %s\n", MsSince(start), loaded.size(),
                    status.message.c_str());

        start = Clock::now();
        std::size_t found = 0;
        // Looks up each path on its own, with no hint where to find it; found should equal the
        // number of records printed at the start.
        for (std::size_t i = 0; i < files.size(); ++i)
            found += loaded.find(files.path(i)) != nullptr;
        std::printf("look up each    %8.1f ms  %zu found\n", MsSince(start), found);

        start = Clock::now();
        found = 0;
        std::size_t next = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Asks for the same paths again, but hands over the index after the last one found, to
            // time lookups that follow the order of the records.
            const std::size_t index = loaded.indexOf(files.path(i), next);
            found += index != RememberedFiles::kNone;
            next = index + 1;
        }
        std::printf("  in their order%8.1f ms  %zu found\n", MsSince(start), found);
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
