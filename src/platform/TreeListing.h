// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ContentKey.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

// One entry of a listed folder, with the stat of a plain file taken when it was listed.
struct ListedEntry {
    std::uint32_t nameAt = 0;  // offset of the name in the folder's names
    std::uint32_t nameLength = 0;
    EntryType type = EntryType::Other;
    bool hasStatus = false;  // a plain file whose stat answered
    // Set by the walk of the other tree, in a folder whose counterpart it walked to the end:
    // the counterpart folder lists a plain file, or a folder that was listed, of this name.
    bool fileThere = false;
    bool folderThere = false;
    std::int32_t folder = -1;  // a subfolder that was listed: its index in folders
    FileStatus status;
};

// What the walk of the other tree learnt of a folder's counterpart, so that the walk of this
// tree needs no more of the other tree's listing.
enum class CounterpartState : std::uint8_t {
    Unknown,  // ask the disk
    Absent,   // there is no counterpart folder
    Marked,   // the counterpart folder was listed and its names are marked on the entries
};

// A folder as one listing saw it. Subfolders that take part in a comparison (neither links nor
// a copy's temporary names) are listed too, in the order the folder lists them.
struct ListedFolder {
    std::string names;                  // the entries' names, each followed by a NUL
    std::vector<ListedEntry> entries;   // the folder's own listing order
    std::vector<std::uint32_t> byName;  // entry indices in name order, for look-ups
    std::vector<std::unique_ptr<ListedFolder>> folders;
    // Where the listing was asked for them: the key of each plain file whose stat answered, and
    // its hash where the cache kept one, by the entries' index (a comparison by content).
    std::vector<ListedKey> keys;
    bool readable = false;  // false: it could not be opened, and nothing of it is known
    CounterpartState counterpart = CounterpartState::Unknown;

    std::string_view name(const ListedEntry& entry) const {
        return std::string_view(names).substr(entry.nameAt, entry.nameLength);
    }
    // The entry listed as exactly name, or nullptr. hint: where to look first, moved on past a
    // match; two folders with the same names on one file system mostly list them alike.
    const ListedEntry* find(std::string_view name, std::size_t& hint) const;
    ListedEntry* find(std::string_view name, std::size_t& hint) {
        return const_cast<ListedEntry*>(std::as_const(*this).find(name, hint));
    }
    ListedFolder* subfolder(const ListedEntry& entry) const {
        return entry.folder >= 0 ? folders[static_cast<std::size_t>(entry.folder)].get() : nullptr;
    }
    // Gives the memory of the folder's own names and entries back once no walk needs them; its
    // subfolders stay. Not before its stats are in: a worker may still be taking them.
    void releaseEntries() {
        if (!statusReady())
            return;
        std::string().swap(names);
        std::vector<ListedEntry>().swap(entries);
        std::vector<std::uint32_t>().swap(byName);
        std::vector<ListedKey>().swap(keys);
    }
    // The key of entry, where the listing took keys and the entry's stat answered.
    const ListedKey* keyOf(const ListedEntry& entry) const {
        const std::size_t index = static_cast<std::size_t>(&entry - entries.data());
        if (!entry.hasStatus || index >= keys.size() || keys[index].key.inode == 0)
            return nullptr;
        return &keys[index];
    }

    // The sizes and times of its plain files are in its entries (they may come after the
    // names: see TreeListing).
    bool statusReady() const { return statused.load(std::memory_order_acquire); }

    // Used while listing: the handle subfolders are opened from, closed by the last of them, or
    // after the stats when those are taken later.
    const ListedFolder* parent = nullptr;
    std::uint32_t nameInParent = 0;  // offset in the parent's names
    int fd = -1;
    std::atomic<std::uint32_t> unopened{0};
    bool statLater = false;  // its stats are taken after the count
    // Past the budget of handles: it is opened again for them, by reopenPath from its root,
    // and taken for the folder listed only if it is the same (inode from the parent's listing).
    std::string reopenPath;
    std::uint64_t inode = 0;
    bool statusLost = false;      // the stats after the count could not be taken: ask the disk
    bool queued = false;          // in the order of the stats taken after the count
    std::uint32_t statIndex = 0;  // its place in that order
    std::atomic<bool> statused{false};
};

// One tree listed once, breadth and order kept, by a bounded pool of worker threads: each
// folder is opened relative to its parent's handle (never through a link) and read with one
// getdents stream. The names come first, so that the count is known soon; the plain files'
// stats follow on the workers in breadth-first order, the order the walk takes the folders,
// while the caller walks the folders already done (a folder past the budget of open handles
// has its stats taken with its names). The caller polls it, so the thread that owns the event
// loop stays the only one that enters it.
class TreeListing {
  public:
    // Takes the root's listing handle (-1 for a root that cannot be read). An entry that admit
    // refuses (asked with its path below the root, a folder's ending in a separator) is left
    // out of its folder's entries: a folder is never opened, a file never asked.
    // cache: each plain file's key is kept beside its stat, with the hash cache's answer for it
    // where the cache is ready by then; nullptr: no keys.
    TreeListing(int root, int threads, std::function<bool(std::string_view)> admit = {},
                const HashCache* cache = nullptr);
    // A listing filled by its caller, complete once the caller says so (see Built).
    TreeListing();
    // A listing filled on a thread of another's (the answers of a far side): stop (and the
    // destructor) calls stopFilling, which returns once that thread no longer touches it.
    explicit TreeListing(std::function<void()> stopFilling);
    ~TreeListing();
    TreeListing(const TreeListing&) = delete;
    TreeListing& operator=(const TreeListing&) = delete;

