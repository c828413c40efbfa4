// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/CaseCollisions.h"

#include <string>
#include <unordered_map>

#include "platform/UnicodeNames.h"
#include "sync/SyncCopy.h"

namespace pairwell {

namespace {

// How many rows name each folded path below one root.
using Claims = std::unordered_map<std::string, std::int32_t>;

// Counting and lookup both go through this key; if they folded differently, Shared would miss
// clashes.
std::string KeyBelow(const std::string& path, const std::string& root) {
    return FoldCaseAndForm(RelativePath(path, root));
}

// Rows that exist side by side in the comparison; NewChgList repeats NewList and ChgList.
std::vector<const CompareTable*> ClaimingLists(const CompareStore& store,
                                               const CompareTable& list) {
    // Lists are told apart by address, so list must be the store's own table and not a copy.
    // Adding NewList or ChgList beside NewChgList would count their rows twice and make each of
    // them look shared.
    if (&list == &store.NewChgList)
        return {&store.NewChgList, &store.SameList};
    if (&list == &store.NewList || &list == &store.ChgList || &list == &store.SameList)
        return {&store.NewList, &store.ChgList, &store.SameList};
    // Rows of any other list are checked only against each other.
    return {&list};
}

// The claims of each folded path below root; byCase gets those of the non-ASCII paths folded
// for case alone, to tell a clash of Unicode forms from one of case.
Claims CountClaims(const std::vector<const CompareTable*>& lists,
                   std::string (CompareEntry::*path)() const, const std::string& root,
                   Claims& byCase) {
    Claims claims;
    for (const CompareTable* table : lists)
        table->forEach([&](const CompareEntry& row) {
            const std::string named = (row.*path)();
            // A row without a file on this side claims nothing there; otherwise all such rows
            // would clash on the empty path.
            if (named.empty())
                return;
            ++claims[KeyBelow(named, root)];
            if (const std::string_view below = RelativePath(named, root); HasNonAscii(below))
                ++byCase[FoldAsciiCase(below)];
        });
    return claims;
}

// 0 when the path is its row's own, else the flag that says so, with unicode where the rows
// differ in Unicode form.
std::uint8_t Shared(const Claims& claims, const Claims& byCase, const std::string& path,
                    const std::string& root, std::uint8_t flag, std::uint8_t unicode) {
    if (path.empty())
        return 0;
    auto found = claims.find(KeyBelow(path, root));
    // The count includes the row's own claim, so 1 means that nobody else names the file.
    if (found == claims.end() || found->second <= 1)
        return 0;
    const std::string_view below = RelativePath(path, root);
    if (!HasNonAscii(below))
        return flag;
    auto sameCase = byCase.find(FoldAsciiCase(below));
    // Say two rows claim one key. If both spell é precomposed and differ in "TXT" and "txt",
    // byCase also holds 2 and only flag is set. If one spells é decomposed, byCase holds 1 for
    // each spelling, and 1 < 2 adds unicode.
    return sameCase != byCase.end() && sameCase->second >= found->second ? flag : flag | unicode;
}

}  // namespace

// Bytes outside A to Z stay as they are, so UTF-8 sequences survive and É and é remain different
// names.
std::string FoldAsciiCase(std::string_view path) {
    std::string folded(path);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::string FoldCaseAndForm(std::string_view path) {
    // Composing comes before folding. A decomposed É starts with a plain E, which folding first
    // would turn into é, while a precomposed É would stay as it is.
    if (std::string composed = NfcKey(path); !composed.empty())
        return FoldAsciiCase(composed);
    return FoldAsciiCase(path);
}

CaseCollisions CaseCollisions::Find(const CompareStore& store, const CompareTable& list,
                                    bool caseFree1, bool caseFree2) {
    CaseCollisions result;
    if (!caseFree1 && !caseFree2)
        return result;
    // Claims are counted over all these lists before any row is judged, since a clash may lie with
    // a later row or another list. Flags are kept only for the rows of list.
    const auto lists = ClaimingLists(store, list);
    Claims claims1, claims2, byCase1, byCase2;
    // A side that is not case-free gets neither claims nor flags: names differing in case are
    // separate files there.
    if (caseFree1)
        claims1 = CountClaims(lists, &CompareEntry::File1, store.Folder1, byCase1);
    if (caseFree2)
        claims2 = CountClaims(lists, &CompareEntry::File2, store.Folder2, byCase2);
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(list.count()), 0);
    bool any = false;
    // Every row of a clash is flagged, not just the later ones, so none of them wins by its place
    // in the list.
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const CompareEntry& row = list[i];
        std::uint8_t& f = flags[static_cast<std::size_t>(i)];
        if (caseFree1)
            f |= Shared(claims1, byCase1, row.File1(), store.Folder1, kToFolder1, kUnicodeFolder1);
        if (caseFree2)
            f |= Shared(claims2, byCase2, row.File2(), store.Folder2, kToFolder2, kUnicodeFolder2);
        any = any || f != 0;
    }
    // An empty flags_ is what none() reports and what lets reason() answer at once. The flags go
    // by row index, so they hold only while the list keeps its rows in order.
    if (any)
        result.flags_ = std::move(flags);
    return result;
}

const char* CaseCollisions::reason(std::int32_t index, SyncCode code) const {
    if (flags_.empty() || index < 0 || static_cast<std::size_t>(index) >= flags_.size())
        return nullptr;
    // The flags do not depend on the code, so a row's direction may change after Find without a
    // new count.
    const std::uint8_t f = flags_[static_cast<std::size_t>(index)];
    auto why = [](bool refused, bool unicode) -> const char* {
        return !refused ? nullptr : unicode ? kUnicodeCollisionReason : kCaseCollisionReason;
    };
    if (!IsCopy(code))
        return nullptr;
    // Only the side being written matters. With f = 11 (1 + 2 + 8) a copy to Folder 2 gets the
    // Unicode reason and one to Folder 1 the case reason; with f = 2, a copy to Folder 1 is not
    // refused.
    return WrittenSide(code) == SyncSide::Folder2
               ? why((f & kToFolder2) != 0, (f & kUnicodeFolder2) != 0)
               : why((f & kToFolder1) != 0, (f & kUnicodeFolder1) != 0);
}

CaseCollisions FindCaseCollisions(SyncContext& ctx, const CompareTable& list) {
    return CaseCollisions::Find(ctx.store, list, ctx.store.Traits1.caseInsensitive,
                                ctx.store.Traits2.caseInsensitive);
}

bool RefuseCaseCollision(SyncContext& ctx, const CaseCollisions& collisions, std::int32_t index,
                         const CompareEntry& row) {
    // row must be the entry at index in the list the collisions were found for, as the flags come
    // from the index and the code from the row.
    const char* reason = collisions.reason(index, row.SyncCode());
    if (!reason)
        return false;
    KeepFailReason(ctx, row, "did not copy", reason);
    return true;
}

}  // namespace pairwell
