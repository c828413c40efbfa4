// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileSystemServices.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"

namespace pairwell {

// These work on the host's file system; a fake answers for itself instead.

bool FileSystemServices::entryExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

bool FileSystemServices::folderReachable(const std::string& path) {
    std::error_code ignored;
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
    content << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(content).str();
}

std::optional<std::string> FileSystemServices::readFileStart(const std::string& path,
                                                             std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string start(limit, '\0');
    in.read(start.data(), static_cast<std::streamsize>(limit));
    if (in.bad())
        return std::nullopt;
    start.resize(static_cast<std::size_t>(in.gcount()));
    return start;
}

}  // namespace pairwell
