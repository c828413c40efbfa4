#include "memory/PairMemory.h"

namespace pairwell {

namespace {

std::string Resolved(FileSystemServices& fs, const std::string& folder) {
    std::string resolved = fs.resolvedFolder(folder);
    return resolved.empty() ? folder : resolved;
}

}  // namespace

bool PairMemory::open(FileSystemServices& fs, const std::string& folder1,
                      const std::string& folder2, bool forSync) {
    memory_ = std::make_unique<SyncMemory>(folder_, Resolved(fs, folder1), Resolved(fs, folder2));
    const MemoryStatus status = forSync ? memory_->beginSync(files_) : memory_->read(files_);
    loaded_ = status.state == MemoryState::Loaded;
    if (status.state == MemoryState::HeldByAnotherSync) {
        say_(status.message);
        return false;
    }
    if (!loaded_) {
        files_ = RememberedFiles();
        say_(status.message.empty() ? "The sync memory cannot be used." : status.message);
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
