// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of a comparison by content: every plain file below the folders given read to its
// end in 1 MiB blocks by as many threads as the machine has cores, and nothing else.
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> files;

int Collect(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_F)
        files.emplace_back(path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        nftw(argv[i], Collect, 64, FTW_PHYS);
    std::atomic<std::size_t> next{0};
    std::atomic<long long> bytes{0};
    std::vector<std::thread> pool;
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            std::vector<char> block(1 << 20);
            for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
                const int fd = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
                for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;)
                    bytes += n;
                close(fd);
            }
        });
    for (std::thread& t : pool)
        t.join();
    std::printf("%lld\n", bytes.load());
}
