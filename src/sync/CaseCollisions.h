// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync/SyncContext.h"

namespace pairwell {

inline constexpr const char* kCaseCollisionReason =
    "another file differs from this one only in case and would land on the same file";
inline constexpr const char* kUnicodeCollisionReason =
    "another file's name is this one's in another Unicode form and would land on the same file";

// The rows of a pass that must not be copied because a target root takes names case-free and
// another row of the comparison names the same file there: written, one would overwrite the
// other, and every later run would do it again the other way. Names are taken there in their
// precomposed Unicode form (NFC) too, as shares and disks written by macOS may hold them.
class CaseCollisions {
  public:
    CaseCollisions() = default;
    // Every row of the comparison claims its path on each side, whatever its code, so a file
    // matched to another row (even a Same one) is never overwritten by a case variant.
    static CaseCollisions Find(const CompareStore& store, const CompareTable& list, bool caseFree1,
                               bool caseFree2);

    // Whether list row index, carrying code, would write onto such a shared file.
    bool refuses(std::int32_t index, SyncCode code) const { return reason(index, code); }
    // Why list row index, carrying code, is refused; nullptr when it is not.
    const char* reason(std::int32_t index, SyncCode code) const;
    bool none() const { return flags_.empty(); }

  private:
    static constexpr std::uint8_t kToFolder1 = 1;
    static constexpr std::uint8_t kToFolder2 = 2;
    // The names differ in Unicode form, not only in case.
    static constexpr std::uint8_t kUnicodeFolder1 = 4;
    static constexpr std::uint8_t kUnicodeFolder2 = 8;
    std::vector<std::uint8_t> flags_;  // per row of the list; empty when nothing is refused
};

// The collisions of list for the roots of the last comparison; none without a case-free root.
CaseCollisions FindCaseCollisions(SyncContext& ctx, const CompareTable& list);

// True, with the row's source and the reason added to FailReasons, when the row is refused.
bool RefuseCaseCollision(SyncContext& ctx, const CaseCollisions& collisions, std::int32_t index,
                         const CompareEntry& row);

// The path as a case-free file system compares it: ASCII letters folded to lower case.
std::string FoldAsciiCase(std::string_view path);
// The same, in precomposed Unicode form where the path is valid UTF-8 beyond ASCII.
std::string FoldCaseAndForm(std::string_view path);

}  // namespace pairwell
