// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compare/CompareEngine.h"
#include "compare/ContentCheck.h"
#include "fixtures/TempTree.h"
#include "ignore/IgnoreRules.h"
#include "platform/PosixFileSystem.h"
#include "platform/Side.h"
#include "platform/TemporaryName.h"
#include "platform/Transfer.h"
#include "platform/TreeListing.h"
#include "remote/AgentLinks.h"
#include "remote/LoopbackSshd.h"
#include "remote/RemoteSide.h"
#include "remote/SshLink.h"

namespace pairwell::testing {
namespace {

constexpr std::int64_t kTime = 1'600'000'000;

// A source file held in memory, for writes.
class StringReader final : public FileReader {
  public:
    explicit StringReader(std::string bytes, FileTime modified = {kTime + 7, 250, true})
        : bytes_(std::move(bytes)), modified_(modified) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    FileTime modified() const override { return modified_; }
    std::uint32_t permissions() const override { return 0640; }
    std::int64_t read(char* data, std::size_t size) override {
        if (onRead)
            onRead(reads_);
        ++reads_;
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }
    bool unchanged() override { return true; }
    std::function<void(int)> onRead;  // called before each read with the reads so far

  private:
    std::string bytes_;
    FileTime modified_;
    std::size_t at_ = 0;
    int reads_ = 0;
};

// The tree every side case starts from, with a folder outside it that links point into.
void Plant(TempTree& tree, TempTree& outside) {
    tree.file("a.txt", "alpha", kTime, 123'456'789);
    tree.file("d/b.bin", std::string(3000, 'b'), kTime + 1);
    tree.folder("d/e");
    tree.file("exists.txt", "kept", kTime);
    tree.file("old.txt", "old", kTime);
    tree.file("old2.txt", "old", kTime);
    tree.file("t.txt", "trash me", kTime);
    tree.file("k.txt", "keep me", kTime);
    outside.file("secret", "outside", kTime);
    tree.symlink(outside.root(), "ln");
    tree.symlink("a.txt", "d/lf");
}

std::shared_ptr<RemoteSide> OpenFar(std::shared_ptr<AgentLink> link, const std::string& path,
                                    std::string* why = nullptr) {
    RemoteSide::Opening opening =
        RemoteSide::Open(std::move(link), path, false, "ssh://far" + path);
    if (why)
        *why = opening.message;
    return std::shared_ptr<RemoteSide>(std::move(opening.side));
}

// The same tree served here and by an agent: each case runs on both, and both must answer as a
// local side does.
struct TwoSides {
    TwoSides() {
        setenv("XDG_DATA_HOME", data.path("share").c_str(), 1);
        for (int i = 0; i < 2; ++i)
            Plant(trees[i], outside[i]);
        fs.bindRoots(trees[0].root(), std::string());
        local = std::make_unique<LocalSide>(fs, trees[0].root());
        far = OpenFar(std::make_shared<ThreadAgentLink>(), trees[1].root());
    }
    Side& side(int i) { return i == 0 ? static_cast<Side&>(*local) : *far; }
    static const char* name(int i) { return i == 0 ? "local" : "remote"; }

