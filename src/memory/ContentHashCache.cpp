// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory/ContentHashCache.h"

#include "memory/MemoryDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

namespace pairwell {

namespace {

// 4096 shards: a save after a few files changed rewrites a few rows of about 24 entries each
// at 100k files, and one row stays within a page of the file up to about 10M files.
constexpr int kShardBits = 12;
constexpr std::uint32_t kShards = 1u << kShardBits;
// The finest index of a cache in memory: 16M buckets, 64 MiB, for 32M entries and more.
constexpr int kMostBucketBits = 24;
// The digest takes 8 bytes, each half of the hash 8 and the day 2. PackShard and UnpackShard must
// both keep to this layout.
constexpr std::size_t kEntryBytes = 26;
// The seed of each row's checksum: a row of another format fails its check.
constexpr XXH64_hash_t kFormat = 2;
constexpr int kSecondsPerDay = 86'400;

// The table's text as SQLite keeps it: a table of another shape under this name is damage.
constexpr const char* kCreateTable =
    "CREATE TABLE content_hashes ("
    " shard INTEGER PRIMARY KEY,"
    " checksum INTEGER NOT NULL,"
    " entries BLOB NOT NULL)";

// The shard is the top 12 bits of the digest, so digests starting with hex abc fall in shard 2748.
// Entries sorted by digest are therefore sorted by shard too, which reading and saving rely on.
std::uint32_t ShardOf(std::uint64_t digest) {
    return static_cast<std::uint32_t>(digest >> (64 - kShardBits));
}

// Writes the low byte first whatever the machine's own order, and moves out past what it wrote:
// 0x1234 in two bytes becomes 34 12.
void PutLittle(unsigned char*& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        *out++ = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t GetLittle(const unsigned char* in, int bytes = 8) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | in[i];
    return value;
}

std::uint64_t Checksum(const void* bytes, std::size_t length) {
    return XXH3_64bits_withSeed(bytes, length, kFormat);
}

// A key lacking either time, or with a negative size, is neither looked up nor stored, so such a
// file is a miss each time.
bool Keyable(const ContentKey& key) {
    return key.modified.valid && key.changed.valid && key.size >= 0;
}

HashCacheStatus CacheStatus(HashCacheState state, std::string message = {}) {
    return HashCacheStatus{state, std::move(message)};
}

// The file's own state, as the cache tells it.
HashCacheStatus FromMemory(const MemoryStatus& status) {
    // Callers come here only after a failure, so any state without a counterpart becomes
    // Unavailable.
    switch (status.state) {
        case MemoryState::Corrupt:
            return CacheStatus(HashCacheState::Corrupt, status.message);
        case MemoryState::OtherVersion:
            return CacheStatus(HashCacheState::OtherVersion, status.message);
        default:
            return CacheStatus(HashCacheState::Unavailable, status.message);
    }
}

// Appends a row's entries to entries; false when the row is not what a save writes: entries of
// its shard only, in rising order, matching their checksum.
bool UnpackShard(std::int64_t shard, std::int64_t checksum, const void* bytes, std::size_t length,
                 std::vector<ContentHashCache::Entry>& entries) {
    // A length of 0 is refused as well, because a save writes a row only with at least one entry
    // in it. The shape is tested before the checksum is computed.
    if (shard < 0 || shard >= static_cast<std::int64_t>(kShards) || length == 0 ||
        length % kEntryBytes != 0 ||
        static_cast<std::uint64_t>(checksum) != Checksum(bytes, length))
        return false;
    const auto* in = static_cast<const unsigned char*>(bytes);
    // The vector may already hold earlier shards, so the order is checked only among this row's
    // own entries. When a row is refused, those already appended stay behind, and the caller must
    // discard the vector.
    const std::size_t first = entries.size();
    for (std::size_t at = 0; at < length; at += kEntryBytes) {
        ContentHashCache::Entry entry;
        entry.digest = GetLittle(in + at);
        entry.hash.low = GetLittle(in + at + 8);
        entry.hash.high = GetLittle(in + at + 16);
        entry.day = static_cast<std::uint16_t>(GetLittle(in + at + 24, 2));
        if (ShardOf(entry.digest) != shard ||
            (entries.size() > first && entries.back().digest >= entry.digest))
            return false;
        entries.push_back(entry);
    }
    return true;
}

// Entries must come in rising digest order without duplicates, or UnpackShard will refuse the row
// when it is read back.
std::string PackShard(const std::vector<ContentHashCache::Entry>& entries) {
    std::string bytes(entries.size() * kEntryBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    for (const ContentHashCache::Entry& entry : entries) {
        PutLittle(out, entry.digest, 8);
        PutLittle(out, entry.hash.low, 8);
        PutLittle(out, entry.hash.high, 8);
        PutLittle(out, entry.day, 2);
    }
    return bytes;
}

// Whether the cache's table is there, and in its own shape.
enum class Table { Missing, Ours, Other, Unreadable };

Table FindTable(sqlite3* db) {
    Statement table(db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    if (!table.ok())
        return Table::Unreadable;
    sqlite3_bind_text(table.get(), 1, ContentHashCache::kTableName, -1, SQLITE_STATIC);
    const int step = table.step();
    if (step == SQLITE_DONE)
        return Table::Missing;
    if (step != SQLITE_ROW)
        return Table::Unreadable;
    const char* sql = reinterpret_cast<const char*>(sqlite3_column_text(table.get(), 0));
    // The stored statement is compared byte for byte, so even a change of spacing in kCreateTable
    // would make existing tables count as Other and be replaced at the next save.
    return sql != nullptr && std::strcmp(sql, kCreateTable) == 0 ? Table::Ours : Table::Other;
}

}  // namespace

// Only the clock is read here, not the file. The starts are all 0, so each bucket is empty until a
// load fills the index.
ContentHashCache::ContentHashCache(std::string folder, Clock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)), bucketStart_(kShards + 1, 0) {
    openedOn_ = today();
}

// Counts days since the epoch, held within 1 to 65535 so that the result fits the 16 bits an entry
// has for it. A clock at 1,728,000,000 seconds gives day 20000.
int ContentHashCache::today() const {
    const std::int64_t now = clock_ ? clock_() : static_cast<std::int64_t>(std::time(nullptr));
    return static_cast<int>(std::clamp<std::int64_t>(now / kSecondsPerDay, 1, 0xffff));
}

// The loading thread uses this object, and destroying a std::thread that is still joinable ends
// the program, so it is joined first. Nothing is saved here: hashes put since the last save() are
// lost.
ContentHashCache::~ContentHashCache() {
    prepare();
}

// An earlier load is waited for first, because assigning to a thread that is still joinable would
// end the program. begun_ must be false before the new thread starts, as that thread tests it.
void ContentHashCache::startLoading() {
    prepare();
    started_ = true;
    begun_ = false;
    try {
        // Whichever thread comes first reads it: on a busy machine a new thread may wait for a
        // core longer than the listings take.
        ahead_ = std::thread([this] {
            // The exchange lets just one of this thread and loadIfNotBegun() do the reading; the
            // other finds true and leaves.
            if (!begun_.exchange(true))
                aheadStatus_ = open();
        });
    } catch (const std::system_error&) {
        // No thread could be made, so the file is read right here, and begun_ is set to keep
        // loadIfNotBegun() from reading it a second time.
        begun_ = true;
        aheadStatus_ = open();
    }
}

// Reads on the caller's thread if the loading thread has not got that far. If that thread has
// begun, this returns at once without waiting for it; prepare() does the waiting.
void ContentHashCache::loadIfNotBegun() {
    if (started_ && !begun_.exchange(true))
        aheadStatus_ = open();
}

// Joining also makes what the loading thread wrote, the entries and aheadStatus_, visible to the
// caller.
void ContentHashCache::prepare() {
    if (ahead_.joinable())
        ahead_.join();
}

// Gives the status of the load, reading the file now if no load was ever started. Later calls
// return the stored status without reading again.
HashCacheStatus ContentHashCache::opened() {
    prepare();
    if (!started_) {
        started_ = true;
        aheadStatus_ = open();
    }
    return aheadStatus_;
}

std::string ContentHashCache::databasePath() const {
    return folder_ + "/" + SyncMemory::kFileName;
}

// Packs the fields into 48 bytes (five of 8 and two of 4) before hashing, so no padding gets in
// and the digest does not depend on the machine's byte order. Entries keep only this digest, not
// the key, so a change to the fields or their order makes all stored entries unfindable.
std::uint64_t ContentHashCache::KeyDigest(const ContentKey& key) {
    unsigned char bytes[48];
    unsigned char* out = bytes;
    PutLittle(out, key.device, 8);
    PutLittle(out, key.inode, 8);
    PutLittle(out, static_cast<std::uint64_t>(key.size), 8);
    PutLittle(out, static_cast<std::uint64_t>(key.modified.seconds), 8);
    PutLittle(out, static_cast<std::uint32_t>(key.modified.nanoseconds), 4);
    PutLittle(out, static_cast<std::uint64_t>(key.changed.seconds), 8);
    PutLittle(out, static_cast<std::uint32_t>(key.changed.nanoseconds), 4);
    return XXH3_64bits(bytes, sizeof bytes);
}

std::optional<ContentHash> ContentHashCache::find(const ContentKey& key) const {
    if (!Keyable(key))
        return std::nullopt;
    const std::uint64_t digest = KeyDigest(key);
    // Look-ups on many threads before anything is put take no lock.
    if (anyPut_.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(mutex_);
        // What this run put is looked at first, as it is newer than what the file held for the
        // same key.
        if (auto found = put_.find(digest); found != put_.end())
            return found->second;
    }
    // The top bits of the digest pick the bucket, and the next bucket's start is its end, which is
    // why the index has one element more than there are buckets. The search relies on loaded_
    // being sorted by digest.
    const auto bucket = static_cast<std::size_t>(digest >> (64 - bucketBits_));
    const auto begin = loaded_.begin() + bucketStart_[bucket];
    const auto end = loaded_.begin() + bucketStart_[bucket + 1];
    const auto found = std::lower_bound(
        begin, end, digest, [](const Entry& entry, std::uint64_t d) { return entry.digest < d; });
    if (found == end || found->digest != digest)
        return std::nullopt;
    // An entry still in use but dated long ago is noted, so that the next save() gives it a fresh
    // day before kKeptDays runs out. Younger entries are left alone, which spares rewriting their
    // rows after each run.
    if (openedOn_ - found->day > kRefreshDays) {
        std::lock_guard<std::mutex> lock(mutex_);
        found_.emplace(digest, found->hash);
        unsaved_ = true;
    }
    return found->hash;
}

void ContentHashCache::put(const ContentKey& key, const ContentHash& hash) {
    if (!Keyable(key))
        return;
    const std::uint64_t digest = KeyDigest(key);
    std::lock_guard<std::mutex> lock(mutex_);
    // A second put of the same key replaces the first.
    put_[digest] = hash;
    // Set after the entry is in the map. The release pairs with the acquire in find(), which takes
    // the lock once it sees true.
    anyPut_.store(true, std::memory_order_release);
    unsaved_ = true;
}

HashCacheStatus ContentHashCache::open() {
    // readIn_ stays false while read() rebuilds the entries and the index. The release store
    // afterwards publishes them to a thread that sees true through an acquire load.
    readIn_.store(false, std::memory_order_release);
    const HashCacheStatus status = read();
    readIn_.store(true, std::memory_order_release);
    return status;
}

HashCacheStatus ContentHashCache::read() {
    // Everything loaded is reset first, so each early return below leaves a valid, empty cache.
    // Hashes in put_ are kept, since they belong to this run and not to the file.
    loaded_.clear();
    bucketBits_ = kShardBits;
    bucketStart_.assign(kShards + 1, 0);
    dropped_ = false;
    openedOn_ = today();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        found_.clear();
    }
    if (folder_.empty())
        return CacheStatus(HashCacheState::Unavailable,
                           "There is no home folder to keep the hash cache in.");
    MemoryDatabase database(databasePath());
    const MemoryStatus opened = database.open(false);
    // No database yet is the normal first run: it counts as loaded, with no entries.
    if (opened.state == MemoryState::NoMemoryYet)
        return CacheStatus(HashCacheState::Loaded);
    if (!opened.ok())
        return FromMemory(opened);
    // One transaction around the table check and the rows makes both see the same state of the
    // file, even if another process saves meanwhile.
    if (!database.exec("BEGIN"))
        return FromMemory(database.failure("cannot be read"));
    std::vector<Entry> entries;
    std::string damage;
    HashCacheStatus read = CacheStatus(HashCacheState::Loaded);
    switch (FindTable(database.db())) {
        case Table::Missing:
            break;
        case Table::Unreadable:
            read = FromMemory(database.failure("cannot be read"));
            break;
        case Table::Other:
            damage = "its table has another shape";
            break;
        case Table::Ours: {
            // Room for as many entries as the file could hold, of which only those read are
            // touched: grown row by row, a large cache is copied again and again into memory
            // touched for the first time.
            struct stat file {};
            // The file size divided by 26 is an upper guess: 2,600,000 bytes reserve room for
            // 100,000 entries. If stat fails, only the reservation is missed.
            if (stat(databasePath().c_str(), &file) == 0 && file.st_size > 0)
                entries.reserve(static_cast<std::size_t>(file.st_size) / kEntryBytes);
            Statement rows(database.db(),
                           "SELECT shard, checksum, entries FROM content_hashes ORDER BY shard");
            if (!rows.ok()) {
                read = FromMemory(database.failure("cannot be read"));
                break;
            }
            int step;
            // Rows come in shard order and each is sorted within, so entries ends up sorted by
            // digest as a whole without a sort.
            while ((step = rows.step()) == SQLITE_ROW) {
                const auto length = static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 2));
                if (!UnpackShard(sqlite3_column_int64(rows.get(), 0),
                                 sqlite3_column_int64(rows.get(), 1),
                                 sqlite3_column_blob(rows.get(), 2), length, entries)) {
                    damage = "a row does not match its checksum";
                    break;
                }
            }
            // Leaving the loop on a damaged row leaves step at SQLITE_ROW, so damage is tested
            // first to keep it from being reported as a read failure.
            if (damage.empty() && step != SQLITE_DONE)
                read = FromMemory(database.failure("cannot be read"));
            break;
        }
    }
    database.exec(read.ok() ? "COMMIT" : "ROLLBACK");
    if (!read.ok())
        return read;
    if (!damage.empty()) {
        // None of the rows is kept, not even those that passed. The flag makes the next save()
        // rebuild the table even if nothing new was put.
        dropped_ = true;
        return CacheStatus(HashCacheState::Dropped, "The hash cache in " + Quoted(databasePath()) +
                                                        " is damaged (" + damage +
                                                        ") and starts anew: files are read again.");
    }
    loaded_ = std::move(entries);
    // About two entries a bucket, and never fewer buckets than shards: a look-up then meets
    // one line of the index and one of the entries, where a search through a shard of a large
    // cache met several.
    while (bucketBits_ < kMostBucketBits && (loaded_.size() >> (bucketBits_ + 1)) > 0)
        ++bucketBits_;
    // For 100,000 entries the loop stops at 16 bits, because 100,000 >> 17 is 0; that makes 65,536
    // buckets with about 1.5 entries each.
    const std::size_t buckets = std::size_t{1} << bucketBits_;
    bucketStart_.assign(buckets + 1, 0);
    // One pass fills the index, as at only moves forward through the sorted entries. The extra
    // round at bucket == buckets stores the total count, which ends the last bucket.
    for (std::size_t at = 0, bucket = 0; bucket <= buckets; ++bucket) {
        while (at < loaded_.size() && (loaded_[at].digest >> (64 - bucketBits_)) < bucket)
            ++at;
        bucketStart_[bucket] = static_cast<std::uint32_t>(at);
    }
    return read;
}