    // Waits up to timeout for every folder's names; true once they are in (or it stopped).
    bool waitFor(std::chrono::milliseconds timeout);
    // Waits up to timeout for folder's stats; true once they are in. A caller that has to wait
    // is woken only once the stats of some folders after it are in too, so that it then goes
    // through them at one go instead of waking for every folder.
    bool waitForStatus(const ListedFolder& folder, std::chrono::milliseconds timeout);
    // Asks the workers to end and waits for them; what is listed by then stays, incomplete.
    void stop();
    // Every folder listed: the listing can stand in for the file system, each folder once its
    // stats are in.
    bool complete() const { return counted_ && !stopped_ && !failed_; }

    const ListedFolder& root() const { return root_; }
    ListedFolder& root() { return root_; }
    // Plain files listed so far that take part in a comparison.
    std::int64_t files() const { return files_.load(std::memory_order_relaxed); }

    // A filled listing: every folder's names and stats in, files counted.
    void markBuilt(std::int64_t files);
    // A listing being filled: the plain files in so far.
    void countFilled(std::int64_t files) { files_.store(files, std::memory_order_relaxed); }
    // A filled listing that could not be finished: waitFor answers, and it is not complete.
    void markFailed();
    // Sorts a filled folder's look-up index and marks it read.
    static void FinishFolder(ListedFolder& folder);
    // Keeps the content key of entry index of folder, with what the cache holds for it once the
    // cache is loaded.
    static void KeepKey(ListedFolder& folder, std::size_t index, const ContentKey& key,
                        const HashCache& cache);

    // Grows this process's handle table to what a listing may hold, duplicating the handle any
    // (-1: one opened for it). Once threads share the table, each growth waits for every core to
    // pass a quiet state: done while the caller is still the only thread, it spares that.
    static void GrowHandleTable(int any = -1);

    // The pool size for a request of `requested` workers: 0 asks the PAIRWELL_THREADS
    // environment variable, then the cores this process may run on.
    static int PoolSize(int requested);

    // Ends a listing no one reads any more: its workers on the calling thread; with trim, its
    // memory on a thread of its own, which then gives the heap's free memory back to the
    // system, while the caller goes on. Anything retired is freed before the program ends.
    static void Retire(std::unique_ptr<TreeListing> listing, bool trim);

  private:
    void work();
    void list(ListedFolder& folder);
    void release(const ListedFolder& folder);
    void joinAll();
    // The folders whose stats wait, in the walks' order; run once the last names are in.
    void orderStats();
    void statFolder(ListedFolder& folder);
    // Stats the folder's files the listing left without one; false when a Stop cut it short.
    bool statEntries(ListedFolder& folder);
    // Fills a folder's look-up index: its entries in name order.
    static void SortByName(ListedFolder& folder);
    // The folder opened again below its root for its stats, or -1.
    int reopen(const ListedFolder& folder) const;
    void statAll();

    ListedFolder root_;
    std::function<void()> stopFilling_;
    std::function<bool(std::string_view)> admit_;
    const HashCache* cache_ = nullptr;
    // Fills entry index of folder from its stat, and its key where keys are kept.
    void fill(ListedFolder& folder, std::size_t index, const struct stat& st) const;
    std::vector<std::thread> workers_;
    // The workers asked for, fixed before the first starts: the workers read it while the
    // vector above still grows.
    std::size_t poolSize_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;      // work to do, or the end
    std::condition_variable done_;      // the names are in, or the listing ended
    std::condition_variable statused_;  // a folder's stats are in, for a caller waiting
    std::vector<ListedFolder*> todo_;   // last in, first out: few parent handles open at once
    std::atomic<std::int64_t> outstanding_{1};  // folders queued or being listed: the root
    bool finished_ = false;                     // the workers are to end
    bool counted_ = false;                      // every folder's names are in
    std::vector<ListedFolder*> statOrder_;
    std::atomic<std::size_t> nextStat_{0};
    std::atomic<int> waiting_{0};  // callers in waitForStatus
    // The folder a caller waits for: only its stats wake it, not every folder's.
    std::atomic<const ListedFolder*> wanted_{nullptr};
    std::atomic<std::int64_t> held_{0};  // handles kept for the stats
    std::int64_t holdBudget_ = 0;
    int base_ = -1;  // the root's own handle, for reopening folders below it
    std::atomic<bool> stopped_{false};
    std::atomic<bool> failed_{false};  // out of handles: the caller reads the trees itself
    std::atomic<std::int64_t> files_{0};
};

}  // namespace pairwell