    TempTree data;
    TempTree trees[2];
    TempTree outside[2];
    PosixFileSystem fs;
    std::unique_ptr<LocalSide> local;
    std::shared_ptr<RemoteSide> far;
};

TEST(RemoteSideTest, OpensTheFarRootWithItsTraits) {
    TempTree tree;
    std::string why;
    auto far = OpenFar(std::make_shared<ThreadAgentLink>(), tree.root(), &why);
    ASSERT_TRUE(far) << why;
    EXPECT_EQ(far->root(), "ssh://far" + tree.root());
    PosixFileSystem fs;
    EXPECT_EQ(far->farRoot() + "/", fs.resolvedFolder(tree.root()) + "/");
    const SideTraits traits = far->traits();
    EXPECT_EQ(traits.root.timePrecisionNs, fs.rootTraits(tree.root()).timePrecisionNs);
    EXPECT_TRUE(traits.writable);
    EXPECT_TRUE(traits.trash);
    EXPECT_FALSE(traits.identity) << "a far folder's numbers name nothing here";
    EXPECT_TRUE(far->farTraits().identity);

    struct Case {
        std::string path;
        int error;
    };
    for (const Case& c : {Case{tree.path("missing"), ENOENT}, Case{"relative", EINVAL}}) {
        SCOPED_TRACE(c.path);
        RemoteSide::Opening opening =
            RemoteSide::Open(std::make_shared<ThreadAgentLink>(), c.path, false, "x");
        EXPECT_FALSE(opening.side);
        EXPECT_EQ(opening.error, c.error) << opening.message;
        EXPECT_FALSE(opening.message.empty());
    }
}

// What the far end says before (or instead of) a hello is refused with words for the user.
TEST(RemoteSideTest, AFarEndThatIsNoAgentIsRefusedWithItsReason) {
    struct Case {
        std::string says;
        std::string why;  // the link's words once it ended
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Welcome to nas\npairwell-agent 1-1\n", "", "is your shell printing text?"},
        {"", "ssh: Could not resolve hostname nas", "ssh: Could not resolve hostname nas"},
        {"", "", "closed the connection before the agent started"},
        {"pairwell-agent 1-", "ssh: exited", "in the middle of the agent's hello"},
        {"pairwell-agent 7-9\n", "", "the far one is newer"},
        {"pairwell-agent 1-1\n", "the far side hung up", "the far side hung up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        RemoteSide::Opening opening =
            RemoteSide::Open(std::make_shared<ScriptedLink>(c.says, c.why), "/srv", false, "x");
        EXPECT_FALSE(opening.side);
        EXPECT_NE(opening.message.find(c.message), std::string::npos) << opening.message;
    }
}

TEST(RemoteSideTest, StatsAndReadsAnswerAsALocalSideDoes) {
    TwoSides sides;
    ASSERT_TRUE(sides.far);
    struct Case {
        std::string path;
        bool exists, file, folder;
        std::optional<FileStatus> status;
        std::optional<std::string> content;  // nothing: cannot be opened
        // Through a link or out of the root: a local side's exists still follows such a path.
        bool through = false;
    };
    const FileStatus alpha{5, {kTime, 123'456'789, true}};
    const std::vector<Case> cases = {
        {"a.txt", true, true, false, alpha, "alpha"},
        {"d/b.bin", true, true, false, FileStatus{3000, {kTime + 1, 0, true}},
         std::string(3000, 'b')},
        {"d/", true, false, true, std::nullopt, std::nullopt},
        {"d/e", true, false, true, std::nullopt, std::nullopt},
        {"", true, false, true, std::nullopt, std::nullopt},
        {"missing", false, false, false, std::nullopt, std::nullopt},
        {"ln", true, false, false, std::nullopt, std::nullopt},
        {"d/lf", true, false, false, std::nullopt, std::nullopt},
        {"ln/secret", false, false, false, std::nullopt, std::nullopt, true},
        {"../outside", false, false, false, std::nullopt, std::nullopt, true},
        {"d/../a.txt", false, false, false, std::nullopt, std::nullopt, true},
    };
    for (int i = 0; i < 2; ++i) {
        Side& side = sides.side(i);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(TwoSides::name(i)) + " " + c.path);
            if (i == 1 || !c.through) {
                EXPECT_EQ(side.exists(c.path), c.exists);
            }
            EXPECT_EQ(side.isFile(c.path), c.file);
            EXPECT_EQ(side.isFolder(c.path), c.folder);
            const std::optional<FileStatus> status = side.status(c.path);
            ASSERT_EQ(status.has_value(), c.status.has_value());
            if (status) {
                EXPECT_EQ(status->size, c.status->size);
                EXPECT_EQ(status->modified, c.status->modified);
                EXPECT_TRUE(side.contentKey(c.path));
            }
            std::unique_ptr<FileReader> reader = side.openForReading(c.path);
            ASSERT_EQ(reader != nullptr, c.content.has_value());
            if (!reader)
                continue;
            std::string read(c.content->size() + 10, '\0');
            const std::int64_t got = ReadFull(*reader, read.data(), read.size());
            read.resize(static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
            EXPECT_EQ(read, *c.content);
            EXPECT_EQ(reader->modified(), c.status->modified);
            EXPECT_TRUE(reader->unchanged());
            EXPECT_EQ(reader->key(), reader->keyNow());
        }
    }
    // Many at once, in one request, as single asks answer them.
    std::vector<std::string> paths;
    for (const Case& c : cases)
        paths.push_back(c.path);
    const std::vector<WireStat> stats = sides.far->statMany(paths, false);
    ASSERT_EQ(stats.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].path);
        EXPECT_EQ(stats[k].exists, cases[k].exists);
        EXPECT_EQ(stats[k].status.has_value(), cases[k].status.has_value());
    }
}

