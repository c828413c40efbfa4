// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Side.h"
#include "remote/AgentLink.h"
#include "remote/Messages.h"
#include "remote/RemoteName.h"
#include "remote/SideOpener.h"
#include "remote/SshLink.h"

namespace pairwell {

class IgnoreRules;
class AgentConnection;

// A folder on another machine, served by the agent at the far end of a link: every step is a
// request to it, answered by the same side code a local folder uses over there. Requests are
// pipelined where the step allows (a whole listing is one request, batches of stats and
// hashes are one each, a copy's blocks stream with no reply per block). Every failure keeps the
// far side's errno (in errno, or in the result) and its words (lastError); a link that ends
// fails what is under way with the link's own words, and nothing waits for it any more.
class RemoteSide final : public Side {
  public:
    // What opening the far folder came to; error is the far errno where it told one.
    struct Opening {
        std::unique_ptr<RemoteSide> side;
        std::string message;
        int error = 0;
    };
    // Reads the agent's hello from link, agrees the version and opens farPath (absolute, or
    // below the far home folder when homeRelative) as the root. shownRoot is what rows show.
    static Opening Open(std::shared_ptr<AgentLink> link, const std::string& farPath,
                        bool homeRelative, std::string shownRoot);
    ~RemoteSide() override;

    const std::string& root() const override { return root_; }
    // The far side's traits, but for its identity (the numbers of another machine name no
    // folder here) and copy batches (those of a local pair; its own are beginCopyBatchFrom).
    SideTraits traits() override;
    std::unique_ptr<TreeListing> listTree(const EntryPredicate& admit, int threads,
                                          const HashCache* cache) override;
    bool listFolder(std::string_view below, const FileSystemServices::Visitor& visit) override;
    std::optional<FileStatus> status(std::string_view below) override;
    std::vector<std::optional<FileStatus>> statuses(const std::vector<std::string>& below) override;
    bool isFolder(std::string_view below) override;
    bool isFile(std::string_view below) override;
    bool exists(std::string_view below) override;
    std::optional<ContentKey> contentKey(std::string_view below) override;
    // Hashed by the agent, so that no byte of the files crosses the link.
    void hashFiles(const std::vector<std::string>& below, bool fromDisk,
                   const std::atomic<bool>& stop,
                   const std::function<void(std::size_t, const FileHash&)>& answered) override;
    std::unique_ptr<FileReader> openForReading(std::string_view below) override;
    CopyResult writeFile(std::string_view below, FileReader& from,
                         const CopyExpectation& expectation, const CopyWatch& watch) override;
    // Copies from source written ahead and flushed by windows, put in place without a wait
    // per file.
    std::unique_ptr<CopyBatch> beginCopyBatchFrom(Side& source) override;
    bool makeFolder(std::string_view below, const Side& model,
                    std::string_view modelBelow) override;
    std::optional<std::uint32_t> folderPermissions(std::string_view below) const override;
    std::optional<std::int64_t> probeTimePrecision(std::string_view folder) override;
    std::optional<std::int64_t> freeSpace() override;
    void watchCopies(const CopyWatch& watch) override { watch_ = watch; }
    TrashResult moveToTrash(std::string_view below) override;
    void reserveTrash(const std::vector<std::string>& below) override;
    int settleTrash() override;
    TrashResult keepInTrash(std::string_view below) override;
    TrashResult copyToTrash(std::string_view below) override;
    bool discardKept(std::string_view below, const TrashResult& kept) override;
    bool inTrash(const TrashResult& result) override;

    // The rules the far walk prunes by: folders they ignore are never opened there.
    void pruneWith(std::shared_ptr<const IgnoreRules> rules) override;
    // The rules the next listing sends.
    const std::vector<RuleLine>& farRules() const { return rules_; }
    // Many paths in one request each: what stands at each path, its stat and (keys) its key.
    std::vector<WireStat> statMany(const std::vector<std::string>& below, bool keys);

    // The root as the far side resolved it; the far folder's identity there.
    const std::string& farRoot() const { return farRoot_; }
    const SideTraits& farTraits() const { return traits_; }
    // The far side's words for the last step that failed, or the link's once it ended.
    std::string lastError() const;

  private:
    RemoteSide(std::shared_ptr<AgentConnection> connection, std::string shownRoot);
    // One stat for the steps that ask of one path.
    WireStat statOne(std::string_view below, bool keys);
    TrashResult trash(TrashRequest mode, std::string_view below);
    // errno and lastError from a Done that failed.
    void noteFailure(const DoneMessage& done);

    std::shared_ptr<AgentConnection> connection_;
    std::string root_;
    std::string farRoot_;
    SideTraits traits_;
    CopyWatch watch_;
    std::vector<RuleLine> rules_;
    bool rulesCaseFold_ = false;
    mutable std::mutex errorMutex_;
    std::string lastError_;
};

// Opens a far folder through link as a comparison's side: the agent's hello, the version, the
// root. A far folder that is missing or cannot be read is told as such; anything else (the far
// program missing, another version, a shell printing text) fails with its message.
OpenedSide OpenRemoteSide(std::shared_ptr<AgentLink> link, const RemoteName& name,
                          const std::string& root);

// The opener of far folders through ssh started with options: a failure to start ssh is told
// in its own words.
RemoteOpener SshRemoteOpener(SshLinkOptions options);

}  // namespace pairwell
