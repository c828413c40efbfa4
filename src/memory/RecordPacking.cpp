#include "memory/RecordPacking.h"

#include <cstdint>

namespace pairwell {

namespace {

constexpr std::uint32_t kUnreadableTime = 0xffff'ffff;
constexpr std::size_t kFixedBytes = 8 + 2 * (8 + 4);

void PutNumber(std::string& chunk, std::uint64_t value, int bytes) {
    for (int byte = 0; byte < bytes; ++byte)
        chunk.push_back(static_cast<char>((value >> (8 * byte)) & 0xff));
}

std::uint64_t GetNumber(const char* at, int bytes) {
    std::uint64_t value = 0;
    for (int byte = bytes - 1; byte >= 0; --byte)
        value = (value << 8) | static_cast<unsigned char>(at[byte]);
    return value;
}

void PutTime(std::string& chunk, const FileTime& time) {
    PutNumber(chunk, static_cast<std::uint64_t>(time.valid ? time.seconds : 0), 8);
    PutNumber(chunk, time.valid ? static_cast<std::uint32_t>(time.nanoseconds) : kUnreadableTime,
              4);
}

bool GetTime(const char* at, FileTime& time) {
    const auto nanoseconds = static_cast<std::uint32_t>(GetNumber(at + 8, 4));
    if (nanoseconds == kUnreadableTime) {
        time = FileTime::zero();
        return true;
    }
    time = FileTime{static_cast<std::int64_t>(GetNumber(at, 8)),
                    static_cast<std::int32_t>(nanoseconds), true};
    return nanoseconds < 1'000'000'000;
}

}  // namespace

void PackRecord(std::string& chunk, std::string_view path, const RememberedFile& file) {
    for (std::uint64_t length = path.size();; length >>= 7) {
        const unsigned char low = length & 0x7f;
        if (length < 0x80) {
            chunk.push_back(static_cast<char>(low));
            break;
        }
        chunk.push_back(static_cast<char>(low | 0x80));
    }
    chunk.append(path);
    PutNumber(chunk, static_cast<std::uint64_t>(file.size), 8);
    PutTime(chunk, file.time1);
    PutTime(chunk, file.time2);
}

bool UnpackRecords(std::string_view chunk, RememberedFiles& files) {
    const char* at = chunk.data();
    const char* const end = at + chunk.size();
    while (at < end) {
        std::uint64_t length = 0;
        for (int shift = 0;; shift += 7) {
            if (at == end || shift > 56)
                return false;
            const auto byte = static_cast<unsigned char>(*at++);
            length |= std::uint64_t{byte & 0x7fu} << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        if (length == 0 || static_cast<std::uint64_t>(end - at) < length + kFixedBytes)
            return false;
        const std::string_view path(at, length);
        at += length;
        RememberedFile file;
        file.size = static_cast<std::int64_t>(GetNumber(at, 8));
        if (file.size < 0 || !GetTime(at + 8, file.time1) || !GetTime(at + 20, file.time2))
            return false;
        at += kFixedBytes;
        files.append(path, file);
    }
    return true;
}

}  // namespace pairwell
