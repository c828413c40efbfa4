// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TreeListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/EntryKinds.h"
#include "platform/WorkerCount.h"

namespace pairwell {

namespace {

// More workers than this only queue on the folders' locks.
constexpr int kMostWorkers = 64;

// Handles the listing may have open besides those it keeps: a parent and a child per worker.
constexpr int kHandlesBeside = 2 * 64;

// Handles kept open for the stats after the count: a quarter of what the process may open for
// each of the two sides' listings, the other half left for the folders being listed and for
// everything else.
std::int64_t HoldBudget() {
    constexpr std::int64_t kMost = 1 << 16;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return kMost;
    return std::clamp(static_cast<std::int64_t>(limit.rlim_cur) / 4 - 32, std::int64_t{0}, kMost);
}

bool TakesPartAsFile(const ListedFolder& folder, const ListedEntry& entry) {
    return entry.type == EntryType::File &&
           !FileSystemServices::isTemporaryCopyName(folder.name(entry));
}

void Fill(ListedEntry& entry, const struct stat& st) {
    entry.hasStatus = S_ISREG(st.st_mode);
    entry.status.size = static_cast<std::int64_t>(st.st_size);
    entry.status.modified = FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                     static_cast<std::int32_t>(st.st_mtim.tv_nsec), true};
}

// A folder below dir, no link followed on the way and no way out of dir; -1 when it cannot.
int OpenBeneath(int dir, const char* path) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    return static_cast<int>(syscall(SYS_openat2, dir, path, &how, sizeof how));
}

// The folder's path below its root (top), names joined by '/'; "" and no top for a path too
// long or deep to open again in one call.
std::string PathBelowRoot(const ListedFolder& folder, const ListedFolder*& top) {
    constexpr int kDeepest = 64;
    std::vector<std::string_view> names;
    std::size_t length = 0;
    const ListedFolder* at = &folder;
    for (; at->parent; at = at->parent) {
        names.emplace_back(at->parent->names.c_str() + at->nameInParent);
        length += names.back().size() + 1;
        if (names.size() > kDeepest || length >= PATH_MAX)
            return {};
    }
    top = at;
    std::string path;
    path.reserve(length);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty())
            path.push_back('/');
        path.append(*it);
    }
    return path;
}

// The folder's path below its root, each name followed by '/': "" for the root.
std::string PathBelow(const ListedFolder& folder) {
    std::vector<const char*> names;
    for (const ListedFolder* at = &folder; at->parent; at = at->parent)
        names.push_back(at->parent->names.c_str() + at->nameInParent);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path.append(*it).push_back('/');
    return path;
}

// The thread that frees retired listings, joined when the program ends.
class Retirement {
  public:
    ~Retirement() {
        if (thread_.joinable())
            thread_.join();
    }

    // false when no thread could be started: the caller frees it.
    bool take(std::unique_ptr<TreeListing>& listing, bool trim) {
        std::lock_guard lock(mutex_);
        if (!running_) {
            // The last one ended with its queue: no thread waits between comparisons.
            if (thread_.joinable())
                thread_.join();
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return false;
            }
            running_ = true;
        }
        queue_.emplace_back(std::move(listing), trim);
        return true;
    }

  private:
    void run() {
        pthread_setname_np(pthread_self(), "pairwell-free");
        std::unique_lock lock(mutex_);
        while (!queue_.empty()) {
            auto [listing, trim] = std::move(queue_.front());
            queue_.erase(queue_.begin());
            lock.unlock();
            listing.reset();
            if (trim)
                malloc_trim(0);
            lock.lock();
        }
        running_ = false;
    }

    std::mutex mutex_;
    std::vector<std::pair<std::unique_ptr<TreeListing>, bool>> queue_;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace

