#include "cli/CliMemory.h"

#include <cstdio>

namespace pairwell::cli {

namespace {

std::string Resolved(FileSystemServices& fs, const std::string& folder) {
    std::string resolved = fs.resolvedFolder(folder);
    return resolved.empty() ? folder : resolved;
}

void Say(const MemoryStatus& status) {
    std::fprintf(stderr, "pairwell-cli: %s\n", status.message.c_str());
}

}  // namespace

bool CliMemory::open(FileSystemServices& fs, const std::string& folder1, const std::string& folder2,
                     bool forSync) {
    memory_ = std::make_unique<SyncMemory>(SyncMemory::DefaultFolder(), Resolved(fs, folder1),
                                           Resolved(fs, folder2));
    const MemoryStatus status = forSync ? memory_->beginSync(files_) : memory_->read(files_);
    loaded_ = status.state == MemoryState::Loaded;
    if (status.state == MemoryState::HeldByAnotherSync) {
        Say(status);
        return false;
    }
    if (!loaded_) {
        files_ = RememberedFiles();
        std::fprintf(
            stderr, "pairwell-cli: %s\n",
            status.message.empty() ? "The sync memory cannot be used." : status.message.c_str());
        unusable_ = status.state != MemoryState::NoMemoryYet;
        if (unusable_)
            std::fprintf(stderr, "pairwell-cli: going on without it: nothing is deleted\n");
    }
    return true;
}

bool CliMemory::replace(const RememberedFiles& files) {
    if (!memory_)
        return false;
    const MemoryStatus status = memory_->replace(files);
    if (status.ok())
        return true;
    if (unusable_)
        return true;
    Say(status);
    return false;
}

}  // namespace pairwell::cli
