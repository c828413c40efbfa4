// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/RecordPacking.h"

#include "compare/Text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pairwell {

namespace {

// Packs remembered files into chunks of bytes and reads them back, in two layouts: Whole, which is
// only read here, and Shared, which RecordPacker writes and UnpackShared reads. A Shared record
// gives the length of the prefix its path has in common with the record before, then the rest of
// the path, the size, a flag byte and up to two times. Records must therefore be read in the order
// they were packed. The readers answer false at the first bad record, the ones before it staying
// appended to files.
constexpr std::uint32_t kUnreadableTime = 0xffff'ffff;
// The size, then 8 bytes of seconds and 4 of nanoseconds for each of the two times: 32 bytes after
// the path.
constexpr std::size_t kFixedBytes = 8 + 2 * (8 + 4);

// Little-endian numbers, moved whole where the machine is little-endian too.
template <class Number>
Number LittleEndian(Number value) {
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof value == 8)
            return __builtin_bswap64(value);
        else
            return __builtin_bswap32(value);
    }
    return value;
}

template <class Number>
void PutNumber(std::string& chunk, Number value) {
    value = LittleEndian(value);
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    chunk.append(bytes, sizeof value);
}

template <class Number>
Number GetNumber(const char* at) {
    Number value;
    std::memcpy(&value, at, sizeof value);
    return LittleEndian(value);
}

// Seven bits to a byte, lowest first, the top bit telling that more follow: 300 becomes 0xAC 0x02.
void PutVarint(std::string& chunk, std::uint64_t value) {
    for (;; value >>= 7) {
        const unsigned char low = value & 0x7f;
        if (value < 0x80) {
            chunk.push_back(static_cast<char>(low));
            return;
        }
        chunk.push_back(static_cast<char>(low | 0x80));
    }
}

bool GetVarint(const char*& at, const char* end, std::uint64_t& value) {
    value = 0;
    for (int shift = 0;; shift += 7) {
        // Ten bytes hold 64 bits, the tenth at shift 63; an eleventh would shift by more than the
        // width, which is undefined.
        if (at == end || shift > 63)
            return false;
        const auto byte = static_cast<unsigned char>(*at++);
        value |= std::uint64_t{byte & 0x7fu} << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
}

bool GetTime(const char* at, FileTime& time) {
    const auto nanoseconds = GetNumber<std::uint32_t>(at + 8);
    // The marker lies above the range of real nanoseconds, so no time can be mistaken for it; the
    // seconds beside it are ignored.
    if (nanoseconds == kUnreadableTime) {
        time = FileTime::zero();
        return true;
    }
    time = FileTime{static_cast<std::int64_t>(GetNumber<std::uint64_t>(at)),
                    static_cast<std::int32_t>(nanoseconds), true};
    return nanoseconds < 1'000'000'000;
}

// The flags of a Shared record.
constexpr unsigned char kTime1Readable = 1;
constexpr unsigned char kTime2Readable = 2;
// Set only together with the other two flags; the record then holds one time for both.
constexpr unsigned char kTime2AsTime1 = 4;

void PutSharedTime(std::string& chunk, const FileTime& time) {
    const auto seconds = static_cast<std::uint64_t>(time.seconds);
    // Zigzag, so that times shortly before the epoch stay short as well: -1 becomes 1, 1 becomes 2
    // and -2 becomes 3.
    PutVarint(chunk, (seconds << 1) ^ (time.seconds < 0 ? ~std::uint64_t{0} : 0));
    PutNumber(chunk, static_cast<std::uint32_t>(time.nanoseconds));
}

bool GetSharedTime(const char*& at, const char* end, FileTime& time) {
    std::uint64_t zigzag = 0;
    if (!GetVarint(at, end, zigzag) || end - at < 4)
        return false;
    const auto nanoseconds = GetNumber<std::uint32_t>(at);
    at += 4;
    // The lowest bit becomes a mask of all ones or all zeros: 3 gives 1 flipped by all ones, which
    // is -2.
    time = FileTime{static_cast<std::int64_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1)),
                    static_cast<std::int32_t>(nanoseconds), true};
    return nanoseconds < 1'000'000'000;
}

