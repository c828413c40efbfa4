// SPDX-License-Identifier: GPL-3.0-or-later
// A comparison by content with one root served by an agent: the far files are hashed over there
// and judged as the files of a local pair are; copies onto it are verified by their far hashes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compare/CompareEngine.h"
#include "compare/ContentCheck.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "remote/AgentLinks.h"
#include "remote/RemoteSide.h"
#include "sync/SyncCommand.h"
#include "sync/SyncContext.h"
#include "sync/SyncState.h"

namespace pairwell::testing {
namespace {

constexpr std::int64_t kT = 1'600'000'000;

// Bytes that differ from block to block, so that a shifted block never reads alike.
std::string Pattern(std::size_t size, char salt = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4096 + static_cast<std::size_t>(salt)) & 0xff);
    return bytes;
}

std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

// A file system that counts the files opened for reading and, where it grows them, appends to
// a file named "growing" once its first block is read.
class CountingDisk : public PosixFileSystem {
  public:
    explicit CountingDisk(bool grows = false) : grows_(grows) {}

    std::unique_ptr<FileReader> openForReading(const std::string& path) override {
        auto reader = PosixFileSystem::openForReading(path);
        if (reader)
            opened.fetch_add(1);
        if (reader && grows_ && path.ends_with("growing"))
            return std::make_unique<GrowsOnRead>(std::move(reader), path);
        return reader;
    }

    std::atomic<int> opened{0};

  private:
    class GrowsOnRead : public FileReader {
      public:
        GrowsOnRead(std::unique_ptr<FileReader> inner, std::string path)
            : inner_(std::move(inner)), path_(std::move(path)) {}
        std::int64_t size() const override { return inner_->size(); }
        FileTime modified() const override { return inner_->modified(); }
        std::uint32_t permissions() const override { return inner_->permissions(); }
        std::int64_t read(char* data, std::size_t size) override {
            const std::int64_t got = inner_->read(data, size);
            if (!appended_) {
                appended_ = true;
                const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND);
                EXPECT_EQ(::write(fd, "more", 4), 4);
                ::close(fd);
            }
            return got;
        }
        void readWhole() override { inner_->readWhole(); }
        bool unchanged() override { return inner_->unchanged(); }
        std::optional<ContentKey> key() const override { return inner_->key(); }
        std::optional<ContentKey> keyNow() override { return inner_->keyNow(); }

      private:
        std::unique_ptr<FileReader> inner_;
        std::string path_;
        bool appended_ = false;
    };

    bool grows_;
};