TEST(RemoteSideTest, WritesKeepTheTargetTheComparisonDidNotSee) {
    TwoSides sides;
    ASSERT_TRUE(sides.far);
    const FileTime seen{kTime, 0, true};
    struct Case {
        std::string path;
        CopyExpectation expectation;
        CopyOutcome outcome;
        std::string after;  // the target's content after; "" for none
    };
    const std::vector<Case> cases = {
        {"new.txt", {true, {}}, CopyOutcome::Copied, "fresh"},
        {"d/e/new.txt", {true, {}}, CopyOutcome::Copied, "fresh"},
        {"exists.txt", {true, {}}, CopyOutcome::TargetChanged, "kept"},
        {"old.txt", {false, seen}, CopyOutcome::Copied, "fresh"},
        {"old2.txt", {false, {kTime + 1, 0, true}}, CopyOutcome::TargetChanged, "old"},
        {"ln/planted.txt", {true, {}}, CopyOutcome::Failed, ""},
        {"d/lf", {false, seen}, CopyOutcome::TargetChanged, ""},
        {"../escape.txt", {true, {}}, CopyOutcome::Failed, ""},
        {"nofolder/x.txt", {true, {}}, CopyOutcome::Failed, ""},
    };
    for (int i = 0; i < 2; ++i) {
        Side& side = sides.side(i);
        TempTree& tree = sides.trees[i];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(TwoSides::name(i)) + " " + c.path);
            StringReader source("fresh");
            const CopyResult result = side.writeFile(c.path, source, c.expectation, {});
            EXPECT_EQ(result.outcome, c.outcome);
            if (!c.after.empty()) {
                EXPECT_EQ(TempTree::read(tree.path(c.path)), c.after);
                const std::optional<FileStatus> status = side.status(c.path);
                ASSERT_TRUE(status);
                if (c.outcome == CopyOutcome::Copied) {
                    EXPECT_EQ(status->modified, source.modified());
                }
            }
        }
        EXPECT_EQ(TempTree::names(sides.outside[i].root()), std::vector<std::string>{"secret"});
        EXPECT_FALSE(TempTree::linkStatus(tree.path("../escape.txt")).st_mode);
        for (const std::string& folder : {tree.root(), tree.path("d"), tree.path("d/e")})
            for (const std::string& name : TempTree::names(folder))
                EXPECT_FALSE(IsTemporaryFileName(name)) << folder << name;
    }
}

TEST(RemoteSideTest, FoldersAndTheTrashAsALocalSideHasThem) {
    TwoSides sides;
    ASSERT_TRUE(sides.far);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(TwoSides::name(i));
        Side& side = sides.side(i);
        TempTree& tree = sides.trees[i];
        EXPECT_TRUE(side.makeFolder("made/", side, ""));
        EXPECT_TRUE(side.isFolder("made/"));
        EXPECT_FALSE(side.makeFolder("made/", side, ""));
        EXPECT_FALSE(side.makeFolder("none/deeper/", side, ""));
        EXPECT_FALSE(side.makeFolder("ln/inside/", side, ""));
        EXPECT_FALSE(TempTree::linkStatus(sides.outside[i].path("inside")).st_mode);

        struct TrashCase {
            std::string path;
            TrashOutcome outcome;
            bool stays;  // the file is still where it was
        };
        const std::vector<TrashCase> cases = {
            {"t.txt", TrashOutcome::Trashed, false},
            {"missing", TrashOutcome::Missing, false},
            {"d/", TrashOutcome::NotAFile, true},
        };
        for (const TrashCase& c : cases) {
            SCOPED_TRACE(c.path);
            const TrashResult result = side.moveToTrash(c.path);
            EXPECT_EQ(result.outcome, c.outcome) << result.error;
            EXPECT_EQ(side.exists(c.path), c.stays);
            if (result.ok()) {
                EXPECT_TRUE(side.inTrash(result));
            }
        }
        EXPECT_EQ(side.settleTrash(), 0);
        EXPECT_NE(side.moveToTrash("ln/secret").outcome, TrashOutcome::Trashed);
        EXPECT_EQ(TempTree::read(sides.outside[i].path("secret")), "outside");
        const TrashResult kept = side.keepInTrash("k.txt");
        EXPECT_TRUE(kept.ok());
        EXPECT_EQ(TempTree::read(tree.path("k.txt")), "keep me");
        EXPECT_TRUE(side.discardKept("k.txt", kept));
        EXPECT_TRUE(side.freeSpace());
        EXPECT_TRUE(side.probeTimePrecision(""));
    }
}

// One listing's folders flattened: each entry's path, type and stat.
std::vector<std::string> Flatten(TreeListing& listing) {
    std::vector<std::string> lines;
    std::vector<std::pair<const ListedFolder*, std::string>> todo{{&listing.root(), ""}};
    for (std::size_t next = 0; next < todo.size(); ++next) {
        const ListedFolder& folder = *todo[next].first;
        // A local listing's stats may come after its names, as the walk reads them.
        listing.waitForStatus(folder, std::chrono::seconds(30));
        const std::string below = todo[next].second;
        for (std::uint32_t index : folder.byName) {
            const ListedEntry& entry = folder.entries[index];
            std::string line = below + std::string(folder.name(entry)) + " " +
                               std::to_string(static_cast<int>(entry.type));
            if (entry.hasStatus)
                line += " " + std::to_string(entry.status.size) + " " +
                        std::to_string(entry.status.modified.seconds) + "." +
                        std::to_string(entry.status.modified.nanoseconds);
            if (const ListedKey* key = folder.keyOf(entry))
                line += " key " + std::to_string(key->key.inode);
            lines.push_back(line);
            if (const ListedFolder* sub = folder.subfolder(entry))
                todo.emplace_back(sub, below + std::string(folder.name(entry)) + "/");
        }
    }
    return lines;
}

