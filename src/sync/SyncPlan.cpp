// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncPlan.h"

#include <algorithm>

#include "sync/CaseCollisions.h"
#include "sync/SyncProgress.h"
#include "sync/SyncRules.h"
#include "sync/SyncSides.h"

namespace pairwell {

namespace {

// The size is read from the side the copy comes from, so a replacement counts at its new size. A
// size the row does not hold adds 0 to the sum.
std::int64_t SourceBytes(const CompareEntry& row, bool toFolder2) {
    return (toFolder2 ? row.Bytes1() : row.Bytes2()).value_or(0);
}

// Asked as "not the opposite one-way mode", so that a double sync answers true here and for folder
// 2 alike.
bool WritesFolder1(SyncMode mode) {
    return mode != SyncMode::Left_to_Right;
}
bool WritesFolder2(SyncMode mode) {
    return mode != SyncMode::Right_to_Left;
}

// A plan of no more names than this shows them in its text.
constexpr std::size_t kNamedInText = 10;
// The details stop naming a part's files here: a list of a million names helps nobody.
constexpr std::size_t kNamedInDetails = 1000;

std::string FilesText(std::size_t count) {
    return std::to_string(count) + "  Files";
}

}  // namespace

// Walks the list once and puts a copy of each row into at most one of the plan's lists. The order
// of the tests decides which: conflict, not acted on, deletion, refused, then copy by direction.
// Only the last group adds to the byte totals, from which SpaceShortfalls later works.
SyncPlan PlanSync(SyncContext& ctx, SyncMode mode, View view) {
    SyncPlan plan;
    plan.mode = mode;
    plan.view = view;
    // From here on the pass's own view and mode pick the list and the rows, so the plan follows
    // the same choice as the sync; plan.view keeps the view asked for.
    const SyncPassMember& pass = SyncPassFor(view, mode);
    const ViewInfo& info = InfoOf(pass.view);
    const CompareTable& list = ctx.store.*info.list;
    // Built from the whole list before the walk, then asked about each row by its index i. The
    // index must therefore stay the row's place in this same list.
    const CaseCollisions collisions = FindCaseCollisions(ctx, list);
    for (std::int32_t i = 0; i < list.count(); ++i) {
        const CompareEntry& row = list[i];
        const SyncCode code = row.SyncCode();
        // Tested before the direction, so a one-way plan names its conflicts too, whichever way
        // they might have gone.
        if (code == SyncCode::Conflict) {
            plan.conflicts.push_back(row);
            continue;
        }
        if (code == SyncCode::Nothing || !ActsOn(pass.view, pass.mode, code)) {
            // A row is listed as left only when its code belongs to one of the two directions, as
            // a folder 2 to 1 code does in a folder 1 to 2 sync. Rows with other codes drop out of
            // the plan unnamed.
            if (info.toFolder2.has(code) || info.toFolder1.has(code))
                plan.left.push_back(row);
            continue;
        }
        // Deletions come before the collision check: they give no file a new name, and they add
        // nothing to the bytes needed.
        if (IsDeletion(code)) {
            plan.deletions.push_back(row);
        } else if (RefuseCaseCollision(ctx, collisions, i, row)) {
            plan.refused.push_back(row);
        } else if (info.toFolder2.has(code)) {
            (row.Conflict() ? plan.backToFolder2 : plan.toFolder2).push_back(row);
            // Ordinary copies and copies back share one total, as both take room in the same
            // folder.
            plan.bytesToFolder2 += SourceBytes(row, true);
        } else {
            (row.Conflict() ? plan.backToFolder1 : plan.toFolder1).push_back(row);
            plan.bytesToFolder1 += SourceBytes(row, false);
        }
    }
    // Only a folder the mode writes to is asked for its free space. The other stays empty, which
    // SpaceShortfalls passes over.
    if (WritesFolder1(mode))
        plan.freeFolder1 = SidesFor(ctx).side(false).freeSpace();
    if (WritesFolder2(mode))
        plan.freeFolder2 = SidesFor(ctx).side(true).freeSpace();
    return plan;
}

std::vector<SpaceShortfall> SpaceShortfalls(const SyncPlan& plan) {
    std::vector<SpaceShortfall> shortfalls;
    const struct {
        int folder;
        std::int64_t needed;
        std::optional<std::int64_t> free;
    } targets[] = {{2, plan.bytesToFolder2, plan.freeFolder2},
                   {1, plan.bytesToFolder1, plan.freeFolder1}};
    // An exact fit is no shortfall: 500 bytes needed with 500 free passes, 501 does not. An
    // unknown free space is never reported as too small.
    for (const auto& t : targets)
        if (t.free && t.needed > *t.free)
            shortfalls.push_back({t.folder, t.needed, *t.free});
    return shortfalls;
}

std::string SpaceShortfallText(const std::vector<SpaceShortfall>& shortfalls) {
    std::string text;
    for (const SpaceShortfall& s : shortfalls) {
        std::string needed = ByteCountText(s.needed);
        std::string free = ByteCountText(s.free);
        // Rounded alike, the figures would not show why the copies do not fit.
        if (needed == free) {
            // For example, 1540000 needed and 1510000 free both read "1.5 MB", so the text gives
            // "1540000 bytes" and "1510000 bytes" instead.
            needed = std::to_string(s.needed) + " bytes";
            free = std::to_string(s.free) + " bytes";
        }
        if (!text.empty())
            text += "; ";
        text += "the copies to folder " + std::to_string(s.folder) + " need " + needed + ", " +
                free + " free there";
    }
    return text;
}

std::string ByteCountText(std::int64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    // 999.96 kB reads as 1.0 MB, not 1000.0 kB.
    return ScaledByteText(bytes, 1000.0, kUnits, 999.95);
}

SyncPlanTexts SyncPlanText(const SyncPlan& plan, const CompareStore& store) {
    const std::string title(InfoOf(plan.view).title);
    SyncPlanTexts out;
    std::string& text = out.text;
    text = plan.mode == SyncMode::All
               ? "Double sync   '" + title + "'   between folder 1 and folder 2:"
           : plan.mode == SyncMode::Left_to_Right
               ? "Single sync   '" + title + "'   from folder 1 to folder 2:"
               : "Single sync   '" + title + "'   from folder 2 to folder 1:";
    // The plan keeps the deletions of both folders in one list; they are split here because each
    // folder gets its own heading.
    std::vector<CompareEntry> deleteIn2;
    std::vector<CompareEntry> deleteIn1;
    for (const CompareEntry& row : plan.deletions)
        (row.SyncCode() == SyncCode::DeleteFolder2 ? deleteIn2 : deleteIn1).push_back(row);
    // Summed again for each part, since the plan's totals put copies and copies back together.
    auto bytesOf = [](const std::vector<CompareEntry>& rows, bool toFolder2) {
        std::int64_t sum = 0;
        for (const CompareEntry& row : rows)
            sum += SourceBytes(row, toFolder2);
        return sum;
    };
    // The order here is the order shown. The rows are held by reference, so the plan and the two
    // deletion lists must outlive this table. A part without bytes shows its file count alone.
    const struct {
        std::string heading;
        const std::vector<CompareEntry>& rows;
        std::optional<std::int64_t> bytes;
    } parts[] = {
        {"Copy to folder 2:", plan.toFolder2, bytesOf(plan.toFolder2, true)},
        {"Copy to folder 1:", plan.toFolder1, bytesOf(plan.toFolder1, false)},
        {"Copy back to folder 2 (changed in folder 1, deleted in folder 2):", plan.backToFolder2,
         bytesOf(plan.backToFolder2, true)},
        {"Copy back to folder 1 (changed in folder 2, deleted in folder 1):", plan.backToFolder1,
         bytesOf(plan.backToFolder1, false)},
        {"Delete in folder 2 (into the trash):", deleteIn2, std::nullopt},
        {"Delete in folder 1 (into the trash):", deleteIn1, std::nullopt},
        {"Fail (the target takes their names for another file):", plan.refused, std::nullopt},
        {"Conflicts left as they are:", plan.conflicts, std::nullopt},
        {plan.mode == SyncMode::Left_to_Right
             ? "Left as they are (the other way, from folder 2 to folder 1):"
             : "Left as they are (the other way, from folder 1 to folder 2):",
         plan.left, std::nullopt},
    };
    // Counted over all parts before any is written, because the names are shown for the whole plan
    // or not at all: 6 copies and 5 conflicts make 11, over the limit of 10, so the text names
    // none of them.
    std::size_t named = 0;
    for (const auto& part : parts)
        named += part.rows.size();
    for (const auto& part : parts) {
        if (part.rows.empty())
            continue;
        // In name order, to be found in a long list; the grid keeps the order of the walk.
        std::vector<std::string> paths;
        paths.reserve(part.rows.size());
        for (const CompareEntry& row : part.rows)
            paths.push_back(RelativePath(row, store));
        // Plain byte order, in which "B" comes before "a".
        std::sort(paths.begin(), paths.end());
        // The message's lines end in CRLF; the details are plain text.
        auto names = [&](const char* lineEnd) {
            // Each name brings its line end in front, so the result can be put straight after a
            // heading or its figures.
            std::string list;
            for (std::size_t i = 0; i < paths.size() && i < kNamedInDetails; ++i)
                list += lineEnd + ("    " + paths[i]);
            // With 1200 rows, 1000 names are followed by "... and 200 more". The text never gets
            // this far, as it takes names only from small plans.
            if (part.rows.size() > kNamedInDetails)
                list += lineEnd + ("    ... and " +
                                   std::to_string(part.rows.size() - kNamedInDetails) + " more");
            return list;
        };
        text += "\r\n\r\n" + part.heading + "   " + FilesText(part.rows.size());
        if (part.bytes)
            text += ",  " + ByteCountText(*part.bytes);
        if (named <= kNamedInText)
            text += names("\r\n");
        // The blank line goes before every part but the first, so the details neither start nor
        // end with one.
        out.details += (out.details.empty() ? "" : "\n\n") + part.heading + names("\n");
    }

    auto freeText = [](const std::optional<std::int64_t>& free) {
        return free ? ByteCountText(*free) : std::string("not known");
    };
    text += "\r\n\r\nFree space:   ";
    if (WritesFolder1(plan.mode))
        text += "folder 1  " + freeText(plan.freeFolder1);
    // Only a double sync shows both folders, so only then is a separator needed.
    if (plan.mode == SyncMode::All)
        text += ",   ";
    if (WritesFolder2(plan.mode))
        text += "folder 2  " + freeText(plan.freeFolder2);
    const std::string shortfall = SpaceShortfallText(SpaceShortfalls(plan));
    if (!shortfall.empty())
        text += "\r\n\r\nNot enough room: " + shortfall + ".";
    return out;
}

}  // namespace pairwell
