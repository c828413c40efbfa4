// SPDX-License-Identifier: GPL-3.0-or-later
// The batch copies of PosixFileSystem: small files written on worker threads, made durable by
// one flush, put in place in the caller's order.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerCount.h"

namespace pairwell {

namespace {

// A batch ends at this many copies or once this many bytes are written, so the caller yields
// often and a failed flush costs little to redo.
constexpr std::size_t kBatchFiles = 1024;
constexpr std::int64_t kBatchBytes = std::int64_t{64} << 20;
// Fewer copies than this are flushed one by one: a file-system-wide flush would wait for
// everyone's dirty data for little gain.
constexpr std::size_t kFlushWholeFrom = 3;
// Below this many copies per worker a thread costs more than it saves.
constexpr std::size_t kCopiesPerWorker = 8;
// Copies flushed alone into a folder the whole flush does not reach (FUSE, shares) share the
// folder's flush, up to this many or this many bytes: a flush of the folder after each copy
// made a sync of small files to exFAT through FUSE 40% slower.
constexpr std::size_t kSharedFolderFlush = 32;
constexpr std::int64_t kSharedFolderFlushBytes = std::int64_t{64} << 20;
// Batches written or flushed in the background at one time.
constexpr std::size_t kFlushesAhead = 2;
// A long run of copies into one folder is cut so that the workers finish close together.
constexpr std::size_t kRunsPerWorker = 4;
// How often the caller's user interface runs while it waits for a batch written in the
// background.
constexpr std::chrono::milliseconds kWaitStep{10};

// A batch keeps to a quarter of the descriptors the process may open: the folders it writes to
// stay open, and each worker holds the files of the copy it writes.
std::size_t BatchFiles() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kBatchFiles;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, kBatchFiles);
}

}  // namespace

class PosixCopyBatch final : public CopyBatch {
  public:
    explicit PosixCopyBatch(PosixFileSystem& fs)
        : fs_(fs),
          workers_(CopyWorkerCount()),
          workerWatch_{fs.watch_.stop, {}, fs.watch_.copied},
          betweenBlocks_(fs.watch_.betweenBlocks) {}
    ~PosixCopyBatch() override {
        // Nobody is left to tell of the copies, nor of an error the user interface throws.
        while (!flushes_.empty()) {
            try {
                finish(flushes_.front().get());
            } catch (...) {
            }
        }
        for (auto& [slot, entry] : entries_)
            Drop(*entry.folder, entry.staged, entry.kept);
        entries_.clear();
        try {
            static_cast<void>(settle());
        } catch (...) {
        }
    }

    std::size_t stage(const std::vector<CopyRequest>& requests, std::vector<bool>& staged) override;
    std::size_t stageAhead(const std::vector<CopyRequest>& requests,
                           std::vector<bool>& staged) override;
    bool ready(std::size_t slot) override;
    CopyResult commit(std::size_t slot) override;
    void discard(std::size_t slot) override;
    std::vector<SettledCopy> settled() override;
    std::vector<SettledCopy> settle() override;
    void removeEmptyFolder(const std::string& folder, const std::string& root) override;

  private:
    // A target folder kept open across the copies that go into it.
    struct Folder : TargetFolder {
        std::uint64_t putAt = 0;  // the number of the last copy put in place here
    };
    struct Flush;
    struct Entry {
        Folder* folder = nullptr;
        StagedCopy staged;
        TrashResult kept;          // the old copy of a replacement, kept in the trash
        Flush* pending = nullptr;  // its flush still runs; staged and kept are the job's then
        bool flushWhole = false;   // its data went to the disk by a flush of its file system
    };
    // A copy put in place whose new name is not yet known to be on the disk.
    struct Unsettled {
        std::size_t slot = 0;
        Folder* folder = nullptr;
        std::uint64_t putAt = 0;
    };
    // One request made ready for a worker: the folders resolved on the calling thread.
    struct Job {
        std::size_t slot = 0;
        CopyExpectation expectation;
        Folder* folder = nullptr;
        std::string leaf;
        int sourceDir = AT_FDCWD;
        std::string sourceName;  // a leaf of sourceDir, or the whole path
        bool cleaned = false;
        // Flushed by one flush of its file system, after the worker closed it; else the
        // worker flushes it alone.
        bool flushWhole = false;
        bool keepReplaced = false;
        bool ok = false;  // staged
        StagedCopy staged;
        TrashResult kept;
    };