std::unique_ptr<TreeListing> Listed(Side& side, const EntryPredicate& admit,
                                    const HashCache* cache) {
    std::unique_ptr<TreeListing> listing = side.listTree(admit, 2, cache);
    if (!listing)
        return nullptr;
    for (int i = 0; i < 3000 && !listing->waitFor(std::chrono::milliseconds(10)); ++i) {
    }
    return listing;
}

class EmptyCache final : public HashCache {
  public:
    std::optional<ContentHash> find(const ContentKey&) const override { return std::nullopt; }
    void put(const ContentKey&, const ContentHash&) override {}
};

TEST(RemoteSideTest, TheFarListingIsTheLocalOneAndTheRulesPruneTheFarWalk) {
    TwoSides sides;
    ASSERT_TRUE(sides.far);
    for (TempTree& tree : sides.trees) {
        tree.file("skip/inner.txt", "s");
        tree.file("d/x.o", "o");
        tree.file(".pairwell-00000001-0000000000000001-00000001.part", "t");
        // More entries than one frame holds, so that a folder comes in pieces.
        for (int k = 0; k < 5000; ++k)
            tree.file("many/f" + std::to_string(k), "");
    }
    const EntryPredicate admit = [](std::string_view below) { return !below.ends_with(".o"); };
    EmptyCache cache;
    for (const HashCache* withKeys :
         {static_cast<const HashCache*>(nullptr), static_cast<const HashCache*>(&cache)}) {
        SCOPED_TRACE(withKeys ? "keys" : "no keys");
        std::unique_ptr<TreeListing> local = Listed(sides.side(0), admit, withKeys);
        std::unique_ptr<TreeListing> far = Listed(sides.side(1), admit, withKeys);
        ASSERT_TRUE(local && far);
        ASSERT_TRUE(local->complete());
        ASSERT_TRUE(far->complete());
        EXPECT_EQ(far->files(), local->files());
        std::vector<std::string> localLines = Flatten(*local);
        std::vector<std::string> farLines = Flatten(*far);
        EXPECT_GT(farLines.size(), 5000u);
        // The inode numbers are each tree's own.
        for (auto* lines : {&localLines, &farLines})
            for (std::string& line : *lines)
                if (const std::size_t key = line.find(" key "); key != std::string::npos)
                    line.resize(key + 4);
        EXPECT_EQ(farLines, localLines);
        EXPECT_EQ(std::count_if(farLines.begin(), farLines.end(),
                                [](const std::string& l) { return l.ends_with(" key"); }),
                  withKeys ? far->files() : 0);
    }

    // The far walk prunes by the rules: what the rules ignore never comes back, though admit
    // lets everything through.
    auto rules = std::make_shared<IgnoreRules>();
    ASSERT_FALSE(rules->addLines("rules", "skip/\nmany\n"));
    sides.far->pruneWith(rules);
    std::unique_ptr<TreeListing> pruned = Listed(sides.side(1), {}, nullptr);
    ASSERT_TRUE(pruned && pruned->complete());
    for (const std::string& line : Flatten(*pruned)) {
        EXPECT_FALSE(line.starts_with("skip")) << line;
        EXPECT_FALSE(line.starts_with("many")) << line;
    }
    EXPECT_NE(Flatten(*pruned).size(), 0u);
}

// Stopping a listing mid-way, or dropping it, never leaves a thread filling it.
TEST(RemoteSideTest, AListingDroppedWhileItComesEndsQuietly) {
    TempTree tree;
    tree.fileGrid(50, 200);
    auto far = OpenFar(std::make_shared<ThreadAgentLink>(), tree.root());
    ASSERT_TRUE(far);
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<TreeListing> listing = far->listTree({}, 0, nullptr);
        if (round == 1)
            listing->stop();
        listing.reset();
    }
    // The side still answers afterwards.
    EXPECT_TRUE(far->isFolder("d0/"));
    std::unique_ptr<TreeListing> listing = Listed(*far, {}, nullptr);
    ASSERT_TRUE(listing && listing->complete());
    EXPECT_EQ(listing->files(), 50 * 200);
}

