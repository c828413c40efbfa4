// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/SyncMemory.h"

#include "memory/MemoryDatabase.h"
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

// Where a pair's lock byte sits in the lock file: a fixed hash of the two roots, so every
// version of the program and every process agrees on it.
off_t LockOffset(const std::string& folder1, const std::string& folder2) {
    std::uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
    // Each byte is XORed in before the multiplication, whose unsigned overflow simply wraps. The
    // same two strings in the same order therefore give the same number in every run.
    for (unsigned char c : folder1)
        mix(c);
    // The zero byte marks where the first root ends, which works because no POSIX path contains
    // one. Without it "/ab" with "/c" and "/a" with "b/c" would feed in the same bytes.
    mix(0);
    for (unsigned char c : folder2)
        mix(c);
    // Clearing the top two bits keeps the offset positive as a signed 64-bit number, with room
    // left for the one-byte length added to it.
    return static_cast<off_t>(hash & 0x3fff'ffff'ffff'ffffull);
}

}  // namespace

std::string SyncMemory::DefaultFolder() {
    const std::string base = XdgBaseFolder("XDG_STATE_HOME", ".local/state");
    // An empty answer travels on as the folder, and takePair and openDatabase turn it into
    // Unavailable.
    if (base.empty())
        return {};
    // A base of "/" is dropped so that the result is "/pairwell" and not "//pairwell".
    return (base == "/" ? "" : base) + "/pairwell";
}

SyncMemory::SyncMemory(std::string folder, std::string folder1, std::string folder2)
    : folder_(std::move(folder)), folder1_(std::move(folder1)), folder2_(std::move(folder2)) {}

// The database goes before the lock, so that no other sync can get the pair while this object
// still has its connection. Closing the descriptor is what gives the pair up.
SyncMemory::~SyncMemory() {
    database_.reset();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::string SyncMemory::databasePath() const {
    return folder_ + "/" + kFileName;
}

// lockFd_ doubles as the mark that the pair is held: a repeated call returns Done at once, and a
// failed one leaves it at -1 so that the call can be tried again.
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
    // One lock file serves every pair and its content is never used, so an existing one is opened
    // as it is. A write lock needs a descriptor open for writing, hence O_RDWR; O_NOFOLLOW refuses
    // a symbolic link under this name.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return SystemFailure("The sync memory folder " + Quoted(folder_) + " cannot be written",
                             errno);
    // An open-file-description lock: released by the kernel when the holder ends, however it
    // ends, and exclusive even between two handles of one process.
    struct flock lock {};
    // The braces above zeroed the whole structure, which matters for l_pid: F_OFD_SETLK requires
    // it to be 0.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = LockOffset(folder1_, folder2_);
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(fd);
        // POSIX lets a conflicting lock be reported by either of these two errors; others are real
        // failures.
        if (error == EAGAIN || error == EACCES)
            return Status(MemoryState::HeldByAnotherSync,
                          "Another sync of these two folders is running and holds their memory.");
        return SystemFailure("The sync memory lock " + Quoted(lockPath) + " cannot be taken",
                             error);
    }
    lockFd_ = fd;
    return Status(MemoryState::Done);
}

// Reuses the open connection unless the caller needs to write and it was not opened for that. A
// read followed by a replace on the same object thus drops the first connection and opens a second
// one.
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
    // Opened as a local first, so that database_ is set only when opening succeeded and stays null
    // after a failure.
    auto database = std::make_unique<MemoryDatabase>(databasePath());
    MemoryStatus opened = database->open(create);
    if (opened.ok())
        database_ = std::move(database);
    return opened;
}

