// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include "platform/FileSystemServices.h"

namespace pairwell {

// "." and "..", which a listing of a folder gives and nobody asks for.
inline bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

inline EntryType TypeFromMode(mode_t mode) {
    if (S_ISREG(mode))
        return EntryType::File;
    if (S_ISDIR(mode))
        return EntryType::Folder;
    if (S_ISLNK(mode))
        return EntryType::SymbolicLink;
    return EntryType::Other;
}

// The type a directory entry names; DT_UNKNOWN (some file systems) comes out as Other.
inline EntryType TypeFromDirent(unsigned char type) {
    switch (type) {
        case DT_REG:
            return EntryType::File;
        case DT_DIR:
            return EntryType::Folder;
        case DT_LNK:
            return EntryType::SymbolicLink;
        default:
            return EntryType::Other;
    }
}

}  // namespace pairwell
