// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare/CompareStore.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "platform/Side.h"
#include "platform/TemporaryName.h"
#include "remote/AgentLinks.h"
#include "remote/RemoteSide.h"
#include "remote/WireIo.h"
#include "sync/SyncSides.h"

namespace pairwell::testing {
namespace {

constexpr std::int64_t kTime = 1'600'000'000;

std::shared_ptr<RemoteSide> OpenFar(std::shared_ptr<AgentLink> link, const std::string& path) {
    return std::shared_ptr<RemoteSide>(
        RemoteSide::Open(std::move(link), path, false, "ssh://far" + path).side);
}

// Every temporary of a copy left anywhere below folder.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : TempTree::names(folder)) {
        if (IsTemporaryFileName(name))
            found.push_back(folder + name);
        else if (S_ISDIR(TempTree::linkStatus(folder + name).st_mode))
            for (std::string& deeper : Temporaries(folder + name + "/"))
                found.push_back(std::move(deeper));
    }
    return found;
}

// An agent on a thread of the test reached through a relay that holds every byte delay in
// each direction, as a far link does; bytes are held, not throughput.
class DelayedLink final : public AgentLink {
  public:
    explicit DelayedLink(std::chrono::milliseconds delay) : delay_(delay) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        ours_ = pair[0];
        relayEnd_ = pair[1];
        relays_.emplace_back([this] { relay(relayEnd_, agent_.output()); });
        relays_.emplace_back([this] { relay(agent_.input(), relayEnd_); });
    }
    ~DelayedLink() override {
        close();
        agent_.close();
        for (std::thread& t : relays_)
            t.join();
        ::close(ours_);
        ::close(relayEnd_);
    }
    int input() const override { return ours_; }
    int output() const override { return ours_; }
    std::string whyEnded() override { return "the test's relay ended"; }
    void close() override { shutdown(ours_, SHUT_RDWR); }

  private:
    // Reads from in as it comes; a second thread hands each chunk on once it is delay old.
    void relay(int in, int out) {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> held;
        bool ended = false;
        std::thread sender([&] {
            for (;;) {
                std::unique_lock lock(mutex);
                arrived.wait(lock, [&] { return !held.empty() || ended; });
                if (held.empty())
                    break;
                auto [due, bytes] = std::move(held.front());
                held.pop_front();
                lock.unlock();
                std::this_thread::sleep_until(due);
                if (!WriteAll(out, bytes))
                    break;
            }
            shutdown(out, SHUT_WR);
        });
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = ReadSome(in, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            std::lock_guard lock(mutex);
            held.emplace_back(std::chrono::steady_clock::now() + delay_,
                              std::string(buffer.data(), static_cast<std::size_t>(got)));
            arrived.notify_one();
        }
        {
            std::lock_guard lock(mutex);
            ended = true;
            arrived.notify_one();
        }
        sender.join();
    }

    std::chrono::milliseconds delay_;
    ThreadAgentLink agent_;
    int ours_ = -1;
    int relayEnd_ = -1;
    std::vector<std::thread> relays_;
};

// A local tree (Folder 1) and a far one (Folder 2), as a sync holds them.
struct FarPair {
    explicit FarPair(std::shared_ptr<AgentLink> link) {
        fs.bindRoots(here.root(), std::string());
        local = std::make_shared<LocalSide>(fs, here.root());
        far = OpenFar(std::move(link), there.root());
        store.Folder1 = here.root();
        if (far) {
            store.Folder2 = far->root();
            store.Side2 = far;
        }
    }
    CopyRequest request(std::size_t slot, const std::string& below, CopyExpectation expectation) {
        CopyRequest r;
        r.slot = slot;
        r.source = local->localPath(below);
        r.target = far->localPath(below);
        r.targetRoot = far->root();
        r.expectation = expectation;
        r.size = static_cast<std::int64_t>(TempTree::linkStatus(r.source).st_size);
        return r;
    }

    TempTree here;
    TempTree there;
    PosixFileSystem fs;
    std::shared_ptr<LocalSide> local;
    std::shared_ptr<RemoteSide> far;
    CompareStore store;
};

