// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/Messages.h"

namespace pairwell {
namespace {

// A flag is 0 or 1: anything else is a stream this program did not write.
bool GetFlag(WireReader& in, bool& value) {
    const std::uint8_t byte = in.u8();
    if (byte > 1)
        in.fail();
    value = byte == 1;
    return in.ok();
}

void PutFlag(WireWriter& out, bool value) {
    out.u8(value ? 1 : 0);
}

// A count of elements each at least least bytes long.
std::uint32_t GetCount(WireReader& in, std::size_t least) {
    const std::uint32_t count = in.u32();
    // Dividing what is left avoids the overflow that count * least could have. With 20 bytes left
    // and least 4, a count of 5 passes and 6 fails, so a reserve by the count stays in proportion
    // to the payload.
    if (count > in.remaining() / least)
        in.fail();
    return in.ok() ? count : 0;
}

void PutStrings(WireWriter& out, const std::vector<std::string>& values) {
    out.u32(static_cast<std::uint32_t>(values.size()));
    for (const std::string& value : values)
        out.bytes(value);
}

bool GetStrings(WireReader& in, std::vector<std::string>& values) {
    // An empty string still takes the four bytes of its length.
    const std::uint32_t count = GetCount(in, 4);
    values.clear();
    values.reserve(count);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i)
        values.push_back(in.bytes());
    return in.ok();
}

// Takes 48 bytes: three integers of 8 and two times of 12. GetKey must read the fields in this
// order.
void PutKey(WireWriter& out, const ContentKey& key) {
    out.u64(key.device);
    out.u64(key.inode);
    out.i64(key.size);
    out.time(key.modified);
    out.time(key.changed);
}

ContentKey GetKey(WireReader& in) {
    ContentKey key;
    key.device = in.u64();
    key.inode = in.u64();
    key.size = in.i64();
    key.modified = in.time();
    key.changed = in.time();
    return key;
}

void PutOptionalKey(WireWriter& out, const std::optional<ContentKey>& key) {
    PutFlag(out, key.has_value());
    if (key)
        PutKey(out, *key);
}

void GetOptionalKey(WireReader& in, std::optional<ContentKey>& key) {
    bool has = false;
    // Cleared first, so a message read into twice keeps no key from before when the flag is 0.
    key.reset();
    if (GetFlag(in, has) && has)
        key = GetKey(in);
}

void PutStatus(WireWriter& out, const FileStatus& status) {
    out.i64(status.size);
    out.time(status.modified);
}

FileStatus GetStatus(WireReader& in) {
    FileStatus status;
    status.size = in.i64();
    status.modified = in.time();
    return status;
}

// Both absent counts as equal. Once the two agree on having a value, testing a alone makes both
// dereferences valid.
bool SameStatus(const std::optional<FileStatus>& a, const std::optional<FileStatus>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->size == b->size && a->modified == b->modified));
}

void PutType(WireWriter& out, EntryType type) {
    out.u8(static_cast<std::uint8_t>(type));
}

EntryType GetType(WireReader& in) {
    const std::uint8_t byte = in.u8();
    // The enum's own number is the wire value, and Other is taken as the highest; an enumerator
    // placed after it would be refused here.
    if (byte > static_cast<std::uint8_t>(EntryType::Other))
        in.fail();
    return static_cast<EntryType>(byte);
}

void PutTrash(WireWriter& out, const TrashResult& result) {
    out.u8(static_cast<std::uint8_t>(result.outcome));
    out.bytes(result.folder);
    out.bytes(result.name);
    out.u64(result.device);
    out.u64(result.inode);
    PutStatus(out, result.status);
    // The int errors travel as their 32 bits: -1 goes out as 0xFFFFFFFF, and GetTrash's cast makes
    // it -1 again.
    out.u32(static_cast<std::uint32_t>(result.error));
    out.u32(static_cast<std::uint32_t>(result.flushError));
    PutFlag(out, result.awaitsSettle);
}