// Copies between a local side and a far one go reader -> the target's own atomic write, both
// ways, whatever the size (many blocks, more than one window of credit).
TEST(RemoteSideTest, TransfersBothWaysThroughTheTargetsAtomicWrite) {
    TempTree here;
    TempTree there;
    std::string big(24u << 20, '\0');
    for (std::size_t k = 0; k < big.size(); k += 4096)
        big[k] = static_cast<char>(k / 4096);
    here.file("up.bin", big, kTime, 5);
    there.file("down.bin", big.substr(0, 3'000'001), kTime + 1, 9);
    PosixFileSystem fs;
    fs.bindRoots(here.root(), std::string());
    LocalSide local(fs, here.root());
    auto far = OpenFar(std::make_shared<ThreadAgentLink>(), there.root());
    ASSERT_TRUE(far);
    struct Case {
        Side* from;
        Side* to;
        std::string fromBelow, toBelow;
        std::string fromPath, toPath;
    };
    const std::vector<Case> cases = {
        {&local, far.get(), "up.bin", "up.bin", here.path("up.bin"), there.path("up.bin")},
        {far.get(), &local, "down.bin", "down.bin", there.path("down.bin"), here.path("down.bin")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toPath);
        Transfer transfer(*c.from, *c.to);
        std::atomic<std::int64_t> copied{0};
        CopyWatch watch;
        watch.copied = &copied;
        transfer.watchCopies(watch);
        EXPECT_EQ(transfer.copy(c.fromBelow, c.toBelow, {true, {}}).outcome, CopyOutcome::Copied);
        EXPECT_EQ(TempTree::read(c.toPath), TempTree::read(c.fromPath));
        EXPECT_EQ(c.to->status(c.toBelow)->modified, c.from->status(c.fromBelow)->modified);
        EXPECT_EQ(copied.load(), static_cast<std::int64_t>(TempTree::read(c.fromPath).size()));
    }
}

// A Stop raised while a copy streams ends it within a block: no temporary, the old target.
TEST(RemoteSideTest, AStoppedWriteEndsWithinABlockAndLeavesTheTarget) {
    TempTree tree;
    tree.file("t.bin", "old", kTime);
    auto far = OpenFar(std::make_shared<ThreadAgentLink>(), tree.root());
    ASSERT_TRUE(far);
    std::atomic<bool> stop{false};
    StringReader source(std::string(64u << 20, 'n'));
    source.onRead = [&](int reads) {
        if (reads == 2)
            stop.store(true);
    };
    CopyWatch watch;
    watch.stop = &stop;
    EXPECT_EQ(far->writeFile("t.bin", source, {false, {kTime, 0, true}}, watch).outcome,
              CopyOutcome::Stopped);
    EXPECT_EQ(TempTree::names(tree.root()), std::vector<std::string>{"t.bin"});
    EXPECT_EQ(TempTree::read(tree.path("t.bin")), "old");
}

// The link ends under a read or a write (Stop closing it, the agent gone): what is under way
// fails with the link's words at once, and nothing waits any more.
TEST(RemoteSideTest, AClosedLinkFailsWhatIsUnderWayAtOnce) {
    TempTree tree;
    tree.file("big.bin", std::string(40u << 20, 'r'));
    auto link = std::make_shared<ThreadAgentLink>();
    auto far = OpenFar(link, tree.root());
    ASSERT_TRUE(far);
    std::unique_ptr<FileReader> reader = far->openForReading("big.bin");
    ASSERT_TRUE(reader);
    std::vector<char> block(1 << 20);
    ASSERT_GT(reader->read(block.data(), block.size()), 0);
    const auto closed = std::chrono::steady_clock::now();
    link->close();
    std::int64_t got = 0;
    while ((got = reader->read(block.data(), block.size())) > 0) {
    }
    EXPECT_EQ(got, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(1));
    EXPECT_NE(far->lastError().find("the test's agent ended"), std::string::npos)
        << far->lastError();
    StringReader source("x");
    EXPECT_EQ(far->writeFile("new.txt", source, {true, {}}, {}).outcome, CopyOutcome::Failed);
    EXPECT_FALSE(far->status("big.bin"));
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(1));
}

// The far agent killed in the middle of a copy: the copy fails with why, the old target stays
// whole, and the next write into that folder leaves no temporary behind.
TEST(RemoteSideTest, AFarAgentKilledMidCopyLeavesNoTemporaryAfterTheNextWrite) {
    TempTree tree;
    tree.file("d/t.bin", "old", kTime);
    {
        auto link = std::make_shared<ChildAgentLink>();
        auto far = OpenFar(link, tree.root());
        ASSERT_TRUE(far);
        StringReader source(std::string(32u << 20, 'k'));
        source.onRead = [&](int reads) {
            if (reads != 4)
                return;
            kill(link->pid(), SIGKILL);
        };
        const CopyResult result = far->writeFile("d/t.bin", source, {false, {kTime, 0, true}}, {});
        EXPECT_EQ(result.outcome, CopyOutcome::Failed);
        EXPECT_NE(far->lastError().find("killed by signal 9"), std::string::npos)
            << far->lastError();
        EXPECT_EQ(TempTree::read(tree.path("d/t.bin")), "old");
    }
    EXPECT_EQ(TempTree::names(tree.path("d")).size(), 2u) << "the killed agent's temporary";
    auto far = OpenFar(std::make_shared<ChildAgentLink>(), tree.root());
    ASSERT_TRUE(far);
    StringReader source("next");
    EXPECT_EQ(far->writeFile("d/n.txt", source, {true, {}}, {}).outcome, CopyOutcome::Copied);
    EXPECT_EQ(TempTree::names(tree.path("d")), (std::vector<std::string>{"n.txt", "t.bin"}));
    EXPECT_EQ(TempTree::read(tree.path("d/t.bin")), "old");
}

