// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/ScratchMount.h"
#include "fixtures/TempTree.h"
#include "fixtures/WholeRecords.h"
#include "memory/PairMemory.h"
#include "memory/SyncMemory.h"
#include "platform/PosixFileSystem.h"

namespace pairwell {

// Puts a store of file records, kept per pair of folders in one SQLite database, through normal
// use, damage, crashes, a full disk and competing processes. The fixture names a database in a
// temporary tree; tests write through one SyncMemory and read the result through another, so what
// is compared has been through the file. A sync calls beginSync, which takes the pair, then
// replace; a comparison calls read alone. Failures come back as a MemoryState with a message, and
// the tests look at both. The last test compares the two ways PairMemory loads the same records.
void PrintTo(MemoryState state, std::ostream* out) {
    // The state's numeric value is the index, so these seven names must stand in the order of
    // MemoryState's enumerators. A new state needs its name at the matching place, or the lookup
    // gives a wrong name or reads past the array.
    const char* const names[] = {
        "Loaded",       "Done",       "NoMemoryYet", "Corrupt", "HeldByAnotherSync",
        "OtherVersion", "Unavailable"};
    *out << names[static_cast<int>(state)];
}

namespace testing {
namespace {

constexpr std::int64_t T = 1'700'000'000;

// count records named prefix0 .. prefix<count-1>, each with its own size and times.
RememberedFiles Records(int count, const std::string& prefix) {
    RememberedFiles files;
    // The result depends on count and prefix alone, so a test can call Records again to get what
    // it expects. With prefix "kept", i = 53 gives "folder3/kept53" with size 53 and times T+53 s
    // plus 53 ns, and T+54 s.
    for (int i = 0; i < count; ++i)
        files.add("folder" + std::to_string(i % 50) + "/" + prefix + std::to_string(i),
                  RememberedFile{i, FileTime{T + i, i, true}, FileTime{T + i + 1, 0, true}});
    return files;
}

// Looks records up by path, so the order they come back in does not matter; equal sizes together
// with every expected path found leave no room for an extra record. A failed ASSERT leaves this
// helper only, and the calling test goes on.
void ExpectSameRecords(const RememberedFiles& actual, const RememberedFiles& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RememberedFile* found = actual.find(expected.path(i));
        // Must stop here when the path is missing, since the next check dereferences the pointer.
        ASSERT_NE(found, nullptr) << expected.path(i);
        EXPECT_EQ(*found, expected.file(i)) << expected.path(i);
    }
}

bool Exists(const std::string& path) {
    // lstat looks at the name itself, so a dangling link counts as existing. Any failure, not just
    // a missing name, answers false.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    // Keeps the permission bits and drops the file type. A missing path gives 0, which fails a
    // comparison with 0700 or 0600 without a separate check for existence.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs sql on the database file at path with SQLite directly, as another program would.
void RawSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open creates a missing file but not the folders above it, so those must exist before
    // a test builds a database this way.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // sqlite3_exec allocates the error text with SQLite's allocator, so it has to go back through
    // sqlite3_free, which accepts null when there was no error.
    sqlite3_free(error);
    sqlite3_close(db);
}

// A child process that takes the pair for a sync and keeps it until killed.
pid_t HoldPairInChild(const std::string& folder, const std::string& folder1,
                      const std::string& folder2) {
    // The child reports through this pipe once beginSync has answered, so the parent returns only
    // when the pair really is held and the caller needs no sleep. The caller has to kill and reap
    // the process it gets back.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        SyncMemory memory(folder, folder1, folder2);
        RememberedFiles files;
        const char answer = memory.beginSync(files).state == MemoryState::Loaded ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        // Keeps the SyncMemory above alive, and with it the hold on the pair. _exit stands after
        // it so that the child can never return into the test runner it was forked from.
        pause();
        _exit(0);
    }
    // The parent gives up its own write end; otherwise the read below would wait forever if the
    // child died without writing, instead of finding the end of the pipe.
    close(ready[1]);
    char answer = 0;
    const bool taken = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    // A failed fork also gets here, with child at -1 and nothing read. The test for child > 0
    // matters then, because kill(-1, ...) would signal every process this one may signal; -1 is
    // returned below instead.
    if (!taken && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

class SyncMemoryTest : public ::testing::Test {
  protected:
    // Declared first because folder and database are built from it, and members are initialised in
    // the order of their declaration.
    TempTree state;
    // Only a path: neither "state" nor "pairwell" exists until a sync, or the test itself, makes
    // them.
    const std::string folder = state.path("state/pairwell");
    const std::string database = folder + "/" + SyncMemory::kFileName;
    // No test creates these two folders; they serve as the names the pair is kept under.
    const std::string folder1 = "/media/one";
    const std::string folder2 = "/home/user/two";

    // The pair remembered with files by a first sync.
    void Remember(const RememberedFiles& files) {
        // The SyncMemory ends with this function and lets the pair go, so the test can open the
        // pair again straight afterwards. replace is called here without a beginSync before it.
        SyncMemory memory(folder, folder1, folder2);
        ASSERT_EQ(memory.replace(files).state, MemoryState::Done);
    }
    RememberedFiles ReadBack(MemoryState expected = MemoryState::Loaded) {
        // A fresh instance, so that the records can come from the database alone and not from
        // anything the writer still held.
        SyncMemory memory(folder, folder1, folder2);
        RememberedFiles files;
        const MemoryStatus status = memory.read(files);
        EXPECT_EQ(status.state, expected) << status.message;
        return files;
    }
};

TEST_F(SyncMemoryTest, RecordsComeBackByteForByte) {
    RememberedFiles files;
    // Names that are not UTF-8, that look like SQL, that hold a zero byte or a line break;
    // times before the epoch, at the last nanosecond, and unreadable.
    files.add(std::string("caf\xe9/r\xe9sum\xe9.txt"),
              RememberedFile{5, FileTime{T, 999'999'999, true}, FileTime{T, 0, true}});
    files.add("it's'); DROP TABLE files; --",
              RememberedFile{0, FileTime{-86'400, 1, true}, FileTime{-86'400, 1, true}});
    // The explicit length carries the name past its first zero byte, where a plain C string would
    // end. At 15 it also takes in the literal's closing zero, so the path ends in a zero byte too.
    files.add(std::string("zero\0byte\nline", 15),
              RememberedFile{INT64_MAX, FileTime{T, 7, true}, FileTime::zero()});
    // Five bytes of "/mnt/" and two that are not valid UTF-8: the folder names, like the file
    // names, must be kept as bytes.
    const std::string oddRoot1("/mnt/\xff\xfe", 7);
    const std::string oddRoot2 = "/mnt/it's";
    {
        SyncMemory memory(folder, oddRoot1, oddRoot2);
        RememberedFiles none;
        const MemoryStatus first = memory.beginSync(none);
        // Finding nothing is no obstacle to a sync: the same instance goes on to replace. The
        // state still comes with a message, whereas a successful load below leaves it empty.
        EXPECT_EQ(first.state, MemoryState::NoMemoryYet);
        EXPECT_NE(first.message, "");
        EXPECT_EQ(memory.replace(files).state, MemoryState::Done);
    }
    // Opened after the block above has ended, so the first instance no longer holds the pair.
    SyncMemory memory(folder, oddRoot1, oddRoot2);
    RememberedFiles loaded;
    const MemoryStatus status = memory.read(loaded);
    ASSERT_EQ(status.state, MemoryState::Loaded) << status.message;
    EXPECT_EQ(status.message, "");
    ExpectSameRecords(loaded, files);
}

TEST_F(SyncMemoryTest, PairsAreKeptApart) {
    struct Pair {
        std::string one, two;
        RememberedFiles files;
    };
    std::vector<Pair> pairs;
    pairs.push_back({"/a", "/b", Records(30, "ab")});
    pairs.push_back({"/b", "/a", Records(20, "ba")});  // the same roots the other way round
    pairs.push_back({"/a", "/c", Records(10, "ac")});
    // Shares its second folder with the pair before it and starts with the same "/a", and has no
    // records at all.
    pairs.push_back({"/a/b", "/c", Records(0, "empty")});
    for (const Pair& pair : pairs)
        ASSERT_EQ(SyncMemory(folder, pair.one, pair.two).replace(pair.files).state,
                  MemoryState::Done);
    // A second sync of one pair replaces its records only: what it no longer lists is gone.
    pairs[0].files = Records(5, "again");
    // The pair had 30 records named "ab..." and now gets 5 named "again..."; the size check in
    // ExpectSameRecords would show any of the 30 left behind.
    ASSERT_EQ(SyncMemory(folder, "/a", "/b").replace(pairs[0].files).state, MemoryState::Done);
    ASSERT_EQ(SyncMemory(folder, "/a", "/c").forget().state, MemoryState::Done);

    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.one + " " + pair.two);
        SyncMemory memory(folder, pair.one, pair.two);
        RememberedFiles loaded;
        // The pair forgotten above must read as never synced, while "/a/b" with the same "/c"
        // keeps its memory.
        if (pair.two == "/c" && pair.one == "/a") {
            EXPECT_EQ(memory.read(loaded).state, MemoryState::NoMemoryYet);
            EXPECT_TRUE(loaded.empty());
            continue;
        }
        // A sync of two empty folders is remembered, and differs from no memory at all.
        ASSERT_EQ(memory.read(loaded).state, MemoryState::Loaded);
        ExpectSameRecords(loaded, pair.files);
    }
    // Forgetting a pair that was never remembered is a success, not an error.
    EXPECT_EQ(SyncMemory(folder, "/never", "/synced").forget().state, MemoryState::Done);
}

// Opens read-only, so that asking for the version can neither create the file nor alter it. Any
// step that fails ends the chain and leaves -1, which matches no version the tests expect.
int UserVersion(const std::string& path) {
    sqlite3* db = nullptr;
    int version = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    // Reached on failure as well: finalising a null statement does nothing, and a handle from a
    // failed open still has to be closed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

std::string HexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The byte is taken as unsigned because a negative char would give a negative index after the
    // shift. 0xe9 becomes 14 and 9, hence "e9", the form an SQL X'...' literal takes.
    for (const unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

// A memory as the first layout kept it: every record packed whole, no packing per pair.
TEST_F(SyncMemoryTest, AMemoryOfTheFirstLayoutIsReadAndUpgradedByTheNextSync) {
    const RememberedFiles mine = Records(3000, "mine");
    const RememberedFiles other = Records(40, "other");
    // Both folders are made by hand because no sync has run yet and SQLite would not make them.
    ASSERT_EQ(mkdir(state.path("state").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string sql =
        "CREATE TABLE pairs (id INTEGER PRIMARY KEY, folder1 BLOB NOT NULL, folder2 BLOB NOT "
        "NULL, synced_at INTEGER NOT NULL, files INTEGER NOT NULL, path_bytes INTEGER NOT NULL, "
        "fingerprint INTEGER NOT NULL, UNIQUE (folder1, folder2));"
        "CREATE TABLE chunks (pair INTEGER NOT NULL, number INTEGER NOT NULL, records BLOB NOT "
        "NULL, PRIMARY KEY (pair, number));"
        "PRAGMA user_version = 1;";
    int id = 0;
    for (const auto& [one, files] :
         {std::pair{folder1, &mine}, std::pair{std::string("/other"), &other}}) {
        ++id;
        // The casts store the folder names as blobs; a plain quoted literal would stay text, which
        // SQLite never finds equal to a blob. The fingerprint is turned into a signed number
        // because SQLite's integers are signed 64-bit values.
        sql += "INSERT INTO pairs VALUES (" + std::to_string(id) + ", CAST('" + one +
               "' AS BLOB), CAST('" + folder2 + "' AS BLOB), 0, " + std::to_string(files->size()) +
               ", " + std::to_string(files->pathBytes()) + ", " +
               std::to_string(static_cast<std::int64_t>(files->fingerprint())) + ");";
        // Two chunks, as a large pair has.
        std::string chunks[2];
        // 2 * i / size is 0 for the first half and 1 for the second: with 3000 records, 0 to 1499
        // go to chunk 0 and 1500 to 2999 to chunk 1.
        for (std::size_t i = 0; i < files->size(); ++i)
            PackWholeRecord(chunks[2 * i / files->size()], files->path(i), files->file(i));
        for (int number = 0; number < 2; ++number)
            sql += "INSERT INTO chunks VALUES (" + std::to_string(id) + ", " +
                   std::to_string(number) + ", X'" + HexOf(chunks[number]) + "');";
    }
    RawSql(database, sql);

    // A comparison reads it and changes nothing.
    ExpectSameRecords(ReadBack(), mine);
    // Reading an older layout must not upgrade it, since a comparison does not write.
    EXPECT_EQ(UserVersion(database), 1);
    {
        // A sync takes it to this program's layout, and still reads the records of before.
        SyncMemory memory(folder, folder1, folder2);
        RememberedFiles loaded;
        ASSERT_EQ(memory.beginSync(loaded).state, MemoryState::Loaded);
        ExpectSameRecords(loaded, mine);
        // The upgrade has already happened in beginSync, before replace writes anything.
        EXPECT_EQ(UserVersion(database), SyncMemory::kSchemaVersion);
        ASSERT_EQ(memory.replace(Records(2000, "new")).state, MemoryState::Done);
    }
    ExpectSameRecords(ReadBack(), Records(2000, "new"));
    // The pair not synced since keeps its records as they were packed.
    SyncMemory untouched(folder, "/other", folder2);
    RememberedFiles loaded;
    // The file is now in the new layout, but this pair's chunks are still the whole records packed
    // above, so the reader has to handle both packings in one database.
    ASSERT_EQ(untouched.read(loaded).state, MemoryState::Loaded);
    ExpectSameRecords(loaded, other);
}

// Each sync writes its records beside the last ones before those go: whatever the sizes, the
// next read finds exactly the last records, and the file settles instead of growing with every
// sync.
TEST_F(SyncMemoryTest, ReplacedAgainAndAgainKeepsOnlyTheLastRecords) {
    const struct {
        std::size_t count;
        const char* prefix;
    } syncs[] = {{30'000, "big-"},
                 {10, "few"},
                 {0, "none"},
                 {30'000, "big-again-"},
                 {12'000, "middle-"},
                 {30'000, "big-third-"},
                 {30'000, "big-fourth-"},
                 {30'000, "big-fifth-"},
                 {30'000, "last-"}};
    // Taken at index 6, the second run of 30,000 records in a row, and compared at indexes 7 and
    // 8. By then the file has had room for the old and the new records side by side.
    off_t settled = 0;
    for (std::size_t index = 0; index < std::size(syncs); ++index) {
        SCOPED_TRACE(syncs[index].prefix);
        const RememberedFiles records = Records(syncs[index].count, syncs[index].prefix);
        Remember(records);
        ExpectSameRecords(ReadBack(), records);
        struct stat file {};
        ASSERT_EQ(stat(database.c_str(), &file), 0);
        // Two syncs of the same size in a row, and the file holds what it will hold from then on.
        if (index == 6)
            settled = file.st_size;
        // A tenth of slack allows for small differences in packing: a file settled at 10,000,000
        // bytes may reach 11,000,000, but not gain a whole set of records with every sync.
        if (index > 6) {
            EXPECT_LE(file.st_size, settled + settled / 10);
        }
    }
}

TEST_F(SyncMemoryTest, StateFolderComesFromTheEnvironment) {
    const char* savedState = std::getenv("XDG_STATE_HOME");
    // Copied before the variable is changed, because setenv may invalidate the pointer getenv
    // gave. The optional keeps an unset variable apart from an empty one.
    const std::optional<std::string> state =
        savedState ? std::optional<std::string>(savedState) : std::nullopt;
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    struct Case {
        const char* name;
        // No value means that the variable is removed for the case, not set to an empty string.
        std::optional<std::string> stateHome;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"set", "/var/state", "/var/state/pairwell"},
        {"set with a trailing slash", "/var/state/", "/var/state/pairwell"},
        {"unset", std::nullopt, "/home/someone/.local/state/pairwell"},
        {"empty", "", "/home/someone/.local/state/pairwell"},
        {"relative, so ignored", "state", "/home/someone/.local/state/pairwell"},
    };
    setenv("HOME", "/home/someone", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stateHome)
            setenv("XDG_STATE_HOME", c.stateHome->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        // EXPECT rather than ASSERT, so that a mismatch still reaches the lines below that restore
        // the environment, which the other tests in this process share.
        EXPECT_EQ(SyncMemory::DefaultFolder(), c.expected);
    }
    setenv("HOME", savedHome.c_str(), 1);
    if (state)
        setenv("XDG_STATE_HOME", state->c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

TEST_F(SyncMemoryTest, AComparisonMakesNothingAndASyncMakesPrivateFiles) {
    ReadBack(MemoryState::NoMemoryYet);
    // Checks the outermost folder: if that is missing, nothing below it was made either.
    EXPECT_FALSE(Exists(state.path("state"))) << "a comparison only reads";

    SyncMemory memory(folder, folder1, folder2);
    RememberedFiles files;
    // beginSync alone, before any replace, makes both folders, the database and the lock file
    // whose modes are checked next.
    EXPECT_EQ(memory.beginSync(files).state, MemoryState::NoMemoryYet);
    EXPECT_EQ(Mode(state.path("state")), 0700u);
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(database), 0600u);
    EXPECT_EQ(Mode(folder + "/" + SyncMemory::kLockFileName), 0600u);
    EXPECT_EQ(memory.databasePath(), database);
}

// Runs replace(records) in a child process and kills it while the new records are going
// into the database file, the old ones still in the journal. False when the child got past
// that moment first.
bool CrashWhileReplacing(const std::string& folder, const std::string& folder1,
                         const std::string& folder2, const RememberedFiles& records) {
    const std::string database = folder + "/" + SyncMemory::kFileName;
    const std::string journal = database + "-journal";
    // The size before the child starts is the measure: a database file that has grown past it
    // shows that the new records are being written into it.
    struct stat original {};
    if (stat(database.c_str(), &original) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        SyncMemory memory(folder, folder1, folder2);
        memory.replace(records);
        _exit(0);
    }
    // The deadline keeps the test from hanging if the moment is never seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool midway = false;
    while (!midway && std::chrono::steady_clock::now() < deadline) {
        struct stat now {};
        // Both signs are needed. Growth alone could mean that the replacement is already finished,
        // and a journal alone that nothing has reached the database yet.
        if (stat(database.c_str(), &now) == 0 && now.st_size > original.st_size &&
            Exists(journal)) {
            // Stopped first, so that the journal seen after is one the child cannot remove.
            kill(child, SIGSTOP);
            // SIGSTOP takes effect at some point after kill returns. WUNTRACED lets waitpid report
            // the stop, and only then does looking at the journal again prove anything.
            waitpid(child, nullptr, WUNTRACED);
            midway = Exists(journal);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Ends a stopped process too and gives it no chance to tidy up, so the journal stays for
    // whoever opens the database next.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return midway;
}

TEST_F(SyncMemoryTest, ACrashWhileReplacingKeepsThePreviousRecordsWhole) {
    // The more there is to write, the longer the moment lasts that CrashWhileReplacing has to
    // catch.
    const RememberedFiles after = Records(400'000, "after-with-a-longer-name-");
    bool crashed = false;
    for (int attempt = 0; attempt < 5 && !crashed; ++attempt) {
        // An attempt that came too late has left the new records and a larger file, so each
        // attempt starts from a new database of 2000 records.
        unlink(database.c_str());
        Remember(Records(2000, "before"));
        crashed = CrashWhileReplacing(folder, folder1, folder2, after);
    }
    ASSERT_TRUE(crashed) << "the replacement was never caught under way";

    // The killed child left its journal beside a half-written database, and a plain read has to
    // give the earlier records in spite of that.
    ExpectSameRecords(ReadBack(), Records(2000, "before"));
    // The crash gave the pair back: the next sync takes it.
    SyncMemory next(folder, folder1, folder2);
    RememberedFiles files;
    EXPECT_EQ(next.beginSync(files).state, MemoryState::Loaded);
    ExpectSameRecords(files, Records(2000, "before"));
}

TEST_F(SyncMemoryTest, AFullDiskKeepsThePreviousRecordsWhole) {
    ASSERT_EQ(mkdir(state.path("state").c_str(), 0700), 0);
    // Mounted over the parent of the state folder, so the database and its journal both land on
    // the small file system.
    ScratchMount disk = ScratchMount::Tmpfs(state.path("state"), 2048);
    if (!disk.ok()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    }
    const RememberedFiles before = Records(500, "before");
    Remember(before);

    SyncMemory memory(folder, folder1, folder2);
    // The 500 records before fitted; these 100,000 do not. The failure has to come back as a state
    // that names the file and the cause, and undo whatever was written.
    const MemoryStatus status = memory.replace(Records(100'000, "far-too-many-"));
    EXPECT_EQ(status.state, MemoryState::Unavailable);
    EXPECT_NE(status.message.find(database), std::string::npos) << status.message;
    EXPECT_NE(status.message.find("full"), std::string::npos) << status.message;
    ExpectSameRecords(ReadBack(), before);
}

TEST_F(SyncMemoryTest, ASecondSyncOfThePairNeitherWaitsNorWrites) {
    const RememberedFiles before = Records(100, "before");
    Remember(before);
    struct Holder {
        const char* name;
        bool otherProcess;
    };
    // The two holders are tested apart because they can fail differently: a classic POSIX record
    // lock, for one, does not conflict with another taken in the same process.
    for (const Holder holder :
         {Holder{"another handle in this process", false}, Holder{"another process", true}}) {
        SCOPED_TRACE(holder.name);
        // An optional, so that the hold can be ended in the middle of the round by reset.
        std::optional<SyncMemory> first;
        pid_t child = -1;
        if (holder.otherProcess) {
            child = HoldPairInChild(folder, folder1, folder2);
            ASSERT_GT(child, 0);
        } else {
            first.emplace(folder, folder1, folder2);
            RememberedFiles files;
            ASSERT_EQ(first->beginSync(files).state, MemoryState::Loaded);
        }

        SyncMemory second(folder, folder1, folder2);
        RememberedFiles files;
        const auto start = std::chrono::steady_clock::now();
        const MemoryStatus status = second.beginSync(files);
        // A bound on time, since a lock that waited for its holder could end in the same state but
        // much later.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(status.state, MemoryState::HeldByAnotherSync);
        EXPECT_NE(status.message, "");
        EXPECT_TRUE(files.empty());
        // Being refused by beginSync must not open a way round it: replace and forget on the same
        // instance are refused as well, and the read below proves that nothing was written.
        EXPECT_EQ(second.replace(Records(3, "intruder")).state, MemoryState::HeldByAnotherSync);
        EXPECT_EQ(second.forget().state, MemoryState::HeldByAnotherSync);
        // A comparison still reads, and a sync of another pair goes on.
        ExpectSameRecords(ReadBack(), before);
        SyncMemory otherPair(folder, folder1, "/elsewhere");
        EXPECT_EQ(otherPair.beginSync(files).state, MemoryState::NoMemoryYet);

        if (child > 0) {
            kill(child, SIGKILL);
            // Waits until the process is gone, and its locks with it, before the pair is taken
            // again below.
            waitpid(child, nullptr, 0);
        }
        first.reset();
        SyncMemory after(folder, folder1, folder2);
        EXPECT_EQ(after.beginSync(files).state, MemoryState::Loaded);
        ExpectSameRecords(files, before);
    }
}

TEST_F(SyncMemoryTest, SyncsOfOtherPairsWriteAtTheSameTime) {
    const std::vector<std::string> others = {"/elsewhere/1", "/elsewhere/2", "/elsewhere/3"};
    Remember(Records(10, "first"));
    std::vector<pid_t> children;
    for (const std::string& other : others) {
        // No SyncMemory is open in the parent at this point, which matters because an SQLite
        // connection must not be carried across a fork.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool done = true;
            for (int round = 0; round < 4; ++round) {
                SyncMemory memory(folder, folder1, other);
                RememberedFiles files;
                memory.beginSync(files);
                done = done && memory.replace(Records(30'000, other + "/")).ok();
            }
            // The exit status carries the result, as a failed EXPECT in the child would not be
            // seen by the parent's test run.
            _exit(done ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        // Checks for a normal exit first, because the exit status means nothing for a child ended
        // by a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a sync could not write";
    }
    for (const std::string& other : others) {
        SyncMemory memory(folder, folder1, other);
        RememberedFiles files;
        ASSERT_EQ(memory.read(files).state, MemoryState::Loaded) << other;
        // The pair's own folder is part of each record's name, so records that strayed from one
        // pair to another would be noticed.
        ExpectSameRecords(files, Records(30'000, other + "/"));
    }
    ExpectSameRecords(ReadBack(), Records(10, "first"));
}

// The database's page size, from its header.
std::size_t PageSize(const std::string& path) {
    const std::string header = TempTree::read(path).substr(0, 100);
    // Two bytes at offset 16, the high one first: 0x10 0x00 gives 4096. The casts keep a byte
    // above 127 from becoming negative.
    const std::size_t size =
        (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
    // 65536 does not fit into two bytes, so the format writes it as 1.
    return size == 1 ? 65536 : size;
}

void Overwrite(const std::string& path, std::size_t offset, const std::string& bytes) {
    // Opening for reading as well as writing keeps the file's contents; with out alone it would be
    // emptied first.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file << bytes;
}

TEST_F(SyncMemoryTest, ADamagedFileGivesNoRecords) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        MemoryState expected;
        const char* inMessage;
        // False where the file's structure is whole: a sync's new records then replace the
        // damaged ones.
        bool refusesWrites;
    };
    const std::vector<Case> cases = {
        {"not a database",
         [](const std::string& path) {
             std::ofstream(path, std::ios::trunc) << std::string(4096, 'x');
         },
         MemoryState::Corrupt, "damaged", true},
        {"the pairs' page overwritten",
         [](const std::string& path) {
             // Starts one page in, so the first page with the database header stays intact and the
             // second is filled with a byte that makes no sense there. With pages of 4096 bytes
             // that is 4096 to 8191.
             Overwrite(path, PageSize(path), std::string(PageSize(path), '\x5a'));
         },
         MemoryState::Corrupt, "damaged", true},
        {"cut short", [](const std::string& path) { truncate(path.c_str(), 5 * PageSize(path)); },
         MemoryState::Corrupt, "damaged", true},
        {"one byte of a record changed",
         [](const std::string& path) {
             const std::size_t at = TempTree::read(path).find("kept1500");
             ASSERT_NE(at, std::string::npos);
             // Offset 7 is the last digit, so "kept1500" becomes "kept1501". SQLite sees nothing
             // wrong with that, which leaves the fingerprint over the records to notice it.
             Overwrite(path, at + 7, "1");
         },
         MemoryState::Corrupt, "fingerprint", false},
        {"written by a newer version",
         [](const std::string& path) {
             RawSql(path,
                    "PRAGMA user_version = " + std::to_string(SyncMemory::kSchemaVersion + 1));
         },
         MemoryState::OtherVersion, "newer version", true},
        {"another program's database",
         [](const std::string& path) {
             // Removed first so that the new file holds nothing but the foreign table.
             unlink(path.c_str());
             RawSql(path, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')");
         },
         MemoryState::OtherVersion, "not a sync memory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(database.c_str());
        Remember(Records(3000, "kept"));
        c.spoil(database);
        // The bytes as spoilt, to prove later that the refused calls left the file alone.
        const std::string spoilt = TempTree::read(database);

        SyncMemory memory(folder, folder1, folder2);
        RememberedFiles files;
        // Both calls run, in this order, before the loop body starts; a braced list is evaluated
        // from left to right. A comparison and a sync must give the same answer.
        for (const MemoryStatus& status : {memory.read(files), memory.beginSync(files)}) {
            EXPECT_EQ(status.state, c.expected) << status.message;
            EXPECT_NE(status.message.find(database), std::string::npos) << status.message;
            EXPECT_NE(status.message.find(c.inMessage), std::string::npos) << status.message;
        }
        EXPECT_TRUE(files.empty());
        if (c.refusesWrites) {
            EXPECT_EQ(memory.replace(Records(5, "new")).state, c.expected);
            EXPECT_EQ(memory.forget().state, c.expected);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole files on a
            // mismatch.
            EXPECT_TRUE(TempTree::read(database) == spoilt) << "the file was changed";
        } else {
            // Nobody can use the damaged records any more, and the tables around them are sound,
            // so a sync may write over them and the pair reads normally again.
            EXPECT_EQ(memory.replace(Records(5, "new")).state, MemoryState::Done);
            ExpectSameRecords(ReadBack(), Records(5, "new"));
        }
    }
}

// A statement that cannot be prepared says why, though the one prepared after it succeeds.
TEST_F(SyncMemoryTest, ForgettingAPairWhoseRecordsTableIsGoneSaysWhy) {
    Remember(Records(10, "kept"));
    // The row in pairs stays, so the pair is still known while the table with its records is
    // missing.
    RawSql(database, "DROP TABLE chunks");
    const MemoryStatus status = SyncMemory(folder, folder1, folder2).forget();
    EXPECT_EQ(status.state, MemoryState::Unavailable);
    // SQLite's own wording has to reach the message; a later successful call on the same
    // connection would replace the error it reports.
    EXPECT_NE(status.message.find("no such table: chunks"), std::string::npos) << status.message;
}

TEST_F(SyncMemoryTest, AReadOnlyStateFolderIsSaidAndStillRead) {
    struct Case {
        const char* name;
        bool remembered;
    };
    for (const Case c : {Case{"no memory yet", false}, Case{"a memory", true}}) {
        SCOPED_TRACE(c.name);
        // Each case has its own tree, because the folder is made read-only and must not affect the
        // other case.
        TempTree home;
        const std::string readOnly = home.path("pairwell");
        ASSERT_EQ(mkdir(readOnly.c_str(), 0700), 0);
        if (c.remembered) {
            ASSERT_EQ(SyncMemory(readOnly, folder1, folder2).replace(Records(10, "kept")).state,
                      MemoryState::Done);
        }
        // Declared after home and therefore destroyed before it, so whatever the mount undoes
        // happens while the folder still exists.
        std::optional<ScratchMount> mount;
        if (!MakeReadOnly(readOnly, mount)) {
            GTEST_SKIP() << "cannot make a folder read-only here";
        }

        SyncMemory memory(readOnly, folder1, folder2);
        RememberedFiles files;
        const MemoryStatus status = memory.beginSync(files);
        EXPECT_EQ(status.state, MemoryState::Unavailable);
        EXPECT_NE(status.message.find(readOnly), std::string::npos) << status.message;
        // The system's text for the error has to be passed on, not just the fact that the folder
        // cannot be used.
        EXPECT_NE(status.message.find("Read-only"), std::string::npos) << status.message;
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(memory.replace(Records(1, "new")).state, MemoryState::Unavailable);
        // A comparison reads what is there.
        const MemoryStatus read = SyncMemory(readOnly, folder1, folder2).read(files);
        if (c.remembered) {
            EXPECT_EQ(read.state, MemoryState::Loaded) << read.message;
            ExpectSameRecords(files, Records(10, "kept"));
        } else {
            EXPECT_EQ(read.state, MemoryState::NoMemoryYet) << read.message;
        }
    }
}

// Read while the trees are listed, the memory gives the comparison what a read before the walk
// gives: the same records or none, the same messages, and a pair held by another sync refused
// before anything is walked.
TEST_F(SyncMemoryTest, ReadLaterAsBeforeTheWalk) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool forSync;
    };
    // Lives outside the loop because a case's prepare fills it and the pair must stay held through
    // both ways of opening; the end of the round resets it.
    std::optional<SyncMemory> holder;
    const RememberedFiles records = Records(2000, "kept");
    const Case cases[] = {
        {"remembered, for a comparison", [&] { Remember(records); }, false},
        {"remembered, for a sync", [&] { Remember(records); }, true},
        {"no memory yet", [&] {}, true},
        {"damaged",
         [&] {
             Remember(records);
             std::ofstream(database, std::ios::trunc) << std::string(4096, 'x');
         },
         false},
        {"held by another sync",
         [&] {
             Remember(records);
             holder.emplace(folder, folder1, folder2);
             RememberedFiles taken;
             ASSERT_EQ(holder->beginSync(taken).state, MemoryState::Loaded);
         },
         true},
    };
    PosixFileSystem fs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(database.c_str());
        c.prepare();
        std::vector<std::string> saidBefore;
        std::vector<std::string> saidAlongside;
        bool goesOn = false;
        std::optional<RememberedFiles> before;
        {
            // This PairMemory ends with the block. If it lived on, a case for a sync would still
            // hold the pair and the second opening would be refused.
            PairMemory memory([&](const std::string& text) { saidBefore.push_back(text); }, folder);
            goesOn = memory.open(fs, folder1, folder2, c.forSync);
            // A copy, since the records belong to a PairMemory that is about to go.
            if (memory.records())
                before = *memory.records();
        }
        PairMemory memory([&](const std::string& text) { saidAlongside.push_back(text); }, folder);
        EXPECT_EQ(memory.openForLater(fs, folder1, folder2, c.forSync), goesOn);
        // readRecords is called only if opening said to go on. It must give the same pointer as
        // records(), and both are null if there is nothing remembered.
        const RememberedFiles* later = goesOn ? memory.readRecords() : nullptr;
        EXPECT_EQ(later, memory.records());
        ASSERT_EQ(memory.records() != nullptr, before.has_value());
        if (before)
            ExpectSameRecords(*memory.records(), *before);
        // Compares the texts and their order, so a message that came twice, or went missing
        // because reading was put off, fails here.
        EXPECT_EQ(saidAlongside, saidBefore);
        holder.reset();
    }
}

}  // namespace
}  // namespace testing
}  // namespace pairwell