// Copies what is new under the lock, then writes to the file without it, so find() and put() on
// other threads do not wait for the disk.
HashCacheStatus ContentHashCache::save() {
    prepare();
    std::vector<Entry> entries;
    const auto day = static_cast<std::uint16_t>(today());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After damage the table must be rebuilt even when there is nothing new to write.
        if (!unsaved_ && !dropped_)
            return CacheStatus(HashCacheState::Saved);
        entries.reserve(put_.size() + found_.size());
        for (const auto& [digest, hash] : put_)
            entries.push_back(Entry{digest, hash, day});
        // A digest in both maps goes in once, with the hash that was put. A duplicate would break
        // the strictly rising order that UnpackShard demands.
        for (const auto& [digest, hash] : found_)
            if (!put_.count(digest))
                entries.push_back(Entry{digest, hash, day});
        // Cleared under the same lock as the copy, so a put() that arrives during the write sets
        // it again and is not forgotten. The maps themselves stay, and a failed save can be
        // repeated from them.
        unsaved_ = false;
    }
    // Sorting brings the entries of one shard together and gives writeShards the order its merge
    // needs.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.digest < b.digest; });
    HashCacheStatus saved = CacheStatus(HashCacheState::Saved);
    bool damaged = false;
    if (folder_.empty()) {
        saved = CacheStatus(HashCacheState::Unavailable,
                            "There is no home folder to keep the hash cache in.");
    } else if (!MakeFolders(folder_)) {
        saved = FromMemory(
            SystemFailure("The sync memory folder " + Quoted(folder_) + " cannot be made", errno));
    } else {
        MemoryDatabase database(databasePath());
        const MemoryStatus opened = database.open(true, true);
        if (!opened.ok()) {
            saved = FromMemory(opened);
        } else {
            saved = writeShards(database, entries, dropped_, damaged);
            // A damaged shard met on the way: the whole table goes, in the same transaction.
            if (saved.ok() && damaged) {
                // With fresh set, no old row is read, so this second pass cannot meet damage and
                // again stays false.
                bool again = false;
                saved = writeShards(database, entries, true, again);
            }
            if (saved.ok() && !database.exec("COMMIT"))
                saved = FromMemory(database.failure("cannot be written"));
            if (!saved.ok())
                database.exec("ROLLBACK");
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!saved.ok()) {
        // The entries count as unsaved again. dropped_ is left as it was, so a retry still starts
        // the table anew if it had to.
        unsaved_ = true;
        return saved;
    }
    // Damage found by read() was already told through its status; only damage first met during
    // this save is reported here.
    const bool wasDropped = dropped_;
    dropped_ = false;
    if (damaged && !wasDropped)
        return CacheStatus(HashCacheState::Dropped,
                           "The hash cache in " + Quoted(databasePath()) +
                               " was damaged and starts anew: files are read again.");
    return saved;
}