class KeptHashes : public HashCache {
  public:
    std::optional<ContentHash> find(const ContentKey& key) const override {
        std::lock_guard lock(mutex_);
        for (const auto& [k, hash] : kept_)
            if (k == key)
                return hash;
        return std::nullopt;
    }
    void put(const ContentKey& key, const ContentHash& hash) override {
        std::lock_guard lock(mutex_);
        kept_.emplace_back(key, hash);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<ContentKey, ContentHash>> kept_;
};

// The content progress as last told.
class Progress : public CompareObserver {
  public:
    void contentRead(std::int64_t done, std::int64_t total) override {
        this->done = done;
        this->total = total;
    }
    std::int64_t done = 0;
    std::int64_t total = 0;
};

// What a comparison by content of here with there (served far) found, and what crossed the
// link while it ran.
struct FarRun {
    std::map<std::string, int> codes;  // by path below the roots
    std::vector<std::string> changed;
    std::vector<std::string> unreadable;
    std::int64_t wireBytes = 0;
    std::int64_t done = 0;
    std::int64_t total = 0;
};

// farFirst: the far folder is Folder 1.
FarRun CompareWithFar(CountingDisk& hereDisk, const TempTree& here, CountingDisk& farDisk,
                      const TempTree& there, HashCache* cache = nullptr, bool farFirst = false) {
    FarRun run;
    auto link = std::make_shared<CountedAgentLink>(&farDisk);
    const std::string root = "ssh://far" + there.root();
    RemoteSide::Opening opening = RemoteSide::Open(link, there.root(), false, root);
    EXPECT_TRUE(opening.side) << opening.message;
    if (!opening.side)
        return run;
    const std::int64_t opened = link->bytesAnswered();
    CompareStore store;
    store.Folder1 = farFirst ? root : here.root();
    store.Folder2 = farFirst ? here.root() : root;
    CompareOptions options;
    options.byContent = true;
    options.hashCache = cache;
    options.threads = 4;
    (farFirst ? options.side1 : options.side2) = std::shared_ptr<Side>(std::move(opening.side));
    Progress progress;
    ScriptedYielder yielder;
    CompareEngine engine(hereDisk, yielder, store, options, progress);
    EXPECT_TRUE(engine.Run().ok());
    run.wireBytes = link->bytesAnswered() - opened;
    run.done = progress.done;
    run.total = progress.total;
    for (const CompareTable* list : {&store.NewList, &store.ChgList, &store.SameList})
        list->forEach([&](const CompareEntry& row) {
            run.codes[row.File1().substr(store.Folder1.size())] = static_cast<int>(row.SyncCode());
        });
    for (const std::string& path : store.ChangedWhileRead)
        run.changed.push_back(path.substr(root.size()));
    run.unreadable = store.UnreadableFolders;
    return run;
}

// The far files are hashed over there, none of their bytes sent: one byte anywhere in a large
// file, equal bytes with other times, empty files and a rewrite that kept its time are judged
// as between two local files, and a far file appended to while it is hashed is told, not judged.
TEST(FarContentTest, FarFilesAreHashedWhereTheyAreAndJudgedAsHere) {
    constexpr std::size_t kLarge = (std::size_t{3} << 20) + 12345;  // more than one block
    const std::string large = Pattern(kLarge);
    struct Case {
        const char* name;
        std::string here;
        std::string there;
        std::int64_t timeHere;
        std::int64_t timeThere;
        SyncCode expected;
    };
    const std::vector<Case> cases = {
        {"first-byte", large, Flipped(large, 0), kT, kT + 100, SyncCode::ReplaceFolder1},
        {"middle-byte", large, Flipped(large, kLarge / 2), kT + 100, kT, SyncCode::ReplaceFolder2},
        {"last-byte", large, Flipped(large, kLarge - 1), kT, kT + 100, SyncCode::ReplaceFolder1},
        {"same-bytes-other-times", large, large, kT, kT + 5000, SyncCode::Nothing},
        {"empty", "", "", kT, kT + 7, SyncCode::Nothing},
        {"rewritten-same-time", "abcdef", "abcdeg", kT, kT, SyncCode::Conflict},
        {"other-size", "abc", "abcd", kT, kT + 100, SyncCode::ReplaceFolder1},
    };
    TempTree here;
    TempTree there;
    std::int64_t sameSize = 0;
    for (const Case& c : cases) {
        here.file(std::string("sub/") + c.name, c.here, c.timeHere);
        there.file(std::string("sub/") + c.name, c.there, c.timeThere);
        if (c.here.size() == c.there.size())
            sameSize += static_cast<std::int64_t>(c.here.size());
    }
    const std::string growing = Pattern(100000, 3);
    here.file("growing", growing, kT);
    there.file("growing", growing, kT);
    sameSize += static_cast<std::int64_t>(growing.size());

    // The same codes with the far folder as Folder 1, but for the direction.
    auto mirrored = [](SyncCode code) {
        return code == SyncCode::ReplaceFolder1   ? SyncCode::ReplaceFolder2
               : code == SyncCode::ReplaceFolder2 ? SyncCode::ReplaceFolder1
                                                  : code;
    };
    for (const bool farFirst : {false, true}) {
        SCOPED_TRACE(farFirst ? "far folder first" : "far folder second");
        there.file("growing", growing, kT);
        CountingDisk hereDisk;
        CountingDisk farDisk(true);
        const FarRun run = CompareWithFar(hereDisk, here, farDisk, there, nullptr, farFirst);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(run.codes.count(std::string("sub/") + c.name));
            EXPECT_EQ(run.codes.at(std::string("sub/") + c.name),
                      static_cast<int>(farFirst ? mirrored(c.expected) : c.expected));
        }
        EXPECT_EQ(run.codes.count("growing"), 0u);
        EXPECT_EQ(run.changed, (std::vector<std::string>{"growing"}));
        EXPECT_TRUE(run.unreadable.empty());
        // The listing and the hashes cross the link; a far file's bytes never do.
        EXPECT_LT(run.wireBytes, std::int64_t{64} << 10);
        // The progress counts the bytes read here and those hashed over there.
        EXPECT_EQ(run.total, 2 * sameSize);
        EXPECT_EQ(run.done, run.total);
    }
}