    // The copies of a batch being flushed on a thread of their own while the caller puts
    // earlier copies in place.
    struct Flush {
        std::vector<Job> jobs;  // the copies written
        // One descriptor per file system flushed whole, opened before the copies were
        // written, so that the flush reports a write error of any of them.
        std::vector<std::pair<dev_t, Fd>> devices;
        std::thread thread;
        std::promise<void> written;  // kept once the thread wrote and flushed the copies
        std::future<void> done;
        std::vector<dev_t> whole;                   // the file systems flushed whole
        std::vector<std::pair<dev_t, int>> failed;  // those whose flush failed, with the errno
        std::uint64_t putBefore = 0;                // copies put in place before the flush began
        std::uint64_t madeBefore = 0;               // folders made before it began
    };

    Folder* targetFolder(const CopyRequest& request, std::string& leaf);
    // The folder of source (kept open) and its leaf; AT_FDCWD and the path outside the roots.
    bool sourceFolder(const std::string& source, int& dir, std::string& name);
    void runJob(Job& job, std::atomic<std::int64_t>& bytes) const;
    // Keeps the target's old copy in the trash; unflushed when the batch's flush of the whole
    // file system will cover it (the trash used is always on the target's file system).
    bool keepOldCopy(Job& job) const;
    // Removes a staged copy, and the old copy kept in the trash for it while its target is
    // still that very file.
    static void Drop(Folder& folder, StagedCopy& staged, TrashResult& kept);
    // Whether any copy was handed to a worker.
    static bool AnyResolved(const Flush& batch);
    // Resolves the folders of a prefix of requests for the workers, on the calling thread;
    // answers how many it took. bySize: the prefix ends where the sizes the requests give
    // fill a batch.
    std::size_t prepare(const std::vector<CopyRequest>& requests, Flush& batch, bool bySize);
    // Writes the jobs to temporaries on the workers (budget: until a batch's bytes are
    // written); answers how many of them it took, the copies written being those marked ok.
    std::size_t write(std::vector<Job>& jobs, bool budget) const;
    // Flushes the file systems of the copies left to a whole flush; whole gets those flushed,
    // failed the others, whose copies are gone.
    static void flush(Flush& batch);
    // The flushes of a batch answered after the first putBefore copies were put in place:
    // those on the file systems flushed are settled by the answer.
    void flushedWhole(const Flush& batch, std::uint64_t putBefore);
    // The copies put in place on device (up to putBefore), or in folder, are told settled
    // with error (0: on the disk); their folders need no flush for them.
    void settleDevice(dev_t device, std::uint64_t putBefore, int error);
    void settleFolder(Folder& folder, int error);
    // Waits for a flush started by stageAhead and hands its copies to their entries.
    void finish(Flush* flush);
    Entry* entryOf(std::size_t slot);
    // The entry of slot taken out of the batch, once its flush is done.
    std::optional<Entry> takeEntry(std::size_t slot);
    void keep(Job& job, Flush* pending);

    PosixFileSystem& fs_;
    std::size_t workers_;
    // The workers look at the stop only: the caller's own calls run on the caller's thread.
    const CopyWatch workerWatch_;
    const std::function<void()> betweenBlocks_;
    std::map<std::string, std::unique_ptr<Folder>> targets_;
    std::map<std::string, Fd> sources_;
    std::unordered_map<std::size_t, Entry> entries_;
    std::set<std::string> missing_;  // target folders not found during this stage call
    std::vector<std::unique_ptr<Flush>> flushes_;
    std::map<dev_t, Fd> devices_;  // a handle of each file system written to (DeviceHandle)
    std::vector<Unsettled> unsettled_;
    std::vector<SettledCopy> settled_;  // not yet told
    // The folder whose copies flushed alone wait for its shared flush, how many and how big.
    Folder* sharing_ = nullptr;
    std::size_t sharingCopies_ = 0;
    std::int64_t sharingBytes_ = 0;
    std::uint64_t put_ = 0;       // copies put in place so far
    mutable TrashFolders trash_;  // where the workers keep the old copies of replacements
};

