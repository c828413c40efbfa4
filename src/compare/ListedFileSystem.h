#pragma once

#include <string_view>

#include "platform/FileSystemServices.h"
#include "platform/TreeListing.h"

namespace pairwell {

// The file system as the classification sees it during a walk over a tree listing: the walk
// says, file by file, what the listing knows of the file and of its counterpart, and those
// questions are answered from memory. Everything else goes to the file system itself.
class ListedFileSystem : public FileSystemServices {
  public:
    explicit ListedFileSystem(FileSystemServices& fs) : fs_(fs) {}

    // A path in three pieces, and what the listing knows of it.
    struct Known {
        std::string_view head, middle, name;
        const ListedEntry* entry = nullptr;  // nullptr: no such entry
        bool known = false;                  // false: the listing cannot tell, ask the disk
        // Only whether a plain file stands there is known (present); the rest is the disk's.
        bool presenceOnly = false;
        bool present = false;
        bool is(const std::string& path) const {
            return known && path.size() == head.size() + middle.size() + name.size() &&
                   std::string_view(path).substr(0, head.size()) == head &&
                   std::string_view(path).substr(head.size(), middle.size()) == middle &&
                   std::string_view(path).substr(head.size() + middle.size()) == name;
        }
    };
    // The answers for the file handed to classification next; forget() after it.
    void know(const Known& walked, const Known& counterpart) {
        walked_ = walked;
        counterpart_ = counterpart;
    }
    void forget() { walked_.known = counterpart_.known = false; }

    std::optional<FileStatus> status(const std::string& path) override {
        if (const Known* k = knownAs(path); k && !k->presenceOnly)
            return k->entry && k->entry->hasStatus ? std::optional(k->entry->status) : std::nullopt;
        return fs_.status(path);
    }
    bool counterpartExists(const std::string& path) override {
        if (const Known* k = knownAs(path))
            return k->presenceOnly ? k->present : k->entry && k->entry->type == EntryType::File;
        return fs_.counterpartExists(path);
    }
    bool fileexists(const std::string& path) override {
        if (const Known* k = knownAs(path); k && !k->presenceOnly)
            return k->entry && k->entry->hasStatus;
        return fs_.fileexists(path);
    }

    bool enumerate(const std::string& folder, const Visitor& visit) override {
        return fs_.enumerate(folder, visit);
    }
    bool folderexists(const std::string& path) override { return fs_.folderexists(path); }
    CopyResult copyFile(const std::string& source, const std::string& target,
                        const std::string& targetRoot,
                        const CopyExpectation& expectation) override {
        return fs_.copyFile(source, target, targetRoot, expectation);
    }
    bool createFolder(const std::string& path, const std::string& root,
                      const std::string& modelFolder) override {
        return fs_.createFolder(path, root, modelFolder);
    }
    void bindRoots(const std::string& folder1, const std::string& folder2) override {
        fs_.bindRoots(folder1, folder2);
    }
    RootTraits rootTraits(const std::string& root) override { return fs_.rootTraits(root); }
    std::optional<FolderIdentity> folderIdentity(const std::string& path) override {
        return fs_.folderIdentity(path);
    }
    std::string resolvedFolder(const std::string& path) override {
        return fs_.resolvedFolder(path);
    }
    std::string counterpartPath(const std::string& path, bool ignoreCase) override {
        if (!ignoreCase && knownAs(path))
            return counterpartExists(path) ? path : std::string();
        return fs_.counterpartPath(path, ignoreCase);
    }
    std::unique_ptr<TreeListing> listTrees(const std::string& folder1, const std::string& folder2,
                                           int threads) override {
        return fs_.listTrees(folder1, folder2, threads);
    }

  private:
    const Known* knownAs(const std::string& path) const {
        if (walked_.is(path))
            return &walked_;
        if (counterpart_.is(path))
            return &counterpart_;
        return nullptr;
    }

    FileSystemServices& fs_;
    Known walked_;
    Known counterpart_;
};

}  // namespace pairwell
