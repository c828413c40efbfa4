// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/PairMemory.h"

namespace pairwell {

namespace {

// Carries one pair's memory from opening to replacement. Both ways of opening make a SyncMemory
// keyed by the two resolved roots, a folder standing as given when resolving it answers an empty
// string. The status of taking or reading the pair passes through settle, which decides whether
// files_ may be judged by and whether the run may go on. Until one of the openings has run,
// replace answers false.
std::string Resolved(FileSystemServices& fs, const std::string& folder) {
    std::string resolved = fs.resolvedFolder(folder);
    return resolved.empty() ? folder : resolved;
}

}  // namespace

void PairMemory::start(FileSystemServices& fs, const std::string& folder1,
                       const std::string& folder2, bool forSync) {
    forSync_ = forSync;
    unread_ = false;
    memory_ = std::make_unique<SyncMemory>(folder_, Resolved(fs, folder1), Resolved(fs, folder2));
}

bool PairMemory::open(FileSystemServices& fs, const std::string& folder1,
                      const std::string& folder2, bool forSync) {
    start(fs, folder1, folder2, forSync);
    return settle(forSync ? memory_->beginSync(files_) : memory_->read(files_));
}

bool PairMemory::openForLater(FileSystemServices& fs, const std::string& folder1,
                              const std::string& folder2, bool forSync) {
    start(fs, folder1, folder2, forSync);
    if (forSync) {
        const MemoryStatus taken = memory_->takePair();
        if (!taken.ok())
            return settle(taken);
    }
    unread_ = true;
    return true;
}

const RememberedFiles* PairMemory::readRecords() {
    if (unread_) {
        unread_ = false;
        // What settle answers is not passed on: a read that fails here leaves loaded_ false, so
        // records() answers nullptr.
        settle(forSync_ ? memory_->beginSync(files_) : memory_->read(files_));
    }
    return records();
}

bool PairMemory::settle(const MemoryStatus& status) {
    loaded_ = status.state == MemoryState::Loaded;
    if (status.state == MemoryState::HeldByAnotherSync) {
        say_(status.message);
        return false;
    }
    if (!loaded_) {
        files_ = RememberedFiles();
        say_(status.message.empty() ? "The sync memory cannot be used." : status.message);
        // A pair with no memory yet is no fault, so a later replace that fails is still said and
        // answers false.
        unusable_ = status.state != MemoryState::NoMemoryYet;
        if (unusable_)
            say_("going on without it: nothing is deleted");
    }
    return true;
}

bool PairMemory::replace(const RememberedFiles& files) {
    if (!memory_)
        return false;
    const MemoryStatus status = memory_->replace(files);
    if (status.ok())
        return true;
    if (unusable_)
        return true;
    say_(status.message);
    return false;
}

}  // namespace pairwell