void TreeListing::Retire(std::unique_ptr<TreeListing> listing, bool trim) {
    static Retirement retirement;
    // The workers end here, on the caller's thread; only the memory goes elsewhere. After a
    // Stop (no trim) the listing is small and freed here too, so no thread outlives the call.
    if (listing)
        listing->stop();
    if (!listing || !trim || !retirement.take(listing, trim)) {
        listing.reset();
        if (trim)
            malloc_trim(0);
    }
}

std::unique_ptr<TreeListing> FileSystemServices::listTree(
    const std::string& /*root*/, const std::function<bool(std::string_view)>& /*admit*/,
    int /*threads*/, const HashCache* /*cache*/) {
    return nullptr;
}

const ListedEntry* ListedFolder::find(std::string_view wanted, std::size_t& hint) const {
    if (hint < entries.size() && name(entries[hint]) == wanted)
        return &entries[hint++];
    auto it = std::lower_bound(
        byName.begin(), byName.end(), wanted,
        [this](std::uint32_t index, std::string_view key) { return name(entries[index]) < key; });
    if (it == byName.end() || name(entries[*it]) != wanted)
        return nullptr;
    hint = *it + 1;
    return &entries[*it];
}

void TreeListing::GrowHandleTable(int any) {
    const std::int64_t budget = HoldBudget();
    if (budget <= 0)
        return;
    const int opened = any >= 0 ? -1 : ::open("/", O_PATH | O_CLOEXEC);
    if (any < 0 && opened < 0)
        return;
    const int probe =
        fcntl(any >= 0 ? any : opened, F_DUPFD_CLOEXEC, static_cast<int>(budget + kHandlesBeside));
    if (probe >= 0)
        ::close(probe);
    if (opened >= 0)
        ::close(opened);
}

int TreeListing::PoolSize(int requested) {
    return requested > 0 ? std::clamp(requested, 1, kMostWorkers) : WorkerCount(kMostWorkers);
}

ContentKey KeyOf(const struct stat& st) {
    auto at = [](const timespec& time) {
        return FileTime{static_cast<std::int64_t>(time.tv_sec),
                        static_cast<std::int32_t>(time.tv_nsec), true};
    };
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), at(st.st_mtim), at(st.st_ctim)};
}

void TreeListing::fill(ListedFolder& folder, std::size_t index, const struct stat& st) const {
    Fill(folder.entries[index], st);
    if (cache_)
        KeepKey(folder, index, KeyOf(st), *cache_);
}

void TreeListing::KeepKey(ListedFolder& folder, std::size_t index, const ContentKey& key,
                          const HashCache& cache) {
    if (folder.keys.size() <= index)
        folder.keys.resize(std::max(index + 1, folder.entries.size()));
    ListedKey& listed = folder.keys[index];
    listed.key = key;
    // Looked up here, on the workers, while the walk is still to come.
    if (cache.ready()) {
        listed.asked = true;
        listed.kept = cache.find(key);
    }
}

TreeListing::TreeListing(int root, int threads, std::function<bool(std::string_view)> admit,
                         const HashCache* cache)
    : admit_(std::move(admit)), cache_(cache), holdBudget_(HoldBudget()) {
    root_.fd = root;
    base_ = root >= 0 && holdBudget_ > 0 ? fcntl(root, F_DUPFD_CLOEXEC, 0) : -1;
    // A kernel without openat2 (or a filter refusing it) takes the stats with the names instead.
    if (base_ >= 0) {
        const int probe = OpenBeneath(base_, ".");
        if (probe >= 0) {
            ::close(probe);
        } else {
            ::close(base_);
            base_ = -1;
        }
    }
    todo_ = {&root_};
    if (root >= 0)
        GrowHandleTable(root);
    const int count = PoolSize(threads);
    workers_.reserve(static_cast<std::size_t>(count));
    poolSize_ = static_cast<std::size_t>(count);
    try {
        for (int i = 0; i < count; ++i)
            workers_.emplace_back([this] {
                pthread_setname_np(pthread_self(), "pairwell-list");
                work();
            });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still list; none leaves the reading to the caller.
        if (workers_.empty()) {
            failed_ = true;
            finished_ = true;
        }
    }
}