std::unique_ptr<CopyBatch> PosixFileSystem::beginCopyBatch() {
    return std::make_unique<PosixCopyBatch>(*this);
}

namespace {

// The folder part and the last name of path; false for a path with no folder part or ending in
// a separator (resolved the long way).
bool SplitLeaf(const std::string& path, std::string_view& folder, std::string_view& leaf) {
    const std::size_t cut = path.rfind(kPathSeparator);
    if (cut == std::string::npos || cut + 1 == path.size())
        return false;
    folder = std::string_view(path).substr(0, cut + 1);
    leaf = std::string_view(path).substr(cut + 1);
    return true;
}

}  // namespace

PosixCopyBatch::Folder* PosixCopyBatch::targetFolder(const CopyRequest& request,
                                                     std::string& leaf) {
    std::string_view folderPart, leafPart;
    if (!SplitLeaf(request.target, folderPart, leafPart))
        return nullptr;
    std::string key = request.targetRoot;
    key.push_back('\0');
    key.append(folderPart);
    if (auto known = targets_.find(key); known != targets_.end()) {
        leaf.assign(leafPart);
        return known->second.get();
    }
    if (missing_.count(key))
        return nullptr;
    Fd dir(fs_.folderOfTarget(request.targetRoot, request.target, leaf));
    auto folder = std::make_unique<Folder>();
    // A folder that is missing may be made by the caller before its next batch.
    if (leaf != leafPart || !OpenTargetFolder(std::move(dir), *folder, devices_)) {
        missing_.insert(std::move(key));
        return nullptr;
    }
    return targets_.emplace(std::move(key), std::move(folder)).first->second.get();
}

bool PosixCopyBatch::sourceFolder(const std::string& source, int& dir, std::string& name) {
    std::string_view folderPart, leafPart;
    if (SplitLeaf(source, folderPart, leafPart)) {
        if (auto known = sources_.find(std::string(folderPart)); known != sources_.end()) {
            dir = known->second.get();
            name.assign(leafPart);
            return dir >= 0;
        }
    }
    bool bound = false;
    Fd parent(fs_.parentOf(source, name, bound));
    if (!bound) {
        dir = AT_FDCWD;
        name = source;
        return true;
    }
    if (!parent.ok())
        return false;
    dir = parent.get();
    if (!folderPart.empty() && name == leafPart)
        sources_.emplace(std::string(folderPart), std::move(parent));
    else
        return false;  // an odd spelling: not kept, and not worth the batch
    return true;
}

bool PosixCopyBatch::keepOldCopy(Job& job) const {
    try {
        job.kept = fs_.keepInTrashAt(job.folder->fd.get(), job.leaf, !job.flushWhole, trash_);
    } catch (...) {
        // Left to the copy made alone, which tries again and reports it.
        job.kept = {};
    }
    return job.kept.ok();
}

void PosixCopyBatch::Drop(Folder& folder, StagedCopy& staged, TrashResult& kept) {
    DiscardStaged(folder.fd.get(), staged);
    if (kept.ok())
        DiscardKeptEntry(folder.fd.get(), staged.leaf, kept);
    kept = {};
}

