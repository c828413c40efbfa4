// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/ContentCheck.h"

#include <xxh_x86dispatch.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/WorkerCount.h"

namespace pairwell {

namespace {

// Large enough that a read costs little beside its bytes, small enough that a block of each
// side stays in a core's own cache while it is hashed and compared.
constexpr std::size_t kBlock = std::size_t{256} << 10;
constexpr int kMostWorkers = 16;

ContentHash Of(const XXH128_hash_t& hash) {
    return {hash.low64, hash.high64};
}

bool Moved(FileReader& reader) {
    if (const auto before = reader.key()) {
        const auto now = reader.keyNow();
        return !now || *now != *before;
    }
    return !reader.unchanged();
}

class PairReader {
  public:
    PairReader() : one_(kBlock), two_(kBlock) {}

    void check(ContentPair& pair, const std::atomic<bool>& stop,
               std::atomic<std::int64_t>& bytesRead) {
        FileReader* readers[2] = {pair.one.get(), pair.two.get()};
        std::optional<ContentHash>* known[2] = {&pair.known1, &pair.known2};
        if (*known[0] && *known[1]) {
            pair.verdict =
                **known[0] == **known[1] ? ContentVerdict::Same : ContentVerdict::Different;
            return;
        }
        for (FileReader* reader : readers)
            if (reader)
                reader->readWhole();
        ContentHasher hashers[2];
        const bool both = readers[0] && readers[1];
        // While the two read alike, the second's hash is the first's: one hasher serves both
        // until a block differs, and the second takes the first's state from before that block.
        bool different = false;
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) {
                pair.verdict = ContentVerdict::Unreadable;
                pair.error = ECANCELED;
                return;
            }
            std::int64_t got[2] = {0, 0};
            std::vector<char>* buffers[2] = {&one_, &two_};
            for (int side = 0; side < 2; ++side) {
                if (!readers[side])
                    continue;
                got[side] = ReadFull(*readers[side], buffers[side]->data(), kBlock);
                if (got[side] < 0) {
                    // Never 0: that marks a pair a Stop kept from being handed over.
                    pair.verdict = ContentVerdict::Unreadable;
                    pair.error = errno != 0 ? errno : EIO;
                    pair.failedSide = side + 1;
                    return;
                }
                bytesRead.fetch_add(got[side], std::memory_order_relaxed);
            }
            // The sizes were alike when listed: a block of another length is a difference. Both
            // are read to their end even then, so that their hashes spare the next comparison.
            if (both && !different) {
                different = got[0] != got[1] || std::memcmp(one_.data(), two_.data(),
                                                            static_cast<std::size_t>(got[0])) != 0;
                if (different)
                    hashers[1].copyFrom(hashers[0]);
            }
            for (int side = 0; side < 2; ++side)
                if (readers[side] && (side == 0 || !both || different))
                    hashers[side].add(buffers[side]->data(), static_cast<std::size_t>(got[side]));
            const std::int64_t last = std::max(got[0], got[1]);
            if (last < static_cast<std::int64_t>(kBlock))
                break;
        }
        for (int side = 0; side < 2; ++side)
            if (readers[side] && Moved(*readers[side])) {
                pair.verdict = ContentVerdict::Changed;
                pair.failedSide = side + 1;
                return;
            }
        if (readers[0])
            pair.hash1 = hashers[0].digest();
        if (readers[1])
            pair.hash2 = hashers[both && !different ? 0 : 1].digest();
        if ((!readers[0] && !*known[0]) || (!readers[1] && !*known[1])) {
            pair.verdict = ContentVerdict::Hashed;
            return;
        }
        if (different) {
            pair.verdict = ContentVerdict::Different;
            return;
        }
        const ContentHash a = pair.hash1 ? *pair.hash1 : *pair.known1;
        const ContentHash b = pair.hash2 ? *pair.hash2 : *pair.known2;
        pair.verdict =
            (readers[0] && readers[1]) || a == b ? ContentVerdict::Same : ContentVerdict::Different;
    }

  private:
    std::vector<char> one_;
    std::vector<char> two_;
};

}  // namespace

ContentHasher::ContentHasher() : state_(XXH3_createState()) {
    XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

ContentHasher::~ContentHasher() {
    XXH3_freeState(static_cast<XXH3_state_t*>(state_));
}

void ContentHasher::add(const void* data, std::size_t size) {
    XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, size);
}

void ContentHasher::copyFrom(const ContentHasher& other) {
    XXH3_copyState(static_cast<XXH3_state_t*>(state_),
                   static_cast<const XXH3_state_t*>(other.state_));
}

ContentHash ContentHasher::digest() const {
    return Of(XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state_)));
}

ContentReaders::ContentReaders(int threads, const std::atomic<bool>& stop,
                               std::atomic<std::int64_t>& bytesRead)
    : stop_(stop),
      bytesRead_(bytesRead),
      most_(static_cast<std::size_t>(threads > 0 ? std::min(threads, kMostWorkers)
                                                 : WorkerCount(kMostWorkers))) {}

ContentReaders::~ContentReaders() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void ContentReaders::add(ContentPair& pair) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&pair);
        ++added_;
    }
    // Workers are started as the pairs come: a few pairs take a few threads.
    if (workers_.size() < most_ && workers_.size() < inFlight()) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (workers_.empty())
                throw;
        }
    }
    wake_.notify_one();
}

void ContentReaders::waitSome(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::size_t before = finished_.load();
    read_.wait_for(lock, timeout, [&] { return finished_.load() != before; });
}

void ContentReaders::work() {
    PairReader reader;
    for (;;) {
        ContentPair* pair = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return ending_ || next_ < queue_.size(); });
            if (next_ >= queue_.size())
                return;
            pair = queue_[next_++];
        }
        if (stop_.load(std::memory_order_relaxed)) {
            pair->verdict = ContentVerdict::Unreadable;
            pair->error = ECANCELED;
        } else {
            reader.check(*pair, stop_, bytesRead_);
        }
        // Closed now: the caller opens the next pairs within a budget of open files.
        pair->one.reset();
        pair->two.reset();
        {
            std::lock_guard lock(mutex_);
            finished_.fetch_add(1, std::memory_order_release);
        }
        read_.notify_all();
    }
}

}  // namespace pairwell
