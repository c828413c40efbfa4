// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compare/ContentCheck.h"

namespace pairwell::testing {
namespace {

// Runs pairs of in-memory files through ContentReaders and checks the verdict and hashes left in
// each pair. The generated bytes are served piece by piece through the reader interface, while the
// expected hash comes from hashing the same bytes in one call. A first side comes either with a
// reader or with a hash already known, and results are looked at only after the ContentReaders
// object is gone.
constexpr std::size_t kKiB = 1024;

// A file held in memory, read in the pieces asked for.
class BytesReader : public FileReader {
  public:
    explicit BytesReader(std::string bytes) : bytes_(std::move(bytes)) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    FileTime modified() const override { return FileTime{1'600'000'000, 0, true}; }
    std::uint32_t permissions() const override { return 0644; }
    // Gives less than asked near the end and 0 after it: 10 bytes read 8 at a time come as 8, 2,
    // 0. Since at_ never passes the size, the subtraction cannot wrap.
    std::int64_t read(char* data, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }
    bool unchanged() override { return true; }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
};

std::string Bytes(std::size_t size, unsigned salt = 0) {
    std::string bytes(size, '\0');
    // The product alone repeats every 256 bytes; i / 4096 shifts each 4096-byte stretch by one
    // more, so with salt 0 byte 0 is 0 and byte 4096 is 1.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4096 + salt) & 0xff);
    return bytes;
}

ContentHash HashOf(const std::string& bytes) {
    ContentHasher hasher;
    hasher.add(bytes.data(), bytes.size());
    return hasher.digest();
}

// Each side's hash is that of its own bytes, wherever the two first differ (or not at all):
// before a block's end, at it, past it, in the last byte, and with a side whose hash was kept.
TEST(ContentCheckTest, EachSidesHashIsThatOfItsOwnBytesWhereverTheyDiffer) {
    struct Case {
        const char* name;
        std::size_t size;
        std::ptrdiff_t flipAt;  // -1: alike
        bool keptFirst;         // the first side's hash is known: only the second is read
    };
    // Offsets count from 0: a size of 3 MiB + 7 has its last byte at 3 MiB + 6.
    const Case cases[] = {
        {"empty", 0, -1, false},
        {"one byte alike", 1, -1, false},
        {"one byte differing", 1, 0, false},
        {"alike over many blocks", 3 * 1024 * kKiB + 7, -1, false},
        {"first byte", 3 * 1024 * kKiB + 7, 0, false},
        {"last byte of the first 256 KiB", 3 * 1024 * kKiB + 7, 256 * kKiB - 1, false},
        {"first byte after 256 KiB", 3 * 1024 * kKiB + 7, 256 * kKiB, false},
        {"last byte of the first MiB", 3 * 1024 * kKiB + 7, 1024 * kKiB - 1, false},
        {"middle", 3 * 1024 * kKiB + 7, 1536 * kKiB + 3, false},
        {"last byte", 3 * 1024 * kKiB + 7, 3 * 1024 * kKiB + 6, false},
        {"exactly four blocks, last byte", 1024 * kKiB, 1024 * kKiB - 1, false},
        {"first hash kept, alike", 700 * kKiB, -1, true},
        {"first hash kept, differing", 700 * kKiB, 300 * kKiB, true},
    };
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> read{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string one = Bytes(c.size, 7);
        std::string two = one;
        // Flipping one bit always changes the byte and keeps the sizes equal. The guard keeps -1
        // from becoming a huge index.
        if (c.flipAt >= 0)
            two[static_cast<std::size_t>(c.flipAt)] ^= 0x10;
        ContentPair pair;
        if (c.keptFirst)
            pair.known1 = HashOf(one);
        else
            pair.one = std::make_unique<BytesReader>(one);
        pair.two = std::make_unique<BytesReader>(two);
        {
            // The inner scope destroys the readers before the checks below, while the pair,
            // declared outside it, lives on.
            ContentReaders readers(2, stop, read);
            readers.add(pair);
        }
        EXPECT_EQ(pair.verdict, c.flipAt < 0 ? ContentVerdict::Same : ContentVerdict::Different);
        // A known hash is not handed back in hash1, which stays empty for a side that was not
        // read.
        if (c.keptFirst)
            EXPECT_FALSE(pair.hash1);
        else
            EXPECT_EQ(pair.hash1, HashOf(one));
        // Checked for differing pairs too: a difference at byte 0 must not keep the rest of the
        // second side from being hashed.
        EXPECT_EQ(pair.hash2, HashOf(two));
    }
}

}  // namespace
}  // namespace pairwell::testing
