/*
 * Converts remembered files to packed bytes and back. PackRecord appends one record at a time, and
 * UnpackRecords walks a chunk from front to back, checking that a record fits before reading its
 * fixed part. The two must agree on field order and widths, as nothing in the bytes marks the
 * fields.
 */
#include "memory/RecordPacking.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace pairwell {

namespace {

// Cannot clash with a real time, whose nanoseconds stay below 1,000,000,000.
constexpr std::uint32_t kUnreadableTime = 0xffff'ffff;
// The size, then two times of seconds and nanoseconds: 32 bytes after the path.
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
    // Paths vary in length, so a number can start at any address; memcpy reads it without needing
    // alignment.
    std::memcpy(&value, at, sizeof value);
    return LittleEndian(value);
}

void PutTime(std::string& chunk, const FileTime& time) {
    // The seconds of an unreadable time are written as 0, so all such times pack to the same
    // bytes.
    PutNumber(chunk, static_cast<std::uint64_t>(time.valid ? time.seconds : 0));
    PutNumber(chunk, time.valid ? static_cast<std::uint32_t>(time.nanoseconds) : kUnreadableTime);
}

bool GetTime(const char* at, FileTime& time) {
    const auto nanoseconds = GetNumber<std::uint32_t>(at + 8);
    if (nanoseconds == kUnreadableTime) {
        time = FileTime::zero();
        return true;
    }
    time = FileTime{static_cast<std::int64_t>(GetNumber<std::uint64_t>(at)),
                    static_cast<std::int32_t>(nanoseconds), true};
    return nanoseconds < 1'000'000'000;
}

}  // namespace

void PackRecord(std::string& chunk, std::string_view path, const RememberedFile& file) {
    // Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC, 0x02.
    for (std::uint64_t length = path.size();; length >>= 7) {
        const unsigned char low = length & 0x7f;
        if (length < 0x80) {
            chunk.push_back(static_cast<char>(low));
            break;
        }
        chunk.push_back(static_cast<char>(low | 0x80));
    }
    chunk.append(path);
    PutNumber(chunk, static_cast<std::uint64_t>(file.size));
    PutTime(chunk, file.time1);
    PutTime(chunk, file.time2);
}

bool UnpackRecords(std::string_view chunk, RememberedFiles& files) {
    const char* at = chunk.data();
    const char* const end = at + chunk.size();
    while (at < end) {
        std::uint64_t length = 0;
        for (int shift = 0;; shift += 7) {
            // At most nine bytes are taken, so length stays below 2^63 and adding kFixedBytes
            // below cannot wrap.
            if (at == end || shift > 56)
                return false;
            const auto byte = static_cast<unsigned char>(*at++);
            length |= std::uint64_t{byte & 0x7fu} << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        // Covers the path and the fixed part together, so the reads that follow need no checks of
        // their own. An empty path counts as malformed.
        if (length == 0 || static_cast<std::uint64_t>(end - at) < length + kFixedBytes)
            return false;
        const std::string_view path(at, length);
        at += length;
        RememberedFile file;
        file.size = static_cast<std::int64_t>(GetNumber<std::uint64_t>(at));
        // Offsets within the fixed part: the size at 0, time1 at 8, and time2 12 bytes later at
        // 20.
        if (file.size < 0 || !GetTime(at + 8, file.time1) || !GetTime(at + 20, file.time2))
            return false;
        at += kFixedBytes;
        files.append(path, file);
    }
    return true;
}

}  // namespace pairwell
