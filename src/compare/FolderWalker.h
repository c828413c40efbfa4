// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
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

// Walks both trees' listings in lock step, breadth first: walk 1 takes Folder 1's folders,
// each with its counterpart in Folder 2's listing, and hands every file with what the two
// listings know of it to the judging (FileClassifier); walk 2 then takes Folder 2's files that
// walk 1 did not meet. A listing made by workers and one made folder by folder are walked alike.
class FolderWalker {
  public:
    FolderWalker(Yielder& yielder, CompareStore& store, FileClassifier& classifier)
        : yielder_(yielder), store_(store), classifier_(classifier) {}

    // side 1 walks Folder 1 (walkRoot, the store's) against Folder 2; side 2 the reverse.
    // 1 when the walk ran to its end or was stopped; nothing is walked without listings.
    int ScanFolderTree(std::string walkRoot, std::string otherRoot, int side);

    // With a case-insensitive root a counterpart is the other tree's entry whose name differs
    // only in case, as that root would take it; off, counterparts are exact names. Either way a
    // name with no exact counterpart meets the one spelt in another Unicode form (NFC).
    void setIgnoreCase(bool ignoreCase) { ignoreCase_ = ignoreCase; }

    // The complete listings of Folder 1 and Folder 2 the walks read; nullptr for none. Each
    // walk gives back the listing of the folders it has passed (walk 1 keeps Folder 1's where
    // names are matched case-free: walk 2 looks into it).
    void useListings(TreeListing* listing1, TreeListing* listing2) {
        listings_[0] = listing1;
        listings_[1] = listing2;
    }

  private:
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
    // The entry of other of type spelt as name but for ASCII case (the least such), else in
    // another Unicode form (and case) where it meets name back in walked; nullptr if none.
    ListedEntry* caseTwinOf(const ListedFolder& walked, ListedFolder& other, std::string_view name,
                            EntryType type);
    // The entry of other of type spelt as name in another Unicode form, where it also meets
    // name back in walked (their sole match each way), else nullptr.
    ListedEntry* twinOf(const ListedFolder& walked, ListedFolder& other, std::string_view name,
                        EntryType type);
    // The least entry of folder of type equal to name under NFC, other than name; nullptr if none.
    const ListedEntry* leastTwin(const ListedFolder& folder, std::string_view name, EntryType type);
    // The entries of other whose names are name but for ASCII case, as (folded name, entry
    // index) in name order; the index is kept for the last folder asked.
    std::span<const std::pair<std::string, std::uint32_t>> foldedAlike(const ListedFolder& other,
                                                                       std::string_view name);
    // Waits for the stats of a folder of the listing of side; false when Stop came first.
    bool awaitStatus(int side, const ListedFolder& folder);
    int scanListed(const std::string& walkRoot, int side);
    void walkListed(const ListedPending& current, std::size_t rootLength, int side,
                    std::vector<ListedPending>& pending, bool atRoot);

    Yielder& yielder_;
    CompareStore& store_;
    FileClassifier& classifier_;
    bool ignoreCase_ = false;
    TreeListing* listings_[2] = {nullptr, nullptr};
    std::string path_;  // the walked file's path, its memory kept from file to file
    // The NFC keys of the non-ASCII names of the last two listed folders asked, sorted.
    struct TwinIndex {
        const ListedFolder* folder = nullptr;
        std::vector<std::pair<std::string, std::uint32_t>> keys;  // (NFC key, entry index)
    };
    TwinIndex twinIndex_[2];
    std::size_t twinNext_ = 0;
    // Folders of walk 2's tree met by walk 1 in another spelling, with walk 1's path of them.
    std::unordered_map<const ListedFolder*, std::string> matchedFolders_;
    // Where names are matched case-free: the Folder 1 folder walk 1 met each Folder 2 folder
    // with, for walk 2 to look for a name spelt otherwise.
    std::unordered_map<const ListedFolder*, ListedFolder*> partners_;
    // The ASCII-folded names of the last other folder asked case-free, sorted.
    struct FoldIndex {
        const ListedFolder* folder = nullptr;
        std::vector<std::pair<std::string, std::uint32_t>> keys;  // (folded name, entry index)
    };
    FoldIndex foldIndex_;
};

}  // namespace pairwell