// Each field is read even after a failure, as the reader then gives zeros and the caller's in.ok()
// settles the whole result.
TrashResult GetTrash(WireReader& in) {
    TrashResult result;
    const std::uint8_t outcome = in.u8();
    if (outcome > static_cast<std::uint8_t>(TrashOutcome::Failed))
        in.fail();
    result.outcome = static_cast<TrashOutcome>(outcome);
    result.folder = in.bytes();
    result.name = in.bytes();
    result.device = in.u64();
    result.inode = in.u64();
    result.status = GetStatus(in);
    result.error = static_cast<int>(in.u32());
    result.flushError = static_cast<int>(in.u32());
    GetFlag(in, result.awaitsSettle);
    return result;
}

bool SameTrash(const TrashResult& a, const TrashResult& b) {
    return a.outcome == b.outcome && a.folder == b.folder && a.name == b.name &&
           a.device == b.device && a.inode == b.inode && a.status.size == b.status.size &&
           a.status.modified == b.status.modified && a.error == b.error &&
           a.flushError == b.flushError && a.awaitsSettle == b.awaitsSettle;
}

// Takes 5 bytes with or without a value, which the StageMessage reader relies on for its count.
void PutPermissions(WireWriter& out, const std::optional<std::uint32_t>& permissions) {
    PutFlag(out, permissions.has_value());
    out.u32(permissions.value_or(0));
}

void GetPermissions(WireReader& in, std::optional<std::uint32_t>& permissions) {
    bool has = false;
    GetFlag(in, has);
    const std::uint32_t bits = in.u32();
    // Only the nine permission bits of owner, group and others are taken, and an absent value must
    // come with bits of 0, so each value has one wire form: a 0 flag followed by 0755 fails.
    if (bits > 0777 || (!has && bits != 0))
        in.fail();
    permissions.reset();
    if (has)
        permissions = bits;
}

// The traits' yes-or-no answers, one bit each.
enum TraitBits : std::uint8_t {
    kCaseInsensitive = 1,
    kStableInodes = 2,
    kTrash = 4,
    kHardLinks = 8,
    kFreeSpace = 16,
    kCopyBatches = 32,
    kWritable = 64,
    // The eight flags fill the byte, so every value of it is valid and the RootMessage reader has
    // no unknown bits to refuse. One more flag would need a wider field on both sides.
    kRootStableInodes = 128,
};

// The flags of an entry on the wire.
enum EntryBits : std::uint8_t { kHasStatus = 1, kHasKey = 2, kListed = 4 };
// The EntriesMessage reader fails on bits not named here, so a new one must be known to the
// reading side before it is sent.
enum FolderBits : std::uint8_t { kReadable = 1, kContinued = 2 };

}  // namespace

// The traits are compared field by field, so a field added to them is ignored here, and not sent,
// until this, Put and Get all name it.
bool RootMessage::operator==(const RootMessage& other) const {
    const SideTraits& a = traits;
    const SideTraits& b = other.traits;
    return root == other.root && a.root.timePrecisionNs == b.root.timePrecisionNs &&
           a.root.caseInsensitive == b.root.caseInsensitive &&
           a.root.stableInodes == b.root.stableInodes && a.identity == b.identity &&
           a.stableInodes == b.stableInodes && a.trash == b.trash && a.hardLinks == b.hardLinks &&
           a.freeSpace == b.freeSpace && a.copyBatches == b.copyBatches && a.writable == b.writable;
}

bool WireEntry::operator==(const WireEntry& other) const {
    return name == other.name && type == other.type && listed == other.listed &&
           SameStatus(status, other.status) && key == other.key;
}

bool WireStat::operator==(const WireStat& other) const {
    return exists == other.exists && type == other.type && SameStatus(status, other.status) &&
           key == other.key && permissions == other.permissions;
}

bool WireHash::operator==(const WireHash& other) const {
    return state == other.state && error == other.error && hash == other.hash && key == other.key;
}

bool OpenedMessage::operator==(const OpenedMessage& other) const {
    return size == other.size && modified == other.modified && permissions == other.permissions &&
           key == other.key;
}

bool ReadEndMessage::operator==(const ReadEndMessage& other) const {
    return unchanged == other.unchanged && keyNow == other.keyNow;
}

