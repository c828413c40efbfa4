// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "compare/FileClassifier.h"
#include "compare/FolderWalker.h"
#include "compare/Text.h"
#include "remote/SideOpener.h"

namespace pairwell {

// The two folder texts after the Compare button's checks.
struct FolderValidation {
    std::string message;  // the critical message to show; "" when both folders are usable
    // The texts as taken (without surrounding blanks unless exact); a far folder's, once it
    // opened, as its canonical URL, which the history keeps.
    std::string trimmed1;
    std::string trimmed2;
    std::string Folder1;  // the roots with one trailing separator
    std::string Folder2;
    // The sides opened for folders on another machine (for the comparison's options); nullptr
    // for a folder of this machine.
    std::shared_ptr<Side> Side1;
    std::shared_ptr<Side> Side2;
    bool ok() const { return message.empty(); }
};

// How the folder texts are taken: typed texts lose their surrounding blanks; a command-line
// argument names its folder exactly, blanks and all.
enum class FolderText { Trimmed, Exact };

// Checks in order: Folder 1 given, Folder 2 given, not the same text, both exist, both can be
// read, then on the resolved folders: not one folder under two spellings, neither inside the
// other. A folder on another machine (ParseFolderName) is opened through openRemote where it
// is first asked for, and is one that exists and can be read when the far side says so; its
// root is its canonical URL. The overlap is checked only between two folders of this machine.
// A name refused, or a far folder without an opener, is told why.
FolderValidation ValidateFolders(const std::string& text1, const std::string& text2,
                                 FileSystemServices& fs, FolderText form = FolderText::Trimmed,
                                 const RemoteOpener& openRemote = {});

// How a comparison's step ended: done (a Stop included: StopCompare says so), or ended by an
// error, which leaves no lists behind: half a walk is no ground for a sync.
struct CompareOutcome {
    std::string error;  // what ended it ("not enough memory", or the error's own words); ""
    bool ok() const { return error.empty(); }
};

// Count, walk Folder 1, walk Folder 2, join the new and modified lists. The window runs the
// same steps with its captions in between; the command line and the benchmarks run them here.
class CompareEngine {
  public:
    CompareEngine(FileSystemServices& fs, Yielder& yielder, CompareStore& store,
                  const CompareOptions& options, CompareObserver& observer)
        : options_(options),
          classifier_(yielder, store, options_, observer),
          walker_(yielder, store, classifier_),
          fs_(fs),
          yielder_(yielder),
          store_(store),
          observer_(observer) {}

    // FilesLeft becomes the number of files under both roots. Binds the roots first.
    CompareOutcome CountFiles();
    // Both walks and the joined list; the lists must have been reset. Binds the roots first
    // when CountFiles has not.
    CompareOutcome WalkAndJoin();
    // All of it for roots already validated into store.Folder1 and store.Folder2.
    CompareOutcome Run();

    FolderWalker& walker() { return walker_; }

  private:
    void countFiles();
    void walkAndJoin();
    // Runs one step; an error it throws is caught here, the listing stopped and the lists
    // emptied, so that it never reaches the window's event loop or ends the command.
    template <typename Step>
    CompareOutcome guarded(Step step);
    // Once per comparison: the platform resolves every path below the roots from them, the
    // time rule follows their precision, and a case-insensitive root makes the walks match
    // counterparts case-free. The rule is kept in the store for the sync and the panel.
    void bindRoots();
    // Reads both trees on the sides' workers while this thread keeps yielding; a side that
    // cannot list by itself, or whose listing could not finish, is listed folder by folder.
    void listTrees();
    // Both listings complete: the walks may read them.
    bool listingsComplete() const {
        return listings_[0] && listings_[1] && listings_[0]->complete() && listings_[1]->complete();
    }
    void dropListings(bool trim);
    // The memory's records, read where the options say how: beside the listing, else before
    // the walks.
    void readRemembered();
    // After the walks: a side whose times all fall on whole (or even) seconds keeps no finer,
    // whatever its file system says; the rows are filed again by the coarser rule.
    void useSeenPrecision();

    CompareOptions options_;  // the user's choices, resolved for the roots when they are bound
    std::unique_ptr<TreeListing> listings_[2];
    bool listed_ = false;  // listTrees has run for this comparison
    FileClassifier classifier_;
    FolderWalker walker_;
    FileSystemServices& fs_;
    bool rootsBound_ = false;
    Yielder& yielder_;
    CompareStore& store_;
    CompareObserver& observer_;
};

}  // namespace pairwell
