// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "compare/RememberedFiles.h"
#include "memory/SyncMemory.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

// The memory of the pair's last sync as one run uses it: the pair is keyed by its two resolved
// roots, and a memory that is missing or cannot be read is said once through say, the run then
// going on as without it.
class PairMemory {
  public:
    using Say = std::function<void(const std::string&)>;
    explicit PairMemory(Say say, std::string folder = SyncMemory::DefaultFolder())
        : say_(std::move(say)), folder_(std::move(folder)) {}

    // A comparison reads the records; a sync takes the pair first. False only when another
    // sync holds the pair (said): nothing may be done then.
    bool open(FileSystemServices& fs, const std::string& folder1, const std::string& folder2,
              bool forSync);
    // As open, in two steps, so that the records can be read while the trees are listed: a
    // sync's pair is taken now (false, said, when another sync holds it: nothing may be done
    // then), and readRecords reads them.
    bool openForLater(FileSystemServices& fs, const std::string& folder1,
                      const std::string& folder2, bool forSync);
    // The records of a pair opened for later, read now, at most once.
    const RememberedFiles* readRecords();
    // The records to judge by; nullptr when there are none to trust.
    const RememberedFiles* records() const { return loaded_ ? &files_ : nullptr; }
    // The records after a verified sync, in one transaction; false (said) when not written.
    // A memory already said to be unusable is tried again quietly (a sync's records replace
    // damaged ones where the file allows it), and then counts as no failure.
    bool replace(const RememberedFiles& files);

  private:
    // The run's memory for the two roots.
    void start(FileSystemServices& fs, const std::string& folder1, const std::string& folder2,
               bool forSync);
    // What came of the read: false only when another sync holds the pair.
    bool settle(const MemoryStatus& status);

    Say say_;
    std::string folder_;
    std::unique_ptr<SyncMemory> memory_;
    RememberedFiles files_;
    bool loaded_ = false;
    bool unusable_ = false;  // said at open to be damaged, of another version or unavailable
    bool forSync_ = false;
    bool unread_ = false;  // opened for later, its records not read yet
};

}  // namespace pairwell
