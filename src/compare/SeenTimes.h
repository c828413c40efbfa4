// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/FileTime.h"

namespace pairwell {

// What the modification times listed on one side show of the precision its file system
// keeps: a file system that says nanoseconds but stores whole seconds (ext4 with small
// inodes, ext3, shares served from them) is told by its times alone.
class SeenTimes {
  public:
    // Fewer files prove nothing: a tree unpacked from an archive has whole seconds anywhere,
    // and 8 files of a one-second disk all fall on even seconds once in 256.
    static constexpr std::int64_t kFewestFiles = 8;

    // One listed file's time; an unreadable (zero) time shows nothing.
    void add(const FileTime& time) {
        if (time.isZero())
            return;
        ++files_;
        whole_ = whole_ && time.nanoseconds == 0;
        even_ = even_ && whole_ && time.seconds % 2 == 0;
    }
    // The precision the times show: 1 s when all are whole seconds, 2 s when all are even
    // ones; 1 ns (nothing learnt) otherwise or with fewer than kFewestFiles.
    std::int64_t precisionNs() const;

  private:
    std::int64_t files_ = 0;
    bool whole_ = true;
    bool even_ = true;
};

}  // namespace pairwell
