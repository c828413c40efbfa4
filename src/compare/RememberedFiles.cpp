// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/RememberedFiles.h"

#include <bit>
#include <cstring>

namespace pairwell {

namespace {

// The last step of MurmurHash3: every input bit moves about half the output bits.
std::uint64_t Mix(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ull;
    value ^= value >> 33;
    return value;
}

// A hash of the bytes alone, the same on every machine and in every build: the fingerprint
// of the records is built on it.
std::size_t HashOf(std::string_view path) {
    std::uint64_t hash = 0x9e3779b97f4a7c15ull ^ path.size();
    std::size_t at = 0;
    for (; at + 8 <= path.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, path.data() + at, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        hash = std::rotl(hash ^ (word * 0x87c37b91114253d5ull), 31) * 0x4cf5ad432745937full;
    }
    std::uint64_t tail = 0;
    // Folds the last 0 to 7 bytes in with the first of them lowest, matching the byte order of the
    // full words above. For an 11-byte path these are bytes 10, 9 and 8, in that order.
    for (std::size_t byte = path.size(); byte > at; --byte)
        tail = (tail << 8) | static_cast<unsigned char>(path[byte - 1]);
    return static_cast<std::size_t>(Mix(hash ^ (tail * 0x87c37b91114253d5ull)));
}

// One record's share of the fingerprint.
std::uint64_t DigestOf(std::size_t pathHash, const RememberedFile& file) {
    std::uint64_t record = pathHash;
    for (const std::int64_t value :
         {file.size, file.time1.seconds, std::int64_t{file.time1.nanoseconds},
          std::int64_t{file.time1.valid}, file.time2.seconds, std::int64_t{file.time2.nanoseconds},
          std::int64_t{file.time2.valid}})
        record = Mix(record ^ static_cast<std::uint64_t>(value));
    return record;
}

// A table at most half full keeps probe runs short.
std::size_t SlotsFor(std::size_t count) {
    // The count stays a power of two because slotOf masks the hash instead of dividing. 8 entries
    // fit in 16 slots; 9 need 32.
    std::size_t slots = 16;
    while (slots < 2 * count)
        slots *= 2;
    return slots;
}

}  // namespace

void RememberedFiles::reserve(std::size_t count, std::size_t pathBytes) {
    // The table waits for the first add: records appended are indexed by finishAppending.
    paths_.reserve(pathBytes);
    entries_.reserve(count);
}

std::size_t RememberedFiles::slotOf(std::string_view path, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    // Wraps round at the end of the table. The search ends because the table is kept at most half
    // full, so an empty slot is always met. It needs a table that is not empty, which callers
    // ensure.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == 0)
            return slot;
        const Entry& entry = entries_[held - 1];
        if (entry.hash == hash && this->path(held - 1) == path)
            return slot;
    }
}

std::size_t RememberedFiles::indexOf(std::string_view path) const {
    if (slots_.empty())
        return kNone;
    const std::uint32_t held = slots_[slotOf(path, HashOf(path))];
    return held == 0 ? kNone : held - 1;
}

void RememberedFiles::grow() {
    // Sized for the room reserved, so that adding that many records indexes them once.
    entries_.reserve(2 * entries_.size() + 1);
    slots_.assign(SlotsFor(entries_.capacity()), 0);
    for (std::size_t index = 0; index < entries_.size(); ++index)
        slots_[slotOf(path(index), entries_[index].hash)] = static_cast<std::uint32_t>(index + 1);
}

void RememberedFiles::append(std::string_view path, const RememberedFile& file) {
    const std::size_t hash = HashOf(path);
    entries_.push_back(Entry{paths_.size(), path.size(), hash, file});
    paths_.append(path);
    fingerprint_ += DigestOf(hash, file);
}

void RememberedFiles::finishAppending() {
    slots_.assign(SlotsFor(entries_.size()), 0);
    const std::size_t mask = slots_.size() - 1;
    constexpr std::size_t kAhead = 16;
    bool repeated = false;
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        // The table is bigger than the caches: ask for slots ahead of their turn.
        if (index + kAhead < entries_.size())
            __builtin_prefetch(&slots_[entries_[index + kAhead].hash & mask], 1);
        const std::size_t slot = slotOf(path(index), entries_[index].hash);
        // An occupied slot can only mean the same path, since slotOf passes over other paths.
        repeated = repeated || slots_[slot] != 0;
        slots_[slot] = static_cast<std::uint32_t>(index + 1);
    }
    if (!repeated)
        return;
    // A path appended twice: the later record wins, as with add.
    RememberedFiles unique;
    // Adding in order keeps the first position but the last record: a, b, a becomes a with its
    // later record, then b. Later numbers move down accordingly.
    for (std::size_t index = 0; index < entries_.size(); ++index)
        unique.add(path(index), entries_[index].file);
    *this = std::move(unique);
}

void RememberedFiles::add(std::string_view path, const RememberedFile& file) {
    if (SlotsFor(entries_.size() + 1) > slots_.size())
        grow();
    const std::size_t hash = HashOf(path);
    const std::size_t slot = slotOf(path, hash);
    if (slots_[slot] != 0) {
        RememberedFile& held = entries_[slots_[slot] - 1].file;
        fingerprint_ += DigestOf(hash, file) - DigestOf(hash, held);
        held = file;
        return;
    }
    entries_.push_back(Entry{paths_.size(), path.size(), hash, file});
    paths_.append(path);
    fingerprint_ += DigestOf(hash, file);
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
}

}  // namespace pairwell