bool WriteMessage::operator==(const WriteMessage& other) const {
    return path == other.path &&
           expectation.targetMustBeAbsent == other.expectation.targetMustBeAbsent &&
           expectation.targetModified == other.expectation.targetModified && size == other.size &&
           modified == other.modified && permissions == other.permissions;
}

bool TrashedMessage::operator==(const TrashedMessage& other) const {
    return SameTrash(result, other.result);
}

bool DiscardKeptMessage::operator==(const DiscardKeptMessage& other) const {
    return path == other.path && SameTrash(kept, other.kept);
}

bool InTrashMessage::operator==(const InTrashMessage& other) const {
    return SameTrash(result, other.result);
}

// The Put and Get overloads of a message are a pair: the payload has no field names or tags, so
// the order of the calls is the format, and a change to one must be made in the other.
void Put(WireWriter& out, const DoneMessage& m) {
    out.u8(static_cast<std::uint8_t>(m.outcome));
    out.u32(m.error);
    out.bytes(m.message);
}
// The message passed in may be partly filled when this returns false. Bytes left over do not fail
// it; WireReader::done() is what tells of them.
bool Get(WireReader& in, DoneMessage& m) {
    const std::uint8_t outcome = in.u8();
    if (outcome > kLastOutcome)
        in.fail();
    m.outcome = static_cast<DoneOutcome>(outcome);
    m.error = in.u32();
    m.message = in.bytes();
    return in.ok();
}

void Put(WireWriter& out, const StartMessage& m) {
    out.u16(m.version);
    PutStrings(out, m.features);
}
bool Get(WireReader& in, StartMessage& m) {
    m.version = in.u16();
    // A failed version read shows in this result too, since a reader once failed stays failed.
    return GetStrings(in, m.features);
}

void Put(WireWriter& out, const OpenRootMessage& m) {
    out.bytes(m.path);
    PutFlag(out, m.homeRelative);
}
bool Get(WireReader& in, OpenRootMessage& m) {
    m.path = in.bytes();
    return GetFlag(in, m.homeRelative);
}

void Put(WireWriter& out, const RootMessage& m) {
    const SideTraits& t = m.traits;
    out.bytes(m.root);
    out.i64(t.root.timePrecisionNs);
    std::uint8_t bits = 0;
    bits |= t.root.caseInsensitive ? kCaseInsensitive : 0;
    bits |= t.stableInodes ? kStableInodes : 0;
    bits |= t.trash ? kTrash : 0;
    bits |= t.hardLinks ? kHardLinks : 0;
    bits |= t.freeSpace ? kFreeSpace : 0;
    bits |= t.copyBatches ? kCopyBatches : 0;
    bits |= t.writable ? kWritable : 0;
    bits |= t.root.stableInodes ? kRootStableInodes : 0;
    out.u8(bits);
    PutFlag(out, t.identity.has_value());
    // The two numbers go out even without an identity, as zeros, so the fields after the flag
    // always take 16 bytes.
    out.u64(t.identity ? t.identity->device : 0);
    out.u64(t.identity ? t.identity->inode : 0);
}
bool Get(WireReader& in, RootMessage& m) {
    SideTraits& t = m.traits;
    m.root = in.bytes();
    t.root.timePrecisionNs = in.i64();
    // A time precision is a step of at least one nanosecond, so 0 and negative values are refused.
    if (t.root.timePrecisionNs < 1)
        in.fail();
    const std::uint8_t bits = in.u8();
    t.root.caseInsensitive = bits & kCaseInsensitive;
    t.stableInodes = bits & kStableInodes;
    t.trash = bits & kTrash;
    t.hardLinks = bits & kHardLinks;
    t.freeSpace = bits & kFreeSpace;
    t.copyBatches = bits & kCopyBatches;
    t.writable = bits & kWritable;
    t.root.stableInodes = bits & kRootStableInodes;
    bool identity = false;
    GetFlag(in, identity);
    FolderIdentity id;
    id.device = in.u64();
    id.inode = in.u64();
    t.identity.reset();
    if (identity)
        t.identity = id;
    return in.ok();
}

