// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystemServices.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"

namespace pairwell {

// These work on the host's file system; a fake answers for itself instead.

bool FileSystemServices::entryExists(const std::string& path) {
    // The link itself is looked at, so a dangling one counts as there. An error such as a denied
    // parent folder answers false instead of throwing.
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

bool FileSystemServices::folderReachable(const std::string& path) {
    std::error_code ignored;
    // Links are followed here: one to a folder answers true, a dangling one false.
    return std::filesystem::is_directory(path, ignored);
}

std::string FileSystemServices::writeFileAtomically(const std::string& path,
                                                    const std::string& content) {
    return WriteFileAtomically(path, content);
}

std::optional<std::string> FileSystemServices::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    // An empty file puts the failure on content, not on in, so it comes back as an empty string
    // rather than nothing.
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(content).str();
}

std::optional<std::string> FileSystemServices::readFileStart(const std::string& path,
                                                             std::size_t limit) {
    // Not blocking: a pipe or device put where a file was must not hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> start;
    struct stat info {};
    // Asked of the open descriptor, not the path, so the file checked is the one read even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string bytes(limit, '\0');
        std::size_t got = 0;
        // A read may give less than asked. With limit 10 and a 4-byte file, the first read gives
        // 4, the next 0, and bytes shrinks to 4.
        while (got < limit) {
            const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // npos marks a failed read, so the bytes already got are dropped instead of
                // passing for a short file.
                if (n < 0)
                    got = std::string::npos;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        if (got != std::string::npos) {
            bytes.resize(got);
            start = std::move(bytes);
        }
    }
    ::close(fd);
    return start;
}

}  // namespace pairwell