TreeListing::TreeListing() : outstanding_(0) {
    todo_.clear();
}

TreeListing::TreeListing(std::function<void()> stopFilling) : TreeListing() {
    stopFilling_ = std::move(stopFilling);
}

void TreeListing::markBuilt(std::int64_t files) {
    files_.store(files, std::memory_order_relaxed);
    {
        std::lock_guard lock(mutex_);
        counted_ = true;
    }
    done_.notify_all();
}

void TreeListing::markFailed() {
    failed_.store(true);
    {
        std::lock_guard lock(mutex_);
        counted_ = true;
    }
    done_.notify_all();
}

void TreeListing::SortByName(ListedFolder& folder) {
    folder.byName.resize(folder.entries.size());
    for (std::uint32_t i = 0; i < folder.byName.size(); ++i)
        folder.byName[i] = i;
    std::sort(folder.byName.begin(), folder.byName.end(), [&](std::uint32_t a, std::uint32_t b) {
        return folder.name(folder.entries[a]) < folder.name(folder.entries[b]);
    });
}

void TreeListing::FinishFolder(ListedFolder& folder) {
    SortByName(folder);
    folder.readable = true;
    folder.statused.store(true, std::memory_order_release);
}

TreeListing::~TreeListing() {
    stop();
    if (base_ >= 0)
        ::close(base_);
    // A stopped listing leaves handles of folders whose subfolders were never opened.
    std::vector<ListedFolder*> open{&root_};
    while (!open.empty()) {
        ListedFolder* folder = open.back();
        open.pop_back();
        if (folder->fd >= 0)
            ::close(folder->fd);
        for (auto& child : folder->folders)
            open.push_back(child.get());
    }
}

void TreeListing::joinAll() {
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
}

bool TreeListing::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout, [this] { return counted_ || finished_; });
}

bool TreeListing::waitForStatus(const ListedFolder& folder, std::chrono::milliseconds timeout) {
    if (folder.statusReady())
        return true;
    // Folders ahead in the order of the stats: the walk takes them next.
    constexpr std::size_t kAhead = 16;
    const ListedFolder* last = &folder;
    if (folder.queued && counted_ && !statOrder_.empty())
        last = statOrder_[std::min<std::size_t>(folder.statIndex + kAhead, statOrder_.size() - 1)];
    waiting_.fetch_add(1);
    wanted_.store(last);
    {
        std::unique_lock lock(mutex_);
        statused_.wait_for(lock, timeout, [&] {
            if (finished_)
                return true;
            if (!last->statused.load())
                return false;
            // The last one came first: now only the folder itself is waited for.
            wanted_.store(&folder);
            return folder.statused.load();
        });
    }
    waiting_.fetch_sub(1);
    return folder.statusReady();
}

void TreeListing::stop() {
    if (stopFilling_)
        stopFilling_();
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        finished_ = true;
    }
    wake_.notify_all();
    done_.notify_all();
    statused_.notify_all();
    joinAll();
}

void TreeListing::work() {
    ListedFolder* folder = nullptr;
    for (;;) {
        if (!folder) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return finished_ || counted_ || !todo_.empty(); });
            if (finished_)
                return;
            if (todo_.empty())
                break;  // every name is in: on to the stats
            folder = todo_.back();
            todo_.pop_back();
        }
        list(*folder);
        const std::size_t found = folder->folders.size();
        // The first subfolder is this worker's next, with no queue in between: a chain of single
        // folders costs no lock and no wake-up per level. Only the others are offered.
        if (found > 1) {
            outstanding_.fetch_add(static_cast<std::int64_t>(found - 1), std::memory_order_relaxed);
            {
                std::lock_guard lock(mutex_);
                for (std::size_t i = found; i-- > 1;)
                    todo_.push_back(folder->folders[i].get());
            }
            for (std::size_t i = 1; i < found && i < poolSize_; ++i)
                wake_.notify_one();
        }
        if (found > 0) {
            folder = folder->folders.front().get();
            continue;
        }
        folder = nullptr;
        if (outstanding_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (!stopped_.load())
                orderStats();
            {
                std::lock_guard lock(mutex_);
                counted_ = true;
            }
            wake_.notify_all();
            done_.notify_all();
        }
    }
    statAll();
}