bool UnpackWhole(std::string_view chunk, RememberedFiles& files) {
    const char* at = chunk.data();
    const char* const end = at + chunk.size();
    while (at < end) {
        std::uint64_t length = 0;
        // The length is held against what is left before it is subtracted, so a huge one can
        // neither wrap around nor move past the end.
        if (!GetVarint(at, end, length) || length == 0 ||
            static_cast<std::uint64_t>(end - at) < length ||
            static_cast<std::uint64_t>(end - at) - length < kFixedBytes)
            return false;
        const std::string_view path(at, length);
        at += length;
        RememberedFile file;
        file.size = static_cast<std::int64_t>(GetNumber<std::uint64_t>(at));
        if (file.size < 0 || !GetTime(at + 8, file.time1) || !GetTime(at + 20, file.time2))
            return false;
        at += kFixedBytes;
        files.append(path, file);
    }
    return true;
}

bool UnpackShared(std::string_view chunk, RememberedFiles& files) {
    const char* at = chunk.data();
    const char* const end = at + chunk.size();
    std::string path;
    while (at < end) {
        std::uint64_t shared = 0;
        std::uint64_t rest = 0;
        // The path starts empty, so the first record of a chunk must share nothing; an empty path
        // is refused.
        if (!GetVarint(at, end, shared) || shared > path.size() || !GetVarint(at, end, rest) ||
            rest > static_cast<std::uint64_t>(end - at) || shared + rest == 0)
            return false;
        path.resize(shared);
        path.append(at, rest);
        at += rest;
        std::uint64_t size = 0;
        if (!GetVarint(at, end, size) || size > static_cast<std::uint64_t>(INT64_MAX) || at == end)
            return false;
        const auto flags = static_cast<unsigned char>(*at++);
        if ((flags & ~(kTime1Readable | kTime2Readable | kTime2AsTime1)) != 0 ||
            ((flags & kTime2AsTime1) &&
             (flags & (kTime1Readable | kTime2Readable)) != (kTime1Readable | kTime2Readable)))
            return false;
        RememberedFile file;
        file.size = static_cast<std::int64_t>(size);
        if ((flags & kTime1Readable) && !GetSharedTime(at, end, file.time1))
            return false;
        if (flags & kTime2AsTime1)
            file.time2 = file.time1;
        else if ((flags & kTime2Readable) && !GetSharedTime(at, end, file.time2))
            return false;
        files.append(path, file);
    }
    return true;
}

}  // namespace

void RecordPacker::pack(std::string& chunk, std::string_view path, const RememberedFile& file) {
    // After "docs/a.txt", the path "docs/b.txt" is stored as 5, 5 and "b.txt". A chunk's first
    // record must meet an empty previous_, as the reader starts each chunk with no path.
    const std::size_t shared = SharedPrefixLength(path, previous_);
    PutVarint(chunk, shared);
    PutVarint(chunk, path.size() - shared);
    chunk.append(path.substr(shared));
    previous_.assign(path);
    PutVarint(chunk, static_cast<std::uint64_t>(file.size));
    // Two unreadable times are not counted as equal, since the reader takes this flag only with
    // both times readable.
    const bool asTime1 = file.time1.valid && file.time2.valid && file.time1 == file.time2;
    chunk.push_back(static_cast<char>((file.time1.valid ? kTime1Readable : 0) |
                                      (file.time2.valid ? kTime2Readable : 0) |
                                      (asTime1 ? kTime2AsTime1 : 0)));
    if (file.time1.valid)
        PutSharedTime(chunk, file.time1);
    if (file.time2.valid && !asTime1)
        PutSharedTime(chunk, file.time2);
}

bool UnpackRecords(std::string_view chunk, Packing packing, RememberedFiles& files) {
    switch (packing) {
        case Packing::Whole:
            return UnpackWhole(chunk, files);
        case Packing::Shared:
            return UnpackShared(chunk, files);
    }
    return false;
}

}  // namespace pairwell