// Each copy of a window written ahead onto the far side, then put in place, refused where
// the far target changed after it was written (told with the commit's own outcome), or never
// put in place: a copy put in place is told once its flush answered; one never put in place
// leaves no temporary, nor the folders made for it alone.
TEST(RemoteCopyBatchTest, CopiesWrittenAheadArePutInPlaceOrLeaveNothing) {
    FarPair pair(std::make_shared<ThreadAgentLink>());
    ASSERT_TRUE(pair.far);
    const FileTime seen{kTime, 0, true};
    struct Case {
        std::string path;
        CopyExpectation expectation;
        std::function<void(TempTree&)> meanwhile;  // done on the far tree once it was written
        bool commit;
        std::optional<CopyOutcome> refused;  // nothing: put in place
        std::string after;                   // the far file's content after; "" for none
    };
    const auto plant = [](const std::string& path, std::int64_t time) {
        return [path, time](TempTree& far) { far.file(path, "theirs", time); };
    };
    const std::vector<Case> cases = {
        {"a/b/new.txt", {true, {}}, {}, true, std::nullopt, "ours"},
        {"a/second.txt", {true, {}}, {}, true, std::nullopt, "ours"},
        {"appeared.txt",
         {true, {}},
         plant("appeared.txt", kTime),
         true,
         CopyOutcome::TargetChanged,
         "theirs"},
        {"old.txt", {false, seen}, {}, true, std::nullopt, "ours"},
        {"saved.txt",
         {false, seen},
         plant("saved.txt", kTime + 5),
         true,
         CopyOutcome::TargetChanged,
         "theirs"},
        {"x/y/never.txt", {true, {}}, {}, false, std::nullopt, ""},
    };
    pair.here.folder("a");
    chmod(pair.here.path("a").c_str(), 0750);
    pair.here.folder("a/b");
    chmod(pair.here.path("a/b").c_str(), 0700);
    pair.there.file("old.txt", "old", kTime);
    pair.there.file("saved.txt", "old", kTime);
    std::vector<CopyRequest> requests;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        pair.here.file(cases[k].path, "ours", kTime + 9);
        requests.push_back(pair.request(k + 10, cases[k].path, cases[k].expectation));
    }

    SyncSides sides(pair.store, {pair.local, pair.far});
    std::unique_ptr<CopyBatch> batch = sides.beginCopyBatch();
    ASSERT_TRUE(batch);
    std::vector<bool> staged;
    ASSERT_EQ(batch->stageAhead(requests, staged), requests.size());
    std::vector<SettledCopy> told;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].path);
        ASSERT_TRUE(staged[k]);
        ASSERT_TRUE(batch->ready(requests[k].slot));
        if (cases[k].meanwhile)
            cases[k].meanwhile(pair.there);
        if (!cases[k].commit) {
            batch->discard(requests[k].slot);
            continue;
        }
        // Sent, not answered: what it came to is told with its flush.
        EXPECT_EQ(batch->commit(requests[k].slot), CopyResult::Copied);
        for (SettledCopy& copy : batch->settled())
            told.push_back(copy);
    }
    for (SettledCopy& copy : batch->settle())
        told.push_back(copy);

    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.path);
        const auto count = std::count_if(told.begin(), told.end(), [&](const SettledCopy& s) {
            return s.slot == requests[k].slot;
        });
        EXPECT_EQ(count, c.commit ? 1 : 0);
        for (const SettledCopy& copy : told)
            if (copy.slot == requests[k].slot) {
                EXPECT_EQ(copy.error, 0);
                EXPECT_EQ(copy.refused.has_value(), c.refused.has_value());
                if (copy.refused && c.refused) {
                    EXPECT_EQ(copy.refused->outcome, *c.refused);
                }
            }
        if (c.after.empty())
            EXPECT_FALSE(TempTree::linkStatus(pair.there.path(c.path)).st_mode);
        else
            EXPECT_EQ(TempTree::read(pair.there.path(c.path)), c.after);
    }
    EXPECT_EQ(TempTree::linkStatus(pair.there.path("a")).st_mode & 0777, 0750u);
    EXPECT_EQ(TempTree::linkStatus(pair.there.path("a/b")).st_mode & 0777, 0700u);
    EXPECT_FALSE(TempTree::linkStatus(pair.there.path("x")).st_mode);
    EXPECT_EQ(Temporaries(pair.there.root()), std::vector<std::string>{});
    // A copy stopped or dropped with the batch leaves nothing either.
    pair.here.file("late/dropped.txt", "ours", kTime);
    batch->stageAhead({pair.request(99, "late/dropped.txt", {true, {}})}, staged);
    ASSERT_TRUE(batch->ready(99));
    batch.reset();
    EXPECT_FALSE(TempTree::linkStatus(pair.there.path("late")).st_mode);
    EXPECT_EQ(Temporaries(pair.there.root()), std::vector<std::string>{});
}

