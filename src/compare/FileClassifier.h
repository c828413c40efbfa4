// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <string>

#include "compare/CompareOptions.h"
#include "compare/CompareStore.h"
#include "compare/MemoryVerdict.h"
#include "compare/RememberedFiles.h"
#include "compare/SeenTimes.h"
#include "platform/FileSystemServices.h"
#include "platform/Yielder.h"

namespace pairwell {

// How a comparison tells the window what changed; the window turns it into captions.
class CompareObserver {
  public:
    virtual ~CompareObserver() = default;
    // A list of the comparison grew (the four tab counts may have changed).
    virtual void countsChanged(const CompareStore&) {}
    virtual void filesLeftChanged(std::int32_t /*filesLeft*/) {}
    // A comparison by content has read done of the total bytes it has to read.
    virtual void contentRead(std::int64_t /*done*/, std::int64_t /*total*/) {}
    // The tree of side (1 or 2) is being listed: files plain files so far. Told often while
    // the listings run; a far side's listing can take a while.
    virtual void listingGrew(int /*side*/, std::int64_t /*files*/) {}
};

// Turns the walk's full paths into rows that share their folders: the files of a folder come
// one after another, so the last folder is kept and the next one is reached from it.
class FolderPieces {
  public:
    // The paths of entry: walked under walkedRoot (side 1 or 2), counterpart under otherRoot.
    void place(CompareEntry& entry, int walkedSide, const std::string& walkedRoot,
               const std::string& otherRoot, const std::string& walked,
               const std::string& counterpart);
    // The same for a counterpart spelt as the walked file below its root.
    void placeBelow(CompareEntry& entry, int walkedSide, const std::string& walkedRoot,
                    const std::string& otherRoot, std::string_view below);
    // The pieces of a folder (its path below walkedRoot, ending in a separator) and of the
    // other root, for the files of that folder to share.
    std::pair<PathRef, PathRef> folderAndOtherRoot(int walkedSide, const std::string& walkedRoot,
                                                   const std::string& otherRoot,
                                                   std::string_view below);

  private:
    const PathRef& root(int side, const std::string& text);
    PathRef folder(int side, const std::string& rootText, std::string_view below);

    PathRef roots_[2];
    std::string rootTexts_[2];
    PathRef last_;
    std::string lastBelow_;  // the last folder's path below its root
    int lastSide_ = 0;
};

// What a tree listing says of one path: known false leaves the question to the disk; known,
// status is the plain file's, or nothing where there is none.
struct ListedAnswer {
    bool known = false;
    std::optional<FileStatus> status;
    // Not known: the listing names a plain file there but has no stat of it, or it could not
    // list the folder there (or one above it). Either way the disk's "no file" proves nothing.
    bool named = false;
    bool unlisted = false;
    // The file's key where the listing kept one (a comparison by content), with the hash cache's
    // answer where the listing asked it.
    std::optional<ListedKey> key;
};

// Decides for one walked file whether it is new, modified or the same, and files it.
class FileClassifier {
  public:
    // The disk is asked through the store's sides, for what the listings cannot tell.
    FileClassifier(Yielder& yielder, CompareStore& store, const CompareOptions& options,
                   CompareObserver& observer);
    ~FileClassifier();
    FileClassifier(const FileClassifier&) = delete;
    FileClassifier& operator=(const FileClassifier&) = delete;

    // A file the walk found below the store's root of its side, with what the two listings know
    // of it and its counterpart, which is the other root and the same path below, or file2
    // (file1) where it is spelt otherwise. 1 when handled and not stopped.
    int ClassifyListed1(std::string_view file1, const ListedAnswer& answer1,
                        const ListedAnswer& answer2, std::string_view file2 = {});
    // A file found under Folder 2; only files missing under Folder 1 are recorded. present1:
    // whether a plain file stands at the Folder 1 counterpart, where the listings know.
    int ClassifyListed2(std::string_view file2, const ListedAnswer& answer2,
                        std::optional<bool> present1, std::string_view file1 = {});
    // The folder whose files the listing hands over next, as its path below the store's root
    // of side (ending in a separator, "" for the root itself): its rows share its pieces.
    void enterListedFolder(int side, std::string_view below);

    // The times of the files classified so far on side 1 or 2.
    const SeenTimes& seen(int side) const { return seen_[side - 1]; }
    // By content: judges the files found on both sides by their bytes and files them, in the
    // order they were found; a Stop leaves the rest unjudged. The reading starts during the walk,
    // with the first file found on both sides.
    void JudgeContents();
    // Files the modified rows again by the time rule in force now: one coarser than the rule
    // they were classified by makes some of them the same.
    void RefileModified();

