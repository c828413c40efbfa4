// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "compare/CompareEngine.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"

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

// The least count of files left that the comparison told.
class Counting : public CompareObserver {
  public:
    void filesLeftChanged(std::int32_t filesLeft) override { least = std::min(least, filesLeft); }
    std::int32_t least = std::numeric_limits<std::int32_t>::max();
};

// Every row's code by its path below Folder 1, and what was read.
struct Judged {
    std::map<std::string, int> codes;
    std::vector<std::string> changed;
    std::vector<std::string> unreadable;
    std::int32_t filesLeft = 0;  // at the end, and the least told on the way
    std::int32_t leastFilesLeft = 0;
};

Judged CompareByContent(FileSystemServices& fs, const TempTree& one, const TempTree& two,
                        HashCache* cache = nullptr) {
    CompareStore store;
    store.Folder1 = one.root();
    store.Folder2 = two.root();
    CompareOptions options;
    options.byContent = true;
    options.hashCache = cache;
    options.threads = 4;
    Counting observer;
    ScriptedYielder yielder;
    CompareEngine engine(fs, yielder, store, options, observer);
    EXPECT_TRUE(engine.Run().ok());
    Judged judged;
    judged.filesLeft = store.FilesLeft;
    judged.leastFilesLeft = observer.least;
    for (const CompareTable* list : {&store.NewList, &store.ChgList, &store.SameList})
        list->forEach([&](const CompareEntry& row) {
            judged.codes[row.File1().substr(store.Folder1.size())] =
                static_cast<int>(row.SyncCode());
        });
    for (const std::string& path : store.ChangedWhileRead)
        judged.changed.push_back(path);
    judged.unreadable = store.UnreadableFolders;
    return judged;
}

// The bytes decide, not the times: one byte anywhere in a large file, equal bytes with other
// times, empty files, a rewrite that kept its time, and a copy with its times moved over the
// original.
TEST(ContentCompareTest, TheBytesDecideWhateverTheTimes) {
    constexpr std::size_t kLarge = (std::size_t{3} << 20) + 12345;  // more than one block
    const std::string large = Pattern(kLarge);
    struct Case {
        const char* name;
        std::string one;
        std::string two;
        std::int64_t time1;
        std::int64_t time2;
        SyncCode expected;
    };
    const std::vector<Case> cases = {
        {"first-byte", large, Flipped(large, 0), kT, kT + 100, SyncCode::ReplaceFolder1},
        {"middle-byte", large, Flipped(large, kLarge / 2), kT + 100, kT, SyncCode::ReplaceFolder2},
        {"last-byte", large, Flipped(large, kLarge - 1), kT, kT + 100, SyncCode::ReplaceFolder1},
        {"same-bytes-other-times", large, large, kT, kT + 5000, SyncCode::Nothing},
        {"empty", "", "", kT, kT + 7, SyncCode::Nothing},
        // Rewritten within one step of the time, or its time put back by a tool.
        {"rewritten-same-time", "abcdef", "abcdeg", kT, kT, SyncCode::Conflict},
        {"other-size", "abc", "abcd", kT, kT + 100, SyncCode::ReplaceFolder1},
        {"other-size-same-time", "abc", "abcd", kT, kT, SyncCode::Conflict},
    };
    TempTree one;
    TempTree two;
    for (const Case& c : cases) {
        one.file(std::string("sub/") + c.name, c.one, c.time1);
        two.file(std::string("sub/") + c.name, c.two, c.time2);
    }
    // cp -p of the file, then moved over the original: another file, the same bytes and times.
    one.file("moved-over", large, kT);
    two.file("moved-over", large, kT);
    std::filesystem::copy_file(two.path("moved-over"), two.path("copy"));
    TempTree::setTime(two.path("copy"), kT);
    std::filesystem::rename(two.path("copy"), two.path("moved-over"));

    PosixFileSystem posix;
    const Judged judged = CompareByContent(posix, one, two);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(judged.codes.count(std::string("sub/") + c.name));
        EXPECT_EQ(judged.codes.at(std::string("sub/") + c.name), static_cast<int>(c.expected));
    }
    EXPECT_EQ(judged.codes.at("moved-over"), static_cast<int>(SyncCode::Nothing));
    EXPECT_TRUE(judged.changed.empty());
}

