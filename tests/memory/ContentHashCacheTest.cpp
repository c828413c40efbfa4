// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/ScratchMount.h"
#include "fixtures/TempTree.h"
#include "memory/ContentHashCache.h"
#include "memory/SyncMemory.h"

namespace pairwell {

// Tests a cache from a file's identity (device, inode, size and two times) to a content hash, kept
// in the SQLite file that the pair memory also uses. Save writes generated entries through a cache
// of its own and Found counts them through a fresh one, so what they check has passed through the
// file. Key and Hash are worked out from their arguments alone, so a test can build again what it
// wrote. Within a cache the order is open, or startLoading and prepare, then put and find, then
// save. RawSql, UserVersion and Commits reach the file without the cache.
void PrintTo(HashCacheState state, std::ostream* out) {
    // The enumerator's integer value is the index, so the names must keep the enum's order, and a
    // new state without a name here reads past the array. GoogleTest finds PrintTo through the
    // namespace of its argument's type, so the function has to stay in the enum's own namespace.
    const char* const names[] = {"Loaded",  "Saved",        "Dropped",
                                 "Corrupt", "OtherVersion", "Unavailable"};
    *out << names[static_cast<int>(state)];
}

namespace testing {
namespace {

constexpr std::int64_t T = 1'700'000'000;

// The key of the file numbered i of a family: each field differs from file to file.
ContentKey Key(int i, std::uint64_t family = 0) {
    // Key(42) is inode 1042, size 294, modified at T+42 s and 42 ns, changed at T+47 s and 3 ns.
    // The family moves the device alone, so the same i in two families differs in that one field.
    return ContentKey{2049 + family, 1000u + static_cast<std::uint64_t>(i), 7 * i,
                      FileTime{T + i, i % 1'000'000'000, true}, FileTime{T + i + 5, 3, true}};
}

ContentHash Hash(int i, std::uint64_t salt = 0) {
    // The factor i + 1 keeps the first word of Hash(0) from being zero. The salt goes into that
    // word alone, so Hash(0, 1) is Hash(0) with its first word one higher: two salts stand for the
    // old and the new content of one key.
    return ContentHash{0x9e37'79b9'7f4a'7c15ull * (i + 1) + salt, ~static_cast<std::uint64_t>(i)};
}

std::int64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Works over a connection of its own, beside any cache that is open. The ASSERT leaves only this
// function, so the calling test goes on after a failed open.
void RawSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

int UserVersion(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int version = -1;
    // Read-only, so that asking for the version cannot create the file. The chain stops at the
    // first step that fails, and version then stays -1.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    // Both calls run on every path: finalize accepts a null statement, and an open that failed can
    // still have given a handle to close. The statement goes first, because sqlite3_close refuses
    // while one is left.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

// The file's change counter, which every commit moves on by one: 0 where there is none.
std::uint32_t Commits(const std::string& path) {
    // SQLite keeps the counter in the four bytes at offset 24 of the file, so 28 bytes are enough
    // to read.
    unsigned char header[28] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return 0;
    const std::size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    if (got != sizeof header)
        return 0;
    // The counter is big-endian: bytes 00 00 01 02 give 258. Each shifted byte is widened to 32
    // unsigned bits first, since a shift by 24 in a signed int could overflow.
    return std::uint32_t{header[24]} << 24 | std::uint32_t{header[25]} << 16 |
           std::uint32_t{header[26]} << 8 | header[27];
}

// With the prefix "first", record 51 is folder1/first51, of size 51. Each path ends in its own i,
// so no two records of one call collide and the result holds count of them.
RememberedFiles Records(int count, const std::string& prefix) {
    RememberedFiles files;
    for (int i = 0; i < count; ++i)
        files.add("folder" + std::to_string(i % 50) + "/" + prefix + std::to_string(i),
                  RememberedFile{i, FileTime{T + i, i, true}, FileTime{T + i + 1, 0, true}});
    return files;
}

class ContentHashCacheTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so state has to stay before folder,
    // and folder before database, which is built from it.
    TempTree state;
    const std::string folder = state.path("state/pairwell");
    const std::string database = folder + "/" + SyncMemory::kFileName;

    // count entries of a family put and saved by a cache of their own.
    void Save(int count, std::uint64_t family = 0, std::uint64_t salt = 0) {
        // The cache ends with this call, so a later Found cannot be answered from its memory. The
        // ASSERTs also end only this call: a test goes on with whatever the file then holds.
        ContentHashCache cache(folder);
        ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
        for (int i = 0; i < count; ++i)
            cache.put(Key(i, family), Hash(i, salt));
        const HashCacheStatus saved = cache.save();
        ASSERT_EQ(saved.state, HashCacheState::Saved) << saved.message;
    }

    // How many of count entries of a family a cache opened now finds with their hash; the
    // open is expected to go as expected.
    int Found(int count, std::uint64_t family = 0, std::uint64_t salt = 0,
              HashCacheState expected = HashCacheState::Loaded) {
        ContentHashCache cache(folder);
        const HashCacheStatus opened = cache.open();
        EXPECT_EQ(opened.state, expected) << opened.message;
        int found = 0;
        // find gives an optional, and both an empty one and one with another hash compare unequal,
        // so an overwritten key counts as not found. After Save(10, 0, 1), Found(10) is 0 and
        // Found(10, 0, 1) is 10.
        for (int i = 0; i < count; ++i)
            if (cache.find(Key(i, family)) == Hash(i, salt))
                ++found;
        return found;
    }
};

TEST_F(ContentHashCacheTest, HashesComeBackAfterASaveAndNothingIsMadeBefore) {
    {
        ContentHashCache cache(folder);
        const HashCacheStatus opened = cache.open();
        EXPECT_EQ(opened.state, HashCacheState::Loaded) << opened.message;
        EXPECT_EQ(opened.message, "");
        cache.put(Key(1), Hash(1));
        EXPECT_EQ(cache.find(Key(1)), Hash(1)) << "a hash put is found before it is saved";
        EXPECT_EQ(cache.find(Key(2)), std::nullopt);
    }
    EXPECT_EQ(FileSize(database), -1) << "a cache that was not saved wrote nothing";
    {
        ContentHashCache cache(folder);
        ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
        EXPECT_EQ(cache.save().state, HashCacheState::Saved);
    }
    EXPECT_EQ(FileSize(database), -1) << "a save of nothing put made a file";

    Save(5000);
    EXPECT_EQ(Found(5000), 5000);
    // A second run puts new hashes for some keys and new keys: the others stay.
    {
        ContentHashCache cache(folder);
        ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
        for (int i = 0; i < 100; ++i)
            cache.put(Key(i), Hash(i, 1));
        for (int i = 0; i < 300; ++i)
            cache.put(Key(i, 1), Hash(i));
        ASSERT_EQ(cache.save().state, HashCacheState::Saved);
        EXPECT_EQ(cache.find(Key(0)), Hash(0, 1));
        EXPECT_EQ(cache.find(Key(4999)), Hash(4999));
    }
    // Keys 0 to 99 of family 0 now hold salt 1, so the count with salt 0 falls from 5000 to 4900.
    // Those 4900 were not put in the second run: its save had to keep them.
    EXPECT_EQ(Found(100, 0, 1), 100);
    EXPECT_EQ(Found(5000), 4900);
    EXPECT_EQ(Found(300, 1), 300);
}

// The counter of a new file starts at 0, so the tables, the version and the hashes must share one
// transaction to leave it at 1. The second Save finds the layout in place and adds one commit.
TEST_F(ContentHashCacheTest, TheFirstSaveLaysTheFileOutAndWritesItsHashesInOneCommit) {
    Save(300);
    EXPECT_EQ(Commits(database), 1u) << "each commit flushes the journal and the file again";
    EXPECT_EQ(UserVersion(database), SyncMemory::kSchemaVersion);
    EXPECT_EQ(Found(300), 300);
    Save(300, 1);
    EXPECT_EQ(Commits(database), 2u);
    EXPECT_EQ(Found(300), 300);
    EXPECT_EQ(Found(300, 1), 300);
}

// The reading started ahead is done once, by its own thread or by the comparison's thread
// where that comes first, and the cache is whole either way.
TEST_F(ContentHashCacheTest, ACacheReadAheadIsReadOnceByWhicheverThreadComesFirst) {
    Save(2000);
    // Which thread wins is a matter of timing, hence the many rounds. In the 30 rounds where round
    // % 4 is not 0 this thread also tries to take the reading over; in the other ten prepare alone
    // meets whatever the started thread has done.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ContentHashCache cache(folder);
        cache.startLoading();
        if (round % 4 != 0)
            cache.loadIfNotBegun();
        // This has to come before ready, opened and find: once it returns, the reading must be
        // finished, whichever thread did it.
        cache.prepare();
        ASSERT_TRUE(cache.ready());
        EXPECT_EQ(cache.opened().state, HashCacheState::Loaded);
        int found = 0;
        for (int i = 0; i < 2000; ++i)
            found += cache.find(Key(i)) == Hash(i);
        EXPECT_EQ(found, 2000);
    }
}

TEST_F(ContentHashCacheTest, AKeyWithAnyFieldChangedMisses) {
    const ContentKey key = Key(42);
    struct Case {
        const char* name;
        std::function<void(ContentKey&)> change;
    };
    // Each change is made to a fresh copy of the saved key, so no case builds on another. The swap
    // is a real change because the two times of Key(42) differ.
    const std::vector<Case> cases = {
        {"device", [](ContentKey& k) { ++k.device; }},
        {"inode", [](ContentKey& k) { ++k.inode; }},
        {"size", [](ContentKey& k) { ++k.size; }},
        {"modified, by a nanosecond", [](ContentKey& k) { ++k.modified.nanoseconds; }},
        {"modified, by a second", [](ContentKey& k) { ++k.modified.seconds; }},
        {"changed, by a nanosecond", [](ContentKey& k) { ++k.changed.nanoseconds; }},
        {"changed, by a second", [](ContentKey& k) { ++k.changed.seconds; }},
        {"modified and changed swapped", [](ContentKey& k) { std::swap(k.modified, k.changed); }},
    };
    {
        ContentHashCache cache(folder);
        ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
        cache.put(key, Hash(42));
        ASSERT_EQ(cache.save().state, HashCacheState::Saved);
    }
    // Opened anew, so that the lookups run against entries read from the file. The hit on the
    // unchanged key shows that the misses after it do not come from an empty cache.
    ContentHashCache cache(folder);
    ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
    EXPECT_EQ(cache.find(key), Hash(42));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentKey changed = key;
        c.change(changed);
        EXPECT_EQ(cache.find(changed), std::nullopt);
    }
}

TEST_F(ContentHashCacheTest, AKeyWithATimeThatCouldNotBeReadIsNeverKept) {
    ContentHashCache cache(folder);
    ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
    // The pointer to member picks the one time to spoil in each pass, so either time alone is
    // enough to refuse the key. The test looks for the refusal in the same cache, with no save
    // between.
    for (FileTime ContentKey::*time : {&ContentKey::modified, &ContentKey::changed}) {
        ContentKey key = Key(7);
        key.*time = FileTime::zero();
        cache.put(key, Hash(7));
        EXPECT_EQ(cache.find(key), std::nullopt);
    }
}

TEST_F(ContentHashCacheTest, AnEntryNeitherPutNorFoundForLongLeavesWhenItsShardIsWritten) {
    std::int64_t day = 20'000;
    // The clock holds day by reference, so adding to day moves the time for the caches made later.
    // It gives seconds, one hour into the day: day 20'000 is 1'728'003'600.
    const ContentHashCache::Clock clock = [&day] { return day * 86'400 + 3600; };
    // Each run is a whole life of a cache on the test's clock: open, body, save. Saved is also the
    // expected answer of a run that has nothing to write.
    auto run = [&](const std::function<void(ContentHashCache&)>& body) {
        ContentHashCache cache(folder, clock);
        ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
        body(cache);
        const HashCacheStatus saved = cache.save();
        ASSERT_EQ(saved.state, HashCacheState::Saved) << saved.message;
    };
    // Family 0 is never looked at again; family 1 is found now and then.
    run([](ContentHashCache& cache) {
        for (int i = 0; i < 2000; ++i) {
            cache.put(Key(i, 0), Hash(i));
            cache.put(Key(i, 1), Hash(i));
        }
    });
    // A run that finds everything and puts nothing writes nothing.
    const std::string saved = TempTree::read(database);
    day += 1;
    run([](ContentHashCache& cache) {
        for (int i = 0; i < 2000; ++i)
            ASSERT_TRUE(cache.find(Key(i, 0)) && cache.find(Key(i, 1)));
    });
    EXPECT_TRUE(TempTree::read(database) == saved) << "an unchanged run wrote the cache";
    // With K for kKeptDays and R for kRefreshDays, family 1 is found here 1 + K - R days after its
    // put, and the last run comes K - R + 1 days later still. By then family 0 was put 2(K - R) +
    // 2 days ago. The counts at the end need the first span to lie within K and the second beyond
    // it, so a change to either constant has to keep that true.
    day += ContentHashCache::kKeptDays - ContentHashCache::kRefreshDays;
    run([](ContentHashCache& cache) {
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(cache.find(Key(i, 1)), Hash(i));
    });
    // Long after family 0 was last seen, a run writes every shard.
    day += ContentHashCache::kKeptDays - ContentHashCache::kRefreshDays + 1;
    // So many keys are put to reach the shards that hold family 0: with few puts a shard could
    // stay unwritten and keep its old entries, and the count of zero would not hold.
    run([](ContentHashCache& cache) {
        for (int i = 0; i < 40'000; ++i)
            cache.put(Key(i, 2), Hash(i));
    });
    EXPECT_EQ(Found(2000, 0), 0);
    EXPECT_EQ(Found(2000, 1), 2000);
    EXPECT_EQ(Found(40'000, 2), 40'000);
}

TEST_F(ContentHashCacheTest, ADamagedCacheStartsEmptyIsSaidOnceAndIsReplacedByTheNextSave) {
    struct Case {
        const char* name;
        std::string sql;
    };
    // Damage limited to one row lets the later check for no hits show that a bad row takes the
    // good ones with it. The subquery picks a shard that exists, where a fixed number might match
    // no row and damage nothing.
    const std::string oneRow = " WHERE shard = (SELECT min(shard) FROM content_hashes)";
    // The UPDATE cases change one column and leave the others, so the entries no longer agree with
    // the stored checksum or with their shard. The last case leaves a table with neither an
    // entries nor a checksum column.
    const std::vector<Case> cases = {
        {"garbage in a row",
         "UPDATE content_hashes SET entries = randomblob(length(entries))" + oneRow},
        {"a row cut short",
         "UPDATE content_hashes SET entries = substr(entries, 1, length(entries) - 24)" + oneRow},
        {"a row cut mid-entry",
         "UPDATE content_hashes SET entries = substr(entries, 1, length(entries) - 5)" + oneRow},
        {"a row emptied", "UPDATE content_hashes SET entries = X''" + oneRow},
        {"a row's checksum changed", "UPDATE content_hashes SET checksum = checksum + 1" + oneRow},
        {"a row under a shard of no entry of it",
         "UPDATE content_hashes SET shard = 99999" + oneRow},
        {"a table of another shape",
         "DROP TABLE content_hashes; CREATE TABLE content_hashes (shard INTEGER, hashes BLOB);"
         "INSERT INTO content_hashes VALUES (1, X'00')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new file. On the first pass there is none yet, and the failed
        // unlink does no harm.
        unlink(database.c_str());
        Save(2000);
        RawSql(database, c.sql);

        ContentHashCache cache(folder);
        const HashCacheStatus opened = cache.open();
        // Dropped still leaves a working cache: the put and the save that follow must succeed on
        // this same object.
        EXPECT_EQ(opened.state, HashCacheState::Dropped) << opened.message;
        EXPECT_NE(opened.message.find(database), std::string::npos) << opened.message;
        int found = 0;
        for (int i = 0; i < 2000; ++i)
            found += cache.find(Key(i)).has_value();
        EXPECT_EQ(found, 0) << "a damaged cache is trusted in no part";
        cache.put(Key(5, 1), Hash(5));
        const HashCacheStatus saved = cache.save();
        EXPECT_EQ(saved.state, HashCacheState::Saved) << saved.message;
        // Said once: the next open finds the new cache whole, and the old entries gone.
        EXPECT_EQ(Found(2000), 0);
        ContentHashCache next(folder);
        ASSERT_EQ(next.open().state, HashCacheState::Loaded);
        EXPECT_EQ(next.find(Key(5, 1)), Hash(5));
    }
}

// Damage met by a save that did not see it at its open: the whole table still goes.
TEST_F(ContentHashCacheTest, ADamagedRowMetWhileSavingDropsTheCacheInTheSameSave) {
    Save(2000);
    ContentHashCache cache(folder);
    ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
    // The damage comes after the open, so it can only show when the save reads rows again. With no
    // WHERE every row is spoilt, so the row that Key(1, 1) belongs to is bad whichever shard that
    // is.
    RawSql(database, "UPDATE content_hashes SET entries = randomblob(length(entries))");
    cache.put(Key(1, 1), Hash(1));
    const HashCacheStatus saved = cache.save();
    EXPECT_EQ(saved.state, HashCacheState::Dropped) << saved.message;
    EXPECT_NE(saved.message, "");
    EXPECT_EQ(Found(2000), 0);
    // Keys 0 and 1 of family 1 are looked up and only 1 was put, hence 1: the new entry outlives
    // the drop that takes the 2000 old ones.
    EXPECT_EQ(Found(2, 1), 1);
}

TEST_F(ContentHashCacheTest, ADamagedFileIsSaidLeftAsItIsAndTheCacheWorksEmpty) {
    // This many entries spread the database over many pages, so cutting the file in half takes
    // away pages that its header still counts.
    Save(20'000);
    ASSERT_EQ(truncate(database.c_str(), FileSize(database) / 2), 0);
    const std::string spoilt = TempTree::read(database);

    ContentHashCache cache(folder);
    const HashCacheStatus opened = cache.open();
    // Corrupt differs from Dropped in what the save may do: after Dropped it writes the table
    // anew, after Corrupt it writes nothing, though hashes put are still found in memory.
    EXPECT_EQ(opened.state, HashCacheState::Corrupt) << opened.message;
    EXPECT_NE(opened.message.find(database), std::string::npos) << opened.message;
    EXPECT_EQ(cache.find(Key(1)), std::nullopt);
    cache.put(Key(1, 1), Hash(1));
    EXPECT_EQ(cache.find(Key(1, 1)), Hash(1));
    EXPECT_EQ(cache.save().state, HashCacheState::Corrupt);
    EXPECT_TRUE(TempTree::read(database) == spoilt) << "the pair memory's file was changed";
}

TEST_F(ContentHashCacheTest, CachesSavingInTurnKeepEachOthersEntries) {
    ContentHashCache one(folder);
    ContentHashCache two(folder);
    // Both open before either saves, so two never read the entries of one. Its save has to join
    // its own puts to the rows as they then stand in the file; writing only what it knew would
    // lose 3000 entries.
    ASSERT_EQ(one.open().state, HashCacheState::Loaded);
    ASSERT_EQ(two.open().state, HashCacheState::Loaded);
    for (int i = 0; i < 3000; ++i)
        one.put(Key(i, 1), Hash(i));
    for (int i = 0; i < 3000; ++i)
        two.put(Key(i, 2), Hash(i));
    // Both read the same file, and each put its own hash of it: the last save's stays.
    one.put(Key(0, 3), Hash(0, 1));
    two.put(Key(0, 3), Hash(0, 2));
    ASSERT_EQ(one.save().state, HashCacheState::Saved);
    ASSERT_EQ(two.save().state, HashCacheState::Saved);
    EXPECT_EQ(Found(3000, 1), 3000);
    EXPECT_EQ(Found(3000, 2), 3000);
    EXPECT_EQ(Found(1, 3, 2), 1);
}

TEST_F(ContentHashCacheTest, ProcessesSavingAtOnceKeepEveryEntry) {
    // The file exists before the fork, so the processes contend over saving into it and not over
    // laying it out.
    Save(10);
    constexpr int kProcesses = 4;
    constexpr int kRounds = 5;
    constexpr int kPerRound = 2000;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            // A failed EXPECT in a child would be recorded in the child's copy of GoogleTest and
            // lost to the parent, so the child reports through its exit status: 1 for an open that
            // failed, 2 for a save.
            int status = 0;
            for (int round = 0; round < kRounds; ++round) {
                ContentHashCache cache(folder);
                if (!cache.open().ok())
                    status = 1;
                // Process p has family 10 + p to itself, and round 4 puts keys 8000 to 9999. No
                // key is put twice, so all 40'000 must be there at the end, and one save
                // overwriting another lowers a count.
                for (int i = round * kPerRound; i < (round + 1) * kPerRound; ++i)
                    cache.put(Key(i, 10 + p), Hash(i));
                if (cache.save().state != HashCacheState::Saved)
                    status = 2;
            }
            // _exit runs no exit handlers and does not flush buffers copied from the parent, and
            // it keeps the child from running the rest of the test.
            _exit(status);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int p = 0; p < kProcesses; ++p)
        EXPECT_EQ(Found(kRounds * kPerRound, 10 + p), kRounds * kPerRound) << p;
    EXPECT_EQ(Found(10), 10);
}

TEST_F(ContentHashCacheTest, AFailedSaveKeepsTheOldCacheWhole) {
    // The mount point has to exist before the mount, and the mount before the first Save, so that
    // the database, which lies below it, lands on the small disk.
    ASSERT_EQ(mkdir(state.path("state").c_str(), 0700), 0);
    ScratchMount disk = ScratchMount::Tmpfs(state.path("state"), 1024);
    if (!disk.ok()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    Save(1000);
    ContentHashCache cache(folder);
    ASSERT_EQ(cache.open().state, HashCacheState::Loaded);
    // Old keys get new hashes and 100'000 new keys follow to overrun the disk. Were part of the
    // save to stay, an old key would answer with salt 1 and Found(1000) would fall short.
    for (int i = 0; i < 1000; ++i)
        cache.put(Key(i), Hash(i, 1));
    for (int i = 0; i < 100'000; ++i)
        cache.put(Key(i, 1), Hash(i));
    const HashCacheStatus saved = cache.save();
    EXPECT_EQ(saved.state, HashCacheState::Unavailable);
    EXPECT_NE(saved.message.find("full"), std::string::npos) << saved.message;
    EXPECT_EQ(Found(1000), 1000);
    EXPECT_EQ(Found(1, 1), 0);
}

TEST_F(ContentHashCacheTest, ThePairMemoryKeepsWorkingBesideTheCache) {
    const std::string one = "/media/one";
    const std::string two = "/home/user/two";
    // The cache makes the file: the pair memory reads it as its own, with no sync yet. The
    // layout's version is the pair memory's: a program that knows no cache opens the file.
    Save(3000);
    EXPECT_EQ(UserVersion(database), SyncMemory::kSchemaVersion);
    {
        SyncMemory memory(folder, one, two);
        RememberedFiles files;
        const MemoryStatus read = memory.read(files);
        EXPECT_EQ(read.state, MemoryState::NoMemoryYet) << read.message;
        ASSERT_EQ(memory.beginSync(files).state, MemoryState::NoMemoryYet);
        ASSERT_EQ(memory.replace(Records(20'000, "first")).state, MemoryState::Done);
    }
    Save(3000, 1);
    {
        SyncMemory memory(folder, one, two);
        RememberedFiles files;
        const MemoryStatus read = memory.beginSync(files);
        ASSERT_EQ(read.state, MemoryState::Loaded) << read.message;
        EXPECT_EQ(files.size(), 20'000u);
        // The 5000 records take the place of the 20'000, as the later size check shows, and the
        // hashes in the same file must come through that.
        ASSERT_EQ(memory.replace(Records(5000, "second")).state, MemoryState::Done);
    }
    EXPECT_EQ(Found(3000), 3000);
    EXPECT_EQ(Found(3000, 1), 3000);
    SyncMemory memory(folder, one, two);
    RememberedFiles files;
    ASSERT_EQ(memory.read(files).state, MemoryState::Loaded);
    ASSERT_EQ(files.size(), 5000u);
    EXPECT_NE(files.find("folder1/second1"), nullptr);
    // Forgetting the pair must leave the file in place, with its version and the hashes.
    EXPECT_EQ(memory.forget().state, MemoryState::Done);
    EXPECT_EQ(Found(3000), 3000);
    EXPECT_EQ(UserVersion(database), SyncMemory::kSchemaVersion);
}

TEST_F(ContentHashCacheTest, AFileOfANewerProgramIsLeftAsItIs) {
    Save(100);
    RawSql(database, "PRAGMA user_version = " + std::to_string(SyncMemory::kSchemaVersion + 1));
    // Taken after the version is raised, so the comparison at the end covers both the open and the
    // save.
    const std::string before = TempTree::read(database);
    ContentHashCache cache(folder);
    EXPECT_EQ(cache.open().state, HashCacheState::OtherVersion);
    cache.put(Key(1, 1), Hash(1));
    EXPECT_EQ(cache.save().state, HashCacheState::OtherVersion);
    EXPECT_TRUE(TempTree::read(database) == before);
}

// The cache may cost at most 40 bytes a file in the memory's file, also once every shard has
// been rewritten (the pages the old rows held are reused, not added).
TEST_F(ContentHashCacheTest, AHundredThousandFilesCostAtMostFortyBytesEach) {
    constexpr int kFiles = 100'000;
    {
        // The pair records go in first, so that the size taken next already holds their share and
        // the differences count what the cache adds.
        SyncMemory memory(folder, "/one", "/two");
        ASSERT_EQ(memory.replace(Records(1000, "pair")).state, MemoryState::Done);
    }
    const std::int64_t before = FileSize(database);
    Save(kFiles);
    const std::int64_t first = FileSize(database);
    // The same keys with other salts: each save has a new hash to write for every key, while the
    // number of entries stays at 100'000.
    Save(kFiles, 0, 1);
    Save(kFiles, 0, 2);
    const std::int64_t rewritten = FileSize(database);
    EXPECT_EQ(Found(kFiles, 0, 2), kFiles);
    // Grown by runs that each hashed new files: every row grows a little, again and again.
    unlink(database.c_str());
    {
        SyncMemory memory(folder, "/one", "/two");
        ASSERT_EQ(memory.replace(Records(1000, "pair")).state, MemoryState::Done);
    }
    // Families 100 to 109 with 10'000 keys each make 100'000 entries again, in ten saves. The pair
    // records were written just as the first time, so the first baseline serves here too.
    for (int run = 0; run < 10; ++run)
        Save(kFiles / 10, 100 + run);
    const std::int64_t grown = FileSize(database);
    EXPECT_EQ(Found(kFiles / 10, 109), kFiles / 10);
    // Whole file sizes are compared, so unused space within pages counts as well: 40 bytes for
    // each of 100'000 files allow a growth of 4'000'000 bytes.
    const double perFile = static_cast<double>(first - before) / kFiles;
    const double perFileRewritten = static_cast<double>(rewritten - before) / kFiles;
    const double perFileGrown = static_cast<double>(grown - before) / kFiles;
    RecordProperty("BytesPerFile", std::to_string(perFile));
    std::printf("bytes per file: %.1f at once, %.1f after two rewrites, %.1f grown in ten runs\n",
                perFile, perFileRewritten, perFileGrown);
    EXPECT_LE(perFile, 40.0);
    EXPECT_LE(perFileRewritten, 40.0);
    EXPECT_LE(perFileGrown, 40.0);
}

}  // namespace
}  // namespace testing
}  // namespace pairwell
