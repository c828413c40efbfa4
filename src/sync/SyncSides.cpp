// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncSides.h"

namespace pairwell {

namespace {

// The store's side for root where it has one opened there; else one of this machine over fs.
std::shared_ptr<Side> SideAt(const std::shared_ptr<Side>& opened, const std::string& root,
                             FileSystemServices& fs) {
    // A side left from an earlier comparison of other roots is not this one's.
    if (opened && opened->root().size() >= root.size() && opened->root().starts_with(root) &&
        opened->root().find_first_not_of(kPathSeparator, root.size()) == std::string::npos)
        return opened;
    // An opened side is reused when its root differs from root by trailing separators at most: for
    // root "data", one opened at "data2" is passed over and a new local side is made.
    return std::make_shared<LocalSide>(fs, root);
}

}  // namespace

// A side counts here only when its root equals root exactly, so one left from other roots does not
// hide a local folder.
std::string LocalRootOf(const std::shared_ptr<Side>& side, const std::string& root) {
    return side && !dynamic_cast<const LocalSide*>(side.get()) && side->root() == root
               ? std::string()
               : root;
}

std::pair<std::shared_ptr<Side>, std::shared_ptr<Side>> SidesOf(const CompareStore& store,
                                                                FileSystemServices& fs) {
    return {SideAt(store.Side1, store.Folder1, fs), SideAt(store.Side2, store.Folder2, fs)};
}

SyncSides::SyncSides(const CompareStore& store, FileSystemServices& fs)
    : SyncSides(store, SidesOf(store, fs)) {}

// given1_ and given2_ keep the store's own pointers, null where SidesOf had to make a local side,
// because openFor compares them with the store again. Members are initialised in the order of
// their declaration, so side1_ and side2_ must stay declared before local_ and the transfers,
// which dereference them.
SyncSides::SyncSides(const CompareStore& store,
                     std::pair<std::shared_ptr<Side>, std::shared_ptr<Side>> sides)
    : given1_(store.Side1.get()),
      given2_(store.Side2.get()),
      folder1_(store.Folder1),
      folder2_(store.Folder2),
      side1_(std::move(sides.first)),
      side2_(std::move(sides.second)),
      local_{dynamic_cast<LocalSide*>(side1_.get()), dynamic_cast<LocalSide*>(side2_.get())},
      toFolder2_(*side1_, *side2_),
      toFolder1_(*side2_, *side1_) {}

bool SyncSides::openFor(const CompareStore& store) const {
    return store.Side1.get() == given1_ && store.Side2.get() == given2_ &&
           store.Folder1 == folder1_ && store.Folder2 == folder2_;
}

// One batch serves both ways only when both transfers report the same non-null services. When
// neither side is local, Folder 2's side makes the batch.
std::unique_ptr<CopyBatch> SyncSides::beginCopyBatch() {
    FileSystemServices* services = toFolder2_.localServices();
    if (services && services == toFolder1_.localServices())
        return toFolder2_.beginBatch();
    // A side of another machine batches the copies into it; the copies out of it go alone.
    if (!local_[1])
        return side2_->beginCopyBatchFrom(*side1_);
    if (!local_[0])
        return side1_->beginCopyBatchFrom(*side2_);
    // Both sides are local here, but without one set of services in common.
    return nullptr;
}

void SyncSides::watchCopies(const CopyWatch& watch) {
    toFolder2_.watchCopies(watch);
    toFolder1_.watchCopies(watch);
}

std::optional<std::string> SyncSides::below(SyncSide side, std::string_view path) {
    const std::string& root = of(side).root();
    if (!path.starts_with(root))
        return std::nullopt;
    // The separator after the root stays in the result unless the root ends with it: root "/a" and
    // path "/a/b" give "/b".
    return std::string(path.substr(root.size()));
}

std::optional<FileStatus> SyncSides::status(SyncSide side, const std::string& path) {
    const std::optional<std::size_t> at = cut(side, path);
    if (!at)
        return std::nullopt;
    // A local side's path of a file is the row's: asked as it is, without spelling it again.
    if (LocalSide* local = local_[side == SyncSide::Folder2 ? 1 : 0])
        return local->services().status(path);
    auto& learnt = learnt_[side == SyncSide::Folder2 ? 1 : 0];
    // A learnt answer is used up by the first call, a missing file's empty status included, so a
    // later call asks the side again and sees the file as it is by then.
    if (auto known = learnt.find(path); known != learnt.end()) {
        std::optional<FileStatus> status = known->second;
        learnt.erase(known);
        return status;
    }
    return of(side).status(std::string_view(path).substr(*at));
}

// Both maps are cleared even when paths names no row of a side, so no status of an earlier call
// survives.
void SyncSides::learnStatuses(const std::vector<std::pair<SyncSide, std::string>>& paths) {
    for (int i = 0; i < 2; ++i) {
        learnt_[i].clear();
        if (local_[i])
            continue;
        const SyncSide side = i == 1 ? SyncSide::Folder2 : SyncSide::Folder1;
        std::vector<std::string> rows;
        std::vector<std::string> below;
        for (const auto& [on, path] : paths)
            if (on == side)
                if (const std::optional<std::size_t> at = cut(side, path)) {
                    // rows and below grow together, so index k means the same file in both and in
                    // the answer.
                    rows.push_back(path);
                    below.push_back(path.substr(*at));
                }
        if (below.empty())
            continue;
        std::vector<std::optional<FileStatus>> found = of(side).statuses(below);
        // A row past the end of a shorter answer gets no entry, and status then asks for it alone.
        for (std::size_t k = 0; k < rows.size() && k < found.size(); ++k)
            learnt_[i].insert_or_assign(std::move(rows[k]), std::move(found[k]));
    }
}

// The reference points into the object ctx.sides holds, so it should not be kept across a change
// of the store's sides or roots: the next call then replaces that object.
SyncSides& SidesFor(SyncContext& ctx) {
    if (!ctx.sides || !ctx.sides->openFor(ctx.store))
        ctx.sides = std::make_shared<SyncSides>(ctx.store, ctx.fs);
    return *ctx.sides;
}

}  // namespace pairwell
