// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncCopy.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "sync/SyncRules.h"

namespace pairwell {

CopyResult ShellCopyFile(SyncContext& ctx, const std::string& source, const std::string& target,
                         const std::string& targetRoot, const CopyExpectation& expectation) {
    try {
        if (!ctx.options.filter.passes(source))
            return CopyResult::Failed;
        const CopyResult result = ctx.fs.copyFile(source, target, targetRoot, expectation);
        if (result == CopyResult::Stopped)
            ctx.state.CopyStopped = true;
        ctx.yielder.yield();
        return result;
    } catch (...) {
        return CopyResult::Failed;
    }
}

std::string NewFileTarget(const std::string& source, const std::string& sourceRoot,
                          const std::string& targetRoot, const std::string& rowTarget) {
    const std::string_view name = std::string_view(source).substr(source.rfind(kPathSeparator) + 1);
    if (rowTarget.size() > targetRoot.size() + name.size() && rowTarget.starts_with(targetRoot) &&
        rowTarget.ends_with(name) &&
        rowTarget[rowTarget.size() - name.size() - 1] == kPathSeparator)
        return rowTarget;
    std::string target = targetRoot;
    target += RelativePath(source, sourceRoot);
    return target;
}

CopyResult CopyNewFile(SyncContext& ctx, const std::string& source, const std::string& sourceRoot,
                       const std::string& targetRoot, const std::string& rowTarget) {
    if (!ctx.options.filter.passes(source))
        return CopyResult::Failed;
    // A source outside its root has no place in the other tree.
    if (!std::string_view(source).starts_with(sourceRoot))
        return CopyResult::Failed;
    const std::string target = NewFileTarget(source, sourceRoot, targetRoot, rowTarget);
    const CopyExpectation nothingThere{.targetMustBeAbsent = true, .targetModified = {}};
    if (ShellCopyFile(ctx, source, target, targetRoot, nothingThere) == CopyResult::Copied)
        return CopyResult::Copied;
    if (ctx.state.CopyStopped)
        return CopyResult::Stopped;  // no folders made after a Stop
    const int folderError = CreateFolderPath(ctx, targetRoot, target, sourceRoot);
    CopyResult result = ShellCopyFile(ctx, source, target, targetRoot, nothingThere);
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
    return result.error != 0 ? ErrorText(result.error) : "the copy did not complete";
}

void KeepFailReason(SyncContext& ctx, const CompareEntry& row, std::string action,
                    std::string reason) {
    const SyncCode code = row.SyncCode();
    FailReason kept{
        .path = {}, .action = std::move(action), .where = {}, .reason = std::move(reason)};
    if (IsDeletion(code)) {
        kept.path = DeletedPath(row);
        kept.where = WrittenSide(code) == SyncSide::Folder1 ? "from folder 1" : "from folder 2";
    } else {
        kept.path = PathOn(row, ReadSide(code));
        kept.where = CopiesToFolder2(code) ? "to folder 2" : "to folder 1";
    }
    ctx.store.FailReasons.push_back(std::move(kept));
}

int CreateFolderPath(SyncContext& ctx, const std::string& root, const std::string& targetFile,
                     const std::string& sourceRoot, std::vector<std::string>* created) {
    int failed = 0;
    std::string_view relative = RelativePath(targetFile, root);
    std::string folder = root;
    // Each name but the last (the file's) is one folder level; empty names are doubled
    // separators and add no level.
    for (std::size_t cut; (cut = relative.find(kPathSeparator)) != std::string_view::npos;) {
        std::string_view name = relative.substr(0, cut);
        relative.remove_prefix(cut + 1);
        if (name.empty())
            continue;
        if (!folder.empty() && folder.back() != kPathSeparator)
            folder.push_back(kPathSeparator);
        folder += name;
        std::string model = sourceRoot;
        model += RelativePath(folder, root);
        errno = 0;
        if (CreateOneFolder(ctx, folder, root, model)) {
            if (created)
                created->push_back(folder);
        } else if (failed == 0 && errno != EEXIST) {
            failed = errno;
        }
    }
    return failed;
}

bool CreateOneFolder(SyncContext& ctx, const std::string& folder, const std::string& root,
                     const std::string& modelFolder) {
    try {
        if (!ctx.fs.createFolder(folder, root, modelFolder))
            return false;
        ctx.yielder.yield();
        return true;
    } catch (...) {
    }
    return false;
}

void LearnTargetPrecision(SyncContext& ctx, bool intoFolder2) {
    const std::optional<std::int64_t> kept =
        ctx.fs.probeTimePrecision(intoFolder2 ? ctx.store.Folder2 : ctx.store.Folder1);
    if (!kept)
        return;
    ctx.store.ComparedTimeRule = CoarsenedRule(ctx.store.ComparedTimeRule, ctx.options, *kept);
    RootTraits& traits = intoFolder2 ? ctx.store.Traits2 : ctx.store.Traits1;
    traits.timePrecisionNs = std::max(traits.timePrecisionNs, *kept);
}

}  // namespace pairwell
