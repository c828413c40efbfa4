// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ContentKey.h"
#include "platform/FileSystemServices.h"
#include "platform/Side.h"
#include "remote/Frames.h"

namespace pairwell {

// The protocol versions this program speaks.
inline constexpr std::uint16_t kProtocolMin = 1;
inline constexpr std::uint16_t kProtocolMax = 1;

// Frame types. Requests go from the client to the agent, answers back, each under the request's
// id; Data goes both ways (a read's blocks, a write's blocks).
enum class MessageType : std::uint16_t {
    Start = 1,
    OpenRoot = 2,
    ListTree = 3,
    ListFolder = 4,
    Stat = 5,
    Hash = 6,
    Read = 7,
    More = 8,
    Write = 9,
    Data = 10,
    End = 11,
    MakeFolder = 12,
    Trash = 13,
    ReserveTrash = 14,
    SettleTrash = 15,
    DiscardKept = 16,
    InTrash = 17,
    FreeSpace = 18,
    ProbePrecision = 19,
    Cancel = 20,
    Stage = 21,
    Flush = 22,
    Commit = 23,
    Discard = 24,

    Done = 100,
    Root = 101,
    Entries = 102,
    Stats = 103,
    Hashes = 104,
    Opened = 105,
    ReadEnd = 106,
    Trashed = 107,
    Number = 108,
};

inline constexpr std::uint16_t TypeCode(MessageType type) {
    return static_cast<std::uint16_t>(type);
}

// The last answer of every request.
enum class DoneOutcome : std::uint8_t {
    Ok = 0,
    Failed = 1,
    TargetChanged = 2,
    Stopped = 3,
    Refused = 4,  // a request the agent does not take: malformed, out of order, a path refused
};
inline constexpr std::uint8_t kLastOutcome = 4;

struct DoneMessage {
    static constexpr MessageType kType = MessageType::Done;
    DoneOutcome outcome = DoneOutcome::Ok;
    std::uint32_t error = 0;  // the far side's errno, 0 where none told
    std::string message;      // the far side's words, for the user
    bool operator==(const DoneMessage&) const = default;
};

struct StartMessage {
    static constexpr MessageType kType = MessageType::Start;
    std::uint16_t version = kProtocolMax;
    std::vector<std::string> features;
    bool operator==(const StartMessage&) const = default;
};

struct OpenRootMessage {
    static constexpr MessageType kType = MessageType::OpenRoot;
    std::string path;           // absolute, or below the far user's home folder
    bool homeRelative = false;  // path is below the home folder ("" the home folder itself)
    bool operator==(const OpenRootMessage&) const = default;
};

struct RootMessage {
    static constexpr MessageType kType = MessageType::Root;
    std::string root;  // as the agent resolved it, links followed
    SideTraits traits;
    bool operator==(const RootMessage& other) const;
};

// One line of an ignore rule as its source wrote it, so that the far walk prunes by it.
struct RuleLine {
    std::string source;
    std::uint32_t line = 0;
    std::string text;
    bool operator==(const RuleLine&) const = default;
};

struct ListTreeMessage {
    static constexpr MessageType kType = MessageType::ListTree;
    std::vector<RuleLine> rules;
    bool caseFold = false;  // the rules match names case-free
    bool keys = false;      // each plain file's content key is wanted
    bool operator==(const ListTreeMessage&) const = default;
};

struct ListFolderMessage {
    static constexpr MessageType kType = MessageType::ListFolder;
    std::string path;
    bool operator==(const ListFolderMessage&) const = default;
};

// One entry of a listed folder as it travels.
struct WireEntry {
    std::string name;
    EntryType type = EntryType::Other;
    bool listed = false;  // a subfolder whose own listing follows in a later folder
    std::optional<FileStatus> status;
    std::optional<ContentKey> key;
    bool operator==(const WireEntry& other) const;
};

// A folder of the far listing. Folders come breadth first: the root is folder 0, and the listed
// subfolders take the next numbers in the order their entries arrive.
// A folder of many entries comes in pieces under one id, every piece but the last continued.
struct WireFolder {
    std::uint32_t id = 0;
    bool readable = false;
    bool continued = false;
    std::vector<WireEntry> entries;
    bool operator==(const WireFolder&) const = default;
};

struct EntriesMessage {
    static constexpr MessageType kType = MessageType::Entries;
    std::vector<WireFolder> folders;
    bool operator==(const EntriesMessage&) const = default;
};

struct StatMessage {
    static constexpr MessageType kType = MessageType::Stat;
    std::vector<std::string> paths;
    bool keys = false;
    bool operator==(const StatMessage&) const = default;
};

// What stands at a path: nothing (missing), or an entry of a kind; a plain file with its stat.
struct WireStat {
    bool exists = false;
    EntryType type = EntryType::Other;
    std::optional<FileStatus> status;  // a plain file whose stat answered
    std::optional<ContentKey> key;
    std::optional<std::uint32_t> permissions;  // a folder's
    bool operator==(const WireStat& other) const;
};

struct StatsMessage {
    static constexpr MessageType kType = MessageType::Stats;
    std::vector<WireStat> stats;
    bool operator==(const StatsMessage&) const = default;
};

struct HashMessage {
    static constexpr MessageType kType = MessageType::Hash;
    std::vector<std::string> paths;
    bool fromDisk = false;  // what the far system keeps of each file is dropped before its read
    bool operator==(const HashMessage&) const = default;
};

enum class HashState : std::uint8_t { Hashed = 0, Unreadable = 1, Changed = 2 };

struct WireHash {
    HashState state = HashState::Unreadable;
    std::uint32_t error = 0;
    ContentHash hash;
    ContentKey key;  // the file as it was read
    bool operator==(const WireHash& other) const;
};

struct HashesMessage {
    static constexpr MessageType kType = MessageType::Hashes;
    std::vector<WireHash> hashes;
    bool operator==(const HashesMessage&) const = default;
};

// A read: the agent sends up to credit bytes of Data, then waits for More.
struct ReadMessage {
    static constexpr MessageType kType = MessageType::Read;
    std::string path;
    std::uint64_t credit = 0;
    // The bytes come from the disk, not from what the far system keeps of the file: a copy read
    // back so proves what reached the disk.
    bool fromDisk = false;
    bool operator==(const ReadMessage&) const = default;
};

struct MoreMessage {
    static constexpr MessageType kType = MessageType::More;
    std::uint64_t credit = 0;
    bool operator==(const MoreMessage&) const = default;
};

struct OpenedMessage {
    static constexpr MessageType kType = MessageType::Opened;
    std::int64_t size = 0;
    FileTime modified;
    std::uint32_t permissions = 0;
    std::optional<ContentKey> key;
    bool operator==(const OpenedMessage& other) const;
};

// After a read's last block: whether the file still is as it was opened.
struct ReadEndMessage {
    static constexpr MessageType kType = MessageType::ReadEnd;
    bool unchanged = false;
    std::optional<ContentKey> keyNow;
    bool operator==(const ReadEndMessage& other) const;
};

struct WriteMessage {
    static constexpr MessageType kType = MessageType::Write;
    std::string path;
    CopyExpectation expectation;
    std::int64_t size = 0;
    FileTime modified;
    std::uint32_t permissions = 0644;
    bool operator==(const WriteMessage& other) const;
};

// The end of a write's Data: whether the client read its source whole and unchanged.
enum class EndState : std::uint8_t { Complete = 0, SourceChanged = 1, ReadFailed = 2 };
struct EndMessage {
    static constexpr MessageType kType = MessageType::End;
    EndState state = EndState::Complete;
    std::uint32_t error = 0;
    bool operator==(const EndMessage&) const = default;
};

// The folder gets at most the model's permission bits; without them, the far umask's.
struct MakeFolderMessage {
    static constexpr MessageType kType = MessageType::MakeFolder;
    std::string path;
    std::optional<std::uint32_t> permissions;
    bool operator==(const MakeFolderMessage&) const = default;
};

// A write of a batch: written beside its target but neither flushed nor put in place; the
// missing folders of its path made first, level by level from the root, each with at most the
// bits given for it (no more levels than given are made).
struct StageMessage {
    static constexpr MessageType kType = MessageType::Stage;
    WriteMessage write;
    std::vector<std::optional<std::uint32_t>> folders;
    bool operator==(const StageMessage&) const = default;
};

// Flushes the staged writes named (by their request ids) and every name put in place since
// the last flush.
struct FlushMessage {
    static constexpr MessageType kType = MessageType::Flush;
    std::vector<std::uint32_t> writes;
    bool operator==(const FlushMessage&) const = default;
};

// Puts a staged write that came through its flush in its target's place.
struct CommitMessage {
    static constexpr MessageType kType = MessageType::Commit;
    std::uint32_t write = 0;
    bool operator==(const CommitMessage&) const = default;
};

// Removes a staged write that will not be put in place.
struct DiscardMessage {
    static constexpr MessageType kType = MessageType::Discard;
    std::uint32_t write = 0;
    bool operator==(const DiscardMessage&) const = default;
};

enum class TrashRequest : std::uint8_t { Move = 0, Keep = 1, Copy = 2 };

struct TrashMessage {
    static constexpr MessageType kType = MessageType::Trash;
    TrashRequest mode = TrashRequest::Move;
    std::string path;
    bool operator==(const TrashMessage&) const = default;
};

struct TrashedMessage {
    static constexpr MessageType kType = MessageType::Trashed;
    TrashResult result;
    bool operator==(const TrashedMessage& other) const;
};

struct ReserveTrashMessage {
    static constexpr MessageType kType = MessageType::ReserveTrash;
    std::vector<std::string> paths;
    bool operator==(const ReserveTrashMessage&) const = default;
};

struct SettleTrashMessage {
    static constexpr MessageType kType = MessageType::SettleTrash;
    bool operator==(const SettleTrashMessage&) const = default;
};

struct DiscardKeptMessage {
    static constexpr MessageType kType = MessageType::DiscardKept;
    std::string path;
    TrashResult kept;
    bool operator==(const DiscardKeptMessage& other) const;
};

struct InTrashMessage {
    static constexpr MessageType kType = MessageType::InTrash;
    TrashResult result;
    bool operator==(const InTrashMessage& other) const;
};

struct FreeSpaceMessage {
    static constexpr MessageType kType = MessageType::FreeSpace;
    bool operator==(const FreeSpaceMessage&) const = default;
};

struct ProbePrecisionMessage {
    static constexpr MessageType kType = MessageType::ProbePrecision;
    std::string folder;
    bool operator==(const ProbePrecisionMessage&) const = default;
};

// A number that may not be known: the free space, a probed precision.
struct NumberMessage {
    static constexpr MessageType kType = MessageType::Number;
    std::optional<std::int64_t> value;
    bool operator==(const NumberMessage&) const = default;
};

// Sent under the id of the request to stop; no payload.
struct CancelMessage {
    static constexpr MessageType kType = MessageType::Cancel;
    bool operator==(const CancelMessage&) const = default;
};

#define PAIRWELL_WIRE_MESSAGE(Type)                 \
    void Put(WireWriter& out, const Type& message); \
    bool Get(WireReader& in, Type& message);
PAIRWELL_WIRE_MESSAGE(DoneMessage)
PAIRWELL_WIRE_MESSAGE(StartMessage)
PAIRWELL_WIRE_MESSAGE(OpenRootMessage)
PAIRWELL_WIRE_MESSAGE(RootMessage)
PAIRWELL_WIRE_MESSAGE(ListTreeMessage)
PAIRWELL_WIRE_MESSAGE(ListFolderMessage)
PAIRWELL_WIRE_MESSAGE(EntriesMessage)
PAIRWELL_WIRE_MESSAGE(StatMessage)
PAIRWELL_WIRE_MESSAGE(StatsMessage)
PAIRWELL_WIRE_MESSAGE(HashMessage)
PAIRWELL_WIRE_MESSAGE(HashesMessage)
PAIRWELL_WIRE_MESSAGE(ReadMessage)
PAIRWELL_WIRE_MESSAGE(MoreMessage)
PAIRWELL_WIRE_MESSAGE(OpenedMessage)
PAIRWELL_WIRE_MESSAGE(ReadEndMessage)
PAIRWELL_WIRE_MESSAGE(WriteMessage)
PAIRWELL_WIRE_MESSAGE(EndMessage)
PAIRWELL_WIRE_MESSAGE(MakeFolderMessage)
PAIRWELL_WIRE_MESSAGE(TrashMessage)
PAIRWELL_WIRE_MESSAGE(TrashedMessage)
PAIRWELL_WIRE_MESSAGE(ReserveTrashMessage)
PAIRWELL_WIRE_MESSAGE(SettleTrashMessage)
PAIRWELL_WIRE_MESSAGE(DiscardKeptMessage)
PAIRWELL_WIRE_MESSAGE(InTrashMessage)
PAIRWELL_WIRE_MESSAGE(FreeSpaceMessage)
PAIRWELL_WIRE_MESSAGE(ProbePrecisionMessage)
PAIRWELL_WIRE_MESSAGE(NumberMessage)
PAIRWELL_WIRE_MESSAGE(CancelMessage)
PAIRWELL_WIRE_MESSAGE(StageMessage)
PAIRWELL_WIRE_MESSAGE(FlushMessage)
PAIRWELL_WIRE_MESSAGE(CommitMessage)
PAIRWELL_WIRE_MESSAGE(DiscardMessage)
#undef PAIRWELL_WIRE_MESSAGE

// The payload of a message.
template <typename Message>
std::string Encode(const Message& message) {
    std::string payload;
    WireWriter out(payload);
    Put(out, message);
    return payload;
}

// A message read back from a payload; nothing when the payload is malformed: cut short, bytes
// left over, a value out of its range.
template <typename Message>
std::optional<Message> Decode(std::string_view payload) {
    WireReader in(payload);
    Message message;
    if (!Get(in, message) || !in.done())
        return std::nullopt;
    return message;
}

// Adds message as one whole frame of its type under request.
template <typename Message>
bool AddMessage(FrameEncoder& frames, std::uint32_t request, const Message& message) {
    WireWriter out = frames.begin(TypeCode(Message::kType), request);
    Put(out, message);
    return frames.end();
}

// A path below the root as the agent takes it: no NUL, not absolute, no "." or ".." step, no
// empty step but a folder's one trailing separator ("" is the root itself).
bool IsPathBelowRoot(std::string_view path);

}  // namespace pairwell
