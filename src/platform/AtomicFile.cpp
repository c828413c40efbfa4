// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/TemporaryName.h"

namespace pairwell {

namespace {

// Named like the copy's temporaries, so the walk skips it and a later run can clear it.
std::string TemporaryBeside(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // Keeps the slash: "notes/a.txt" gives "notes/", and a bare "a.txt" gives "", the current
    // folder. Staying in the same folder lets the rename work, as it cannot cross file systems.
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return folder + TemporaryFileName();
}

}  // namespace

std::string WriteFileAtomically(const std::string& path, const std::string& content) {
    std::string temporary;
    int fd = -1;
    // O_EXCL refuses a name already in use, so a clash draws another name, up to eight times; any
    // other error ends the loop at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = TemporaryBeside(path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return std::strerror(errno);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::string(std::strerror(error));
    };
    // A replaced file keeps its permission bits (set-id bits are never carried over).
    struct stat old;
    // lstat looks at a link itself, so a symbolic link's bits are not copied, and the rename
    // replaces the link, not its target.
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 0777) != 0)
        return fail(errno);
    std::size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // A write may take only part of the bytes; the next round goes on from there.
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that path does not come to name content still unwritten.
    if (::fsync(fd) != 0)
        return fail(errno);
    // Does not go through fail, which would close the descriptor twice.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    return {};
}

}  // namespace pairwell
