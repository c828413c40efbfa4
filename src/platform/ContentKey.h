// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "platform/FileTime.h"

struct stat;

namespace pairwell {

// What names one state of a file's content without reading it: a file whose key is unchanged
// since its hash was taken holds the same bytes (a write moves its change time).
struct ContentKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    FileTime modified;
    FileTime changed;
    bool operator==(const ContentKey&) const = default;
};

// The XXH3-128 hash of a file's whole content.
struct ContentHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const ContentHash&) const = default;
};

// A plain file's key as the listing's stat gave it, and what the hash cache said of it then.
struct ListedKey {
    ContentKey key;
    bool asked = false;  // the cache was ready and asked
    std::optional<ContentHash> kept;
};

// The hashes of files read by earlier comparisons by content, so that a file whose key has not
// moved since is not read again. It never decides a sync on its own: a hash is only taken for
// a file whose key is exactly the one it was taken with.
class HashCache {
  public:
    virtual ~HashCache() = default;
    // Asked by a comparison as its listings start: a cache kept on a disk may be read meanwhile
    // on a thread of its own.
    virtual void startLoading() {}
    // Asked by the comparison's thread once it has nothing to do but wait for the listings: a
    // cache whose reading has not begun yet (its thread still waits for a core) is read here.
    virtual void loadIfNotBegun() {}
    // Called once on the comparison's thread before the first find: a cache still being read
    // finishes here.
    virtual void prepare() {}
    // Whether find may be asked now, from any thread: a cache still being read answers false
    // (its caller then asks again after prepare).
    virtual bool ready() const { return true; }
    virtual std::optional<ContentHash> find(const ContentKey& key) const = 0;
    // Remembers the hash of a file just read; kept once the comparison's caller saves the cache.
    virtual void put(const ContentKey& key, const ContentHash& hash) = 0;
};

// The key of a file from its stat.
ContentKey KeyOf(const struct stat& st);

}  // namespace pairwell