// A sparse file of 2 GiB on each side, alike but for its last byte.
TEST(ContentCompareTest, ASparseFileIsReadToItsLastByte) {
    constexpr off_t kSize = off_t{2} << 30;
    TempTree one;
    TempTree two;
    for (const TempTree* tree : {&one, &two}) {
        const int fd = ::open(tree->path("sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kSize), 0);
        if (tree == &two) {
            ASSERT_EQ(pwrite(fd, "z", 1, kSize - 1), 1);
        }
        ::close(fd);
        TempTree::setTime(tree->path("sparse"), kT);
    }
    PosixFileSystem posix;
    EXPECT_EQ(CompareByContent(posix, one, two).codes.at("sparse"),
              static_cast<int>(SyncCode::Conflict));
}

// A file written while it is read is told, and takes no row.
TEST(ContentCompareTest, AFileAppendedToWhileItIsReadIsToldAndNotJudged) {
    class Appending : public PosixFileSystem {
      public:
        std::unique_ptr<FileReader> openForReading(const std::string& path) override {
            auto reader = PosixFileSystem::openForReading(path);
            if (reader && path.ends_with("growing"))
                return std::make_unique<GrowsOnRead>(std::move(reader), path);
            return reader;
        }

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
            bool unchanged() override { return inner_->unchanged(); }
            std::optional<ContentKey> key() const override { return inner_->key(); }
            std::optional<ContentKey> keyNow() override { return inner_->keyNow(); }

          private:
            std::unique_ptr<FileReader> inner_;
            std::string path_;
            bool appended_ = false;
        };
    };
    TempTree one;
    TempTree two;
    one.file("growing", Pattern(100000), kT);
    two.file("growing", Pattern(100000), kT);
    one.file("steady", "s", kT);
    two.file("steady", "s", kT);
    Appending fs;
    const Judged judged = CompareByContent(fs, one, two);
    EXPECT_EQ(judged.codes.count("growing"), 0u);
    EXPECT_EQ(judged.codes.at("steady"), static_cast<int>(SyncCode::Nothing));
    EXPECT_EQ(judged.changed, (std::vector<std::string>{one.path("growing")}));
}

// A file that cannot be opened or read takes no row, and its folder is told as unreadable so
// that what the memory holds of it stays, even where the side does not say why the read failed;
// the count of files left goes down once for it, as for any other.
TEST(ContentCompareTest, AFileThatCannotBeOpenedOrReadIsToldAndNotJudged) {
    struct Locked : PosixFileSystem {
        explicit Locked(bool atOpen) : atOpen(atOpen) {}
        std::unique_ptr<FileReader> openForReading(const std::string& path) override {
            if (!path.ends_with("locked"))
                return PosixFileSystem::openForReading(path);
            if (atOpen) {
                errno = EACCES;
                return nullptr;
            }
            return std::make_unique<FailsToRead>(PosixFileSystem::openForReading(path));
        }
        class FailsToRead : public FileReader {
          public:
            explicit FailsToRead(std::unique_ptr<FileReader> inner) : inner_(std::move(inner)) {}
            std::int64_t size() const override { return inner_->size(); }
            FileTime modified() const override { return inner_->modified(); }
            std::uint32_t permissions() const override { return inner_->permissions(); }
            std::int64_t read(char*, std::size_t) override {
                errno = 0;
                return -1;
            }
            bool unchanged() override { return inner_->unchanged(); }

          private:
            std::unique_ptr<FileReader> inner_;
        };
        bool atOpen;
    };
    TempTree one;
    TempTree two;
    for (TempTree* tree : {&one, &two}) {
        tree->file("sub/locked", "same size", kT);
        tree->file("sub/open", "o", kT);
        tree->file("other", "x", kT);
    }
    for (const bool atOpen : {true, false}) {
        SCOPED_TRACE(atOpen ? "cannot be opened" : "cannot be read");
        Locked fs(atOpen);
        const Judged judged = CompareByContent(fs, one, two);
        EXPECT_EQ(judged.codes.count("sub/locked"), 0u);
        EXPECT_EQ(judged.codes.at("sub/open"), static_cast<int>(SyncCode::Nothing));
        EXPECT_EQ(judged.codes.at("other"), static_cast<int>(SyncCode::Nothing));
        EXPECT_EQ(judged.unreadable, (std::vector<std::string>{one.path("sub") + "/"}));
        EXPECT_TRUE(judged.changed.empty());
        EXPECT_EQ(judged.filesLeft, 0);
        EXPECT_GE(judged.leastFilesLeft, 0);
    }
}

// A Stop during the walk ends the reads it began and judges none of them; one while the bytes
// are read leaves the pairs not read yet without a row. Either way the comparison counts as
// stopped, so that the memory keeps what it holds of every path.
TEST(ContentCompareTest, AStopLeavesThePairsNotReadUnjudged) {
    // Every read waits for the Stop: no pair is done before it, however fast the disk.
    struct HeldReader : FileReader {
        HeldReader(std::unique_ptr<FileReader> real, const std::atomic<bool>& stopped)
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
    struct CountingOpens : PosixFileSystem {
        std::unique_ptr<FileReader> openForReading(const std::string& path) override {
            ++opened;
            auto real = PosixFileSystem::openForReading(path);
            return real ? std::make_unique<HeldReader>(std::move(real), stopped) : nullptr;
        }
        int opened = 0;
        std::atomic<bool> stopped{false};
    };
    // Stop is pressed at the first yield once the phase has begun, as the window takes it.
    struct StopOnce : CompareObserver {
        StopOnce(CompareStore& store, bool reading) : store(store), reading(reading) {}
        void filesLeftChanged(std::int32_t) override { begun |= !reading; }
        void contentRead(std::int64_t, std::int64_t) override { begun |= reading; }
        CompareStore& store;
        bool reading;
        bool begun = false;
    };
    constexpr int kPairs = 300;
    TempTree one;
    TempTree two;
    for (TempTree* tree : {&one, &two})
        for (int i = 0; i < kPairs; ++i)
            tree->file("f" + std::to_string(i), Pattern(1000, static_cast<char>(i)), kT);
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "Stop while reading" : "Stop during the walk");
        CountingOpens fs;
        CompareStore store;
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        CompareOptions options;
        options.byContent = true;
        options.threads = 1;
        StopOnce observer(store, reading);
        ScriptedYielder yielder;
        yielder.everyYield = [&](long) {
            store.StopCompare |= observer.begun;
            fs.stopped = store.StopCompare;
        };
        CompareEngine engine(fs, yielder, store, options, observer);
        EXPECT_TRUE(engine.Run().ok());
        EXPECT_TRUE(store.WalkStopped);
        // Only the few pairs handed over before the Stop were opened, not every pair.
        EXPECT_LT(fs.opened, kPairs);
        const int judged = store.SameCount() + store.ChgCount() + store.NewCount();
        if (reading)
            EXPECT_LE(judged, fs.opened / 2);
        else
            EXPECT_EQ(judged, 0);
        EXPECT_TRUE(store.UnreadableFolders.empty());
        EXPECT_TRUE(store.ChangedWhileRead.empty());
    }
}