void TreeListing::orderStats() {
    const auto take = [this](ListedFolder* folder) {
        if (folder && folder->statLater && !folder->queued) {
            folder->queued = true;
            folder->statIndex = static_cast<std::uint32_t>(statOrder_.size());
            statOrder_.push_back(folder);
        }
    };
    // The walk takes the folders breadth first.
    std::vector<ListedFolder*> level{&root_};
    for (std::size_t i = 0; i < level.size(); ++i) {
        take(level[i]);
        for (const auto& child : level[i]->folders)
            level.push_back(child.get());
    }
}

void TreeListing::statAll() {
    while (!stopped_.load(std::memory_order_relaxed)) {
        const std::size_t next = nextStat_.fetch_add(1, std::memory_order_relaxed);
        if (next >= statOrder_.size())
            return;
        statFolder(*statOrder_[next]);
    }
}

int TreeListing::reopen(const ListedFolder& folder) const {
    if (base_ < 0)
        return -1;
    const int fd = OpenBeneath(base_, folder.reopenPath.c_str());
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_ino != folder.inode) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool TreeListing::statEntries(ListedFolder& folder) {
    for (ListedEntry& entry : folder.entries) {
        if (entry.hasStatus || !TakesPartAsFile(folder, entry))
            continue;
        // A folder of many files does not hold a Stop up.
        if (stopped_.load(std::memory_order_relaxed))
            return false;
        struct stat st;
        if (fstatat(folder.fd, folder.names.c_str() + entry.nameAt, &st, AT_SYMLINK_NOFOLLOW) == 0)
            fill(folder, static_cast<std::size_t>(&entry - folder.entries.data()), st);
    }
    return true;
}

void TreeListing::statFolder(ListedFolder& folder) {
    const bool reopened = !folder.reopenPath.empty();
    if (reopened) {
        folder.fd = reopen(folder);
        folder.statusLost = folder.fd < 0;
    }
    const bool stopped = folder.fd >= 0 && !statEntries(folder);
    if (folder.fd >= 0)
        ::close(folder.fd);
    folder.fd = -1;
    if (!reopened)
        held_.fetch_sub(1, std::memory_order_relaxed);
    if (stopped)
        return;
    folder.statused.store(true);
    if (waiting_.load() > 0 && wanted_.load() == &folder) {
        { std::lock_guard lock(mutex_); }
        statused_.notify_all();
    }
}

void TreeListing::release(const ListedFolder& folder) {
    auto* parent = const_cast<ListedFolder*>(folder.parent);
    if (parent && parent->unopened.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        (!parent->statLater || !parent->reopenPath.empty())) {
        ::close(parent->fd);
        parent->fd = -1;
    }
}