// With the hashes kept, a second comparison asks the far side for none, and one after a far
// file was rewritten has that file alone hashed over there, and nothing read here.
TEST(FarContentTest, KeptHashesSpareTheFarSideAndAChangedFileIsHashedThereAlone) {
    TempTree here;
    TempTree there;
    constexpr std::size_t kSize = std::size_t{1} << 20;
    for (int i = 0; i < 6; ++i) {
        const std::string bytes = Pattern(kSize, static_cast<char>(i));
        here.file("f" + std::to_string(i), bytes, kT);
        there.file("f" + std::to_string(i), bytes, kT + 50);
    }
    KeptHashes cache;
    struct Step {
        const char* name;
        int farOpened;
        int hereOpened;
        SyncCode f2;
    };
    const std::vector<Step> steps = {
        {"first", 6, 6, SyncCode::Nothing},
        {"unchanged", 0, 0, SyncCode::Nothing},
        {"far-rewritten", 1, 0, SyncCode::ReplaceFolder1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (std::string(step.name) == "far-rewritten")
            there.file("f2", Flipped(Pattern(kSize, 2), kSize / 3), kT + 60);
        CountingDisk hereDisk;
        CountingDisk farDisk;
        const FarRun run = CompareWithFar(hereDisk, here, farDisk, there, &cache);
        EXPECT_EQ(farDisk.opened.load(), step.farOpened);
        EXPECT_EQ(hereDisk.opened.load(), step.hereOpened);
        ASSERT_EQ(run.codes.size(), 6u);
        EXPECT_EQ(run.codes.at("f2"), static_cast<int>(step.f2));
        EXPECT_EQ(run.codes.at("f5"), static_cast<int>(SyncCode::Nothing));
        EXPECT_LT(run.wireBytes, std::int64_t{64} << 10);
    }
}

// A batch of large far files has each hash told as it is taken, not once the batch is through:
// the far read of the second file waits for the first one's answer to arrive here.
TEST(FarContentTest, EachHashOfABatchOfLargeFilesIsToldAsItIsTaken) {
    class WaitsForFirst : public PosixFileSystem {
      public:
        std::unique_ptr<FileReader> openForReading(const std::string& path) override {
            if (path.ends_with("second")) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!toldFirst.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                secondAfterFirst = toldFirst.load();
            }
            return PosixFileSystem::openForReading(path);
        }
        std::atomic<bool> toldFirst{false};
        std::atomic<bool> secondAfterFirst{false};
    };
    TempTree there;
    constexpr std::size_t kSize = (std::size_t{8} << 20) + 1;
    const std::string bytes[2] = {Pattern(kSize, 1), Pattern(kSize, 2)};
    there.file("first", bytes[0]);
    there.file("second", bytes[1]);
    WaitsForFirst farDisk;
    RemoteSide::Opening opening = RemoteSide::Open(std::make_shared<ThreadAgentLink>(&farDisk),
                                                   there.root(), false, "ssh://far" + there.root());
    ASSERT_TRUE(opening.side) << opening.message;
    std::vector<FileHash> told(2);
    const std::atomic<bool> never{false};
    opening.side->hashFiles({"first", "second"}, false, never,
                            [&](std::size_t k, const FileHash& hash) {
                                told[k] = hash;
                                if (k == 0)
                                    farDisk.toldFirst = true;
                            });
    EXPECT_TRUE(farDisk.secondAfterFirst.load());
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        ContentHasher here;
        here.add(bytes[k].data(), bytes[k].size());
        EXPECT_EQ(told[k].state, FileHash::State::Hashed);
        EXPECT_EQ(told[k].hash, here.digest());
        EXPECT_EQ(told[k].key.size, static_cast<std::int64_t>(kSize));
    }
}

