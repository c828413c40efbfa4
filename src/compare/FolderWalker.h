// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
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
    // only in case, as that root would take it; off, counterparts are exact paths.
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

    // A folder of the listing still to walk, and its counterpart in the other tree: nullptr
    // with otherKnown for a counterpart that is not there, otherKnown false where the listing
    // cannot tell (below a folder it could not read).
    struct ListedPending {
        std::string path;
        ListedFolder* folder;
        ListedFolder* other;
        bool otherKnown;
    };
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
};

}  // namespace pairwell
