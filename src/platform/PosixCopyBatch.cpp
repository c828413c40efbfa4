// The batch copies of PosixFileSystem: small files written on worker threads, made durable by
// one flush, put in place in the caller's order.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"
#include "platform/UniqueFd.h"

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

// Each staged copy holds a descriptor until the flush: a batch keeps to a quarter of what the
// process may open.
std::size_t BatchFiles() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kBatchFiles;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, kBatchFiles);
}

}  // namespace

std::size_t CopyWorkerCount() {
    if (const char* given = std::getenv("PAIRWELL_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(given, &end, 10);
        if (end != given && *end == '\0' && n >= 1)
            return static_cast<std::size_t>(std::min(n, 64L));
    }
    // The cores this process may run on (taskset narrows them), not all the machine has.
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0
                          ? CPU_COUNT(&set)
                          : static_cast<int>(std::thread::hardware_concurrency());
    // Past a few threads the copies only wait on the target folders' locks.
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(cores, 1)), 1, 4);
}

class PosixCopyBatch final : public CopyBatch {
  public:
    explicit PosixCopyBatch(PosixFileSystem& fs) : fs_(fs), workers_(CopyWorkerCount()) {}
    ~PosixCopyBatch() override {
        for (auto& [slot, entry] : entries_)
            DiscardStaged(entry.folder->fd.get(), entry.staged);
        entries_.clear();
        settle();
    }

    std::size_t stage(const std::vector<CopyRequest>& requests, std::vector<bool>& staged) override;
    CopyResult commit(std::size_t slot) override;
    void discard(std::size_t slot) override;
    void settle() override;
    void removeEmptyFolder(const std::string& folder, const std::string& root) override;

  private:
    // A target folder kept open across the copies that go into it.
    struct Folder {
        Fd fd;  // O_PATH
        dev_t device = 0;
        bool cleaned = false;    // its stale temporaries were looked for
        bool checkTimes = true;  // TimesNeedChecking, asked once per folder
        bool dirty = false;      // a copy was put in place since the last settle
    };
    struct Entry {
        Folder* folder = nullptr;
        StagedCopy staged;
    };
    // One request made ready for a worker: the folders resolved on the calling thread.
    struct Job {
        const CopyRequest* request = nullptr;
        Folder* folder = nullptr;
        std::string leaf;
        int sourceDir = AT_FDCWD;
        std::string sourceName;  // a leaf of sourceDir, or the whole path
        bool cleaned = false;
        bool ok = false;  // staged
        StagedCopy staged;
    };

    Folder* targetFolder(const CopyRequest& request, std::string& leaf);
    // The folder of source (kept open) and its leaf; AT_FDCWD and the path outside the roots.
    bool sourceFolder(const std::string& source, int& dir, std::string& name);
    void runJob(Job& job, std::atomic<std::int64_t>& bytes);
    // Flushes the fresh copies together; false when that failed.
    bool flush(std::vector<Job>& jobs, std::size_t count);

