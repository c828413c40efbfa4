// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/MemoryVerdict.h"

namespace pairwell {

namespace {

// An unreadable time, now or then, proves nothing unchanged: such a copy is never deleted.
bool ChangedSince(const FileStatus& now, std::int64_t size, const FileTime& time,
                  const TimeRule& rule) {
    // A zero time on either side counts as changed even if the rule would call the times equal.
    return now.size != size || now.modified.isZero() || time.isZero() ||
           CompareFileTimes(now.modified, time, rule) != TimeOrder::Equal;
}

}  // namespace

// Compares the copies with each other, not with the record. JudgeAgainstMemory applies the same
// test, so skipping the lookup on false gives the same verdict, AsWithoutMemory.
bool MemoryMatters(const std::optional<FileStatus>& now1, const std::optional<FileStatus>& now2,
                   const TimeRule& rule) {
    return !now1 || !now2 || now1->size != now2->size ||
           CompareFileTimes(now1->modified, now2->modified, rule) != TimeOrder::Equal;
}

MemoryVerdict JudgeAgainstMemory(const std::optional<FileStatus>& now1,
                                 const std::optional<FileStatus>& now2,
                                 const RememberedFile* remembered, const TimeRule& rule) {
    if (remembered == nullptr)
        return MemoryVerdict::AsWithoutMemory;
    if (!now1 && !now2)
        return MemoryVerdict::Forgotten;
    // The record holds one size for both sides but a time for each. An absent copy gets false
    // here, so absence must be tested before these flags are read as "unchanged".
    const bool changed1 = now1 && ChangedSince(*now1, remembered->size, remembered->time1, rule);
    const bool changed2 = now2 && ChangedSince(*now2, remembered->size, remembered->time2, rule);
    // At least one copy exists from here on, so a missing second one means the first is there.
    if (!now2)
        return changed1 ? MemoryVerdict::ChangedInFolder1DeletedInFolder2
                        : MemoryVerdict::DeletedInFolder2;
    if (!now1)
        return changed2 ? MemoryVerdict::ChangedInFolder2DeletedInFolder1
                        : MemoryVerdict::DeletedInFolder1;
    // Two copies that agree now (the same edit made on both sides) need nothing, whatever
    // they were.
    if (!MemoryMatters(now1, now2, rule))
        return MemoryVerdict::AsWithoutMemory;
    // With 10 bytes remembered, copies of 12 and 15 bytes end here; 12 and an untouched 10 give
    // ModifiedInFolder1.
    if (changed1 && changed2)
        return MemoryVerdict::ChangedInBoth;
    if (changed1)
        return MemoryVerdict::ModifiedInFolder1;
    if (changed2)
        return MemoryVerdict::ModifiedInFolder2;
    // Reached when each copy matches its own remembered time but the two times differ from each
    // other.
    return MemoryVerdict::AsWithoutMemory;
}

MemoryVerdict JudgeUnremembered(const std::optional<FileStatus>& now1,
                                const std::optional<FileStatus>& now2) {
    // Times are not looked at: copies of equal size stay AsWithoutMemory however far apart their
    // times, as does a lone copy.
    return now1 && now2 && now1->size != now2->size ? MemoryVerdict::CreatedInBoth
                                                    : MemoryVerdict::AsWithoutMemory;
}

}  // namespace pairwell
