// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncCopy.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "sync/SyncRules.h"
#include "sync/SyncSides.h"

namespace pairwell {

// Copies single files between two trees, creates the folders they need and words the reasons for
// failures. CopyNewFile tries ShellCopyFile first, then lets CreateFolderPath build the folders
// level by level through CreateOneFolder, and tries the copy again. ShellCopyFile leaves a Stop in
// ctx.state.CopyStopped, which CopyNewFile reads before it makes folders. Exceptions end in
// ShellCopyFile and CreateOneFolder, where they become a plain failure.
CopyResult ShellCopyFile(SyncContext& ctx, Transfer& transfer, std::string_view source,
                         std::string_view target, const CopyExpectation& expectation) {
    try {
        if (!ctx.options.filter.passes(source))
            return CopyResult::Failed;
        const CopyResult result = transfer.copy(source, target, expectation);
        // Set before the yield: should that throw, the catch answers Failed and only this flag
        // still tells of the Stop.
        if (result == CopyResult::Stopped)
            ctx.state.CopyStopped = true;
        ctx.yielder.yield();
        return result;
    } catch (...) {
        return CopyResult::Failed;
    }
}

bool TakesRowTarget(std::string_view source, std::string_view rowTarget) {
    // Without a separator rfind gives npos, and adding 1 wraps to 0, so the whole source is the
    // name. For source a/b.txt and row target A/b.txt the name has 5 characters and the separator
    // sits at 7 - 5 - 1 = 1. A target A/xb.txt ends in the name too, but has x at that place and
    // is refused.
    const std::string_view name = source.substr(source.rfind(kPathSeparator) + 1);
    return rowTarget.size() > name.size() && rowTarget.ends_with(name) &&
           rowTarget[rowTarget.size() - name.size() - 1] == kPathSeparator;
}

std::string NewFileTarget(std::string_view source, std::string_view rowTarget) {
    return std::string(TakesRowTarget(source, rowTarget) ? rowTarget : source);
}

CopyResult CopyNewFile(SyncContext& ctx, Transfer& transfer, std::string_view source,
                       std::string_view rowTarget) {
    // ShellCopyFile checks the filter too, but its refusal would look like any failed copy here
    // and folders would be made for a file that is left out.
    if (!ctx.options.filter.passes(source))
        return CopyResult::Failed;
    const std::string target = NewFileTarget(source, rowTarget);
    const CopyExpectation nothingThere{.targetMustBeAbsent = true, .targetModified = {}};
    if (ShellCopyFile(ctx, transfer, source, target, nothingThere) == CopyResult::Copied)
        return CopyResult::Copied;
    if (ctx.state.CopyStopped)
        return CopyResult::Stopped;  // no folders made after a Stop
    const int folderError = CreateFolderPath(ctx, transfer.to(), target, transfer.from());
    // Tried again whatever CreateFolderPath answered, since folders that already existed are no
    // obstacle. The result of this second attempt is the one the caller sees.
    CopyResult result = ShellCopyFile(ctx, transfer, source, target, nothingThere);
    // The folder it needed could not be made: that is why, not the folder missing.
    if (result == CopyResult::Failed && result.error == ENOENT && folderError != 0)
        result.error = folderError;
    return result;
}

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

std::string CopyFailureText(const CompareEntry& row, const CopyResult& result) {
    if (result == CopyResult::TargetChanged)
        return OperationOf(row.SyncCode()) == SyncOperation::Copy
                   ? "a file appeared in its place since the comparison"
                   : "the file it would replace changed since the comparison";
    // An error of 0 means no errno was told; its system text would describe success.
    return result.error != 0 ? ErrorText(result.error) : "the copy did not complete";
}

void KeepFailReason(SyncContext& ctx, const CompareEntry& row, std::string action,
                    std::string reason) {
    const SyncCode code = row.SyncCode();
    FailReason kept{
        .path = {}, .action = std::move(action), .where = {}, .reason = std::move(reason)};
    // A deletion names the file and the folder of one and the same side. A copy names the file it
    // reads and the folder it was meant for, which are on opposite sides.
    if (IsDeletion(code)) {
        kept.path = DeletedPath(row);
        kept.where = WrittenSide(code) == SyncSide::Folder1 ? "from folder 1" : "from folder 2";
    } else {
        kept.path = PathOn(row, ReadSide(code));
        kept.where = CopiesToFolder2(code) ? "to folder 2" : "to folder 1";
    }
    ctx.store.FailReasons.push_back(std::move(kept));
}

int CreateFolderPath(SyncContext& ctx, Side& into, std::string_view file, const Side& model,
                     std::vector<std::string>* created) {
    int failed = 0;
    std::string_view relative = file;
    std::string folder;
    // Each name but the last (the file's) is one folder level; empty names are doubled
    // separators and add no level.
    for (std::size_t cut; (cut = relative.find(kPathSeparator)) != std::string_view::npos;) {
        std::string_view name = relative.substr(0, cut);
        relative.remove_prefix(cut + 1);
        if (name.empty())
            continue;
        // For a//b/c.txt this grows to a/ and then a/b/; what remains, c.txt, has no separator and
        // ends the loop.
        folder += name;
        folder.push_back(kPathSeparator);
        // CreateOneFolder can answer false without setting errno, and a value left from an earlier
        // call would then be taken for this level's error.
        errno = 0;
        if (CreateOneFolder(ctx, into, folder, model)) {
            if (created)
                created->push_back(folder);
        } else if (failed == 0 && errno != EEXIST) {
            // Only the first error is kept, because the levels below a folder that could not be
            // made tend to fail as a consequence of it.
            failed = errno;
        }
    }
    return failed;
}

bool CreateOneFolder(SyncContext& ctx, Side& into, std::string_view folder, const Side& model) {
    try {
        if (!into.makeFolder(folder, model, folder))
            return false;
        ctx.yielder.yield();
        return true;
    } catch (...) {
    }
    return false;
}

void LearnTargetPrecision(SyncContext& ctx, bool intoFolder2) {
    const std::optional<std::int64_t> kept = SidesFor(ctx).side(intoFolder2).probeTimePrecision("");
    if (!kept)
        return;
    ctx.store.ComparedTimeRule = CoarsenedRule(ctx.store.ComparedTimeRule, ctx.options, *kept);
    RootTraits& traits = intoFolder2 ? ctx.store.Traits2 : ctx.store.Traits1;
    // The precision can only get coarser here: a probe finer than the value already held changes
    // nothing.
    traits.timePrecisionNs = std::max(traits.timePrecisionNs, *kept);
}

}  // namespace pairwell
