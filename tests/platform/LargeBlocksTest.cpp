#include "platform/LargeBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pairwell {
namespace testing {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Every byte asked for can be written and read back, blocks side by side do not overlap, and
// each is given back whole (a wrong length would unmap a neighbour, which the next check of it
// would then crash on).
TEST(LargeBlocksTest, BlocksOfEverySizeHoldTheirBytes) {
    const std::size_t sizes[] = {1, 4096, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 123};
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (std::size_t size : sizes) {
        auto* block = static_cast<unsigned char*>(AllocateLargeBlock(size));
        ASSERT_NE(block, nullptr);
        if (size >= 2 * kMiB) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (2 * kMiB), 0u) << size;
        }
        std::memset(block, static_cast<int>(size & 0xff), size);
        blocks.emplace_back(block, size);
    }
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const auto [block, size] = blocks[index];
        const auto fill = static_cast<unsigned char>(size & 0xff);
        EXPECT_EQ(block[0], fill) << size;
        EXPECT_EQ(block[size - 1], fill) << size;
        FreeLargeBlock(block, size);
        // The blocks not given back yet are untouched by this one's going.
        for (std::size_t later = index + 1; later < blocks.size(); ++later)
            EXPECT_EQ(blocks[later].first[blocks[later].second - 1],
                      static_cast<unsigned char>(blocks[later].second & 0xff));
    }
}

// Containers that grow past the threshold keep their contents across each move to a new block.
TEST(LargeBlocksTest, ContainersGrowAcrossTheThreshold) {
    std::vector<std::uint64_t, LargeBlockAllocator<std::uint64_t>> numbers;
    std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>> text;
    for (std::uint64_t n = 0; n < 3 * kMiB / sizeof(std::uint64_t) * 2; ++n) {
        numbers.push_back(n);
        text.push_back(static_cast<char>('a' + n % 26));
    }
    for (std::uint64_t n = 0; n < numbers.size(); n += 4099) {
        ASSERT_EQ(numbers[n], n);
        ASSERT_EQ(text[n], static_cast<char>('a' + n % 26));
    }
    auto copy = numbers;
    EXPECT_EQ(copy, numbers);
}

// Pages made ready in the background while their owner fills them keep every byte written,
// before the call, during it and after, including in ranges that overlap what is filled.
TEST(LargeBlocksTest, PopulatingNeverChangesAByte) {
    const std::size_t size = 6 * kMiB + 5;
    auto* block = static_cast<unsigned char*>(AllocateLargeBlock(size));
    ASSERT_NE(block, nullptr);
    auto pattern = [](std::size_t at) { return static_cast<unsigned char>(at * 7 + 1); };
    const std::size_t before = 3 * kMiB + 77;
    for (std::size_t at = 0; at < before; ++at)
        block[at] = pattern(at);
    {
        const std::jthread ready =
            PopulateInBackground({{block + before, size - before}, {block + 1, size - 1}});
        for (std::size_t at = before; at < size; ++at)
            block[at] = pattern(at);
    }
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < size; ++at)
        wrong += block[at] != pattern(at);
    EXPECT_EQ(wrong, 0u);
    FreeLargeBlock(block, size);
}

}  // namespace
}  // namespace testing
}  // namespace pairwell