void Put(WireWriter& out, const ListTreeMessage& m) {
    out.u32(static_cast<std::uint32_t>(m.rules.size()));
    for (const RuleLine& rule : m.rules) {
        out.bytes(rule.source);
        out.u32(rule.line);
        out.bytes(rule.text);
    }
    PutFlag(out, m.caseFold);
    PutFlag(out, m.keys);
}
bool Get(WireReader& in, ListTreeMessage& m) {
    // The smallest rule takes 12 bytes: two empty strings of 4 bytes each and the line number.
    const std::uint32_t count = GetCount(in, 12);
    m.rules.clear();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        RuleLine rule;
        rule.source = in.bytes();
        rule.line = in.u32();
        rule.text = in.bytes();
        m.rules.push_back(std::move(rule));
    }
    GetFlag(in, m.caseFold);
    return GetFlag(in, m.keys);
}

void Put(WireWriter& out, const ListFolderMessage& m) {
    out.bytes(m.path);
}
bool Get(WireReader& in, ListFolderMessage& m) {
    m.path = in.bytes();
    return in.ok();
}

void Put(WireWriter& out, const EntriesMessage& m) {
    out.u32(static_cast<std::uint32_t>(m.folders.size()));
    for (const WireFolder& folder : m.folders) {
        out.u32(folder.id);
        out.u8(static_cast<std::uint8_t>((folder.readable ? kReadable : 0) |
                                         (folder.continued ? kContinued : 0)));
        out.u32(static_cast<std::uint32_t>(folder.entries.size()));
        for (const WireEntry& entry : folder.entries) {
            out.bytes(entry.name);
            PutType(out, entry.type);
            // The bits tell the reader which of the optional parts follow, so an absent status or
            // key takes no space. When both are there the status comes first.
            out.u8(static_cast<std::uint8_t>((entry.status ? kHasStatus : 0) |
                                             (entry.key ? kHasKey : 0) |
                                             (entry.listed ? kListed : 0)));
            if (entry.status)
                PutStatus(out, *entry.status);
            if (entry.key)
                PutKey(out, *entry.key);
        }
    }
}
bool Get(WireReader& in, EntriesMessage& m) {
    // A folder without entries takes 9 bytes: id 4, flags 1, entry count 4.
    const std::uint32_t folders = GetCount(in, 9);
    m.folders.clear();
    m.folders.reserve(folders);
    for (std::uint32_t i = 0; i < folders && in.ok(); ++i) {
        WireFolder folder;
        folder.id = in.u32();
        const std::uint8_t flags = in.u8();
        if (flags & ~(kReadable | kContinued))
            in.fail();
        folder.readable = flags & kReadable;
        folder.continued = flags & kContinued;
        // An entry takes at least 6 bytes: the length of its name 4, type 1, bits 1. With 100
        // bytes left a count of 16 passes and 17 fails.
        const std::uint32_t entries = GetCount(in, 6);
        folder.entries.reserve(entries);
        for (std::uint32_t k = 0; k < entries && in.ok(); ++k) {
            WireEntry entry;
            // This name is refused below when empty or holding a '/' or a zero byte, since it
            // stands for one step of a path.
            entry.name = in.bytes();
            entry.type = GetType(in);
            const std::uint8_t bits = in.u8();
            if (bits & ~(kHasStatus | kHasKey | kListed))
                in.fail();
            // Only a folder has a listing of its own; only a plain file a stat.
            if (((bits & kListed) && entry.type != EntryType::Folder) ||
                ((bits & (kHasStatus | kHasKey)) && entry.type != EntryType::File) ||
                entry.name.empty() || entry.name.find('/') != std::string::npos ||
                entry.name.find('\0') != std::string::npos)
                in.fail();
            // A failed check does not leave the round: the reads below then give empty values and
            // the loops end at their next in.ok() test.
            entry.listed = bits & kListed;
            if (bits & kHasStatus)
                entry.status = GetStatus(in);
            if (bits & kHasKey)
                entry.key = GetKey(in);
            folder.entries.push_back(std::move(entry));
        }
        m.folders.push_back(std::move(folder));
    }
    return in.ok();
}