void PosixCopyBatch::runJob(Job& job, std::atomic<std::int64_t>& bytes) const {
    struct stat st;
    Fd in(OpenSourceFile(job.sourceDir, job.sourceName.c_str(), &st));
    if (!in.ok() || (job.keepReplaced && !keepOldCopy(job)))
        return;
    // The commit looks at the target anyway: a look now would only be a second one.
    const int dir = job.folder->fd.get();
    job.ok = StageIntoFolder(in.get(), st, dir, job.leaf, job.expectation, job.staged, job.cleaned,
                             false, workerWatch_) == CopyResult::Copied;
    bytes.fetch_add(st.st_size, std::memory_order_relaxed);
    if (!job.ok) {
        job.staged.leaf = job.leaf;
        Drop(*job.folder, job.staged, job.kept);
        return;
    }
    job.staged.checkTimes = job.folder->checkTimes;
    if (job.flushWhole) {
        // Closed now, so that a batch holds no descriptor per copy; the kernel may start the
        // writing here, on the worker, and the flush of the whole file system waits for less.
        job.ok = StartWriteback(job.staged) && CloseStaged(dir, job.staged, true);
    } else {
        job.ok = CloseStaged(dir, job.staged, CopyCalls().fsync(job.staged.fd) == 0);
    }
    if (!job.ok)
        Drop(*job.folder, job.staged, job.kept);
}

bool PosixCopyBatch::AnyResolved(const Flush& batch) {
    return std::any_of(batch.jobs.begin(), batch.jobs.end(),
                       [](const Job& job) { return job.folder != nullptr; });
}

void PosixCopyBatch::flush(Flush& batch) {
    for (auto& [device, fd] : batch.devices) {
        const dev_t on = device;
        const bool wanted = std::any_of(batch.jobs.begin(), batch.jobs.end(), [on](const Job& job) {
            return job.ok && job.flushWhole && job.folder->device == on;
        });
        if (!wanted)
            continue;
        if (CopyCalls().syncfs(fd.get()) == 0)
            batch.whole.push_back(device);
        else
            batch.failed.emplace_back(device, errno);
    }
    for (Job& job : batch.jobs)
        if (job.ok && job.flushWhole &&
            std::find(batch.whole.begin(), batch.whole.end(), job.folder->device) ==
                batch.whole.end()) {
            Drop(*job.folder, job.staged, job.kept);
            job.ok = false;
        }
    batch.devices.clear();
}

void PosixCopyBatch::flushedWhole(const Flush& batch, std::uint64_t putBefore) {
    // The same flush covers the copies put in place before on those file systems, and the
    // folders made before: its failure fails them too.
    for (const dev_t device : batch.whole) {
        settleDevice(device, putBefore, 0);
        fs_.madeFoldersFlushed(device, batch.madeBefore);
    }
    for (const auto& [device, error] : batch.failed)
        settleDevice(device, putBefore, error);
}

void PosixCopyBatch::settleDevice(dev_t device, std::uint64_t putBefore, int error) {
    std::erase_if(unsettled_, [&](const Unsettled& copy) {
        if (copy.folder->device != device || copy.putAt > putBefore)
            return false;
        settled_.push_back({copy.slot, error, std::nullopt});
        return true;
    });
    for (auto& [key, folder] : targets_)
        if (folder->putAt <= putBefore && folder->device == device)
            folder->dirty = false;
}

void PosixCopyBatch::settleFolder(Folder& folder, int error) {
    // The folders made on the way to it are flushed in their parents too.
    if (error == 0)
        error = fs_.flushMadeFolders();
    std::erase_if(unsettled_, [&](const Unsettled& copy) {
        if (copy.folder != &folder)
            return false;
        settled_.push_back({copy.slot, error, std::nullopt});
        return true;
    });
    folder.dirty = false;
}

void PosixCopyBatch::keep(Job& job, Flush* pending) {
    Entry* known = entryOf(job.slot);  // a slot staged twice keeps the newer copy
    if (known)
        Drop(*known->folder, known->staged, known->kept);
    Entry& entry = entries_[job.slot];
    entry.folder = job.folder;
    entry.pending = pending;
    entry.flushWhole = job.flushWhole;
    if (!pending) {
        entry.staged = std::move(job.staged);
        entry.kept = std::move(job.kept);
    }
}

