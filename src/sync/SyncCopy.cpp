// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncCopy.h"

#include <algorithm>
#include <optional>

namespace pairwell {

bool ShellCopyFile(SyncContext& ctx, const std::string& source, const std::string& target,
                   const std::string& targetRoot, const CopyExpectation& expectation) {
    try {
        if (!ctx.options.filter.passes(source))
            return false;
        const CopyResult result = ctx.fs.copyFile(source, target, targetRoot, expectation);
        if (result == CopyResult::Stopped)
            ctx.state.CopyStopped = true;
        ctx.yielder.yield();
        return result == CopyResult::Copied;
    } catch (...) {
        return false;
    }
}

bool CopyNewFile(SyncContext& ctx, const std::string& source, const std::string& sourceRoot,
                 const std::string& targetRoot) {
    if (!ctx.options.filter.passes(source))
        return false;
    // A source outside its root has no place in the other tree.
    if (!std::string_view(source).starts_with(sourceRoot))
        return false;
    std::string target = targetRoot;
    target += RelativePath(source, sourceRoot);
    const CopyExpectation nothingThere{.targetMustBeAbsent = true, .targetModified = {}};
    if (ShellCopyFile(ctx, source, target, targetRoot, nothingThere))
        return true;
    if (ctx.state.CopyStopped)
        return false;  // no folders made after a Stop
    CreateFolderPath(ctx, targetRoot, target, sourceRoot);
    return ShellCopyFile(ctx, source, target, targetRoot, nothingThere);
}

void CreateFolderPath(SyncContext& ctx, const std::string& root, const std::string& targetFile,
                      const std::string& sourceRoot, std::vector<std::string>* created) {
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
        if (CreateOneFolder(ctx, folder, root, model) && created)
            created->push_back(folder);
    }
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