void Put(WireWriter& out, const StatMessage& m) {
    PutStrings(out, m.paths);
    PutFlag(out, m.keys);
}
bool Get(WireReader& in, StatMessage& m) {
    GetStrings(in, m.paths);
    return GetFlag(in, m.keys);
}

void Put(WireWriter& out, const StatsMessage& m) {
    out.u32(static_cast<std::uint32_t>(m.stats.size()));
    for (const WireStat& stat : m.stats) {
        PutFlag(out, stat.exists);
        // An absent path is a single byte, the 1 that the reader's count test uses.
        if (!stat.exists)
            continue;
        PutType(out, stat.type);
        // Permissions go out for folders only, status and key for plain files only. Values set on
        // another type are not sent and read back as unset, so such a WireStat does not compare
        // equal after the trip.
        if (stat.type == EntryType::Folder)
            PutPermissions(out, stat.permissions);
        if (stat.type != EntryType::File)
            continue;
        PutFlag(out, stat.status.has_value());
        if (stat.status)
            PutStatus(out, *stat.status);
        PutOptionalKey(out, stat.key);
    }
}
bool Get(WireReader& in, StatsMessage& m) {
    const std::uint32_t count = GetCount(in, 1);
    m.stats.clear();
    m.stats.reserve(count);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        WireStat stat;
        if (GetFlag(in, stat.exists) && stat.exists) {
            stat.type = GetType(in);
            if (stat.type == EntryType::Folder)
                GetPermissions(in, stat.permissions);
            bool has = false;
            // The status may be missing while the key is present: each has its own flag, and both
            // flags are read for every plain file.
            if (stat.type == EntryType::File && GetFlag(in, has)) {
                if (has)
                    stat.status = GetStatus(in);
                GetOptionalKey(in, stat.key);
            }
        }
        m.stats.push_back(std::move(stat));
    }
    return in.ok();
}

void Put(WireWriter& out, const HashMessage& m) {
    PutStrings(out, m.paths);
    PutFlag(out, m.fromDisk);
}
bool Get(WireReader& in, HashMessage& m) {
    return GetStrings(in, m.paths) && GetFlag(in, m.fromDisk);
}

void Put(WireWriter& out, const HashesMessage& m) {
    out.u32(static_cast<std::uint32_t>(m.hashes.size()));
    for (const WireHash& hash : m.hashes) {
        out.u8(static_cast<std::uint8_t>(hash.state));
        out.u32(hash.error);
        out.u64(hash.hash.low);
        out.u64(hash.hash.high);
        PutKey(out, hash.key);
    }
}
bool Get(WireReader& in, HashesMessage& m) {
    // The 21 bytes are state, error and the two hash halves (1 + 4 + 8 + 8). The key adds 48 more,
    // so this is a loose bound: it limits the reserve, and the in.ok() test in the loop catches a
    // payload that ends early.
    const std::uint32_t count = GetCount(in, 21);
    m.hashes.clear();
    m.hashes.reserve(count);
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        WireHash hash;
        const std::uint8_t state = in.u8();
        if (state > static_cast<std::uint8_t>(HashState::Changed))
            in.fail();
        hash.state = static_cast<HashState>(state);
        hash.error = in.u32();
        hash.hash.low = in.u64();
        hash.hash.high = in.u64();
        hash.key = GetKey(in);
        m.hashes.push_back(hash);
    }
    return in.ok();
}

void Put(WireWriter& out, const ReadMessage& m) {
    out.bytes(m.path);
    out.u64(m.credit);
    PutFlag(out, m.fromDisk);
}
bool Get(WireReader& in, ReadMessage& m) {
    m.path = in.bytes();
    m.credit = in.u64();
    return GetFlag(in, m.fromDisk);
}

void Put(WireWriter& out, const MoreMessage& m) {
    out.u64(m.credit);
}
bool Get(WireReader& in, MoreMessage& m) {
    m.credit = in.u64();
    return in.ok();
}