// The bytes of the first pairs found are read while the walk goes on, not once it is over; each
// pair is still opened once and judged by its bytes.
TEST(ContentCompareTest, ReadingBeginsDuringTheWalk) {
    struct CountingOpens : PosixFileSystem {
        std::unique_ptr<FileReader> openForReading(const std::string& path) override {
            ++opened;
            return PosixFileSystem::openForReading(path);
        }
        int opened = 0;
    };
    // How many files were open for their bytes when the walk last counted a file down.
    struct Watch : CompareObserver {
        explicit Watch(const CountingOpens& fs) : fs(fs) {}
        void filesLeftChanged(std::int32_t) override { openedInWalk = fs.opened; }
        const CountingOpens& fs;
        int openedInWalk = 0;
    };
    constexpr int kPairs = 200;
    TempTree one;
    TempTree two;
    for (int i = 0; i < kPairs; ++i) {
        const std::string name = "f" + std::to_string(1000 + i);
        one.file(name, Pattern(5000, static_cast<char>(i)), kT);
        two.file(name,
                 i % 3 == 0 ? Flipped(Pattern(5000, static_cast<char>(i)), 4999)
                            : Pattern(5000, static_cast<char>(i)),
                 kT);
    }
    CountingOpens fs;
    CompareStore store;
    store.Folder1 = one.root();
    store.Folder2 = two.root();
    CompareOptions options;
    options.byContent = true;
    Watch watch(fs);
    ScriptedYielder yielder;
    CompareEngine engine(fs, yielder, store, options, watch);
    ASSERT_TRUE(engine.Run().ok());
    EXPECT_GT(watch.openedInWalk, 0);
    EXPECT_EQ(fs.opened, 2 * kPairs);
    EXPECT_EQ(store.SameCount(), kPairs - (kPairs + 2) / 3);
    EXPECT_EQ(store.ChgCount(), (kPairs + 2) / 3);
}

