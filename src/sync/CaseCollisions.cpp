// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/CaseCollisions.h"

#include <string>
#include <unordered_map>

#include "sync/SyncCopy.h"

namespace pairwell {

namespace {

// How many rows name each folded path below one root.
using Claims = std::unordered_map<std::string, std::int32_t>;

std::string KeyBelow(const std::string& path, const std::string& root) {
    return FoldAsciiCase(RelativePath(path, root));
}

// Rows that exist side by side in the comparison; NewChgList repeats NewList and ChgList.
std::vector<const CompareTable*> ClaimingLists(const CompareStore& store,
                                               const CompareTable& list) {
    if (&list == &store.NewChgList)
        return {&store.NewChgList, &store.SameList};
    if (&list == &store.NewList || &list == &store.ChgList || &list == &store.SameList)
        return {&store.NewList, &store.ChgList, &store.SameList};
    return {&list};
}

Claims CountClaims(const std::vector<const CompareTable*>& lists,
                   std::string (CompareEntry::*path)() const, const std::string& root) {
    Claims claims;
    for (const CompareTable* table : lists)
        table->forEach([&](const CompareEntry& row) {
            const std::string named = (row.*path)();
            if (!named.empty())
                ++claims[KeyBelow(named, root)];
        });
    return claims;
}

bool Shared(const Claims& claims, const std::string& path, const std::string& root) {
    if (path.empty())
        return false;
    auto found = claims.find(KeyBelow(path, root));
    return found != claims.end() && found->second > 1;
}

}  // namespace

std::string FoldAsciiCase(std::string_view path) {
    std::string folded(path);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

CaseCollisions CaseCollisions::Find(const CompareStore& store, const CompareTable& list,
                                    bool caseFree1, bool caseFree2) {
    CaseCollisions result;
    if (!caseFree1 && !caseFree2)
        return result;
    const auto lists = ClaimingLists(store, list);
    Claims claims1, claims2;
    if (caseFree1)
        claims1 = CountClaims(lists, &CompareEntry::File1, store.Folder1);
    if (caseFree2)
        claims2 = CountClaims(lists, &CompareEntry::File2, store.Folder2);
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(list.count()), 0);
    bool any = false;
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const CompareEntry& row = list[i];
        std::uint8_t& f = flags[static_cast<std::size_t>(i)];
        if (caseFree1 && Shared(claims1, row.File1(), store.Folder1))
            f |= kToFolder1;
        if (caseFree2 && Shared(claims2, row.File2(), store.Folder2))
            f |= kToFolder2;
        any = any || f != 0;
    }
    if (any)
        result.flags_ = std::move(flags);
    return result;
}

bool CaseCollisions::refuses(std::int32_t index, SyncCode code) const {
    if (flags_.empty() || index < 0 || static_cast<std::size_t>(index) >= flags_.size())
        return false;
    const std::uint8_t f = flags_[static_cast<std::size_t>(index)];
    switch (code) {
        case SyncCode::CopyToFolder2:
        case SyncCode::ReplaceFolder2:
            return (f & kToFolder2) != 0;
        case SyncCode::CopyToFolder1:
        case SyncCode::ReplaceFolder1:
            return (f & kToFolder1) != 0;
        default:
            return false;
    }
}

CaseCollisions FindCaseCollisions(SyncContext& ctx, const CompareTable& list) {
    return CaseCollisions::Find(ctx.store, list, ctx.store.Traits1.caseInsensitive,
                                ctx.store.Traits2.caseInsensitive);
}

bool RefuseCaseCollision(SyncContext& ctx, const CaseCollisions& collisions, std::int32_t index,
                         const CompareEntry& row) {
    if (!collisions.refuses(index, row.SyncCode()))
        return false;
    KeepFailReason(ctx, row, "did not copy", kCaseCollisionReason);
    return true;
}

}  // namespace pairwell
