// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/SyncMemory.h"

#include "memory/RecordPacking.h"
#include "platform/UserFolders.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

namespace pairwell {

namespace {

// Large enough that a pair's records take a few rows, small enough to build in memory.
constexpr std::size_t kChunkBytes = 1 << 20;

// Beyond this many records a pair's figures are taken as damaged, and no room is set aside.
constexpr std::int64_t kMostRecordsReserved = 1 << 24;

// Long enough for another pair's sync to commit its records, short enough to never hang.
constexpr int kBusyTimeoutMs = 10'000;

const char* const kSchema[] = {
    "CREATE TABLE pairs ("
    " id INTEGER PRIMARY KEY,"
    " folder1 BLOB NOT NULL,"
    " folder2 BLOB NOT NULL,"
    " synced_at INTEGER NOT NULL,"
    " files INTEGER NOT NULL,"
    " path_bytes INTEGER NOT NULL,"
    " fingerprint INTEGER NOT NULL,"
    " UNIQUE (folder1, folder2))",
    // A pair's records packed in order, a chunk of about kChunkBytes to a row.
    "CREATE TABLE chunks ("
    " pair INTEGER NOT NULL,"
    " number INTEGER NOT NULL,"
    " records BLOB NOT NULL,"
    " PRIMARY KEY (pair, number))",
};

// The steps from each version's layout to the next: kUpgrades[v - 1] takes version v to v + 1.
// An empty file gets kSchema, then every step.
const char* const kUpgrades[] = {
    // Pairs written before keep their records as they were packed.
    "ALTER TABLE pairs ADD COLUMN packing INTEGER NOT NULL DEFAULT 1",
};
static_assert(std::size(kUpgrades) + 1 == SyncMemory::kSchemaVersion);

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

MemoryStatus Status(MemoryState state, std::string message = {}) {
    return MemoryStatus{state, std::move(message)};
}

MemoryStatus SystemFailure(const std::string& what, int error) {
    return Status(MemoryState::Unavailable, what + " (" + std::strerror(error) + ").");
}

// Makes folder and any missing parent, each new one private to the user.
bool MakeFolders(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Where a pair's lock byte sits in the lock file: a fixed hash of the two roots, so every
// version of the program and every process agrees on it.
off_t LockOffset(const std::string& folder1, const std::string& folder2) {
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (unsigned char c : folder1)
        mix(c);
    mix(0);
    for (unsigned char c : folder2)
        mix(c);
    return static_cast<off_t>(hash & 0x3fff'ffff'ffff'ffffull);
}

void BindBytes(sqlite3_stmt* statement, int column, const std::string& bytes) {
    sqlite3_bind_blob64(statement, column, bytes.data(), bytes.size(), SQLITE_STATIC);
}

// One prepared statement, finalized at the end of its scope.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            statement_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    int step() { return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR; }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

class SyncMemory::Database {
  public:
    explicit Database(std::string path) : path_(std::move(path)) {}
    ~Database() { sqlite3_close_v2(db_); }

    sqlite3* db() const { return db_; }
    // Opened by a sync, which made the file and its layout where missing.
    bool forWriting() const { return forWriting_; }
    // The version of the layout opened: older than kSchemaVersion only when opened to read.
    int version() const { return version_; }

    MemoryStatus open(bool create) {
        forWriting_ = create;
        if (create) {
            // Made here rather than by SQLite so that it is private to the user from the start.
            const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                return SystemFailure("The sync memory " + Quoted(path_) + " cannot be made", errno);
            ::close(fd);
        } else if (access(path_.c_str(), F_OK) != 0) {
            if (errno == ENOENT)
                return noMemoryYet();
            return SystemFailure("The sync memory " + Quoted(path_) + " cannot be read", errno);
        }
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return failure("cannot be opened");
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // SQLite's rollback journal, not WAL: writes are one transaction per sync, and a
        // comparison can still read the memory from a folder it cannot write (WAL's
        // shared-memory file needs write access).
        // Room for a large pair's pages, so a replacement does not spill them midway; pages
        // read through a mapping of the file, which halves the time to read a pair.
        // Records deleted are zeroed only where that costs no writing (some builds zero every
        // freed page, which doubles a replacement's writing through the journal).
        if (!exec("PRAGMA synchronous = FULL") || !exec("PRAGMA cache_size = -65536") ||
            !exec("PRAGMA mmap_size = 268435456") || !exec("PRAGMA secure_delete = FAST"))
            return failure("cannot be read");
        return checkLayout(create);
    }

    bool exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // The status for the statement that just failed.
    MemoryStatus failure(const std::string& what) const {
        const int code = db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_CANTOPEN;
        const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            return corrupt(reason);
        return Status(MemoryState::Unavailable,
                      "The sync memory " + Quoted(path_) + " " + what + " (" + reason + ").");
    }

    MemoryStatus corrupt(const std::string& reason) const {
        return Status(MemoryState::Corrupt, "The sync memory " + Quoted(path_) + " is damaged (" +
                                                reason +
                                                ") and is left as it is: remove it to start a "
                                                "new memory.");
    }

    static MemoryStatus noMemoryYet() {
        return Status(MemoryState::NoMemoryYet,
                      "No earlier sync of these two folders is remembered yet.");
    }

  private:
    // Checks the version and the structure of what was opened; a new empty file gets the
    // layout when create is set. The records themselves are held against their fingerprint
    // when read.
    MemoryStatus checkLayout(bool create) {
        int version = 0;
        int tables = 0;
        if (!readLayout(version, tables))
            return failure("cannot be read");
        if (version > kSchemaVersion)
            return Status(MemoryState::OtherVersion,
                          "The sync memory " + Quoted(path_) +
                              " was written by a newer version of the program (layout " +
                              std::to_string(version) + ", this one knows up to " +
                              std::to_string(kSchemaVersion) + ") and is left as it is.");
        if (version == 0 && tables > 0)
            return Status(MemoryState::OtherVersion,
                          Quoted(path_) + " is not a sync memory and is left as it is.");
        if (version == 0)
            return create ? bringLayoutUp() : noMemoryYet();
        // A comparison only reads, and reads every page of its pair anyway: a damaged page
        // fails that read, and damaged records miss their fingerprint. A sync about to write
        // checks the whole structure first (it reads every page of the file: 10-20 ms for 100k
        // records).
        if (!create) {
            version_ = version;
            return Status(MemoryState::Done);
        }
        Statement check(db_, "PRAGMA quick_check");
        if (check.step() != SQLITE_ROW)
            return failure("cannot be checked");
        const char* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        if (verdict == nullptr || std::strcmp(verdict, "ok") != 0)
            return corrupt(verdict ? verdict : "no answer to the integrity check");
        if (version < kSchemaVersion)
            return bringLayoutUp();
        version_ = version;
        return Status(MemoryState::Done);
    }

    bool readLayout(int& version, int& tables) {
        Statement userVersion(db_, "PRAGMA user_version");
        if (userVersion.step() != SQLITE_ROW)
            return false;
        version = sqlite3_column_int(userVersion.get(), 0);
        Statement count(db_, "SELECT count(*) FROM sqlite_schema");
        if (count.step() != SQLITE_ROW)
            return false;
        tables = sqlite3_column_int(count.get(), 0);
        return true;
    }

    // Lays out an empty file, or upgrades an earlier version's layout, in one transaction.
    MemoryStatus bringLayoutUp() {
        // Large pages, as a pair's records are read and written whole: taken by an empty file
        // only, and only outside a transaction.
        exec("PRAGMA page_size = 65536");
        if (!exec("BEGIN IMMEDIATE"))
            return failure("cannot be written");
        // Another process may have laid it out between the check and the transaction.
        int version = 0;
        int tables = 0;
        if (!readLayout(version, tables)) {
            exec("ROLLBACK");
            return failure("cannot be read");
        }
        const bool ours = version == 0 ? tables == 0 : version < kSchemaVersion;
        if (ours) {
            std::vector<const char*> steps;
            if (version == 0)
                steps.assign(std::begin(kSchema), std::end(kSchema));
            steps.insert(steps.end(), std::begin(kUpgrades) + std::max(version - 1, 0),
                         std::end(kUpgrades));
            const std::string setVersion =
                "PRAGMA user_version = " + std::to_string(kSchemaVersion);
            steps.push_back(setVersion.c_str());
            for (const char* sql : steps) {
                if (!exec(sql)) {
                    MemoryStatus failed = failure("cannot be written");
                    exec("ROLLBACK");
                    return failed;
                }
            }
        }
        if (!exec("COMMIT")) {
            MemoryStatus failed = failure("cannot be written");
            exec("ROLLBACK");
            return failed;
        }
        if (!ours)
            return checkLayout(true);
        version_ = kSchemaVersion;
        return Status(MemoryState::Done);
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    bool forWriting_ = false;
    int version_ = 0;
};

std::string SyncMemory::DefaultFolder() {
    const std::string base = XdgBaseFolder("XDG_STATE_HOME", ".local/state");
    if (base.empty())
        return {};
    return (base == "/" ? "" : base) + "/pairwell";
}

SyncMemory::SyncMemory(std::string folder, std::string folder1, std::string folder2)
    : folder_(std::move(folder)), folder1_(std::move(folder1)), folder2_(std::move(folder2)) {}

SyncMemory::~SyncMemory() {
    database_.reset();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::string SyncMemory::databasePath() const {
    return folder_ + "/" + kFileName;
}

MemoryStatus SyncMemory::takePair() {
    if (lockFd_ >= 0)
        return Status(MemoryState::Done);
    if (folder_.empty())
        return Status(MemoryState::Unavailable,
                      "There is no home folder to keep the sync memory in.");
    if (!MakeFolders(folder_))
        return SystemFailure("The sync memory folder " + Quoted(folder_) + " cannot be made",
                             errno);
    const std::string lockPath = folder_ + "/" + kLockFileName;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return SystemFailure("The sync memory folder " + Quoted(folder_) + " cannot be written",
                             errno);
    // An open-file-description lock: released by the kernel when the holder ends, however it
    // ends, and exclusive even between two handles of one process.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = LockOffset(folder1_, folder2_);
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES)
            return Status(MemoryState::HeldByAnotherSync,
                          "Another sync of these two folders is running and holds their memory.");
        return SystemFailure("The sync memory lock " + Quoted(lockPath) + " cannot be taken",
                             error);
    }
    lockFd_ = fd;
    return Status(MemoryState::Done);
}

MemoryStatus SyncMemory::openDatabase(bool create) {
    if (database_ && (!create || database_->forWriting()))
        return Status(MemoryState::Done);
    database_.reset();
    if (folder_.empty())
        return Status(MemoryState::Unavailable,
                      "There is no home folder to keep the sync memory in.");
    if (create && !MakeFolders(folder_))
        return SystemFailure("The sync memory folder " + Quoted(folder_) + " cannot be made",
                             errno);
    auto database = std::make_unique<Database>(databasePath());
    MemoryStatus opened = database->open(create);
    if (opened.ok())
        database_ = std::move(database);
    return opened;
}

MemoryStatus SyncMemory::load(RememberedFiles& files) {
    if (!database_->exec("BEGIN"))
        return database_->failure("cannot be read");
    RememberedFiles loaded;
    MemoryStatus read = readRecords(loaded);
    // The statements are finished before the read transaction ends.
    database_->exec(read.ok() ? "COMMIT" : "ROLLBACK");
    if (read.ok())
        files = std::move(loaded);
    return read;
}

MemoryStatus SyncMemory::readRecords(RememberedFiles& loaded) {
    sqlite3* db = database_->db();
    // Layout 1 packed every pair's records whole.
    Statement pair(db, database_->version() == 1
                           ? "SELECT id, files, path_bytes, fingerprint, 1 FROM pairs "
                             "WHERE folder1 = ?1 AND folder2 = ?2"
                           : "SELECT id, files, path_bytes, fingerprint, packing FROM pairs "
                             "WHERE folder1 = ?1 AND folder2 = ?2");
    if (!pair.ok())
        return database_->failure("cannot be read");
    BindBytes(pair.get(), 1, folder1_);
    BindBytes(pair.get(), 2, folder2_);
    const int found = pair.step();
    if (found == SQLITE_DONE)
        return Database::noMemoryYet();
    if (found != SQLITE_ROW)
        return database_->failure("cannot be read");
    const std::int64_t id = sqlite3_column_int64(pair.get(), 0);
    const std::int64_t count = sqlite3_column_int64(pair.get(), 1);
    const auto fingerprint = static_cast<std::uint64_t>(sqlite3_column_int64(pair.get(), 3));
    const std::int64_t pathBytes = sqlite3_column_int64(pair.get(), 2);
    const std::int64_t packingNumber = sqlite3_column_int64(pair.get(), 4);
    if (packingNumber != static_cast<int>(Packing::Whole) &&
        packingNumber != static_cast<int>(Packing::Shared))
        return database_->corrupt("the records of these two folders are packed in no known way");
    const auto packing = static_cast<Packing>(packingNumber);
    // Figures from a damaged file must not ask for all the memory there is.
    if (count >= 0 && count <= kMostRecordsReserved && pathBytes >= 0 &&
        pathBytes <= kMostRecordsReserved * 4096)
        loaded.reserve(static_cast<std::size_t>(count), static_cast<std::size_t>(pathBytes));
    Statement chunks(db, "SELECT records FROM chunks WHERE pair = ?1 ORDER BY number");
    if (!chunks.ok())
        return database_->failure("cannot be read");
    sqlite3_bind_int64(chunks.get(), 1, id);
    int step;
    while ((step = chunks.step()) == SQLITE_ROW) {
        const void* bytes = sqlite3_column_blob(chunks.get(), 0);
        const int length = sqlite3_column_bytes(chunks.get(), 0);
        if (!UnpackRecords(std::string_view(static_cast<const char*>(bytes), length), packing,
                           loaded))
            return database_->corrupt("the records of these two folders are not whole");
    }
    if (step != SQLITE_DONE)
        return database_->failure("cannot be read");
    loaded.finishAppending();
    if (static_cast<std::int64_t>(loaded.size()) != count || loaded.fingerprint() != fingerprint)
        return database_->corrupt(
            "the records of these two folders do not match their fingerprint");
    return Status(MemoryState::Loaded);
}

MemoryStatus SyncMemory::read(RememberedFiles& files) {
    MemoryStatus opened = openDatabase(false);
    if (!opened.ok())
        return opened;
    return load(files);
}

MemoryStatus SyncMemory::takePairAndOpen(bool create) {
    MemoryStatus taken = takePair();
    if (!taken.ok())
        return taken;
    return openDatabase(create);
}

MemoryStatus SyncMemory::beginSync(RememberedFiles& files) {
    MemoryStatus opened = takePairAndOpen(true);
    if (!opened.ok())
        return opened;
    return load(files);
}

MemoryStatus SyncMemory::replace(const RememberedFiles& files) {
    MemoryStatus opened = takePairAndOpen(true);
    if (!opened.ok())
        return opened;
    if (!database_->exec("BEGIN IMMEDIATE"))
        return database_->failure("cannot be written");
    MemoryStatus written = writeRecords(files);
    if (written.ok() && !database_->exec("COMMIT"))
        written = database_->failure("cannot be written");
    if (!written.ok())
        database_->exec("ROLLBACK");
    return written;
}

MemoryStatus SyncMemory::writeRecords(const RememberedFiles& files) {
    sqlite3* db = database_->db();
    Statement pair(
        db,
        "INSERT INTO pairs (folder1, folder2, synced_at, files, path_bytes, fingerprint, packing) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (folder1, folder2) DO UPDATE SET "
        "synced_at = excluded.synced_at, files = excluded.files, "
        "path_bytes = excluded.path_bytes, fingerprint = excluded.fingerprint, "
        "packing = excluded.packing RETURNING id");
    if (!pair.ok())
        return database_->failure("cannot be written");
    BindBytes(pair.get(), 1, folder1_);
    BindBytes(pair.get(), 2, folder2_);
    sqlite3_bind_int64(pair.get(), 3, static_cast<sqlite3_int64>(std::time(nullptr)));
    sqlite3_bind_int64(pair.get(), 4, static_cast<sqlite3_int64>(files.size()));
    sqlite3_bind_int64(pair.get(), 5, static_cast<sqlite3_int64>(files.pathBytes()));
    sqlite3_bind_int64(pair.get(), 6, static_cast<sqlite3_int64>(files.fingerprint()));
    sqlite3_bind_int(pair.get(), 7, static_cast<int>(Packing::Shared));
    if (pair.step() != SQLITE_ROW)
        return database_->failure("cannot be written");
    const std::int64_t id = sqlite3_column_int64(pair.get(), 0);
    if (pair.step() != SQLITE_DONE)
        return database_->failure("cannot be written");
    // The new chunks go in before the old ones leave, numbered after them: they then fill the
    // pages the sync before freed, or new ones at the end, whose old content the journal need
    // not keep; of the old chunks only their few b-tree pages are journaled. Half the time to
    // write 100k records, for a file about twice the size of the records it holds.
    Statement last(db, "SELECT coalesce(max(number) + 1, 0) FROM chunks WHERE pair = ?1");
    if (!last.ok())
        return database_->failure("cannot be written");
    sqlite3_bind_int64(last.get(), 1, id);
    if (last.step() != SQLITE_ROW)
        return database_->failure("cannot be written");
    const std::int64_t first = sqlite3_column_int64(last.get(), 0);
    sqlite3_reset(last.get());
    Statement insert(db, "INSERT INTO chunks (pair, number, records) VALUES (?1, ?2, ?3)");
    if (!insert.ok())
        return database_->failure("cannot be written");
    sqlite3_stmt* row = insert.get();
    sqlite3_bind_int64(row, 1, id);
    std::string chunk;
    chunk.reserve(kChunkBytes + 4096);
    RecordPacker packer;
    std::int64_t number = first;
    for (std::size_t index = 0; index <= files.size(); ++index) {
        if (index < files.size())
            packer.pack(chunk, files.path(index), files.file(index));
        if (chunk.empty() || (chunk.size() < kChunkBytes && index < files.size()))
            continue;
        sqlite3_bind_int64(row, 2, number++);
        sqlite3_bind_blob64(row, 3, chunk.data(), chunk.size(), SQLITE_STATIC);
        if (sqlite3_step(row) != SQLITE_DONE)
            return database_->failure("cannot be written");
        sqlite3_reset(row);
        chunk.clear();
        packer.startChunk();
    }
    Statement clear(db, "DELETE FROM chunks WHERE pair = ?1 AND number < ?2");
    if (!clear.ok())
        return database_->failure("cannot be written");
    sqlite3_bind_int64(clear.get(), 1, id);
    sqlite3_bind_int64(clear.get(), 2, first);
    if (clear.step() != SQLITE_DONE)
        return database_->failure("cannot be written");
    return Status(MemoryState::Done);
}

MemoryStatus SyncMemory::forget() {
    MemoryStatus opened = takePairAndOpen(false);
    if (opened.state == MemoryState::NoMemoryYet)
        return Status(MemoryState::Done);
    if (!opened.ok())
        return opened;
    if (!database_->exec("BEGIN IMMEDIATE"))
        return database_->failure("cannot be written");
    MemoryStatus written = removeRecords();
    if (written.ok() && !database_->exec("COMMIT"))
        written = database_->failure("cannot be written");
    if (!written.ok())
        database_->exec("ROLLBACK");
    return written;
}

MemoryStatus SyncMemory::removeRecords() {
    sqlite3* db = database_->db();
    Statement files(db,
                    "DELETE FROM chunks WHERE pair IN "
                    "(SELECT id FROM pairs WHERE folder1 = ?1 AND folder2 = ?2)");
    Statement pair(db, "DELETE FROM pairs WHERE folder1 = ?1 AND folder2 = ?2");
    for (Statement* statement : {&files, &pair}) {
        if (!statement->ok())
            return database_->failure("cannot be written");
        BindBytes(statement->get(), 1, folder1_);
        BindBytes(statement->get(), 2, folder2_);
        if (statement->step() != SQLITE_DONE)
            return database_->failure("cannot be written");
    }
    return Status(MemoryState::Done);
}

}  // namespace pairwell