// Needs database_ to be open. The result is gathered in a local, so files is left as it was unless
// the whole load succeeds.
MemoryStatus SyncMemory::load(RememberedFiles& files) {
    // One transaction makes the pair's row and its chunks come from the same snapshot. Since read
    // takes no pair lock, a sync could otherwise replace the records between the two queries and
    // make sound data look corrupt.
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

// Reads the pair's row for the expected figures, appends its chunks in order, then checks the
// result against those figures. It runs inside the transaction opened by load.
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
    // NoMemoryYet is not ok(), so load rolls back and leaves files alone, though nothing went
    // wrong.
    if (found == SQLITE_DONE)
        return MemoryDatabase::noMemoryYet();
    if (found != SQLITE_ROW)
        return database_->failure("cannot be read");
    const std::int64_t id = sqlite3_column_int64(pair.get(), 0);
    const std::int64_t count = sqlite3_column_int64(pair.get(), 1);
    // SQLite integers are signed, so writeRecords stored the same 64 bits as a signed number: a
    // fingerprint with all bits set is kept as -1 and comes back whole here.
    const auto fingerprint = static_cast<std::uint64_t>(sqlite3_column_int64(pair.get(), 3));
    // Serves only to set room aside. A figure out of range skips the reservation and is not an
    // error in itself.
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
    // Only the order of the numbers counts: after a replacement they need not start at 0.
    Statement chunks(db, "SELECT records FROM chunks WHERE pair = ?1 ORDER BY number");
    if (!chunks.ok())
        return database_->failure("cannot be read");
    sqlite3_bind_int64(chunks.get(), 1, id);
    int step;
    while ((step = chunks.step()) == SQLITE_ROW) {
        // The bytes belong to the statement and last only until its next step, so each chunk is
        // unpacked before the loop moves on.
        const void* bytes = sqlite3_column_blob(chunks.get(), 0);
        const int length = sqlite3_column_bytes(chunks.get(), 0);
        if (!UnpackRecords(std::string_view(static_cast<const char*>(bytes), length), packing,
                           loaded))
            return database_->corrupt("the records of these two folders are not whole");
    }
    // The loop also ends on an error or a busy database; only SQLITE_DONE says that every chunk
    // was seen.
    if (step != SQLITE_DONE)
        return database_->failure("cannot be read");
    loaded.finishAppending();
    // Finds what no single chunk can show, such as a missing row: with 3 files noted and chunks
    // holding 2 well-formed records, the answer is Corrupt.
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

// The lock comes first, so a refused sync returns before it opens the database.
MemoryStatus SyncMemory::takePairAndOpen(bool create) {
    MemoryStatus taken = takePair();
    if (!taken.ok())
        return taken;
    return openDatabase(create);
}

// The pair stays held even when the load gives NoMemoryYet or Corrupt, so a first sync can go on
// and call replace.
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
    // IMMEDIATE takes the write lock here, so any wait for another writer happens before the first
    // change rather than midway.
    if (!database_->exec("BEGIN IMMEDIATE"))
        return database_->failure("cannot be written");
    MemoryStatus written = writeRecords(files);
    if (written.ok() && !database_->exec("COMMIT"))
        written = database_->failure("cannot be written");
    // Also reached when COMMIT itself failed, as that can leave the transaction open on a
    // connection that will be used again.
    if (!written.ok())
        database_->exec("ROLLBACK");
    return written;
}

MemoryStatus SyncMemory::writeRecords(const RememberedFiles& files) {
    sqlite3* db = database_->db();
    // On a conflict the existing row is updated and keeps its id, so the pair's old chunks can
    // still be found under it. RETURNING gives the id in both cases.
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
    // A second step runs the statement to its end after its single row.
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
    // With chunks 0 to 2 stored, first is 3: the new ones become 3, 4 and so on, and the final
    // DELETE removes those below 3. A new pair starts at 0 and has nothing to delete.
    const std::int64_t first = sqlite3_column_int64(last.get(), 0);
    sqlite3_reset(last.get());
    Statement insert(db, "INSERT INTO chunks (pair, number, records) VALUES (?1, ?2, ?3)");
    if (!insert.ok())
        return database_->failure("cannot be written");
    sqlite3_stmt* row = insert.get();
    sqlite3_bind_int64(row, 1, id);
    std::string chunk;
    // A chunk is closed only after the record that brings it to kChunkBytes, so it can run over by
    // part of a record; the extra room usually spares a reallocation.
    chunk.reserve(kChunkBytes + 4096);
    RecordPacker packer;
    std::int64_t number = first;
    // Runs one round past the last record to write the partly filled chunk. With no files that
    // single round finds the chunk empty and stores no row.
    for (std::size_t index = 0; index <= files.size(); ++index) {
        if (index < files.size())
            packer.pack(chunk, files.path(index), files.file(index));
        if (chunk.empty() || (chunk.size() < kChunkBytes && index < files.size()))
            continue;
        sqlite3_bind_int64(row, 2, number++);
        // SQLITE_STATIC means SQLite does not copy the bytes, so chunk must stay unchanged until
        // the step is done.
        sqlite3_bind_blob64(row, 3, chunk.data(), chunk.size(), SQLITE_STATIC);
        if (sqlite3_step(row) != SQLITE_DONE)
            return database_->failure("cannot be written");
        sqlite3_reset(row);
        chunk.clear();
        // Must go with the clearing of the chunk: otherwise the next record would refer to path
        // bytes that lie in the chunk before.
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

// When there is no memory the wish is already met, so NoMemoryYet is turned into Done before the
// ok() test would pass it on as a failure.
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
    // The order matters: the chunks are found through the pair's row, so that row must go last. A
    // pair that is not there deletes nothing and still succeeds.
    const char* const removals[] = {
        "DELETE FROM chunks WHERE pair IN "
        "(SELECT id FROM pairs WHERE folder1 = ?1 AND folder2 = ?2)",
        "DELETE FROM pairs WHERE folder1 = ?1 AND folder2 = ?2"};
    for (const char* sql : removals) {
        Statement statement(database_->db(), sql);
        if (!statement.ok())
            return database_->failure("cannot be written");
        BindBytes(statement.get(), 1, folder1_);
        BindBytes(statement.get(), 2, folder2_);
        if (statement.step() != SQLITE_DONE)
            return database_->failure("cannot be written");
    }
    return Status(MemoryState::Done);
}

}  // namespace pairwell