PosixCopyBatch::Entry* PosixCopyBatch::entryOf(std::size_t slot) {
    auto found = entries_.find(slot);
    if (found == entries_.end())
        return nullptr;
    if (!found->second.pending)
        return &found->second;
    // A copy that did not come through its flush is dropped from the entries then.
    finish(found->second.pending);
    found = entries_.find(slot);
    return found == entries_.end() ? nullptr : &found->second;
}

void PosixCopyBatch::finish(Flush* flush) {
    auto owned =
        std::find_if(flushes_.begin(), flushes_.end(),
                     [flush](const std::unique_ptr<Flush>& f) { return f.get() == flush; });
    if (owned == flushes_.end())
        return;
    std::unique_ptr<Flush> done = std::move(*owned);
    flushes_.erase(owned);
    // An error thrown by the caller's user interface goes on once the batch is whole again.
    std::exception_ptr thrown;
    if (done->thread.joinable()) {
        // The caller's user interface runs meanwhile: a Stop can be pressed while a big file
        // is written.
        try {
            if (betweenBlocks_ && done->done.valid())
                while (done->done.wait_for(kWaitStep) != std::future_status::ready)
                    betweenBlocks_();
        } catch (...) {
            thrown = std::current_exception();
        }
        done->thread.join();
    }
    flushedWhole(*done, done->putBefore);
    for (Job& job : done->jobs) {
        if (!job.folder)
            continue;  // never written
        auto found = entries_.find(job.slot);
        if (found == entries_.end() || found->second.pending != flush) {
            Drop(*job.folder, job.staged, job.kept);
            continue;
        }
        found->second.pending = nullptr;
        if (job.ok) {
            found->second.staged = std::move(job.staged);
            found->second.kept = std::move(job.kept);
        } else
            entries_.erase(found);  // its flush failed: nothing is left of it
    }
    if (thrown)
        std::rethrow_exception(thrown);
}