// root over the loopback sshd, reached as root.
RemoteName LoopbackName(const LoopbackSshd& sshd, const std::string& root) {
    RemoteName name;
    name.user = "root";
    name.host = "127.0.0.1";
    name.port = static_cast<std::uint16_t>(sshd.port());
    name.path = WithoutTrailingSeparators(root);
    return name;
}

// ssh to the loopback sshd, the agent over there being the built pairwell-cli.
SshLinkOptions LoopbackOptions(const LoopbackSshd& sshd) {
    SshLinkOptions options;
    options.sshCommand = sshd.sshCommand();
    options.remotePath = PAIRWELL_CLI;
    return options;
}

// Through the real ssh and sshd, the agent being the built pairwell-cli: the listing, a write, a
// target saved over there after the comparison kept, a FIFO refused as a source, a missing root.
TEST(RemoteSideTest, OverLoopbackSsh) {
    LoopbackSshd sshd;
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    TempTree tree;
    tree.file("a/b.txt", "over ssh", kTime, 42);
    RemoteName name = LoopbackName(sshd, tree.root());
    const SshLinkOptions options = LoopbackOptions(sshd);
    auto started = SshLink::Start(name, options);
    ASSERT_EQ(started.index(), 0u) << std::get<1>(started).message;
    std::shared_ptr<AgentLink> link = std::move(std::get<0>(started));
    OpenedSide opened = OpenRemoteSide(link, name, "ssh://x/");
    ASSERT_EQ(opened.state, OpenedSide::State::Open) << opened.message;
    Side& far = *opened.side;
    std::unique_ptr<TreeListing> listing = Listed(far, {}, nullptr);
    ASSERT_TRUE(listing && listing->complete());
    EXPECT_EQ(Flatten(*listing), (std::vector<std::string>{"a 1", "a/b.txt 0 8 1600000000.42"}));
    StringReader source("back");
    EXPECT_EQ(far.writeFile("a/c.txt", source, {true, {}}, {}).outcome, CopyOutcome::Copied);
    EXPECT_EQ(TempTree::read(tree.path("a/c.txt")), "back");
    // A target saved over there after the comparison is kept, whichever way the comparison saw it.
    tree.file("a/saved.txt", "saved meanwhile", kTime + 100, 7);
    const std::vector<std::pair<std::string, CopyExpectation>> changed = {
        {"a file appeared where the comparison saw none", {true, {}}},
        {"a file saved since the comparison", {false, FileTime{kTime, 7, true}}},
    };
    for (const auto& [what, expectation] : changed) {
        SCOPED_TRACE(what);
        StringReader late("late copy");
        EXPECT_EQ(far.writeFile("a/saved.txt", late, expectation, {}).outcome,
                  CopyOutcome::TargetChanged);
        EXPECT_EQ(TempTree::read(tree.path("a/saved.txt")), "saved meanwhile");
    }
    EXPECT_EQ(TempTree::names(tree.path("a/")),
              (std::vector<std::string>{"b.txt", "c.txt", "saved.txt"}));
    // A source that turned out to be a FIFO fails at once, never waiting for a writer.
    ASSERT_EQ(mkfifo(tree.path("a/pipe").c_str(), 0644), 0);
    const auto opening = std::chrono::steady_clock::now();
    EXPECT_EQ(far.openForReading("a/pipe"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - opening, std::chrono::seconds(2));

    name.path = tree.path("missing");
    auto again = SshLink::Start(name, options);
    ASSERT_EQ(again.index(), 0u);
    OpenedSide missing =
        OpenRemoteSide(std::shared_ptr<AgentLink>(std::move(std::get<0>(again))), name, "x");
    EXPECT_EQ(missing.state, OpenedSide::State::Missing) << missing.message;
}

// ssh killed in the middle of a copy: the far agent's input ends, and it removes its temporary
// itself; the copy fails with ssh's end in words, the old target whole.
TEST(RemoteSideTest, SshKilledMidCopyLeavesTheFarTargetAndNoTemporary) {
    LoopbackSshd sshd;
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    TempTree tree;
    tree.file("d/t.bin", "old", kTime);
    RemoteName name = LoopbackName(sshd, tree.root());
    const SshLinkOptions options = LoopbackOptions(sshd);
    auto started = SshLink::Start(name, options);
    ASSERT_EQ(started.index(), 0u) << std::get<1>(started).message;
    std::shared_ptr<SshLink> link = std::move(std::get<0>(started));
    OpenedSide opened = OpenRemoteSide(link, name, "ssh://x/");
    ASSERT_EQ(opened.state, OpenedSide::State::Open) << opened.message;
    auto& far = static_cast<RemoteSide&>(*opened.side);
    StringReader source(std::string(64u << 20, 'k'));
    bool sawTemporary = false;
    source.onRead = [&](int reads) {
        if (reads != 8)
            return;
        for (int i = 0; i < 200 && !sawTemporary; ++i) {
            sawTemporary = TempTree::names(tree.path("d")).size() == 2;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(link->pid(), SIGKILL);
    };
    EXPECT_EQ(far.writeFile("d/t.bin", source, {false, {kTime, 0, true}}, {}).outcome,
              CopyOutcome::Failed);
    EXPECT_TRUE(sawTemporary);
    EXPECT_NE(far.lastError().find("signal 9"), std::string::npos) << far.lastError();
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i) {
        names = TempTree::names(tree.path("d"));
        if (names.size() == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(names, std::vector<std::string>{"t.bin"});
    EXPECT_EQ(TempTree::read(tree.path("d/t.bin")), "old");
}

// A folder made on one side after a folder of the other is never more open than that model,
// whichever side is far: its bits travel with the request, not the far umask's.
TEST(RemoteSideTest, AFolderMadeAfterOneOfTheOtherSideIsNeverMoreOpen) {
    const mode_t mask = umask(022);
    TempTree here;
    TempTree there;
    PosixFileSystem fs;
    fs.bindRoots(here.root(), std::string());
    LocalSide local(fs, here.root());
    auto far = OpenFar(std::make_shared<ThreadAgentLink>(), there.root());
    ASSERT_TRUE(far);
    struct Case {
        std::string name;
        mode_t model;
        bool farMakes;  // the far side makes the folder after a local model, else the reverse
    };
    const std::vector<Case> cases = {
        {"private", 0700, true},       {"group", 0750, true},       {"open", 0777, true},
        {"back private", 0700, false}, {"back group", 0710, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree& modelTree = c.farMakes ? here : there;
        TempTree& madeTree = c.farMakes ? there : here;
        chmod(modelTree.folder(c.name).c_str(), c.model);
        Side& maker = c.farMakes ? static_cast<Side&>(*far) : local;
        Side& model = c.farMakes ? static_cast<Side&>(local) : *far;
        EXPECT_EQ(model.folderPermissions(c.name + "/"), c.model);
        ASSERT_TRUE(maker.makeFolder(c.name + "/", model, c.name + "/"));
        EXPECT_EQ(TempTree::linkStatus(madeTree.path(c.name)).st_mode & 0777, c.model & ~0022u);
    }
    umask(mask);
}

// The pages of path the system keeps in memory.
std::size_t ResidentPages(const std::string& path, std::size_t from = 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return 0;
    void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((static_cast<std::size_t>(st.st_size) + page - 1) / page);
    std::size_t count = 0;
    if (map != MAP_FAILED &&
        mincore(map, static_cast<std::size_t>(st.st_size), resident.data()) == 0)
        for (std::size_t k = from / static_cast<std::size_t>(page); k < resident.size(); ++k)
            count += resident[k] & 1;
    if (map != MAP_FAILED)
        munmap(map, static_cast<std::size_t>(st.st_size));
    ::close(fd);
    return count;
}

// A copy read back to verify it is read from the far disk, not from the far memory of it: the
// far side drops what it keeps of the file before its bytes come.
TEST(RemoteSideTest, AReadFromTheDiskDropsWhatTheFarSystemKeeps) {
    TempTree tree;
    // Larger than a read's credit: the far side reads no further until more is granted.
    constexpr std::size_t kSize = std::size_t{64} << 20;
    const std::string path = tree.file("v.bin", std::string(kSize, 'v'));
    {
        // Clean pages, which the system drops when asked (tmpfs keeps its pages whatever).
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(fsync(fd), 0);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    if (ResidentPages(path) >= 64)
        GTEST_SKIP() << "this file system keeps the pages of its files in memory";
    TempTree::read(path);
    if (ResidentPages(path) == 0)
        GTEST_SKIP() << "this file system keeps no pages of its files in memory";
    auto far = OpenFar(std::make_shared<ThreadAgentLink>(), tree.root());
    ASSERT_TRUE(far);
    std::unique_ptr<FileReader> reader = far->openForReading("v.bin");
    ASSERT_TRUE(reader);
    reader->dropCached();
    // The far side dropped the file's pages before reading again from its start, and reads
    // no further than the credit: the last half of the file is on the disk alone.
    const std::size_t resident = ResidentPages(path, kSize / 2);
    std::string read(kSize + 1, '\0');
    read.resize(static_cast<std::size_t>(ReadFull(*reader, read.data(), read.size())));
    EXPECT_EQ(read, std::string(kSize, 'v'));
    EXPECT_TRUE(reader->unchanged());
    EXPECT_LT(resident, 64u);
}

// Hashes are taken where the files are, the same hash a comparison by content takes here; a
// file that cannot be read says why.
TEST(RemoteSideTest, HashesAreTakenFarAsTheyAreHere) {
    TempTree tree;
    TempTree outside;
    tree.file("a.txt", "alpha");
    tree.file("big.bin", std::string(3u << 20, 'h'));
    tree.file("empty", "");
    outside.file("secret", "s");
    tree.symlink(outside.root(), "ln");
    auto far = OpenFar(std::make_shared<ThreadAgentLink>(), tree.root());
    ASSERT_TRUE(far);
    struct Case {
        std::string path;
        std::optional<std::string> bytes;  // nothing: unreadable
    };
    const std::vector<Case> cases = {
        {"a.txt", "alpha"}, {"big.bin", std::string(3u << 20, 'h')},
        {"empty", ""},      {"missing", {}},
        {"ln/secret", {}},  {"../x", {}},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases)
        paths.push_back(c.path);
    std::vector<std::optional<FileHash>> hashes(cases.size());
    const std::atomic<bool> never{false};
    far->hashFiles(paths, false, never,
                   [&](std::size_t k, const FileHash& hash) { hashes.at(k) = hash; });
    for (std::size_t k = 0; k < cases.size(); ++k)
        ASSERT_TRUE(hashes[k]) << "no answer for " << cases[k].path;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].path);
        if (!cases[k].bytes) {
            EXPECT_EQ(hashes[k]->state, FileHash::State::Unreadable);
            EXPECT_NE(hashes[k]->error, 0);
            continue;
        }
        ContentHasher here;
        here.add(cases[k].bytes->data(), cases[k].bytes->size());
        EXPECT_EQ(hashes[k]->state, FileHash::State::Hashed);
        EXPECT_EQ(hashes[k]->hash, here.digest());
        EXPECT_EQ(std::optional<ContentKey>(hashes[k]->key), far->contentKey(cases[k].path));
    }
}

// The rows of a comparison, each with its list and its paths below the roots.
std::vector<std::string> Rows(const CompareStore& store) {
    std::vector<std::string> rows;
    const std::pair<const char*, const CompareTable*> lists[] = {
        {"new", &store.NewList}, {"chg", &store.ChgList}, {"same", &store.SameList}};
    for (const auto& [name, list] : lists)
        list->forEach([&, name = name](const CompareEntry& e) {
            rows.push_back(std::string(name) + " " + e.File1().substr(store.Folder1.size()) +
                           " | " + e.File2().substr(store.Folder2.size()));
        });
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A comparison against a far folder finds what the same comparison of the folder here finds,
// and its ignore rules go with the far listing, so that the far walk prunes by them.
TEST(RemoteSideTest, AComparisonWithAFarFolderIsTheLocalOneAndItsRulesGoFar) {
    TempTree here;
    TempTree copies[2];  // one compared here, one served far
    here.file("same.txt", "s", kTime);
    here.file("newer.txt", "n", kTime + 10);
    here.file("only here.txt", "h", kTime);
    here.file("skip/a.txt", "a", kTime);
    for (TempTree& tree : copies) {
        tree.file("same.txt", "s", kTime);
        tree.file("newer.txt", "n", kTime);
        tree.file("sub/only there.txt", "t", kTime);
        tree.file("skip/b.txt", "b", kTime);
    }
    auto rules = std::make_shared<IgnoreRules>();
    ASSERT_FALSE(rules->addLines("rules", "skip/\n"));
    std::vector<std::string> found[2];
    std::shared_ptr<RemoteSide> far;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "here" : "far");
        PosixFileSystem fs;
        CompareStore store;
        CompareOptions options;
        options.ignore = rules;
        store.Folder1 = here.root();
        store.Folder2 = copies[i].root();
        if (i == 1) {
            far = OpenFar(std::make_shared<ThreadAgentLink>(), copies[i].root());
            ASSERT_TRUE(far);
            options.side2 = far;
            store.Folder2 = far->root();
        }
        ScriptedYielder yielder;
        CompareObserver observer;
        CompareEngine engine(fs, yielder, store, options, observer);
        ASSERT_TRUE(engine.Run().ok());
        found[i] = Rows(store);
    }
    EXPECT_EQ(found[1], found[0]);
    EXPECT_EQ(found[0].size(), 4u);
    ASSERT_EQ(far->farRules().size(), 1u);
    EXPECT_EQ(far->farRules().front().text, "skip/");
}

}  // namespace
}  // namespace pairwell::testing