// A comparison ended by an error during the walk ends the reads it began there at once, not
// after every byte of the pairs handed over.
TEST(ContentCompareTest, AnErrorDuringTheWalkEndsTheReadsItBegan) {
    struct SlowReader : FileReader {
        SlowReader(std::unique_ptr<FileReader> real, std::atomic<int>& reads,
                   const std::atomic<bool>& failed)
            : real(std::move(real)), reads(reads), failed(failed) {}
        std::int64_t size() const override { return real->size(); }
        FileTime modified() const override { return real->modified(); }
        std::uint32_t permissions() const override { return real->permissions(); }
        std::int64_t read(char* data, std::size_t size) override {
            // Held until the walk failed, so that only the reads after it count, however late
            // a busy machine lets the walk yield.
            for (int waited = 0; !failed.load() && waited < 5000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++reads;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return real->read(data, std::min<std::size_t>(size, 64 * 1024));
        }
        bool unchanged() override { return real->unchanged(); }
        std::optional<ContentKey> key() const override { return real->key(); }
        std::optional<ContentKey> keyNow() override { return real->keyNow(); }
        std::unique_ptr<FileReader> real;
        std::atomic<int>& reads;
        const std::atomic<bool>& failed;
    };
    struct SlowOpens : PosixFileSystem {
        std::unique_ptr<FileReader> openForReading(const std::string& path) override {
            ++opened;
            auto real = PosixFileSystem::openForReading(path);
            return real ? std::make_unique<SlowReader>(std::move(real), reads, failed) : nullptr;
        }
        std::atomic<int> opened{0};
        std::atomic<int> reads{0};
        std::atomic<bool> failed{false};
    };
    constexpr int kPairs = 8;
    TempTree one;
    TempTree two;
    for (TempTree* tree : {&one, &two})
        for (int i = 0; i < kPairs; ++i)
            tree->file("f" + std::to_string(i), Pattern(1 << 20, static_cast<char>(i)), kT);
    SlowOpens fs;
    {
        CompareStore store;
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        CompareOptions options;
        options.byContent = true;
        options.threads = 1;
        ScriptedYielder yielder;
        yielder.everyYield = [&](long) {
            if (fs.opened > 0) {
                fs.failed = true;
                throw std::runtime_error("disk gone");
            }
        };
        CompareObserver quiet;
        CompareEngine engine(fs, yielder, store, options, quiet);
        EXPECT_FALSE(engine.Run().ok());
        ASSERT_GT(fs.opened, 0);
    }
    // A pair handed over and read to its end takes 32 reads, 16 a side; each read is slow
    // enough that a stop raised on a busy machine is seen within a few.
    EXPECT_LT(fs.reads.load(), 16);
}

// The bytes this process has read so far, as the kernel counts them.
std::int64_t BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

class KeptHashes : public HashCache {
  public:
    std::optional<ContentHash> find(const ContentKey& key) const override {
        for (const auto& [k, hash] : kept)
            if (k == key)
                return hash;
        return std::nullopt;
    }
    void put(const ContentKey& key, const ContentHash& hash) override {
        kept.emplace_back(key, hash);
    }
    std::vector<std::pair<ContentKey, ContentHash>> kept;
};

// With the hashes kept, a second comparison reads no content, and one after a file was
// replaced reads that file alone, on that side alone.
TEST(ContentCompareTest, KeptHashesSpareReadingWhatDidNotMove) {
    TempTree one;
    TempTree two;
    for (int i = 0; i < 8; ++i) {
        const std::string bytes = Pattern(200000, static_cast<char>(i));
        one.file("f" + std::to_string(i), bytes, kT);
        two.file("f" + std::to_string(i), bytes, kT + 50);
    }
    if (BytesReadSoFar() < 0)
        GTEST_SKIP() << "no /proc/self/io here";
    PosixFileSystem posix;
    KeptHashes cache;
    std::int64_t before = BytesReadSoFar();
    const Judged first = CompareByContent(posix, one, two, &cache);
    EXPECT_GE(BytesReadSoFar() - before, 2 * 8 * 200000);
    EXPECT_EQ(cache.kept.size(), 16u);
    for (const auto& [path, code] : first.codes)
        EXPECT_EQ(code, static_cast<int>(SyncCode::Nothing)) << path;

    before = BytesReadSoFar();
    const Judged again = CompareByContent(posix, one, two, &cache);
    EXPECT_LT(BytesReadSoFar() - before, 200000) << "content was read again";
    EXPECT_EQ(again.codes, first.codes);

    two.file("f3", Pattern(200000, 'x'), kT + 50);  // another file, same size and time
    before = BytesReadSoFar();
    const Judged replaced = CompareByContent(posix, one, two, &cache);
    const std::int64_t read = BytesReadSoFar() - before;
    EXPECT_GE(read, 200000);
    EXPECT_LT(read, 2 * 200000) << "more than the replaced file was read";
    EXPECT_EQ(replaced.codes.at("f3"), static_cast<int>(SyncCode::ReplaceFolder1));
}

// Judged from kept hashes during the walk, a pair of other bytes stays modified when the times
// turn out to keep whole seconds only: a conflict where the coarser rule takes them as equal,
// never the same, as when its bytes are read.
TEST(ContentCompareTest, OtherBytesStayModifiedWhenTheTimeRuleGrowsCoarser) {
    TempTree one;
    TempTree two;
    for (int i = 0; i < 10; ++i) {  // whole seconds everywhere: the rule becomes a second
        one.file("same" + std::to_string(i), "s", kT);
        two.file("same" + std::to_string(i), "s", kT);
    }
    one.file("other", "abcd", kT);
    two.file("other", "abce", kT + 1);
    PosixFileSystem posix;
    KeptHashes cache;
    for (const char* run : {"bytes read", "hashes kept"}) {
        SCOPED_TRACE(run);
        const Judged judged = CompareByContent(posix, one, two, &cache);
        EXPECT_EQ(judged.codes.at("other"), static_cast<int>(SyncCode::Conflict));
        EXPECT_EQ(judged.codes.at("same3"), static_cast<int>(SyncCode::Nothing));
    }
}

}  // namespace
}  // namespace pairwell::testing