void Put(WireWriter& out, const OpenedMessage& m) {
    out.i64(m.size);
    out.time(m.modified);
    out.u32(m.permissions);
    PutOptionalKey(out, m.key);
}
bool Get(WireReader& in, OpenedMessage& m) {
    m.size = in.i64();
    m.modified = in.time();
    m.permissions = in.u32();
    // A size is signed on the wire, so a negative one has to be refused here. 07777 admits the
    // set-user-ID, set-group-ID and sticky bits as well, unlike the 0777 of GetPermissions.
    if (m.size < 0 || m.permissions > 07777)
        in.fail();
    GetOptionalKey(in, m.key);
    return in.ok();
}

void Put(WireWriter& out, const ReadEndMessage& m) {
    PutFlag(out, m.unchanged);
    PutOptionalKey(out, m.keyNow);
}
bool Get(WireReader& in, ReadEndMessage& m) {
    GetFlag(in, m.unchanged);
    GetOptionalKey(in, m.keyNow);
    return in.ok();
}

void Put(WireWriter& out, const WriteMessage& m) {
    out.bytes(m.path);
    PutFlag(out, m.expectation.targetMustBeAbsent);
    // Sent even when the target must be absent, so the layout does not depend on the flag before
    // it.
    out.time(m.expectation.targetModified);
    out.i64(m.size);
    out.time(m.modified);
    out.u32(m.permissions);
}
bool Get(WireReader& in, WriteMessage& m) {
    m.path = in.bytes();
    GetFlag(in, m.expectation.targetMustBeAbsent);
    m.expectation.targetModified = in.time();
    m.size = in.i64();
    m.modified = in.time();
    m.permissions = in.u32();
    if (m.size < 0 || m.permissions > 07777)
        in.fail();
    return in.ok();
}

void Put(WireWriter& out, const EndMessage& m) {
    out.u8(static_cast<std::uint8_t>(m.state));
    out.u32(m.error);
}
bool Get(WireReader& in, EndMessage& m) {
    const std::uint8_t state = in.u8();
    if (state > static_cast<std::uint8_t>(EndState::ReadFailed))
        in.fail();
    m.state = static_cast<EndState>(state);
    m.error = in.u32();
    return in.ok();
}

void Put(WireWriter& out, const MakeFolderMessage& m) {
    out.bytes(m.path);
    PutPermissions(out, m.permissions);
}
bool Get(WireReader& in, MakeFolderMessage& m) {
    m.path = in.bytes();
    GetPermissions(in, m.permissions);
    return in.ok();
}

void Put(WireWriter& out, const TrashMessage& m) {
    out.u8(static_cast<std::uint8_t>(m.mode));
    out.bytes(m.path);
}
bool Get(WireReader& in, TrashMessage& m) {
    const std::uint8_t mode = in.u8();
    if (mode > static_cast<std::uint8_t>(TrashRequest::Copy))
        in.fail();
    m.mode = static_cast<TrashRequest>(mode);
    m.path = in.bytes();
    return in.ok();
}

void Put(WireWriter& out, const TrashedMessage& m) {
    PutTrash(out, m.result);
}
bool Get(WireReader& in, TrashedMessage& m) {
    // GetTrash returns no sign of failure, so in.ok() has to be asked after it.
    m.result = GetTrash(in);
    return in.ok();
}

void Put(WireWriter& out, const ReserveTrashMessage& m) {
    PutStrings(out, m.paths);
}
bool Get(WireReader& in, ReserveTrashMessage& m) {
    return GetStrings(in, m.paths);
}

// The payload is empty. The reader checks nothing but its own state, so stray bytes are left for
// done() to tell.
void Put(WireWriter&, const SettleTrashMessage&) {}
bool Get(WireReader& in, SettleTrashMessage&) {
    return in.ok();
}

void Put(WireWriter& out, const DiscardKeptMessage& m) {
    out.bytes(m.path);
    PutTrash(out, m.kept);
}
bool Get(WireReader& in, DiscardKeptMessage& m) {
    m.path = in.bytes();
    m.kept = GetTrash(in);
    return in.ok();
}

void Put(WireWriter& out, const InTrashMessage& m) {
    PutTrash(out, m.result);
}
bool Get(WireReader& in, InTrashMessage& m) {
    m.result = GetTrash(in);
    return in.ok();
}