    PosixFileSystem& fs_;
    std::size_t workers_;
    std::map<std::string, std::unique_ptr<Folder>> targets_;
    std::map<std::string, Fd> sources_;
    std::unordered_map<std::size_t, Entry> entries_;
    std::set<std::string> missing_;  // target folders not found during this stage call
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
    struct stat st;
    // A folder that is missing may be made by the caller before its next batch.
    if (!dir.ok() || leaf != leafPart || fstat(dir.get(), &st) != 0) {
        missing_.insert(std::move(key));
        return nullptr;
    }
    auto folder = std::make_unique<Folder>();
    folder->fd = std::move(dir);
    folder->device = st.st_dev;
    folder->checkTimes = TimesNeedChecking(folder->fd.get());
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

void PosixCopyBatch::runJob(Job& job, std::atomic<std::int64_t>& bytes) {
    struct stat st;
    Fd in(OpenSourceFile(job.sourceDir, job.sourceName.c_str(), &st));
    if (!in.ok())
        return;
    job.ok = StageIntoFolder(in.get(), st, job.folder->fd.get(), job.leaf, job.request->expectation,
                             job.staged, job.cleaned) == CopyResult::Copied;
    job.staged.checkTimes = job.folder->checkTimes;
    bytes.fetch_add(st.st_size, std::memory_order_relaxed);
}

bool PosixCopyBatch::flush(std::vector<Job>& jobs, std::size_t count) {
    std::vector<Job*> fresh;
    for (std::size_t k = 0; k < count; ++k)
        if (jobs[k].ok)
            fresh.push_back(&jobs[k]);
    if (fresh.size() < kFlushWholeFrom) {
        bool all = true;
        for (Job* job : fresh)
            all = CopyCalls().fsync(job->staged.fd) == 0 && all;
        return all;
    }
    // One flush per file system holds every copy written to it.
    std::vector<dev_t> flushed;
    for (Job* job : fresh) {
        if (std::find(flushed.begin(), flushed.end(), job->folder->device) != flushed.end())
            continue;
        if (CopyCalls().syncfs(job->staged.fd) != 0)
            return false;
        flushed.push_back(job->folder->device);
    }
    // The same flush made the copies put in place before on those file systems durable too.
    for (auto& [key, folder] : targets_)
        if (std::find(flushed.begin(), flushed.end(), folder->device) != flushed.end())
            folder->dirty = false;
    return true;
}

std::size_t PosixCopyBatch::stage(const std::vector<CopyRequest>& requests,
                                  std::vector<bool>& staged) {
    const std::size_t offered = std::min(requests.size(), BatchFiles());
    staged.assign(requests.size(), false);
    missing_.clear();
    if (offered == 0)
        return 0;
    std::vector<Job> jobs(offered);
    for (std::size_t k = 0; k < offered; ++k) {
        Job& job = jobs[k];
        job.request = &requests[k];
        job.folder = targetFolder(requests[k], job.leaf);
        if (job.folder && !sourceFolder(requests[k].source, job.sourceDir, job.sourceName))
            job.folder = nullptr;
        if (job.folder) {
            job.cleaned = job.folder->cleaned;
            job.folder->cleaned = true;
        }
    }

    // Workers take the jobs in order, so the jobs taken once the bytes run out are a prefix.
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> bytes{0};
    auto work = [&] {
        for (;;) {
            if (bytes.load(std::memory_order_relaxed) >= kBatchBytes)
                return;
            const std::size_t k = next.fetch_add(1);
            if (k >= offered)
                return;
            if (jobs[k].folder)
                runJob(jobs[k], bytes);
        }
    };
    const std::size_t helpers = std::min(workers_, offered / kCopiesPerWorker + 1) - 1;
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
    const std::size_t taken = std::max<std::size_t>(std::min(next.load(), offered), 1);

    const bool flushed = flush(jobs, taken);
    for (std::size_t k = 0; k < taken; ++k) {
        Job& job = jobs[k];
        if (!job.ok)
            continue;
        const int dir = job.folder->fd.get();
        if (!CloseStaged(dir, job.staged, flushed))
            continue;
        staged[k] = true;
        Entry& entry = entries_[job.request->slot];
        DiscardStaged(dir, entry.staged);  // a slot staged twice keeps the newer copy
        entry.folder = job.folder;
        entry.staged = std::move(job.staged);
    }
    return taken;
}

CopyResult PosixCopyBatch::commit(std::size_t slot) {
    auto found = entries_.find(slot);
    if (found == entries_.end())
        return CopyResult::Failed;
    Entry entry = std::move(found->second);
    entries_.erase(found);
    entry.folder->dirty = true;
    return CommitStaged(entry.folder->fd.get(), entry.staged);
}

void PosixCopyBatch::discard(std::size_t slot) {
    auto found = entries_.find(slot);
    if (found == entries_.end())
        return;
    DiscardStaged(found->second.folder->fd.get(), found->second.staged);
    entries_.erase(found);
}

void PosixCopyBatch::removeEmptyFolder(const std::string& folder, const std::string& root) {
    static_cast<void>(root);  // the bound roots hold every folder a pass writes to
    std::string leaf;
    bool bound = false;
    Fd parent(fs_.parentOf(folder, leaf, bound));
    if (bound && parent.ok())
        unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR);  // refused unless empty
}

void PosixCopyBatch::settle() {
    std::vector<Folder*> dirty;
    for (auto& [key, folder] : targets_)
        if (folder->dirty)
            dirty.push_back(folder.get());
    auto flushFolder = [](Folder& folder, bool whole) {
        // An O_PATH handle cannot be flushed: the folder is opened for it.
        Fd dir(openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.ok())
            static_cast<void>(whole ? CopyCalls().syncfs(dir.get()) : CopyCalls().fsync(dir.get()));
    };
    if (dirty.size() < kFlushWholeFrom) {
        for (Folder* folder : dirty)
            flushFolder(*folder, false);
    } else {
        std::vector<dev_t> flushed;
        for (Folder* folder : dirty) {
            if (std::find(flushed.begin(), flushed.end(), folder->device) != flushed.end())
                continue;
            flushFolder(*folder, true);
            flushed.push_back(folder->device);
        }
    }
    for (Folder* folder : dirty)
        folder->dirty = false;
}

}  // namespace pairwell