// Merges sorted, distinct entries into the rows of their shards and leaves COMMIT or ROLLBACK to
// the caller. On a damaged row it stops with damaged set and a status of Saved, so the caller must
// look at damaged before trusting that status.
HashCacheStatus ContentHashCache::writeShards(MemoryDatabase& database,
                                              const std::vector<Entry>& entries, bool fresh,
                                              bool& damaged) {
    sqlite3* db = database.db();
    damaged = false;
    const Table table = FindTable(db);
    if (table == Table::Unreadable)
        return FromMemory(database.failure("cannot be read"));
    if ((fresh || table == Table::Other) && !database.exec("DROP TABLE IF EXISTS content_hashes"))
        return FromMemory(database.failure("cannot be written"));
    if ((fresh || table != Table::Ours) && !database.exec(kCreateTable))
        return FromMemory(database.failure("cannot be written"));
    // A table just created has no rows, so the look-up of old entries is skipped for each shard.
    const bool empty = fresh || table != Table::Ours;
    Statement read(db, "SELECT checksum, entries FROM content_hashes WHERE shard = ?1");
    if (!read.ok())
        return FromMemory(database.failure("cannot be written"));
    Statement write(db,
                    "INSERT OR REPLACE INTO content_hashes (shard, checksum, entries) "
                    "VALUES (?1, ?2, ?3)");
    if (!write.ok())
        return FromMemory(database.failure("cannot be written"));
    std::vector<Entry> old;
    std::vector<Entry> merged;
    for (std::size_t at = 0; at < entries.size();) {
        // Entries from at up to end share one shard. Shards without new entries are not touched,
        // so old entries there stay until a later save reaches their row.
        const std::uint32_t shard = ShardOf(entries[at].digest);
        std::size_t end = at;
        while (end < entries.size() && ShardOf(entries[end].digest) == shard)
            ++end;
        old.clear();
        if (!empty) {
            sqlite3_bind_int64(read.get(), 1, shard);
            const int step = read.step();
            if (step == SQLITE_ROW) {
                const auto length = static_cast<std::size_t>(sqlite3_column_bytes(read.get(), 1));
                if (!UnpackShard(shard, sqlite3_column_int64(read.get(), 0),
                                 sqlite3_column_blob(read.get(), 1), length, old)) {
                    damaged = true;
                    return CacheStatus(HashCacheState::Saved);
                }
            } else if (step != SQLITE_DONE) {
                return FromMemory(database.failure("cannot be read"));
            }
            // Done with the row before it is written over.
            sqlite3_reset(read.get());
        }
        // This run's hash of a key wins over one another process saved; what was neither put
        // nor found for long goes.
        const int today = entries[at].day;
        auto keep = [today](const Entry& entry) { return today - entry.day <= kKeptDays; };
        merged.clear();
        // Merges two sorted lists: old digests 3, 5, 9 with new 5, 7 give 3, the new 5, 7 and 9.
        // The old 5 is skipped, and 3 and 9 stay only if they are recent enough.
        auto from = old.begin();
        for (std::size_t i = at; i < end; ++i) {
            for (; from != old.end() && from->digest < entries[i].digest; ++from)
                if (keep(*from))
                    merged.push_back(*from);
            if (from != old.end() && from->digest == entries[i].digest)
                ++from;
            merged.push_back(entries[i]);
        }
        std::copy_if(from, old.end(), std::back_inserter(merged), keep);
        // The row is bound with SQLITE_STATIC, so SQLite reads this string in place and it must
        // live until write.step() is done.
        const std::string bytes = PackShard(merged);
        // A statement that has been stepped must be reset before it takes new values; on the first
        // round this does nothing.
        sqlite3_reset(write.get());
        sqlite3_bind_int64(write.get(), 1, shard);
        // SQLite integers are signed, so the checksum is stored as the same 64 bits and cast back
        // by UnpackShard before comparing.
        sqlite3_bind_int64(write.get(), 2,
                           static_cast<sqlite3_int64>(Checksum(bytes.data(), bytes.size())));
        sqlite3_bind_blob64(write.get(), 3, bytes.data(), bytes.size(), SQLITE_STATIC);
        if (write.step() != SQLITE_DONE)
            return FromMemory(database.failure("cannot be written"));
        at = end;
    }
    return CacheStatus(HashCacheState::Saved);
}

}  // namespace pairwell
