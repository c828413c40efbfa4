// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "memory/SyncMemory.h"
#include "platform/ContentKey.h"

namespace pairwell {

class MemoryDatabase;

enum class HashCacheState {
    Loaded,        // the cache was read (maybe empty: no memory file, or no cache in it yet)
    Saved,         // what was put is written (or nothing was put)
    Dropped,       // the cache was damaged: it starts empty, and the next save replaces it whole
    Corrupt,       // the memory's file itself is damaged: left as it is, nothing saved
    OtherVersion,  // the file is of a newer program or not a memory: left as it is
    Unavailable,   // the file cannot be made, read or written; a failed save keeps the old cache
};

// Anything but Loaded and Saved comes with a message for the caller to show once; the cache
// stays usable whatever the state, at worst empty.
struct HashCacheStatus {
    HashCacheState state = HashCacheState::Unavailable;
    std::string message;
    bool ok() const { return state == HashCacheState::Loaded || state == HashCacheState::Saved; }
};

// The hashes of the files that comparisons by content read, kept in a table of their own in
// the sync memory's database file, beside the pairs' records but tied to none: any pair finds
// any file's hash by the file's key. Each entry is 26 bytes (the key's 64-bit XXH3 digest, the
// 128-bit hash and the day it was last put or found), packed with the others of its shard into
// one row, so that a save rewrites only the shards that got something new.
//
// The table is no part of the file's versioned layout: an earlier program ignores it, and the
// cache makes it when it first saves. A shard that fails its check drops the whole cache
// (Dropped), as a hash cannot be trusted in part. An entry neither put nor found for kKeptDays
// leaves the cache when its shard is next written (a file that changed leaves its old key's
// entry behind); one found after kRefreshDays is dated anew by the next save.
class ContentHashCache : public HashCache {
  public:
    static constexpr const char* kTableName = "content_hashes";
    static constexpr int kKeptDays = 90;
    static constexpr int kRefreshDays = 30;
    // The time now, in seconds since the epoch.
    using Clock = std::function<std::int64_t()>;

    explicit ContentHashCache(std::string folder = SyncMemory::DefaultFolder(), Clock clock = {});
    ~ContentHashCache() override;
    ContentHashCache(const ContentHashCache&) = delete;
    ContentHashCache& operator=(const ContentHashCache&) = delete;

    // Reads the whole cache into memory, making no file; what was put before is kept.
    HashCacheStatus open();
    // open on a thread of its own, so that a comparison lists its trees meanwhile; prepare (or
    // opened, which answers its status, opening it now where nothing did) waits for it.
    void startLoading() override;
    void loadIfNotBegun() override;
    HashCacheStatus opened();
    void prepare() override;
    bool ready() const override { return readIn_.load(std::memory_order_acquire); }
    // A lookup in memory. A key with a time that could not be read names no content.
    std::optional<ContentHash> find(const ContentKey& key) const override;
    void put(const ContentKey& key, const ContentHash& hash) override;
    // Writes what was put since open into the file in one transaction, each entry replacing
    // any other process's of the same key; a failure keeps the table as it was. Makes the
    // file and its layout where missing. Nothing is opened when nothing was put.
    HashCacheStatus save();

    std::string databasePath() const;
    // What names key in the table: the 64-bit XXH3 of its fields, little-endian.
    static std::uint64_t KeyDigest(const ContentKey& key);

    // One entry as the table holds it.
    struct Entry {
        std::uint64_t digest = 0;
        ContentHash hash;
        std::uint16_t day = 0;  // since the epoch
    };

  private:
    // What open does, loaded_ aside.
    HashCacheStatus read();
    // Merges entries into the shards they fall in, in the transaction already begun; fresh
    // starts from an empty table, otherwise damaged tells that a shard met failed its check.
    HashCacheStatus writeShards(MemoryDatabase& database, const std::vector<Entry>& entries,
                                bool fresh, bool& damaged);

    int today() const;

    std::string folder_;
    Clock clock_;
    std::thread ahead_;
    HashCacheStatus aheadStatus_;
    bool started_ = false;
    std::atomic<bool> begun_{false};   // the reading started ahead has begun, on some thread
    std::atomic<bool> readIn_{false};  // open has read the table: find may be asked
    int openedOn_ = 0;
    std::vector<Entry> loaded_;  // sorted by digest
    // Where the entries of each bucket begin in loaded_, the buckets named by the digests' top
    // bucketBits_ bits.
    int bucketBits_ = 12;
    std::vector<std::uint32_t> bucketStart_;
    mutable std::mutex mutex_;  // guards put_, found_ and unsaved_
    std::unordered_map<std::uint64_t, ContentHash> put_;
    std::atomic<bool> anyPut_{false};
    // Entries found whose day is older than kRefreshDays, dated anew by the next save.
    mutable std::unordered_map<std::uint64_t, ContentHash> found_;
    mutable bool unsaved_ = false;
    bool dropped_ = false;  // the table was found damaged: the next save replaces it whole
};

}  // namespace pairwell
