// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "remote/Messages.h"

namespace pairwell {
namespace {

// Checks that the messages of the remote protocol survive encoding and that damaged payloads are
// refused. RoundTrip encodes a sample and hides its type behind two functions, so that one loop
// can handle the samples from Cases() alike. That loop reads each payload back, then tries it cut
// at each length and with one byte added. The other tests change single bytes of valid payloads to
// values out of range, and check which paths count as lying below the root.
struct Case {
    std::string name;
    std::string payload;
    std::function<bool(std::string_view)> readsBack;  // decodes to the message encoded
    std::function<bool(std::string_view)> decodes;    // decodes at all
};

// The first function holds its own copy of the message, because the argument is usually a
// temporary that is gone when the test runs. It needs operator== on the message, so a field left
// out of that comparison would go unchecked.
template <typename Message>
Case RoundTrip(std::string name, const Message& message) {
    return {std::move(name), Encode(message),
            [message](std::string_view payload) {
                const std::optional<Message> back = Decode<Message>(payload);
                return back && *back == message;
            },
            [](std::string_view payload) { return Decode<Message>(payload).has_value(); }};
}

// The numbers differ from one another, so two fields swapped between encoder and decoder would
// show up as a mismatch.
ContentKey Key() {
    return {2049, 131, 5, {1'700'000'000, 123, true}, {1'700'000'001, 999'999'999, true}};
}

// A result with distinct values in its fields, shared by the three messages that carry one:
// TrashedMessage, DiscardKeptMessage and InTrashMessage. The name contains spaces, which must pass
// through unchanged.
TrashResult Trashed() {
    TrashResult result;
    result.outcome = TrashOutcome::Trashed;
    result.folder = "/home/me/.local/share/Trash";
    result.name = "a b.txt.2";
    result.device = 7;
    result.inode = 99;
    result.status = {42, {1'600'000'000, 5, true}};
    result.flushError = EIO;
    result.awaitsSettle = true;
    return result;
}

std::vector<Case> Cases() {
    SideTraits traits;
    traits.root = {10'000'000, true, false};
    traits.identity = FolderIdentity{64769, 2};
    traits.stableInodes = true;
    traits.trash = true;
    traits.writable = true;
    // Left at its defaults, so that the root message is also tried with nothing filled in.
    SideTraits bare;

    // The byte 0xff is not valid UTF-8: names are carried as bytes and must not be converted. This
    // entry has both a status and a key; the ones below lack one or both, so that each optional
    // part is tried present and absent.
    WireEntry file{"f\xff.txt", EntryType::File, false, FileStatus{3, {1, 2, true}}, Key()};
    WireEntry unread{"gone", EntryType::File, false, std::nullopt, std::nullopt};
    WireEntry zeroTime{"z", EntryType::File, false, FileStatus{0, FileTime::zero()}, std::nullopt};
    WireEntry folder{"sub", EntryType::Folder, true, std::nullopt, std::nullopt};
    WireEntry link{"ln", EntryType::SymbolicLink, false, std::nullopt, std::nullopt};
    WireEntry temp{".pairwell-tmp", EntryType::Folder, false, std::nullopt, std::nullopt};

    // The two forms of an expectation: the first carries no time, the second does. Both the write
    // and the stage samples use each of them.
    CopyExpectation absent{true, {}};
    CopyExpectation seen{false, {1'600'000'000, 500, true}};

    // Messages with optional parts or lists appear both filled and empty where that changes the
    // payload. Some numbers are picked for their width: 1 << 40 does not fit in 32 bits, and
    // 0xffffffff is the largest id a 32-bit field can hold. A new message type needs a sample
    // here, or the cut and extra-byte checks will not cover it.
    return {
        RoundTrip("done", DoneMessage{}),
        RoundTrip("done failed", DoneMessage{DoneOutcome::Failed, ENOSPC, "no room: \xe9"}),
        RoundTrip("done refused", DoneMessage{DoneOutcome::Refused, EINVAL, "x"}),
        RoundTrip("start", StartMessage{1, {}}),
        RoundTrip("start features", StartMessage{7, {"trash", "hash-xxh3"}}),
        RoundTrip("open root", OpenRootMessage{"/srv/p", false}),
        RoundTrip("open home", OpenRootMessage{"", true}),
        RoundTrip("root", RootMessage{"/srv/p/", traits}),
        RoundTrip("root bare", RootMessage{"/", bare}),
        RoundTrip("list tree", ListTreeMessage{}),
        RoundTrip("list tree rules",
                  ListTreeMessage{
                      {{"command line", 1, "*.o"}, {".pwignore", 12, "!keep\\ "}}, true, true}),
        RoundTrip("list folder", ListFolderMessage{"a/b/"}),
        RoundTrip("entries", EntriesMessage{}),
        RoundTrip("entries folders",
                  EntriesMessage{{{0, true, false, {file, unread, zeroTime, folder, link, temp}},
                                  {1, false, false, {}},
                                  {1, true, true, {file}}}}),
        RoundTrip("stat", StatMessage{{"", "a", "b/", "c/d"}, true}),
        RoundTrip("stats",
                  StatsMessage{{{},
                                {true, EntryType::File, FileStatus{9, {3, 4, true}}, Key(), {}},
                                {true, EntryType::File, std::nullopt, std::nullopt, {}},
                                {true, EntryType::Folder, std::nullopt, std::nullopt, 0750},
                                {true, EntryType::Folder, std::nullopt, std::nullopt, {}},
                                {true, EntryType::Other, std::nullopt, std::nullopt, {}}}}),
        RoundTrip("hash", HashMessage{{"a", "b"}}),
        RoundTrip("hash from disk", HashMessage{{"a"}, true}),
        RoundTrip("hashes", HashesMessage{{{HashState::Hashed, 0, {1, 2}, Key()},
                                           {HashState::Unreadable, EACCES, {}, {}},
                                           {HashState::Changed, 0, {3, 4}, Key()}}}),
        RoundTrip("read", ReadMessage{"a/b", 8u << 20, false}),
        RoundTrip("read from disk", ReadMessage{"a", 1, true}),
        RoundTrip("more", MoreMessage{1u << 20}),
        RoundTrip("opened", OpenedMessage{12, {5, 6, true}, 0755, Key()}),
        RoundTrip("opened no key", OpenedMessage{0, FileTime::zero(), 0, std::nullopt}),
        RoundTrip("read end", ReadEndMessage{true, Key()}),
        RoundTrip("read end changed", ReadEndMessage{false, std::nullopt}),
        RoundTrip("write new", WriteMessage{"a", absent, 5, {7, 8, true}, 0600}),
        RoundTrip("write over", WriteMessage{"b/c", seen, 0, FileTime::zero(), 0644}),
        RoundTrip("end", EndMessage{}),
        RoundTrip("end failed", EndMessage{EndState::ReadFailed, EIO}),
        RoundTrip("make folder", MakeFolderMessage{"a/b", std::nullopt}),
        RoundTrip("make folder with bits", MakeFolderMessage{"a/b", 0700}),
        RoundTrip("trash", TrashMessage{TrashRequest::Copy, "a"}),
        RoundTrip("trashed", TrashedMessage{Trashed()}),
        RoundTrip("trashed missing", TrashedMessage{TrashResult{}}),
        RoundTrip("reserve trash", ReserveTrashMessage{{"a", "b/c"}}),
        RoundTrip("settle trash", SettleTrashMessage{}),
        RoundTrip("discard kept", DiscardKeptMessage{"a", Trashed()}),
        RoundTrip("in trash", InTrashMessage{Trashed()}),
        RoundTrip("free space", FreeSpaceMessage{}),
        RoundTrip("probe", ProbePrecisionMessage{"a/"}),
        RoundTrip("number", NumberMessage{std::int64_t{1} << 40}),
        RoundTrip("number unknown", NumberMessage{}),
        RoundTrip("cancel", CancelMessage{}),
        RoundTrip("stage", StageMessage{{"a/b/c", absent, 5, {7, 8, true}, 0600},
                                        {0755, std::nullopt, 0700}}),
        RoundTrip("stage no folders", StageMessage{{"c", seen, 0, FileTime::zero(), 0644}, {}}),
        RoundTrip("flush", FlushMessage{{3, 4, 0xffffffffu}}),
        RoundTrip("flush none", FlushMessage{}),
        RoundTrip("commit", CommitMessage{9}),
        RoundTrip("discard", DiscardMessage{10}),
    };
}

// Every message reads back as written; cut short anywhere, or with a byte left over, it is
// malformed, so a stream out of step is never taken for a message.
TEST(MessagesTest, EachReadsBackAndACutOrLongerPayloadIsRefused) {
    // The trace names the sample, since the failing line is the same for each of them.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.readsBack(c.payload));
        // The cuts start at 0, so an empty payload is refused for a message that has fields. For a
        // message that encodes to nothing the loop does not run, and only the added byte below is
        // tried.
        for (std::size_t cut = 0; cut < c.payload.size(); ++cut)
            EXPECT_FALSE(c.decodes(std::string_view(c.payload).substr(0, cut))) << "cut " << cut;
        // Even a zero byte at the end counts as an error: a decoder has to use up the payload
        // exactly.
        EXPECT_FALSE(c.decodes(c.payload + '\0'));
    }
}

// Payloads of the right length whose values no writer of this protocol gives.
TEST(MessagesTest, ValuesOutOfRangeAreRefused) {
    // The payload is taken by value, so a case changes its own copy and the base payloads stay
    // valid for the cases after it.
    const auto patched = [](std::string payload, std::size_t at, char byte) {
        payload[at] = byte;
        return payload;
    };
    // By the layout below, the folder count takes bytes 0-3, the id 4-7, the flags 8, the entry
    // count 9-12 and the name's length 13-16. The name "a" is therefore byte 17, followed by the
    // type at 18 and the bits at 19. A longer name here would shift the offsets used in the cases.
    const std::string entries = Encode(EntriesMessage{
        {{0, true, false, {{"a", EntryType::File, false, FileStatus{1, {1, 0, true}}, {}}}}}});
    // folders u32, id u32, flags u8, entries u32, name (u32 + 1), type u8, bits u8
    constexpr std::size_t kFolderFlags = 8, kType = 18, kBits = 19;
    const std::string done = Encode(DoneMessage{});
    // The path takes 4 bytes of length and 2 of text, which puts the flag at offset 6.
    const std::string root = Encode(OpenRootMessage{"/x", false});
    const std::string stat = Encode(StatMessage{{"a"}, false});
    const std::string read = Encode(ReadEndMessage{true, std::nullopt});
    // The size takes bytes 0-7, the seconds 8-15 and the nanoseconds 16-19, with the permissions
    // from 20. Setting byte 19 to 0x7f puts the nanoseconds above two billion; setting byte 21
    // turns 0644 into 0x7FA4.
    const std::string opened = Encode(OpenedMessage{1, {1, 0, true}, 0644, std::nullopt});
    std::string count = Encode(HashMessage{{"a"}});
    // The low byte comes first, so the count of 1 becomes 127 while only one path follows.
    count[0] = '\x7f';  // a count larger than the bytes that follow could hold

    struct Bad {
        std::string name;
        std::function<bool()> decodes;
    };
    // Each case spoils one byte and keeps the length, so the refusal must come from the value
    // itself. In "a stat on a folder" the new type is valid on its own, but the status that still
    // follows does not go with it.
    const std::vector<Bad> cases = {
        {"outcome", [&] { return Decode<DoneMessage>(patched(done, 0, 9)).has_value(); }},
        {"flag 2", [&] { return Decode<OpenRootMessage>(patched(root, 6, 2)).has_value(); }},
        {"folder flags",
         [&] { return Decode<EntriesMessage>(patched(entries, kFolderFlags, 4)).has_value(); }},
        {"entry type",
         [&] { return Decode<EntriesMessage>(patched(entries, kType, 9)).has_value(); }},
        {"entry bits",
         [&] { return Decode<EntriesMessage>(patched(entries, kBits, 9)).has_value(); }},
        {"a stat on a folder",
         [&] { return Decode<EntriesMessage>(patched(entries, kType, 1)).has_value(); }},
        {"a name with a separator",
         [&] { return Decode<EntriesMessage>(patched(entries, 17, '/')).has_value(); }},
        {"a name with a NUL",
         [&] { return Decode<EntriesMessage>(patched(entries, 17, '\0')).has_value(); }},
        {"nanoseconds",
         [&] { return Decode<OpenedMessage>(patched(opened, 8 + 8 + 3, '\x7f')).has_value(); }},
        {"permissions",
         [&] { return Decode<OpenedMessage>(patched(opened, 20 + 1, '\x7f')).has_value(); }},
        {"key flag", [&] { return Decode<ReadEndMessage>(patched(read, 1, 3)).has_value(); }},
        {"stat keys flag",
         [&] { return Decode<StatMessage>(patched(stat, stat.size() - 1, 2)).has_value(); }},
        {"count", [&] { return Decode<HashMessage>(count).has_value(); }},
        {"hash from disk flag",
         [&] {
             // The flag is the last byte of the payload, so it is addressed from the end.
             const std::string hash = Encode(HashMessage{{"a"}, true});
             return Decode<HashMessage>(patched(hash, hash.size() - 1, 2)).has_value();
         }},
        {"folder bits",
         [&] {
             const std::string made = Encode(MakeFolderMessage{"a", 0777});
             return Decode<MakeFolderMessage>(patched(made, made.size() - 3, 2)).has_value();
         }},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.decodes());
    }
}

// IsPathBelowRoot judges the text alone, so the paths need not exist. It matters because a path
// from the other side must not lead out of the synchronised folder.
TEST(MessagesTest, PathsBelowTheRootOnly) {
    struct PathCase {
        std::string path;
        bool taken;
    };
    // The empty path stands for the root itself, and one slash at the end is allowed. Empty, "."
    // and ".." components are refused, but only as whole components, so "a.." and "..." pass. A
    // NUL is refused because a system call would stop there and take "a\0b" for "a".
    const std::vector<PathCase> cases = {
        {"", true},      {"a", true},       {"a/b", true},
        {"a/b/", true},  {".a", true},      {"a..", true},
        {"...", true},   {"/a", false},     {"/", false},
        {"a//b", false}, {"a/../b", false}, {"..", false},
        {"../a", false}, {"./a", false},    {"a/.", false},
        {"a/./", false}, {"a//", false},    {std::string("a\0b", 3), false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsPathBelowRoot(c.path), c.taken);
    }
}

}  // namespace
}  // namespace pairwell
