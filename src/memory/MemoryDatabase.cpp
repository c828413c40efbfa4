// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/MemoryDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace pairwell {

namespace {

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
    // A pair's records packed in order, a chunk of about a mebibyte to a row.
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

}  // namespace

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

MemoryStatus Status(MemoryState state, std::string message) {
    return MemoryStatus{state, std::move(message)};
}

MemoryStatus SystemFailure(const std::string& what, int error) {
    return Status(MemoryState::Unavailable, what + " (" + std::strerror(error) + ").");
}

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

void BindBytes(sqlite3_stmt* statement, int column, const std::string& bytes) {
    sqlite3_bind_blob64(statement, column, bytes.data(), bytes.size(), SQLITE_STATIC);
}

Statement::Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
        statement_ = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

int Statement::step() {
    return statement_ ? sqlite3_step(statement_) : SQLITE_ERROR;
}

MemoryDatabase::~MemoryDatabase() {
    sqlite3_close_v2(db_);
}

MemoryStatus MemoryDatabase::open(bool create, bool begin) {
    forWriting_ = create;
    begin_ = create && begin;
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
    const MemoryStatus checked = checkLayout(create);
    if (checked.ok() && begin_ && sqlite3_get_autocommit(db_) != 0 && !exec("BEGIN IMMEDIATE"))
        return failure("cannot be written");
    return checked;
}

bool MemoryDatabase::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

MemoryStatus MemoryDatabase::failure(const std::string& what) const {
    const int code = db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_CANTOPEN;
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return corrupt(reason);
    return Status(MemoryState::Unavailable,
                  "The sync memory " + Quoted(path_) + " " + what + " (" + reason + ").");
}

MemoryStatus MemoryDatabase::corrupt(const std::string& reason) const {
    return Status(MemoryState::Corrupt, "The sync memory " + Quoted(path_) + " is damaged (" +
                                            reason +
                                            ") and is left as it is: remove it to start a "
                                            "new memory.");
}

MemoryStatus MemoryDatabase::noMemoryYet() {
    return Status(MemoryState::NoMemoryYet,
                  "No earlier sync of these two folders is remembered yet.");
}

// Checks the version and the structure of what was opened; a new empty file gets the
// layout when create is set. The records themselves are held against their fingerprint
// when read.
MemoryStatus MemoryDatabase::checkLayout(bool create) {
    int version = 0;
    int tables = 0;
    if (!readLayout(version, tables))
        return failure("cannot be read");
    if (version > SyncMemory::kSchemaVersion)
        return Status(MemoryState::OtherVersion,
                      "The sync memory " + Quoted(path_) +
                          " was written by a newer version of the program (layout " +
                          std::to_string(version) + ", this one knows up to " +
                          std::to_string(SyncMemory::kSchemaVersion) + ") and is left as it is.");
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
    if (version < SyncMemory::kSchemaVersion)
        return bringLayoutUp();
    version_ = version;
    return Status(MemoryState::Done);
}

bool MemoryDatabase::readLayout(int& version, int& tables) {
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
MemoryStatus MemoryDatabase::bringLayoutUp() {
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
    const bool ours = version == 0 ? tables == 0 : version < SyncMemory::kSchemaVersion;
    if (ours) {
        std::vector<const char*> steps;
        if (version == 0)
            steps.assign(std::begin(kSchema), std::end(kSchema));
        steps.insert(steps.end(), std::begin(kUpgrades) + std::max(version - 1, 0),
                     std::end(kUpgrades));
        const std::string setVersion =
            "PRAGMA user_version = " + std::to_string(SyncMemory::kSchemaVersion);
        steps.push_back(setVersion.c_str());
        for (const char* sql : steps) {
            if (!exec(sql)) {
                MemoryStatus failed = failure("cannot be written");
                exec("ROLLBACK");
                return failed;
            }
        }
    }
    if (ours && begin_) {
        version_ = SyncMemory::kSchemaVersion;
        return Status(MemoryState::Done);
    }
    if (!exec("COMMIT")) {
        MemoryStatus failed = failure("cannot be written");
        exec("ROLLBACK");
        return failed;
    }
    if (!ours)
        return checkLayout(true);
    version_ = SyncMemory::kSchemaVersion;
    return Status(MemoryState::Done);
}

}  // namespace pairwell
