// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compare/FileClassifier.h"
#include "platform/TreeListing.h"

namespace pairwell {

// The root text as the walk uses it: exactly one trailing separator.
std::string WithTrailingSeparator(std::string root);

// Visits every file under one root breadth first and hands it, with its counterpart path
// under the other root, to classification.
class FolderWalker {
  public:
    FolderWalker(FileSystemServices& fs, Yielder& yielder, CompareStore& store,
                 FileClassifier& classifier)
        : fs_(fs), yielder_(yielder), store_(store), classifier_(classifier) {}

    // side 1 walks Folder 1 (walkRoot) against Folder 2 (otherRoot); side 2 the reverse.
    // 1 when the walk ran to its end or was stopped.
    int ScanFolderTree(std::string walkRoot, std::string otherRoot, int side);

    // Adds to FilesLeft the number of files under folder, all levels down.
    void CountTreeFiles(const std::string& folder);

    // With a case-insensitive root a counterpart is the other tree's file whose name differs
    // only in case, as that root would take it; off, counterparts are exact paths. Either way a
    // name with no exact counterpart meets the one spelt in another Unicode form (NFC).
    void setIgnoreCase(bool ignoreCase) { ignoreCase_ = ignoreCase; }

    // Walks from listing (complete, of root1 and root2) instead of reading folders, handing
    // classification what the listing knows of each file; nullptr goes back to reading folders.
    // Each walk gives back the listing of the folders it has passed: walk 1 first, then walk 2.
    void useListing(TreeListing* listing, const std::string& root1 = {},
                    const std::string& root2 = {}) {
        listing_ = listing;
        listedRoots_[0] = WithTrailingSeparator(root1);
        listedRoots_[1] = WithTrailingSeparator(root2);
    }

  private:
    // Lists one folder's entries; a folder that cannot be listed is noted once in the store.
    void listFolder(const std::string& folder, const FileSystemServices::Visitor& visit);

    // Classifies a file of folder, or notes a subfolder to visit later.
    void handleEntry(const DirectoryEntry& entry, const std::string& folder, std::size_t rootLength,
                     const std::string& otherRoot, int side, std::vector<std::string>& pending);
    // The counterpart of walked (below its root of rootLength) as it exists under otherRoot:
    // asBuilt, or spelt otherwise where a loose match finds it. Where the match is by Unicode
    // form, first also asks it back, and takes it only when it meets walked again.
    std::string looseCounterpart(const std::string& walked, std::size_t rootLength,
                                 const std::string& otherRoot, std::string asBuilt, bool first);
    // The same for the folder holding a walked file, asBuilt ending in a separator; the last
    // answer of a first look-up is kept for the folder's other files.
    std::string counterpartFolderOf(std::string_view walkedFolder, std::size_t rootLength,
                                    const std::string& otherRoot, std::string asBuilt, bool first);

    // A folder of the listing still to walk, and its counterpart in the other tree: nullptr
    // with otherKnown for a counterpart that is not there, otherKnown false where the listing
    // cannot tell (below a folder it could not read).
    struct ListedPending {
        std::string path;
        ListedFolder* folder;
        ListedFolder* other;
        bool otherKnown;
        std::string otherPath;  // the counterpart's path where spelt otherwise, else ""
    };
    // The entry of other of type spelt as name in another Unicode form, where it also meets
    // name back in walked (their sole match each way), else nullptr.
    ListedEntry* twinOf(const ListedFolder& walked, ListedFolder& other, std::string_view name,
                        EntryType type);
    // The least entry of folder of type equal to name under NFC, other than name; nullptr if none.
    const ListedEntry* leastTwin(const ListedFolder& folder, std::string_view name, EntryType type);
    // Waits for the stats of a listed folder; false when Stop came first.
    bool awaitStatus(const ListedFolder& folder);
    int scanListed(const std::string& walkRoot, int side);
    void walkListed(const ListedPending& current, std::size_t rootLength, int side,
                    std::vector<ListedPending>& pending, bool atRoot);

    FileSystemServices& fs_;
    Yielder& yielder_;
    CompareStore& store_;
    FileClassifier& classifier_;
    bool ignoreCase_ = false;
    TreeListing* listing_ = nullptr;
    std::string listedRoots_[2];
    std::string path_;  // the walked file's path, its memory kept from file to file
    std::string folderAsked_, folderFound_;  // the last folder whose counterpart was looked up
    // The NFC keys of the non-ASCII names of the last two listed folders asked, sorted.
    struct TwinIndex {
        const ListedFolder* folder = nullptr;
        std::vector<std::pair<std::string, std::uint32_t>> keys;  // (NFC key, entry index)
    };
    TwinIndex twinIndex_[2];
    std::size_t twinNext_ = 0;
    // Folders of walk 2's tree met by walk 1 in another spelling, with walk 1's path of them.
    std::unordered_map<const ListedFolder*, std::string> matchedFolders_;
};

}  // namespace pairwell
