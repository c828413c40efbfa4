// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Transfer.h"
#include "sync/SyncContext.h"

namespace pairwell {

// The sides of store's comparison: those it opened, else sides of this machine over fs for
// its two roots.
std::pair<std::shared_ptr<Side>, std::shared_ptr<Side>> SidesOf(const CompareStore& store,
                                                                FileSystemServices& fs);

// The folder the file system services bind for a root of store: the root itself, or "" where
// the store's side there is not a folder of this machine.
std::string LocalRootOf(const std::shared_ptr<Side>& side, const std::string& root);

// The two sides a sync works on and the transfers between them. A row's paths are spelt from
// the store's roots; below is where each lies under its side's root.
class SyncSides {
  public:
    SyncSides(const CompareStore& store, FileSystemServices& fs);
    SyncSides(const CompareStore& store,
              std::pair<std::shared_ptr<Side>, std::shared_ptr<Side>> sides);
    SyncSides(const SyncSides&) = delete;
    SyncSides& operator=(const SyncSides&) = delete;

    // Whether these are still the sides of store's comparison.
    bool openFor(const CompareStore& store) const;

    Side& of(SyncSide side) { return side == SyncSide::Folder1 ? *side1_ : *side2_; }
    Side& side(bool folder2) { return folder2 ? *side2_ : *side1_; }
    // The copies into Folder 2 (from Folder 1), or into Folder 1.
    Transfer& into(bool folder2) { return folder2 ? toFolder2_ : toFolder1_; }

    // A batch for the copies both ways, where one set of services makes them all; nullptr
    // where the copies go one at a time.
    std::unique_ptr<CopyBatch> beginCopyBatch();
    void watchCopies(const CopyWatch& watch);

    // Where the part of a row's path on side below its root starts; nothing where it lies
    // outside.
    std::optional<std::size_t> cut(SyncSide side, std::string_view path) {
        const std::string& root = of(side).root();
        return path.starts_with(root) ? std::optional(root.size()) : std::nullopt;
    }
    // The part of a row's path on side below its root; nothing where it lies outside.
    std::optional<std::string> below(SyncSide side, std::string_view path);
    // Whether side's files are hashed by the side where they are rather than read here.
    bool hashedWhereFilesAre(SyncSide side) {
        std::optional<bool>& far = hashedWhere_[side == SyncSide::Folder1 ? 0 : 1];
        if (!far)
            far = of(side).traits().hashesWhereFilesAre;
        return *far;
    }
    // The status of a row's file on side; nothing where it is missing or lies outside.
    std::optional<FileStatus> status(SyncSide side, const std::string& path);
    // The statuses of many rows' files, asked together where a side is not of this machine and
    // kept for status to answer once each: a far side answers them in one request, not one
    // each. Those kept from an earlier call are dropped.
    void learnStatuses(const std::vector<std::pair<SyncSide, std::string>>& paths);

  private:
    const Side* given1_;
    const Side* given2_;
    std::string folder1_;
    std::string folder2_;
    std::shared_ptr<Side> side1_;
    std::shared_ptr<Side> side2_;
    // The sides that are of this machine, whose files a row's own path names.
    LocalSide* local_[2];
    // What learnStatuses asked, by row path, on Folder 1 and Folder 2.
    std::map<std::string, std::optional<FileStatus>> learnt_[2];
    Transfer toFolder2_;
    Transfer toFolder1_;
    std::optional<bool> hashedWhere_[2];
};

// The sides ctx works on: opened on first use, and again once its store's roots changed.
SyncSides& SidesFor(SyncContext& ctx);

}  // namespace pairwell
