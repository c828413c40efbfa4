#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/FileSystemServices.h"

namespace pairwell {

// Opens a file of the folder dirFd for reading a copy from it, never following a link.
int OpenSourceFile(int dirFd, const char* leaf);

// Copies the open source file into the folder targetDirFd under leaf: the bytes go to a
// temporary file there that takes the target's place only once complete.
CopyResult CopyIntoFolder(int sourceFd, const struct stat& sourceStat, int targetDirFd,
                          const std::string& leaf, const CopyExpectation& expectation);

// Creates one folder level in parentFd; false when it exists or cannot be made.
bool CreateFolderAt(int parentFd, const char* name, mode_t mode);

}  // namespace pairwell