// A Stop while the far side hashes ends its hashing within the batch under way: the far files
// not hashed yet are never opened over there, and no pair is judged on a hash it lacks.
TEST(FarContentTest, AStopEndsTheFarHashing) {
    // Every far read waits for the Stop: no far file is hashed before it, however fast the disk.
    class HeldDisk : public PosixFileSystem {
      public:
        std::unique_ptr<FileReader> openForReading(const std::string& path) override {
            auto reader = PosixFileSystem::openForReading(path);
            if (!reader)
                return reader;
            opened.fetch_add(1);
            return std::make_unique<Held>(std::move(reader), stopped);
        }
        std::atomic<int> opened{0};
        std::atomic<bool> stopped{false};

      private:
        struct Held : FileReader {
            Held(std::unique_ptr<FileReader> real, const std::atomic<bool>& stopped)
                : real(std::move(real)), stopped(stopped) {}
            std::int64_t size() const override { return real->size(); }
            FileTime modified() const override { return real->modified(); }
            std::uint32_t permissions() const override { return real->permissions(); }
            std::int64_t read(char* data, std::size_t size) override {
                while (!stopped.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return real->read(data, size);
            }
            bool unchanged() override { return real->unchanged(); }
            std::optional<ContentKey> key() const override { return real->key(); }
            std::optional<ContentKey> keyNow() override { return real->keyNow(); }
            std::unique_ptr<FileReader> real;
            const std::atomic<bool>& stopped;
        };
    };
    constexpr int kPairs = 300;
    TempTree here;
    TempTree there;
    for (TempTree* tree : {&here, &there})
        for (int i = 0; i < kPairs; ++i)
            tree->file("f" + std::to_string(i), Pattern(1000, static_cast<char>(i)), kT);
    HeldDisk farDisk;
    const std::string root = "ssh://far" + there.root();
    RemoteSide::Opening opening =
        RemoteSide::Open(std::make_shared<ThreadAgentLink>(&farDisk), there.root(), false, root);
    ASSERT_TRUE(opening.side) << opening.message;
    PosixFileSystem fs;
    CompareStore store;
    store.Folder1 = here.root();
    store.Folder2 = root;
    CompareOptions options;
    options.byContent = true;
    options.threads = 2;
    options.side2 = std::shared_ptr<Side>(std::move(opening.side));
    // Stop is pressed at the first yield once the bytes are being read, as the window takes it.
    struct StopOnce : CompareObserver {
        void contentRead(std::int64_t, std::int64_t) override { begun = true; }
        bool begun = false;
    } observer;
    ScriptedYielder yielder;
    yielder.everyYield = [&](long) {
        store.StopCompare |= observer.begun;
        farDisk.stopped = store.StopCompare;
    };
    CompareEngine engine(fs, yielder, store, options, observer);
    EXPECT_TRUE(engine.Run().ok());
    EXPECT_TRUE(store.WalkStopped);
    EXPECT_LT(farDisk.opened.load(), kPairs / 2);
    EXPECT_LE(store.SameCount() + store.ChgCount(), farDisk.opened.load());
    EXPECT_TRUE(store.UnreadableFolders.empty());
    EXPECT_TRUE(store.ChangedWhileRead.empty());
}

// A far disk that lies about bad.bin: read back, it has one byte flipped. Counts the reads
// that were to come from the disk.
class FlipsBadOnReadBack : public PosixFileSystem {
  public:
    std::unique_ptr<FileReader> openForReading(const std::string& path) override {
        auto reader = PosixFileSystem::openForReading(path);
        if (!reader)
            return reader;
        return std::make_unique<Lying>(std::move(reader), path.ends_with("bad.bin"), *this);
    }
    std::atomic<int> fromDisk{0};

  private:
    class Lying : public FileReader {
      public:
        Lying(std::unique_ptr<FileReader> inner, bool flips, FlipsBadOnReadBack& disk)
            : inner_(std::move(inner)), flips_(flips), disk_(disk) {}
        std::int64_t size() const override { return inner_->size(); }
        FileTime modified() const override { return inner_->modified(); }
        std::uint32_t permissions() const override { return inner_->permissions(); }
        std::int64_t read(char* data, std::size_t size) override {
            const std::int64_t got = inner_->read(data, size);
            if (got > 0 && flips_) {
                data[got / 2] = static_cast<char>(data[got / 2] ^ 0x20);
                flips_ = false;
            }
            return got;
        }
        void readWhole() override { inner_->readWhole(); }
        void dropCached() override {
            disk_.fromDisk.fetch_add(1);
            inner_->dropCached();
        }
        bool unchanged() override { return inner_->unchanged(); }
        std::optional<ContentKey> key() const override { return inner_->key(); }
        std::optional<ContentKey> keyNow() override { return inner_->keyNow(); }

      private:
        std::unique_ptr<FileReader> inner_;
        bool flips_;
        FlipsBadOnReadBack& disk_;
    };
};

// Copies onto a far folder verified by content are hashed there, read from its disk: a copy
// the far disk holds otherwise fails with that reason, the others pass, and no copy's bytes
// come back over the link to be compared.
TEST(FarContentTest, CopiesOntoAFarFolderAreVerifiedByTheirHashesTakenThere) {
    TempTree here;
    TempTree there;
    constexpr std::size_t kSize = (std::size_t{2} << 20) + 99;
    here.file("bad.bin", Pattern(kSize, 1), kT);
    here.file("good.bin", Pattern(kSize, 2), kT);
    here.file("sub/empty", "", kT);
    FlipsBadOnReadBack farDisk;
    auto link = std::make_shared<CountedAgentLink>(&farDisk);
    const std::string root = "ssh://far" + there.root();
    RemoteSide::Opening opening = RemoteSide::Open(link, there.root(), false, root);
    ASSERT_TRUE(opening.side) << opening.message;
    PosixFileSystem fs;
    CompareStore store;
    store.Folder1 = here.root();
    store.Folder2 = root;
    CompareOptions options;
    options.side2 = std::shared_ptr<Side>(std::move(opening.side));
    ScriptedYielder yielder;
    CompareObserver quiet;
    ASSERT_TRUE(CompareEngine(fs, yielder, store, options, quiet).Run().ok());
    ASSERT_EQ(store.NewCount(), 3);
    SyncState state;
    SyncCallback callback;
    SyncContext ctx{store, options, fs, yielder, state, callback};
    ctx.verifyContent = true;
    const std::int64_t before = link->bytesAnswered();
    RunSyncCommand(ctx, SyncMode::Left_to_Right, View::NewChg);
    std::vector<std::string> failed;
    store.FailList.forEach([&](const CompareEntry& e) { failed.push_back(e.File1()); });
    EXPECT_EQ(failed, std::vector<std::string>{here.path("bad.bin")});
    ASSERT_EQ(store.FailReasons.size(), 1u);
    EXPECT_EQ(store.FailReasons[0].reason, "content differs after copy");
    EXPECT_EQ(store.SyncLRList.count(), 2);
    EXPECT_EQ(TempTree::read(there.path("good.bin")), Pattern(kSize, 2));
    EXPECT_GE(farDisk.fromDisk.load(), 3);
    EXPECT_LT(link->bytesAnswered() - before, std::int64_t{64} << 10);
}

}  // namespace
}  // namespace pairwell::testing