void TreeListing::list(ListedFolder& folder) {
    if (stopped_.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed)) {
        return;
    }
    if (folder.parent) {
        folder.fd = openat(folder.parent->fd, folder.parent->names.c_str() + folder.nameInParent,
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder.fd < 0 && (errno == EMFILE || errno == ENFILE))
            failed_ = true;
        release(folder);
    }
    if (folder.fd < 0) {
        folder.statused.store(true, std::memory_order_release);
        return;
    }
    // The whole folder is read first, so that its names and entries are sized once.
    thread_local std::vector<char> raw;
    constexpr std::size_t kRead = 32768;
    std::size_t used = 0;
    for (;;) {
        if (raw.size() < used + kRead)
            raw.resize(used + kRead);
        const ssize_t length = getdents64(folder.fd, raw.data() + used, kRead);
        if (length <= 0 || stopped_.load(std::memory_order_relaxed))
            break;
        used += static_cast<std::size_t>(length);
    }
    std::size_t count = 0;
    std::size_t nameBytes = 0;
    for (std::size_t at = 0; at < used;) {
        const auto* entry = reinterpret_cast<const dirent64*>(raw.data() + at);
        at += entry->d_reclen;
        if (!IsDotOrDotDot(entry->d_name)) {
            ++count;
            nameBytes += std::strlen(entry->d_name) + 1;
        }
    }
    folder.entries.reserve(count);
    folder.names.reserve(nameBytes);
    std::int64_t files = 0;
    // The folder's own path below the root, for the predicate to judge its subfolders by.
    std::string below;
    if (admit_)
        below = PathBelow(folder);
    for (std::size_t at = 0; at < used;) {
        const auto* entry = reinterpret_cast<const dirent64*>(raw.data() + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (IsDotOrDotDot(name))
            continue;
        ListedEntry listed;
        listed.type = TypeFromDirent(entry->d_type);
        const std::size_t nameLength = std::strlen(name);
        const bool takesPart = !FileSystemServices::isTemporaryCopyName({name, nameLength});
        struct stat typed;
        bool statted = false;
        if (entry->d_type == DT_UNKNOWN) {
            // Some file systems leave the type out of the entry; ask once.
            if (fstatat(folder.fd, name, &typed, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            listed.type = TypeFromMode(typed.st_mode);
            statted = listed.type == EntryType::File && takesPart;
        }
        if ((listed.type == EntryType::Folder || listed.type == EntryType::File) && takesPart &&
            admit_) {
            const std::size_t length = below.size();
            below.append(name, nameLength);
            if (listed.type == EntryType::Folder)
                below.push_back('/');
            const bool admitted = admit_(below);
            below.resize(length);
            if (!admitted)
                continue;
        }
        if (listed.type == EntryType::File && takesPart)
            ++files;
        listed.nameAt = static_cast<std::uint32_t>(folder.names.size());
        listed.nameLength = static_cast<std::uint32_t>(nameLength);
        folder.names.append(name, nameLength + 1);
        if (listed.type == EntryType::Folder && takesPart) {
            listed.folder = static_cast<std::int32_t>(folder.folders.size());
            auto child = std::make_unique<ListedFolder>();
            child->parent = &folder;
            child->nameInParent = listed.nameAt;
            child->inode = entry->d_ino;
            folder.folders.push_back(std::move(child));
        }
        folder.entries.push_back(listed);
        if (statted)
            fill(folder, folder.entries.size() - 1, typed);
    }
    // The stats wait for after the count while handles are left to keep; else they are taken now.
    if (files > 0 && holdBudget_ > 0) {
        if (held_.fetch_add(1, std::memory_order_relaxed) < holdBudget_) {
            folder.statLater = true;
        } else {
            held_.fetch_sub(1, std::memory_order_relaxed);
            const ListedFolder* top = nullptr;
            std::string path = PathBelowRoot(folder, top);
            if (top && base_ >= 0)
                folder.reopenPath = std::move(path);
            folder.statLater = !folder.reopenPath.empty();
        }
    }
    if (!folder.statLater) {
        statEntries(folder);
        folder.statused.store(true, std::memory_order_release);
    }
    // A very large folder's read buffer is not kept for the rest of the listing.
    if (raw.size() > (std::size_t{1} << 22))
        std::vector<char>().swap(raw);
    files_.fetch_add(files, std::memory_order_relaxed);
    SortByName(folder);
    folder.readable = true;
    // The subfolders are opened from this handle; the last of them to be opened closes it.
    folder.unopened.store(static_cast<std::uint32_t>(folder.folders.size()),
                          std::memory_order_release);
    if (folder.folders.empty() && (!folder.statLater || !folder.reopenPath.empty())) {
        ::close(folder.fd);
        folder.fd = -1;
    }
}

}  // namespace pairwell
