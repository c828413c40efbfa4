// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compare/HashCache.h"
#include "platform/FileReader.h"

namespace pairwell {

// What reading a pair of same-size files found.
enum class ContentVerdict : std::uint8_t {
    Same,        // every byte alike
    Different,   // a byte differs
    Changed,     // a file moved (size or change time) while it was read: not judged
    Unreadable,  // a read failed (error tells why): not judged
};

// One pair of files to look at; a reader is null where its hash is known instead.
struct ContentPair {
    std::unique_ptr<FileReader> one;
    std::unique_ptr<FileReader> two;
    std::optional<ContentHash> known1;  // from the cache: that side is not read
    std::optional<ContentHash> known2;
    // Filled in by CheckContents.
    ContentVerdict verdict = ContentVerdict::Unreadable;
    int error = 0;
    int failedSide = 0;  // the side whose read failed or whose file changed
    // The hash of each side read to its end (to keep in the cache), where it was.
    std::optional<ContentHash> hash1;
    std::optional<ContentHash> hash2;
};

// The XXH3-128 hash of bytes, fed block by block.
class ContentHasher {
  public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;
    void add(const void* data, std::size_t size);
    ContentHash digest() const;

  private:
    void* state_;
};

// Reads every pair on up to `threads` workers (0: one per core), each pair's two files in lock
// step in large blocks and compared as they come; a side whose hash is known is not read, the
// other hashed whole against it. The verdicts are in pairs once it returns. wait is called on
// the calling thread while the workers read, at least every few milliseconds; raising stop
// ends the reading (the pairs not done keep Unreadable with error ECANCELED). Every byte read
// adds to bytesRead.
void CheckContents(std::vector<ContentPair>& pairs, int threads, const std::atomic<bool>& stop,
                   std::atomic<std::int64_t>& bytesRead, const std::function<void()>& wait);

}  // namespace pairwell