// Over a link with a long round trip, the copies onto the far side cost round trips per
// window, not per file (nor per folder made).
TEST(RemoteCopyBatchTest, ALongRoundTripIsPaidPerWindowNotPerFile) {
    constexpr auto kDelay = std::chrono::milliseconds(25);
    FarPair pair(std::make_shared<DelayedLink>(kDelay));
    ASSERT_TRUE(pair.far);
    constexpr int kFiles = 120;
    std::vector<std::string> paths;
    for (int i = 0; i < kFiles; ++i)
        paths.push_back(pair.here
                            .file("d" + std::to_string(i % 12) + "/f" + std::to_string(i),
                                  std::string(100 + i, 'x'), kTime + i)
                            .substr(pair.here.root().size()));
    SyncSides sides(pair.store, {pair.local, pair.far});
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CopyBatch> batch = sides.beginCopyBatch();
    std::size_t copied = 0;
    if (batch) {
        std::vector<CopyRequest> requests;
        for (std::size_t k = 0; k < paths.size(); ++k)
            requests.push_back(pair.request(k, paths[k], {true, {}}));
        std::vector<bool> staged;
        ASSERT_EQ(batch->stageAhead(requests, staged), requests.size());
        for (const CopyRequest& r : requests)
            if (batch->ready(r.slot) && batch->commit(r.slot) == CopyResult::Copied)
                ++copied;
        for (const SettledCopy& copy : batch->settle())
            EXPECT_TRUE(copy.error == 0 && !copy.refused) << copy.slot;
    } else {
        // No batch: each copy made alone, as a sync makes it.
        for (const std::string& path : paths) {
            const std::string folder = path.substr(0, path.find('/') + 1);
            if (!pair.far->isFolder(folder))
                pair.far->makeFolder(folder, *pair.local, folder);
            if (sides.into(true).copy(path, path, {true, {}}) == CopyResult::Copied)
                ++copied;
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(copied, paths.size());
    for (const std::string& path : paths)
        EXPECT_EQ(TempTree::read(pair.there.path(path)), TempTree::read(pair.here.path(path)));
    // A handful of round trips of 50 ms, with room for a busy machine; one per file (and one
    // per folder made) would be 132.
    EXPECT_LT(took, 60 * 2 * kDelay);
}

// After a Stop, a far side that hangs is not waited for: a copy not yet answered is not put in
// place, and a commit not answered is not told done.
TEST(RemoteCopyBatchTest, AStopIsNotHeldUpByAFarSideThatHangs) {
    auto link = std::make_shared<ChildAgentLink>();
    FarPair pair(link);
    ASSERT_TRUE(pair.far);
    std::atomic<bool> stop{false};
    CopyWatch watch;
    watch.stop = &stop;
    pair.far->watchCopies(watch);
    pair.here.file("a.txt", "ours", kTime);
    pair.here.file("b.txt", "ours", kTime);
    SyncSides sides(pair.store, {pair.local, pair.far});
    std::unique_ptr<CopyBatch> batch = sides.beginCopyBatch();
    ASSERT_TRUE(batch);
    std::vector<bool> staged;
    batch->stageAhead({pair.request(0, "a.txt", {true, {}})}, staged);
    ASSERT_TRUE(batch->ready(0));
    EXPECT_EQ(batch->commit(0), CopyResult::Copied);
    kill(link->pid(), SIGSTOP);
    batch->stageAhead({pair.request(1, "b.txt", {true, {}})}, staged);
    stop.store(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(batch->ready(1));
    // A copy offered after the Stop is taken as one that came to nothing: the pass makes no
    // folder for it, as it would for a copy the batch could not write.
    pair.here.file("late/c.txt", "ours", kTime);
    EXPECT_EQ(batch->stageAhead({pair.request(2, "late/c.txt", {true, {}})}, staged), 1u);
    EXPECT_TRUE(staged[0]);
    EXPECT_FALSE(batch->ready(2));
    EXPECT_TRUE(batch->settle().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    kill(link->pid(), SIGCONT);
}

// The verification asks the statuses of a far side's files together, in one round trip, and
// each answer so learnt is used once: a second look asks the far side again.
TEST(RemoteCopyBatchTest, StatusesAskedTogetherAreOneRoundTripAndUsedOnce) {
    constexpr auto kDelay = std::chrono::milliseconds(25);
    FarPair pair(std::make_shared<DelayedLink>(kDelay));
    ASSERT_TRUE(pair.far);
    constexpr int kFiles = 60;
    std::vector<std::pair<SyncSide, std::string>> paths;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "d/f" + std::to_string(i);
        if (i % 3 != 0)
            pair.there.file(name, std::string(i, 'x'), kTime + i);
        paths.emplace_back(SyncSide::Folder2, pair.far->localPath(name));
    }
    SyncSides sides(pair.store, {pair.local, pair.far});
    const auto start = std::chrono::steady_clock::now();
    sides.learnStatuses(paths);
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        const std::optional<FileStatus> status = sides.status(SyncSide::Folder2, paths[i].second);
        ASSERT_EQ(status.has_value(), i % 3 != 0);
        if (status) {
            EXPECT_EQ(status->size, i);
            EXPECT_EQ(status->modified.seconds, kTime + i);
        }
    }
    // One round trip with room for a busy machine; one each would be 60.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20 * 2 * kDelay);
    pair.there.file("d/f0", "now here", kTime);
    EXPECT_EQ(sides.status(SyncSide::Folder2, paths[0].second)->size, 8);
}

}  // namespace
}  // namespace pairwell::testing
