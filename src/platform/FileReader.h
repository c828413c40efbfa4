// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/ContentKey.h"
#include "platform/FileTime.h"

namespace pairwell {

struct FileStatus;

// A plain file open for reading from its start, as one side hands it to a copy into another.
class FileReader {
  public:
    virtual ~FileReader() = default;
    // Its size and last-modified time as opened: the copy takes that time.
    virtual std::int64_t size() const = 0;
    virtual FileTime modified() const = 0;
    // The permission bits (owner, group, others) the copy takes.
    virtual std::uint32_t permissions() const = 0;
    // Up to size bytes into data: how many were read, 0 at the end, -1 when the read failed
    // (errno tells why).
    virtual std::int64_t read(char* data, std::size_t size) = 0;
    // Whether the file still has the size and time it was opened with: the copy of a file
    // written meanwhile is no copy.
    virtual bool unchanged() = 0;
    // The file's key as opened, and as it is now: a write since moves its change time. Nothing
    // where the side cannot tell; a comparison by content then trusts unchanged alone.
    virtual std::optional<ContentKey> key() const { return std::nullopt; }
    virtual std::optional<ContentKey> keyNow() { return std::nullopt; }
    // The whole file is about to be read from its start: the side may read ahead.
    virtual void readWhole() {}
    // The file's bytes are to come from its disk, not from what the system keeps of it: a
    // copy read back so proves what reached the disk. A side that keeps nothing ignores it.
    virtual void dropCached() {}
};

// Up to size bytes of reader into data, short reads filled up: fewer only at its end; -1 when a
// read failed (errno tells why).
inline std::int64_t ReadFull(FileReader& reader, char* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const std::int64_t n = reader.read(data + got, size - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

}  // namespace pairwell