std::size_t PosixCopyBatch::prepare(const std::vector<CopyRequest>& requests, Flush& batch,
                                    bool bySize) {
    std::vector<Job>& jobs = batch.jobs;
    std::size_t offered = std::min(requests.size(), BatchFiles());
    if (bySize) {
        std::int64_t bytes = 0;
        for (std::size_t k = 0; k < offered; ++k)
            if ((bytes += std::max<std::int64_t>(requests[k].size, 0)) >= kBatchBytes)
                offered = k + 1;
    }
    missing_.clear();
    jobs.clear();
    jobs.resize(offered);
    for (std::size_t k = 0; k < offered; ++k) {
        Job& job = jobs[k];
        job.slot = requests[k].slot;
        job.expectation = requests[k].expectation;
        job.keepReplaced = requests[k].keepReplaced;
        job.folder = targetFolder(requests[k], job.leaf);
        if (job.folder && !sourceFolder(requests[k].source, job.sourceDir, job.sourceName))
            job.folder = nullptr;
        if (job.folder) {
            job.cleaned = job.folder->cleaned;
            job.folder->cleaned = true;
        }
    }
    // A few copies are flushed one by one: a flush of the whole file system would wait for
    // everyone's writes for little gain. A file system served from user space may not pass a
    // flush of itself on to its disk: its copies are each flushed alone.
    const std::size_t resolved = static_cast<std::size_t>(std::count_if(
        jobs.begin(), jobs.end(), [](const Job& job) { return job.folder != nullptr; }));
    for (Job& job : jobs) {
        if (!job.folder || resolved < kFlushWholeFrom || !job.folder->wholeReaches)
            continue;
        const dev_t device = job.folder->device;
        auto known = std::find_if(batch.devices.begin(), batch.devices.end(),
                                  [device](const auto& d) { return d.first == device; });
        if (known == batch.devices.end()) {
            // An O_PATH handle cannot be flushed: the folder is opened for it.
            Fd fd(openat(job.folder->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!fd.ok())
                continue;
            batch.devices.emplace_back(device, std::move(fd));
        }
        job.flushWhole = true;
    }
    return offered;
}

std::size_t PosixCopyBatch::write(std::vector<Job>& jobs, bool budget) const {
    const std::size_t offered = jobs.size();
    if (offered == 0)
        return 0;

    // A worker takes a run of jobs into one folder at a time: two workers creating files in
    // the same folder only wait for each other on its lock. Runs are taken in order and each
    // job is marked once tried, so the jobs taken once the bytes run out are found as a prefix.
    std::vector<std::size_t> runs;  // the first job of each run, then offered
    const std::size_t longest =
        std::max(kCopiesPerWorker, offered / (std::max<std::size_t>(workers_, 1) * kRunsPerWorker));
    for (std::size_t k = 0; k < offered; ++k)
        if (runs.empty() || jobs[k].folder != jobs[k - 1].folder || k - runs.back() >= longest)
            runs.push_back(k);
    runs.push_back(offered);
    std::vector<char> tried(offered, 0);
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> bytes{0};
    auto work = [&] {
        for (;;) {
            const std::size_t r = next.fetch_add(1);
            if (r + 1 >= runs.size())
                return;
            for (std::size_t k = runs[r]; k < runs[r + 1]; ++k) {
                if (budget && k > 0 && bytes.load(std::memory_order_relaxed) >= kBatchBytes)
                    return;
                tried[k] = 1;
                if (jobs[k].folder)
                    runJob(jobs[k], bytes);
            }
        }
    };
    const std::size_t helpers =
        std::min({workers_, offered / kCopiesPerWorker + 1, runs.size() - 1}) - 1;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    try {
        for (std::size_t t = 0; t < helpers; ++t)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones running and this one do the work.
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
    std::size_t taken = 0;
    while (taken < offered && tried[taken])
        ++taken;
    taken = std::max<std::size_t>(taken, 1);
    // Copies written past the first job left untried are not part of this batch.
    for (std::size_t k = taken; k < offered; ++k)
        if (jobs[k].ok) {
            Drop(*jobs[k].folder, jobs[k].staged, jobs[k].kept);
            jobs[k].ok = false;
        }

    jobs.resize(taken);
    return taken;
}

std::size_t PosixCopyBatch::stage(const std::vector<CopyRequest>& requests,
                                  std::vector<bool>& staged) {
    staged.assign(requests.size(), false);
    Flush batch;
    batch.madeBefore = fs_.foldersMade_;
    prepare(requests, batch, false);
    std::vector<Job>& jobs = batch.jobs;
    const std::size_t taken = write(jobs, true);
    flush(batch);
    flushedWhole(batch, put_);
    for (std::size_t k = 0; k < taken; ++k) {
        if (!jobs[k].ok)
            continue;
        staged[k] = true;
        keep(jobs[k], nullptr);
    }
    return taken;
}

std::size_t PosixCopyBatch::stageAhead(const std::vector<CopyRequest>& requests,
                                       std::vector<bool>& staged) {
    staged.assign(requests.size(), false);
    // A pass runs a window or two ahead at most: more would only hold memory.
    while (flushes_.size() >= kFlushesAhead)
        finish(flushes_.front().get());
    auto pending = std::make_unique<Flush>();
    Flush* flush = pending.get();
    const std::size_t taken = prepare(requests, *flush, true);
    if (!AnyResolved(*flush))
        return taken;  // nothing to write: no flush to wait for
    // Every job taken is written: a copy that fails is told by ready.
    for (std::size_t k = 0; k < taken; ++k) {
        if (!flush->jobs[k].folder)
            continue;
        staged[k] = true;
        keep(flush->jobs[k], flush);
    }
    flush->putBefore = put_;
    flush->madeBefore = fs_.foldersMade_;
    flush->done = flush->written.get_future();
    auto run = [this, flush] {
        write(flush->jobs, false);
        PosixCopyBatch::flush(*flush);
        flush->written.set_value();
    };
    try {
        flush->thread = std::thread(run);
    } catch (const std::system_error&) {
        run();  // no thread to be had: written and flushed now
    }
    flushes_.push_back(std::move(pending));
    return taken;
}

bool PosixCopyBatch::ready(std::size_t slot) {
    const Entry* entry = entryOf(slot);
    return entry && entry->staged.ready;
}

std::optional<PosixCopyBatch::Entry> PosixCopyBatch::takeEntry(std::size_t slot) {
    Entry* known = entryOf(slot);
    if (!known)
        return std::nullopt;
    Entry entry = std::move(*known);
    entries_.erase(slot);
    return entry;
}

CopyResult PosixCopyBatch::commit(std::size_t slot) {
    std::optional<Entry> taken = takeEntry(slot);
    if (!taken)
        return CopyResult::Failed;
    Entry& entry = *taken;
    Folder& folder = *entry.folder;
    const CopyResult result = CommitStaged(folder.fd.get(), entry.staged);
    if (result != CopyResult::Copied) {
        if (entry.kept.ok())
            DiscardKeptEntry(folder.fd.get(), entry.staged.leaf, entry.kept);
        return result;
    }
    folder.dirty = true;
    folder.putAt = ++put_;
    unsettled_.push_back({slot, &folder, put_});
    if (entry.flushWhole)
        return result;
    // A copy flushed alone has no flush of its file system to come: its folder is flushed now,
    // or where that is dear, once the copies leave the folder or enough of them wait.
    if (sharing_ && sharing_ != &folder && sharing_->dirty)
        settleFolder(*sharing_, FlushFolder(sharing_->fd.get()));
    if (sharing_ != &folder)
        sharingCopies_ = 0, sharingBytes_ = 0;
    sharing_ = &folder;
    ++sharingCopies_;
    sharingBytes_ += entry.staged.copy.st_size;
    if (folder.wholeReaches || sharingCopies_ >= kSharedFolderFlush ||
        sharingBytes_ >= kSharedFolderFlushBytes) {
        settleFolder(folder, FlushFolder(folder.fd.get()));
        sharing_ = nullptr;
    }
    return result;
}

void PosixCopyBatch::discard(std::size_t slot) {
    if (std::optional<Entry> taken = takeEntry(slot))
        Drop(*taken->folder, taken->staged, taken->kept);
}

void PosixCopyBatch::removeEmptyFolder(const std::string& folder, const std::string& root) {
    static_cast<void>(root);  // the bound roots hold every folder a pass writes to
    std::string leaf;
    bool bound = false;
    Fd parent(fs_.parentOf(folder, leaf, bound));
    // Refused unless empty. Once gone, the flush its own made folders waited for would only fail
    // on its absence, and with it every copy the next flush covers.
    if (bound && parent.ok() && unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) == 0)
        fs_.madeFolderRemoved(WithoutTrailingSeparators(folder) + kPathSeparator);
}

std::vector<SettledCopy> PosixCopyBatch::settled() {
    return std::exchange(settled_, {});
}

std::vector<SettledCopy> PosixCopyBatch::settle() {
    while (!flushes_.empty())
        finish(flushes_.front().get());
    sharing_ = nullptr;
    // Where enough folders of one file system wait, one flush of it is cheaper than theirs;
    // a file system that the flush does not reach gets each of its folders flushed.
    std::map<dev_t, std::size_t> dirtyOn;
    for (auto& [key, folder] : targets_)
        if (folder->dirty && folder->wholeReaches)
            ++dirtyOn[folder->device];
    for (const auto& [device, count] : dirtyOn) {
        if (count < kFlushWholeFrom)
            continue;
        const Folder* any = nullptr;
        for (auto& [key, folder] : targets_)
            if (folder->dirty && folder->device == device)
                any = folder.get();
        const int fd = DeviceHandle(devices_, *any);
        if (fd < 0)
            continue;
        const std::uint64_t made = fs_.foldersMade_;
        const int error = CopyCalls().syncfs(fd) == 0 ? 0 : errno;
        settleDevice(device, put_, error);
        if (error == 0)
            fs_.madeFoldersFlushed(device, made);
    }
    // Every copy not yet settled lies in a folder still dirty.
    for (auto& [key, folder] : targets_)
        if (folder->dirty)
            settleFolder(*folder, FlushFolder(folder->fd.get()));
    return std::exchange(settled_, {});
}

}  // namespace pairwell
