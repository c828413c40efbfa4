#pragma once

#include "platform/FileSystemServices.h"

namespace pairwell {

// FileSystemServices over POSIX calls: readdir for the entry types, lstat for exact times.
class PosixFileSystem : public FileSystemServices {
  public:
    bool enumerate(const std::string& folder, const Visitor& visit) override;
    bool folderexists(const std::string& path) override;
    bool fileexists(const std::string& path) override;
    std::optional<FileStatus> status(const std::string& path) override;
    CopyResult copyFile(const std::string& source, const std::string& target,
                        const std::string& targetRoot, const CopyExpectation& expectation) override;
    bool createFolder(const std::string& path, const std::string& root) override;
};

}  // namespace pairwell
