// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ContentKey.h"

namespace pairwell {

// The hashes of files read by earlier comparisons by content, so that a file whose key has not
// moved since is not read again. It never decides a sync on its own: a hash is only taken for
// a file whose key is exactly the one it was taken with.
class HashCache {
  public:
    virtual ~HashCache() = default;
    // Asked by a comparison once its listings are under way: a cache kept on a disk may be read
    // meanwhile on a thread of its own (started no earlier: a second thread makes the listing's
    // one growth of the handle table wait for every core).
    virtual void startLoading() {}
    // Called once on the comparison's thread before the first find: a cache still being read
    // finishes here.
    virtual void prepare() {}
    virtual std::optional<ContentHash> find(const ContentKey& key) const = 0;
    // Remembers the hash of a file just read; kept once the comparison's caller saves the cache.
    virtual void put(const ContentKey& key, const ContentHash& hash) = 0;
};

}  // namespace pairwell
