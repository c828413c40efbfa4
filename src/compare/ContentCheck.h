// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ContentKey.h"
#include "platform/FileReader.h"

namespace pairwell {

// What reading a pair of same-size files found.
enum class ContentVerdict : std::uint8_t {
    Same,        // every byte alike
    Different,   // a byte differs
    Changed,     // a file moved (size or change time) while it was read: not judged
    Unreadable,  // a read failed (error tells why): not judged
    Hashed,      // the one side read to its end; the other's hash is taken where its file is
};

// One pair of files to look at; a reader is null where its hash is known instead, or where
// neither is: that side is hashed where its file is, and only the other is read here.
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
    // Takes other's state: what it was fed so far counts as fed to this one.
    void copyFrom(const ContentHasher& other);
    ContentHash digest() const;

  private:
    void* state_;
};

// Reads pairs on up to `threads` workers (0: one per core) as they are handed over, each pair's
// two files in lock step in large blocks, compared as they come and hashed to their end; a side
// whose hash is known is not read, the other hashed whole against it. The caller opens the
// files (where its sides are spoken to) while the workers read those handed over before, and
// a pair's files are closed once it is read. Raising stop ends the reading: the pairs not done
// keep Unreadable with error ECANCELED. Every byte read adds to bytesRead.
class ContentReaders {
  public:
    ContentReaders(int threads, const std::atomic<bool>& stop,
                   std::atomic<std::int64_t>& bytesRead);
    ~ContentReaders();  // waits for the pairs handed over
    ContentReaders(const ContentReaders&) = delete;
    ContentReaders& operator=(const ContentReaders&) = delete;

    // pair stays the caller's, untouched by it until done() says the workers are through.
    void add(ContentPair& pair);
    // The pairs handed over and not yet read.
    std::size_t inFlight() const { return added_ - finished_.load(std::memory_order_acquire); }
    // Waits up to timeout for a pair to be read.
    void waitSome(std::chrono::milliseconds timeout);

  private:
    void work();

    const std::atomic<bool>& stop_;
    std::atomic<std::int64_t>& bytesRead_;
    std::size_t most_;
    std::size_t added_ = 0;
    std::atomic<std::size_t> finished_{0};
    std::mutex mutex_;
    std::condition_variable wake_;  // a pair to read, or the end
    std::condition_variable read_;  // a pair was read
    std::vector<ContentPair*> queue_;
    std::size_t next_ = 0;
    bool ending_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace pairwell