void Put(WireWriter&, const FreeSpaceMessage&) {}
bool Get(WireReader& in, FreeSpaceMessage&) {
    return in.ok();
}

void Put(WireWriter& out, const ProbePrecisionMessage& m) {
    out.bytes(m.folder);
}
bool Get(WireReader& in, ProbePrecisionMessage& m) {
    m.folder = in.bytes();
    return in.ok();
}

void Put(WireWriter& out, const NumberMessage& m) {
    PutFlag(out, m.value.has_value());
    // Always 8 bytes, so an absent value and a value of 0 differ only in the flag.
    out.i64(m.value.value_or(0));
}
bool Get(WireReader& in, NumberMessage& m) {
    bool has = false;
    GetFlag(in, has);
    const std::int64_t value = in.i64();
    m.value.reset();
    if (has)
        m.value = value;
    return in.ok();
}

void Put(WireWriter&, const CancelMessage&) {}
bool Get(WireReader& in, CancelMessage&) {
    return in.ok();
}

void Put(WireWriter& out, const StageMessage& m) {
    // The write's layout is reused through its own overload, so a change to WriteMessage changes
    // this payload as well.
    Put(out, m.write);
    out.u32(static_cast<std::uint32_t>(m.folders.size()));
    for (const std::optional<std::uint32_t>& bits : m.folders)
        PutPermissions(out, bits);
}
bool Get(WireReader& in, StageMessage& m) {
    if (!Get(in, m.write))
        return false;
    // Each element takes exactly 5 bytes, a flag and a u32: 12 bytes left allow a count of 2. The
    // resize also drops elements a reused message held beyond the count.
    m.folders.resize(GetCount(in, 5));
    // No in.ok() test is needed: the count is bounded by the payload, and after a failure
    // GetPermissions leaves the rest without a value.
    for (std::optional<std::uint32_t>& bits : m.folders)
        GetPermissions(in, bits);
    return in.ok();
}

void Put(WireWriter& out, const FlushMessage& m) {
    out.u32(static_cast<std::uint32_t>(m.writes.size()));
    for (const std::uint32_t id : m.writes)
        out.u32(id);
}
bool Get(WireReader& in, FlushMessage& m) {
    // Four bytes an id is the exact size, so once the count passes, the reads below cannot run
    // out.
    m.writes.resize(GetCount(in, 4));
    for (std::uint32_t& id : m.writes)
        id = in.u32();
    return in.ok();
}

void Put(WireWriter& out, const CommitMessage& m) {
    // An id of 32 bits as in FlushMessage, while m.write of a StageMessage is a whole
    // WriteMessage.
    out.u32(m.write);
}
bool Get(WireReader& in, CommitMessage& m) {
    m.write = in.u32();
    return in.ok();
}

void Put(WireWriter& out, const DiscardMessage& m) {
    out.u32(m.write);
}
bool Get(WireReader& in, DiscardMessage& m) {
    m.write = in.u32();
    return in.ok();
}

// Splits the path at the separators and refuses any step that could leave or restate the folder.
// It works on the text alone and does not ask the file system, so symbolic links are not seen
// here. "a/b" and "a/b/" pass; "a//b", "./a" and "a/../b" do not.
bool IsPathBelowRoot(std::string_view path) {
    // The empty path is the root itself.
    if (path.empty())
        return true;
    // An absolute path does not count as below the root, and a zero byte would end the name early
    // in calls that take C strings.
    if (path.front() == kPathSeparator || path.find('\0') != std::string_view::npos)
        return false;
    // One separator at the end is allowed. "a//" still fails, as the "a/" left has an empty last
    // step; "/" alone was refused above, so path is not emptied here.
    if (path.back() == kPathSeparator)
        path.remove_suffix(1);
    while (true) {
        const std::size_t cut = path.find(kPathSeparator);
        const std::string_view step = path.substr(0, cut);
        // Whole steps are compared, so "..." and ".hidden" pass.
        if (step.empty() || step == "." || step == "..")
            return false;
        if (cut == std::string_view::npos)
            return true;
        path.remove_prefix(cut + 1);
    }
}

}  // namespace pairwell
