// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Side.h"

#include <utility>

#include "platform/TreeListing.h"

namespace pairwell {

// Presents one folder of this machine as a side by forwarding to the file system services. Calls
// name entries below the root; path() turns such a name into the one the services get, while calls
// about the side as a whole pass the root itself. Nothing is cached here, and results go back as
// the services gave them. The services are held by reference and must outlive the side.
LocalSide::LocalSide(FileSystemServices& fs, std::string root) : fs_(fs), root_(std::move(root)) {
    // The root ends in a separator from here on; an empty root becomes the separator alone.
    if (root_.empty() || root_.back() != kPathSeparator)
        root_.push_back(kPathSeparator);
}

SideTraits LocalSide::traits() {
    SideTraits traits;
    traits.root = fs_.rootTraits(root_);
    traits.identity = fs_.folderIdentity(root_);
    // Stable inodes depend on the root and are copied from its traits; the flags below hold for
    // every local side.
    traits.stableInodes = traits.root.stableInodes;
    traits.trash = true;
    traits.hardLinks = true;
    traits.freeSpace = true;
    traits.copyBatches = true;
    traits.writable = true;
    return traits;
}

std::unique_ptr<TreeListing> LocalSide::listTree(const EntryPredicate& admit, int threads,
                                                 const HashCache* cache) {
    // The whole walk is left to the services, which get the thread count and the cache, instead of
    // going through listFolder and status here.
    return fs_.listTree(root_, admit, threads, cache);
}

bool LocalSide::listFolder(std::string_view below, const FileSystemServices::Visitor& visit) {
    return fs_.enumerate(path(below), visit);
}

std::optional<FileStatus> LocalSide::status(std::string_view below) {
    return fs_.status(path(below));
}

bool LocalSide::isFolder(std::string_view below) {
    return fs_.folderexists(path(below));
}

bool LocalSide::isFile(std::string_view below) {
    return fs_.fileexists(path(below));
}

bool LocalSide::exists(std::string_view below) {
    return fs_.entryExists(path(below));
}

std::optional<ContentKey> LocalSide::contentKey(std::string_view below) {
    return fs_.contentKey(path(below));
}

std::unique_ptr<FileReader> LocalSide::openForReading(std::string_view below) {
    return fs_.openForReading(path(below));
}

CopyResult LocalSide::writeFile(std::string_view below, FileReader& from,
                                const CopyExpectation& expectation, const CopyWatch& watch) {
    // The root goes along with the full target path, as it does when a folder is made.
    return fs_.writeFrom(from, path(below), root_, expectation, watch);
}

bool LocalSide::makeFolder(std::string_view below, const Side& model, std::string_view modelBelow) {
    // A folder on this machine lends its permission bits by its path, any other by its bits.
    // The services name a folder to make without its trailing separator.
    const auto* local = dynamic_cast<const LocalSide*>(&model);
    if (!local)
        return fs_.createFolderWithPermissions(WithoutTrailingSeparators(path(below)), root_,
                                               model.folderPermissions(modelBelow));
    // The model resolves modelBelow itself, since its root may differ from this one.
    return fs_.createFolder(WithoutTrailingSeparators(path(below)), root_,
                            WithoutTrailingSeparators(local->localPath(modelBelow)));
}

// Const because makeFolder asks it of a model it holds as a const Side.
std::optional<std::uint32_t> LocalSide::folderPermissions(std::string_view below) const {
    return fs_.folderPermissions(path(below));
}

std::optional<std::int64_t> LocalSide::probeTimePrecision(std::string_view folder) {
    return fs_.probeTimePrecision(path(folder));
}

std::optional<std::int64_t> LocalSide::freeSpace() {
    return fs_.freeSpace(root_);
}

TrashResult LocalSide::moveToTrash(std::string_view below) {
    return fs_.moveToTrash(path(below));
}

void LocalSide::reserveTrash(const std::vector<std::string>& below) {
    // The services take full paths, so the list is rebuilt in the same order, one path per name;
    // an empty list is still passed on.
    std::vector<std::string> paths;
    paths.reserve(below.size());
    for (const std::string& one : below)
        paths.push_back(path(one));
    fs_.reserveTrash(paths);
}

int LocalSide::settleTrash() {
    // No root is passed, so the services cannot tell which side asks: two sides sharing them make
    // the very same call.
    return fs_.settleTrash();
}

TrashResult LocalSide::keepInTrash(std::string_view below) {
    return fs_.keepInTrash(path(below));
}

TrashResult LocalSide::copyToTrash(std::string_view below) {
    return fs_.copyToTrash(path(below));
}

bool LocalSide::discardKept(std::string_view below, const TrashResult& kept) {
    // The path alone would not say which kept copy is meant, so the result that describes it is
    // handed over too.
    return fs_.discardKept(path(below), kept);
}

bool LocalSide::inTrash(const TrashResult& result) {
    return fs_.inTrash(result);
}

}  // namespace pairwell
