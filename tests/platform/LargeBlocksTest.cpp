// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LargeBlocks.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstddef>
#include <thread>

namespace pairwell {
namespace testing {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Pages made ready on another thread while their owner fills them keep every byte written,
// before the call, during it and after, including in ranges that overlap what is filled.
TEST(LargeBlocksTest, PopulatingNeverChangesAByte) {
    const std::size_t size = 6 * kMiB + 5;
    auto* block = static_cast<unsigned char*>(MapAligned(size, 2 * kMiB));
    ASSERT_NE(block, nullptr);
    auto pattern = [](std::size_t at) { return static_cast<unsigned char>(at * 7 + 1); };
    const std::size_t before = 3 * kMiB + 77;
    for (std::size_t at = 0; at < before; ++at)
        block[at] = pattern(at);
    {
        const std::jthread ready([&] {
            PopulatePages(block + before, size - before);
            PopulatePages(block + 1, size - 1);
        });
        for (std::size_t at = before; at < size; ++at)
            block[at] = pattern(at);
    }
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < size; ++at)
        wrong += block[at] != pattern(at);
    EXPECT_EQ(wrong, 0u);
    munmap(block, size);
}

}  // namespace
}  // namespace testing
}  // namespace pairwell
