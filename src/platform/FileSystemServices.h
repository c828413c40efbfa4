#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileTime.h"

namespace pairwell {

enum class EntryType { File, Folder, SymbolicLink, Other };

struct DirectoryEntry {
    std::string_view name;  // a name, never a path; "." and ".." are never reported
    EntryType type;
};

// What a file's one stat tells: its size and last-modified time.
struct FileStatus {
    std::int64_t size = 0;
    FileTime modified;
};

enum class CopyResult { Copied, Failed, TargetChanged };

// What a replacement may overwrite: the target as the comparison saw it. A target with another
// time (or, for a new file, any target at all) was saved by someone since, and is kept.
struct CopyExpectation {
    bool targetMustBeAbsent = false;
    FileTime targetModified;  // checked when targetMustBeAbsent is false
};

// The file-system operations the program takes from the platform. Paths are byte strings
// exactly as the file system gives them.
class FileSystemServices {
  public:
    using Visitor = std::function<bool(const DirectoryEntry&)>;

    virtual ~FileSystemServices() = default;

    // Calls visit for every entry of folder in the file system's order, the entry's type taken
    // from the directory entry. Stops early when visit answers false. Answers false when the
    // folder could not be opened (missing, no access).
    virtual bool enumerate(const std::string& folder, const Visitor& visit) = 0;

    // True for a folder; a symbolic link is not followed.
    virtual bool folderexists(const std::string& path) = 0;
    // True for a plain file; a symbolic link is not followed.
    virtual bool fileexists(const std::string& path) = 0;
    // fileexists for the counterpart of a file being walked. It may answer from one listing of
    // the counterpart's folder taken during the walk, so a file removed from that folder in the
    // moments since can still count as present.
    virtual bool counterpartExists(const std::string& path) { return fileexists(path); }
    // Size and time of a plain file; nothing for a missing, unreadable or non-plain entry.
    virtual std::optional<FileStatus> status(const std::string& path) = 0;

    // Copies source onto target so that no target is ever lost or half-written: the bytes go
    // to a temporary file beside the target, renamed over it once complete with the source's
    // time and permissions. TargetChanged, and nothing written, when the target is no longer
    // what expectation says. No symbolic link below targetRoot is followed.
    virtual CopyResult copyFile(const std::string& source, const std::string& target,
                                const std::string& targetRoot,
                                const CopyExpectation& expectation) = 0;
    // Creates one folder level; false when it exists or the parent is missing. Below root no
    // symbolic link is followed; an empty root bounds nothing.
    virtual bool createFolder(const std::string& path, const std::string& root) = 0;

    // Names of the temporary files a copy in progress leaves; the walk skips them.
    static bool isTemporaryCopyName(std::string_view name);
};

inline constexpr char kPathSeparator = '/';

}  // namespace pairwell