  private:
    int countDown();
    // Files a Folder 1 file with its two reads into its list; entry holds its paths.
    // key1 and key2: the files' keys where the listings kept them.
    int fileFound1(std::string_view file1, const std::optional<FileStatus>& status1,
                   const std::optional<FileStatus>& status2, CompareEntry entry,
                   const std::optional<ListedKey>& key1 = {},
                   const std::optional<ListedKey>& key2 = {});
    // Files a Folder 2 file missing under Folder 1; entry holds its paths.
    void fileNew2(std::string_view file2, const std::optional<FileStatus>& status2,
                  CompareEntry entry);
    // What the memory makes of a Folder 1 file and its counterpart, read as status1 and status2.
    MemoryVerdict verdictOf(std::string_view file1, const std::optional<FileStatus>& status1,
                            const std::optional<FileStatus>& status2);
    // The record of the last sync for a path below root, or nullptr.
    const RememberedFile* rememberedOf(std::string_view path, const std::string& root);
    // A file the options leave out: not passing the filter, or in a trash folder right below
    // its root.
    bool leftOut(std::string_view path, const std::string& root) const;
    const std::string& rootOf(int side) const {
        return side == 1 ? store_.Folder1 : store_.Folder2;
    }
    // Places a listed file's row: in the folder entered last when it is that folder's.
    void placeListed(CompareEntry& entry, int side, std::string_view walked,
                     std::string_view below);

    // What a file found missing at some path of side can be taken for.
    enum class FolderSeen : std::uint8_t {
        Listed,   // its folder was listed: missing there unless the listing names it
        Missing,  // its folder is not there (an ancestor's listing lacks it)
        Unknown,  // its folder, or one above it, stands but cannot be listed
    };
    // Whether a plain file the disk did not answer for at path (below the root of side) is
    // plainly not there. Where its folder cannot be listed, or lists it but cannot give its
    // size and time, it is unknown: the folder is noted as unreadable and the file takes no
    // row, so that nothing is copied, deleted or judged on it.
    bool absentForSure(std::string_view path, int side);
    // A file listed whose size and time could not be read: unknown, so it takes no row, and
    // its folder is noted as unreadable.
    int unreadable(std::string_view path);
    // Notes the folder of path as unreadable.
    void noteFolderOf(std::string_view path);
    // The side of root (the store's Folder1 or Folder2), and what it is asked of paths below it.
    Side& sideOf(const std::string& root);
    static std::string_view below(std::string_view path, const std::string& root) {
        return path.substr(root.size());
    }
    std::optional<FileStatus> statusOf(std::string_view path, int side);
    bool fileAt(std::string_view path, int side);
    // How much of folder (below root) can be seen.
    FolderSeen folderSeen(const std::string& folder, const std::string& root);

    FolderSeen lastSeen_ = FolderSeen::Listed;
    std::string lastFolder_;  // the folder absentForSure looked at last
    std::map<std::string, FolderSeen, std::less<>> seenFolders_;

    Yielder& yielder_;
    CompareStore& store_;
    const CompareOptions& options_;
    CompareObserver& observer_;
    FolderPieces pieces_;
    SeenTimes seen_[2];
    // By content: the rows of files on both sides, waiting for their bytes to be read.
    struct ContentRow {
        CompareEntry entry;
        MemoryVerdict verdict;
        std::optional<ContentKey> key1;  // from the listings, where they kept keys
        std::optional<ContentKey> key2;
        std::optional<ContentHash> known1;  // the hashes kept for those keys
        std::optional<ContentHash> known2;
        bool asked1 = false;  // the cache was asked already, by the listing
        bool asked2 = false;
        // Decided without reading (sizes, or both hashes kept), or the index of its read.
        std::optional<bool> same;
        std::int32_t read = -1;
        // The index of each side's file among those hashed where they are, where it is.
        std::int32_t far1 = -1;
        std::int32_t far2 = -1;
    };
    std::vector<ContentRow> contentRows_;
    // The reads handed over so far, from the walk on.
    struct ContentReads;
    std::unique_ptr<ContentReads> reads_;
    ContentReads& reads();
    // The kept hashes of a row's two sides: the listings' answers, else a stat of each side and
    // the cache's answer for it.
    void lookUpSides(const ContentRow& row, std::optional<ContentHash> (&known)[2]);
    // The path of entry's file on side (1 or 2) below that side's root.
    std::string belowItsRoot(const CompareEntry& entry, int side) const;
    // Whether the files of side (1 or 2) are hashed by the side where they are, not read here.
    bool hashedWhereFilesAre(int side);
    std::optional<bool> hashedWhere_[2];
    // Opens the sides of row whose hashes are not known, and that are read here, and hands
    // them over to be read.
    void handOver(ContentRow& row, const std::optional<ContentHash> (&known)[2]);
    // During the walk: a row whose every answer the listings gave is handed over at once, where
    // the budget of open files allows; the others wait for JudgeContents.
    void readEarly(ContentRow& row);
    // Files one row by what its bytes showed (same true: every byte alike).
    void fileByContent(CompareEntry entry, MemoryVerdict verdict, bool same);
    // The kept hashes of the rows whose keys the listings took, looked up on several threads.
    void lookUpKept(std::vector<ContentRow>& rows, const HashCache& cache) const;
    std::size_t hint_ = 0;  // the record after the last one found
    // The folder entered last: its side, the length of its full path, its pieces.
    int listedSide_ = 0;
    std::size_t listedLength_ = 0;
    PathRef listedFolder_;
    PathRef listedOtherRoot_;
};

// The direction of a file present on both sides: the newer copy wins; nothing for times the
// rule takes as the same.
SyncCode DirectionOfModified(const FileTime& time1, const FileTime& time2, const TimeRule& rule);

// Whether a path below a root lies in a trash folder right below it: ".Trash/..." or
// ".Trash-<digits>/...".
bool InTopTrashFolder(std::string_view below);

}  // namespace pairwell
