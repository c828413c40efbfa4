#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/FileSystemServices.h"

namespace pairwell {

// FileSystemServices over POSIX calls: readdir for the entry types, lstat for exact times.
class PosixFileSystem : public FileSystemServices {
  public:
    PosixFileSystem() = default;
    // The open folders are a passing aid of one enumeration; a copy starts without any.
    PosixFileSystem(const PosixFileSystem&) : PosixFileSystem() {}
    PosixFileSystem& operator=(const PosixFileSystem&) { return *this; }
    ~PosixFileSystem() override;

    bool enumerate(const std::string& folder, const Visitor& visit) override;
    bool folderexists(const std::string& path) override;
    bool fileexists(const std::string& path) override;
    bool counterpartExists(const std::string& path) override;
    std::optional<FileStatus> status(const std::string& path) override;
    CopyResult copyFile(const std::string& source, const std::string& target,
                        const std::string& targetRoot, const CopyExpectation& expectation) override;
    bool createFolder(const std::string& path, const std::string& root,
                      const std::string& modelFolder) override;

  private:
    // A folder that names can be looked up in directly; fd -1 when it could not be opened.
    struct OpenFolder {
        std::string path;  // with its trailing separator
        int fd = -1;
    };
    // lstat, but while an enumeration runs a file of the folder being enumerated, or of the
    // last other folder asked about, is looked up by name in that open folder: the walk's
    // status calls then skip resolving the whole path again for every file.
    int statPath(const std::string& path, struct stat& st);
    // The other folder of path while an enumeration runs (opened on first use), or nullptr.
    OpenFolder* otherFolderOf(const std::string& path, const char*& name);
    void closeOther();
    // Whether name is listed as a plain file in the other folder, read once per folder.
    bool listedAsFile(const char* name);

    int enumerating_ = 0;  // depth of enumerate calls under way
    OpenFolder walked_;    // the folder being enumerated; its fd belongs to the DIR stream
    OpenFolder other_;     // owned; closed when the outermost enumeration ends
    bool otherListed_ = false;
    std::vector<std::string> otherFiles_;  // sorted names of other_'s plain files
};

}  // namespace pairwell
