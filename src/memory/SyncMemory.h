// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "compare/RememberedFiles.h"

namespace pairwell {

class MemoryDatabase;

// How an operation on the memory went. Anything but Loaded and Done leaves the caller with no
// records: it then works as without memory and shows the message once.
enum class MemoryState {
    Loaded,             // the pair's records were read (maybe none: a sync of empty folders)
    Done,               // the records were replaced or forgotten
    NoMemoryYet,        // no sync of this pair is remembered: not an error
    Corrupt,            // the file is not a database, or fails its integrity check
    HeldByAnotherSync,  // another running sync has the pair
    OtherVersion,       // written by a newer program, or not a sync memory at all
    Unavailable,        // the folder or file cannot be made, read or written
};

struct MemoryStatus {
    MemoryState state = MemoryState::Unavailable;
    std::string message;  // "" for Loaded and Done
    bool ok() const { return state == MemoryState::Loaded || state == MemoryState::Done; }
};

// The memory of the last verified sync of one pair of folders, kept with the memories of all
// the user's pairs in one SQLite database. The pair is keyed by the two resolved roots, in
// order (the same roots the other way round are another pair).
//
// A sync takes the pair with beginSync and keeps it until this object is destroyed: a lock on
// one byte of the lock file beside the database, chosen by the two roots, which the kernel
// releases however the process ends. A second sync of the same pair is refused at once
// (HeldByAnotherSync) and never writes; syncs of other pairs go on, their short write
// transactions waiting for each other at most ten seconds.
//
// The layout's version is the database's user_version: an empty file gets this program's
// layout, an earlier version's is read as it is and upgraded by the first sync that opens it
// (the pairs it holds keep their records until their next sync), a newer version or a
// database of another program is left untouched (OtherVersion). A file that SQLite finds damaged,
// or whose records do not match their fingerprint, gives Corrupt; it is never repaired or removed
// here, except that a sync's new records replace a pair's damaged ones when the file's structure is
// whole.
class SyncMemory {
  public:
    static constexpr const char* kFileName = "sync-memory.sqlite";
    static constexpr const char* kLockFileName = "sync-memory.lock";
    // The version of the layout this program writes, kept as the database's user_version.
    static constexpr int kSchemaVersion = 2;

    // $XDG_STATE_HOME/pairwell, or ~/.local/state/pairwell; "" when there is no home.
    static std::string DefaultFolder();

    // Nothing is opened or made until the first operation.
    SyncMemory(std::string folder, std::string folder1, std::string folder2);
    ~SyncMemory();
    SyncMemory(const SyncMemory&) = delete;
    SyncMemory& operator=(const SyncMemory&) = delete;

    // For a comparison: the pair's records, without taking the pair or making any file.
    MemoryStatus read(RememberedFiles& files);
    // For a sync: takes the pair (refused when another sync has it), then reads its records.
    MemoryStatus beginSync(RememberedFiles& files);
    // The first step of beginSync alone, so that the records can be read on another thread
    // once the pair is known to be this run's.
    MemoryStatus takePair();
    // The pair's records become files, all at once in one transaction: a crash or a failure
    // keeps the previous ones whole. Takes the pair first when beginSync did not.
    MemoryStatus replace(const RememberedFiles& files);
    // Removes everything remembered of the pair.
    MemoryStatus forget();

    // The database file's path.
    std::string databasePath() const;

  private:
    MemoryStatus openDatabase(bool create);
    // The pair taken for this object, then the database opened.
    MemoryStatus takePairAndOpen(bool create);
    MemoryStatus load(RememberedFiles& files);
    MemoryStatus readRecords(RememberedFiles& loaded);
    MemoryStatus writeRecords(const RememberedFiles& files);
    MemoryStatus removeRecords();

    std::string folder_;
    std::string folder1_;
    std::string folder2_;
    std::unique_ptr<MemoryDatabase> database_;
    int lockFd_ = -1;
};

}  // namespace pairwell
