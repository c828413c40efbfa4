// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/RemoteSide.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "ignore/IgnoreRules.h"
#include "platform/TreeListing.h"
#include "remote/WireIo.h"

namespace pairwell {

namespace {

// Gives the program a folder on another machine as a Side, by exchanging framed messages with an
// agent over a link. RemoteSide::Open reads the agent's hello, agrees on a version and hands the
// link to an AgentConnection, whose receiver thread sorts incoming frames into PendingRequest
// queues by request number. A RemoteSide method registers a request, sends its message and takes
// frames until the Done, whose outcome becomes a return value, errno and lastError. RemoteReader,
// ListingFill and RemoteCopyBatch share that connection and keep requests open over several calls.
// A request must be registered before its message is sent, and abandoned if its answers are no
// longer wanted.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// A write's blocks: big frames, few headers, well below the frame's limit.
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;
// What a read may have in flight: enough to keep a fast link busy, little memory per reader.
constexpr std::uint64_t kReadWindow = std::uint64_t{16} << 20;
// After a Stop, how long a write waits for the far side to say it removed its temporary.
constexpr std::chrono::seconds kStopWait{2};
// Paths per Stat or Hash request.
constexpr std::size_t kBatch = 4096;
// Paths per Hash request of a comparison: each batch's answers arrive once its files are read
// over there, so small batches keep the progress and a Stop close.
constexpr std::size_t kHashBatch = 32;
// How often a wait for far hashes looks at the Stop.
constexpr std::chrono::milliseconds kStopPoll{20};

}  // namespace

// One request's answers as they come.
struct PendingRequest {
    // Guarded, like the other members, by the mutex of the AgentConnection the request was
    // registered with. Once done has been seen under that mutex, the receiver no longer touches
    // doneMessage, and the code that asked reads it without the lock.
    std::deque<Frame> frames;
    bool done = false;
    DoneMessage doneMessage;
    bool discard = false;  // no one reads it any more: its frames are dropped
};

// The link to one agent: a thread reads its frames and hands each to its request; any thread
// sends, one frame group at a time.
class AgentConnection {
  public:
    explicit AgentConnection(std::shared_ptr<AgentLink> link) : link_(std::move(link)) {}
    // The receiver may be blocked reading the link, so the link is closed first; joining before
    // that would wait for bytes that may never come.
    ~AgentConnection() {
        link_->close();
        if (receiver_.joinable())
            receiver_.join();
    }

    // firstBytes are those read behind the hello: they already belong to the frame stream and must
    // be decoded before anything newly read. Called once, after the handshake.
    void start(std::string firstBytes) {
        receiver_ = std::thread([this, first = std::move(firstBytes)] { receive(first); });
    }

    // Registers the request before the caller sends it, since an answer to an unregistered number
    // is dropped. After the link has ended, the request is handed out already done with the
    // reason, so waiting on it returns at once and callers need no separate path for a dead link.
    std::uint32_t newRequest(std::shared_ptr<PendingRequest>& pending) {
        pending = std::make_shared<PendingRequest>();
        std::lock_guard lock(mutex_);
        const std::uint32_t id = nextId_++;
        if (ended_) {
            pending->done = true;
            pending->doneMessage = endedDone();
        } else {
            pending_[id] = pending;
        }
        return id;
    }

    bool send(std::string_view bytes) {
        // A lock of its own, not mutex_: a write may block until the other end reads, and
        // meanwhile the receiver has to go on delivering under mutex_. With a single lock, both
        // ends could wait for each other with full pipes. Holding it over the whole write keeps
        // frame groups of different threads from mixing.
        std::lock_guard lock(sendMutex_);
        if (WriteAll(link_->output(), bytes))
            return true;
        return false;
    }

    template <typename Message>
    bool send(std::uint32_t id, const Message& message) {
        FrameEncoder frames;
        AddMessage(frames, id, message);
        return send(frames.bytes());
    }

    // The next frame of the request, or nothing once its Done came (in pending.doneMessage).
    // A deadline passed answers nothing too, with the request not done.
    std::optional<Frame> next(PendingRequest& pending,
                              std::optional<std::chrono::steady_clock::time_point> until = {}) {
        std::unique_lock lock(mutex_);
        // Queued frames come before the end: a request that is done still gives out its remaining
        // frames one by one, and the empty answer follows when the queue is empty. isDone alone
        // therefore does not mean that everything was read.
        const auto ready = [&] { return !pending.frames.empty() || pending.done; };
        if (until)
            arrived_.wait_until(lock, *until, ready);
        else
            arrived_.wait(lock, ready);
        if (pending.frames.empty())
            return std::nullopt;
        Frame frame = std::move(pending.frames.front());
        pending.frames.pop_front();
        return frame;
    }

    bool isDone(PendingRequest& pending) {
        std::lock_guard lock(mutex_);
        return pending.done;
    }

    // No one waits for the request's answers any more.
    void abandon(std::uint32_t id, PendingRequest& pending) {
        std::lock_guard lock(mutex_);
        pending.discard = true;
        pending.frames.clear();
        // What still comes for it is dropped as for a request no one asked.
        pending_.erase(id);
    }

    // Sends the request and collects its answers up to its Done.
    template <typename Message>
    DoneMessage call(const Message& message, std::vector<Frame>* answers = nullptr) {
        std::shared_ptr<PendingRequest> pending;
        const std::uint32_t id = newRequest(pending);
        if (!isDone(*pending))
            send(id, message);
        while (std::optional<Frame> frame = next(*pending))
            if (answers)
                answers->push_back(std::move(*frame));
        return pending->doneMessage;
    }

    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    std::string endedWhy() {
        std::lock_guard lock(mutex_);
        return why_;
    }

    AgentLink& link() { return *link_; }

  private:
    DoneMessage endedDone() const {
        return {DoneOutcome::Failed, static_cast<std::uint32_t>(ECONNRESET), why_};
    }

    // Runs on the receiver thread until the link ends or the bytes stop being frames. It then
    // fails each request still open, which is what releases threads blocked in next without a
    // deadline.
    void receive(const std::string& first) {
        FrameDecoder decoder;
        std::vector<char> buffer(kReadChunk);
        bool fine = decoder.feed(first);
        while (fine) {
            // Delivers before reading, so frames that came along with the hello are handed out
            // even if the far side sends nothing more for now.
            deliver(decoder);
            const ssize_t got = ReadSome(link_->input(), buffer.data(), buffer.size());
            if (got <= 0)
                break;
            fine = decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
        if (fine)
            deliver(decoder);
        // A stream broken by bytes that are no frame says so; one that ended (even inside a
        // frame) has the link's own words: ssh's message, the agent killed, the link closed.
        std::string why = fine ? std::string() : decoder.error();
        if (why.empty())
            why = link_->whyEnded();
        if (why.empty())
            why = decoder.finish() ? "the connection to the far side ended" : decoder.error();
        // The reason is worked out before the lock is taken. From here on, ended_ and the sweep
        // over pending_ change together: a request registered earlier is failed by the sweep, a
        // later one by newRequest, so none is left waiting.
        std::lock_guard lock(mutex_);
        ended_ = true;
        why_ = why;
        for (auto& [id, pending] : pending_) {
            pending->done = true;
            pending->doneMessage = endedDone();
        }
        pending_.clear();
        arrived_.notify_all();
    }

    void deliver(FrameDecoder& decoder) {
        bool any = false;
        std::unique_lock lock(mutex_);
        while (std::optional<Frame> frame = decoder.next()) {
            // A frame whose number is not found is skipped. That happens when the request was
            // abandoned and the far side had not yet learnt of it.
            const auto found = pending_.find(frame->request);
            if (found == pending_.end())
                continue;
            PendingRequest& pending = *found->second;
            // Done closes a request: its number leaves the map, so a later frame with the same
            // number is dropped. A Done that cannot be decoded still ends the request, as a
            // failure with EPROTO; otherwise its reader would wait on.
            if (frame->type == TypeCode(MessageType::Done)) {
                pending.done = true;
                pending.doneMessage = Decode<DoneMessage>(frame->payload)
                                          .value_or(DoneMessage{DoneOutcome::Failed, EPROTO,
                                                                "the far side's answer is "
                                                                "malformed"});
                pending_.erase(found);
            } else if (!pending.discard) {
                pending.frames.push_back(std::move(*frame));
            }
            any = true;
        }
        if (any)
            arrived_.notify_all();
    }

    std::shared_ptr<AgentLink> link_;
    std::thread receiver_;
    // Serialises writes to the link; mutex_ guards the requests, the numbering and the end state.
    // No method here holds both at once.
    std::mutex sendMutex_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    // Requests that are still without a Done. The receiver and the asking code share ownership, so
    // either may let go first.
    std::map<std::uint32_t, std::shared_ptr<PendingRequest>> pending_;
    std::uint32_t nextId_ = 1;
    bool ended_ = false;
    std::string why_;
};

namespace {

// Turns a Done into an errno value that is never 0: the far side's own number if it sent one,
// otherwise EINVAL for a refusal and EIO for anything else, even an Ok whose expected answer was
// missing.
int ErrnoOf(const DoneMessage& done) {
    if (done.error != 0)
        return static_cast<int>(done.error);
    return done.outcome == DoneOutcome::Refused ? EINVAL : EIO;
}

// A far file read as its Data frames come, more granted as they are taken.
class RemoteReader final : public FileReader {
  public:
    RemoteReader(std::shared_ptr<AgentConnection> connection, std::uint32_t id,
                 std::shared_ptr<PendingRequest> pending, const OpenedMessage& opened,
                 std::string path, std::function<void(const DoneMessage&)> failed)
        : connection_(std::move(connection)),
          id_(id),
          pending_(std::move(pending)),
          opened_(opened),
          path_(std::move(path)),
          failed_(std::move(failed)) {}
    // Calls off a read given up half way, so the far side can stop sending; after the Done there
    // is nothing to cancel. Abandoning drops the blocks already queued.
    ~RemoteReader() override {
        if (!connection_->isDone(*pending_))
            connection_->send(id_, CancelMessage{});
        connection_->abandon(id_, *pending_);
    }

    std::int64_t size() const override { return opened_.size; }
    FileTime modified() const override { return opened_.modified; }
    std::uint32_t permissions() const override { return opened_.permissions; }
    std::optional<ContentKey> key() const override { return opened_.key; }
    // Until the ReadEnd frame has come, this gives the key from the opening and unchanged answers
    // true. Both tell about the file as it was read only once read has reached the end.
    std::optional<ContentKey> keyNow() override { return end_ ? end_->keyNow : opened_.key; }
    bool unchanged() override { return !end_ || end_->unchanged; }

    // The far file is read again, this time from its disk: what came so far (from what the far
    // system kept of it) is dropped. Only before the first byte is taken.
    void dropCached() override {
        // Does nothing once bytes were handed out, because the caller would get the start of the
        // file twice, and nothing on a second call.
        if (consumed_ > 0 || fromDisk_)
            return;
        fromDisk_ = true;
        if (!connection_->isDone(*pending_))
            connection_->send(id_, CancelMessage{});
        // The old request must be let go before newRequest replaces id_ and pending_; after that,
        // neither its number nor its queue can be reached from here.
        connection_->abandon(id_, *pending_);
        block_.clear();
        at_ = 0;
        taken_ = 0;
        end_.reset();
        finished_ = false;
        id_ = connection_->newRequest(pending_);
        if (!connection_->isDone(*pending_))
            connection_->send(id_, ReadMessage{path_, kReadWindow, true});
        std::optional<Frame> frame = connection_->next(*pending_);
        std::optional<OpenedMessage> opened;
        if (frame && frame->type == TypeCode(MessageType::Opened))
            opened = Decode<OpenedMessage>(frame->payload);
        if (opened) {
            opened_ = *opened;
            return;
        }
        // The file cannot be opened again: the reads fail with why.
        if (frame) {
            connection_->send(id_, CancelMessage{});
            pending_->doneMessage = {DoneOutcome::Failed, EPROTO,
                                     "the far side's answer is malformed"};
        }
        // Keeps the failure for later: the next read goes straight to finish, without waiting on
        // the new request, and returns -1 there.
        failedOpen_ = true;
        finished_ = true;
    }

    std::int64_t read(char* data, std::size_t size) override {
        // Loops until a block with bytes is at hand, so an empty Data frame or a ReadEnd never
        // comes out as a result of 0, which callers take for the end of the file.
        while (at_ == block_.size()) {
            if (finished_)
                return finish();
            std::optional<Frame> frame = connection_->next(*pending_);
            // No frame means that the request is done and its queue is empty. The result is then
            // decided by finish, on this pass and on later calls.
            if (!frame) {
                finished_ = true;
                continue;
            }
            if (frame->type == TypeCode(MessageType::Data)) {
                block_ = std::move(frame->payload);
                at_ = 0;
            } else if (frame->type == TypeCode(MessageType::ReadEnd)) {
                end_ = Decode<ReadEndMessage>(frame->payload);
            }
        }
        // Hands out at most what is left of the current block. A caller asking for more gets a
        // short count and has to call again, as with read(2).
        const std::size_t n = std::min(size, block_.size() - at_);
        std::memcpy(data, block_.data() + at_, n);
        at_ += n;
        taken_ += n;
        consumed_ += n;
        // More is granted once half the window is taken: the far side never runs dry.
        if (taken_ >= kReadWindow / 2) {
            connection_->send(id_, MoreMessage{taken_});
            taken_ = 0;
        }
        return static_cast<std::int64_t>(n);
    }

  private:
    std::int64_t finish() {
        // A reopened read can end with Ok without ever sending Opened. Passing that on would look
        // like an empty file, so it is turned into a failure.
        if (failedOpen_ && pending_->doneMessage.outcome == DoneOutcome::Ok)
            pending_->doneMessage = {DoneOutcome::Failed, EIO, "the far file could not be read"};
        const DoneMessage& done = pending_->doneMessage;
        if (done.outcome == DoneOutcome::Ok)
            return 0;
        failed_(done);
        // Set after the callback, so nothing done there can change what the caller finds in errno.
        errno = ErrnoOf(done);
        return -1;
    }

    std::shared_ptr<AgentConnection> connection_;
    std::uint32_t id_;
    std::shared_ptr<PendingRequest> pending_;
    OpenedMessage opened_;
    std::string path_;
    std::function<void(const DoneMessage&)> failed_;
    // Bytes handed out since the start; dropCached looks at it. taken_ counts only those since the
    // last grant and goes back to 0 with each.
    std::uint64_t consumed_ = 0;
    bool fromDisk_ = false;
    bool failedOpen_ = false;
    std::string block_;
    std::size_t at_ = 0;
    std::uint64_t taken_ = 0;
    bool finished_ = false;
    std::optional<ReadEndMessage> end_;
};

// Fills a listing from the Entries of one ListTree request, on a thread of its own.
class ListingFill {
  public:
    ListingFill(std::shared_ptr<AgentConnection> connection, EntryPredicate admit,
                const HashCache* cache)
        : connection_(std::move(connection)), admit_(std::move(admit)), cache_(cache) {}

    void start(TreeListing& listing, const ListTreeMessage& request) {
        listing_ = &listing;
        id_ = connection_->newRequest(pending_);
        if (!connection_->isDone(*pending_))
            connection_->send(id_, request);
        // Folder number 0 is the root, with an empty path. Both vectors and listing_ are filled
        // before the thread starts, and afterwards only that thread changes them.
        byId_.push_back(&listing.root());
        pathById_.emplace_back();
        thread_ = std::thread([this] { run(); });
    }

    void stop() {
        // The flag goes first, so that the thread leaves its loop; then the Cancel for the far
        // side, then the join. Abandoning waits until the thread no longer reads from the request.
        stop_.store(true);
        if (!connection_->isDone(*pending_))
            connection_->send(id_, CancelMessage{});
        if (thread_.joinable())
            thread_.join();
        connection_->abandon(id_, *pending_);
    }

    // The far side's words when it failed.
    std::string failure;

  private:
    void run() {
        while (!stop_.load()) {
            // Waits in steps of 50 ms so that stop_ is looked at even when the far side is silent.
            // Leaving through the loop's condition marks the listing neither built nor failed.
            std::optional<Frame> frame = connection_->next(
                *pending_, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
            if (!frame) {
                if (!connection_->isDone(*pending_))
                    continue;
                const DoneMessage& done = pending_->doneMessage;
                // An open_ of 0 or more means that the far side ended inside a folder whose pieces
                // were still coming. Such a listing is incomplete and counts as failed even with
                // an Ok.
                if (done.outcome == DoneOutcome::Ok && open_ < 0)
                    listing_->markBuilt(files_);
                else {
                    failure = done.message;
                    listing_->markFailed();
                }
                return;
            }
            if (frame->type != TypeCode(MessageType::Entries))
                continue;
            std::optional<EntriesMessage> entries = Decode<EntriesMessage>(frame->payload);
            if (!entries || !take(*entries)) {
                failure = "the far side's listing is malformed";
                listing_->markFailed();
                stop_.store(true);
                connection_->send(id_, CancelMessage{});
                return;
            }
            listing_->countFilled(files_);
        }
    }

    // Adds one batch of folders to the tree and answers false for a malformed one. Folders have no
    // numbers on the wire at their entries: each entry marked listed takes the next number, in
    // order of arrival. If the root holds the listed folder a, the file f and the listed folder b,
    // then a is 1 and b is 2.
    bool take(EntriesMessage& entries) {
        for (WireFolder& wire : entries.folders) {
            // A folder may be filled only after its own entry has come, and while a folder's
            // pieces are still arriving no other may be mixed in.
            if (wire.id >= byId_.size() ||
                (open_ >= 0 && wire.id != static_cast<std::uint32_t>(open_)))
                return false;
            ListedFolder* folder = byId_[wire.id];
            // A copy, not a reference: pathById_ grows in the loop below, and a reallocation would
            // leave a reference dangling.
            const std::string base = pathById_[wire.id];
            for (WireEntry& entry : wire.entries) {
                const bool takesPart = !FileSystemServices::isTemporaryCopyName(entry.name);
                std::string path = base + entry.name;
                // Folders are shown to the predicate with a trailing separator, "src/" and not
                // "src". The same text is the prefix of the paths of what lies inside.
                if (entry.type == EntryType::Folder && takesPart)
                    path.push_back(kPathSeparator);
                // Entries below a folder that was left out are refused through the null folder
                // without asking the predicate. Temporary copies are not shown to it either; they
                // stay in the listing, but without a status and outside the file count.
                const bool refused =
                    !folder ||
                    ((entry.type == EntryType::Folder || entry.type == EntryType::File) &&
                     takesPart && admit_ && !admit_(path));
                std::unique_ptr<ListedFolder> child;
                if (entry.listed) {
                    if (!refused)
                        child = std::make_unique<ListedFolder>();
                    // Stored even when the entry is refused, as nullptr. Skipping it would shift
                    // the numbers of the folders that follow and put their contents under the
                    // wrong parents.
                    byId_.push_back(child.get());
                    pathById_.push_back(path);
                }
                if (refused)
                    continue;
                ListedEntry listed;
                listed.type = entry.type;
                // Names lie in one string per folder, each ended by a NUL that nameLength leaves
                // out. After "a" at offset 0 with length 1, the name "bc" starts at offset 2.
                listed.nameAt = static_cast<std::uint32_t>(folder->names.size());
                listed.nameLength = static_cast<std::uint32_t>(entry.name.size());
                folder->names.append(entry.name).push_back('\0');
                if (entry.type == EntryType::File && takesPart) {
                    ++files_;
                    if (entry.status) {
                        listed.hasStatus = true;
                        listed.status = *entry.status;
                        // folder->entries.size() is the index this entry gets when it is pushed at
                        // the end of the pass, so no other entry may be added in between.
                        if (cache_ && entry.key)
                            TreeListing::KeepKey(*folder, folder->entries.size(), *entry.key,
                                                 *cache_);
                    }
                }
                if (child) {
                    listed.folder = static_cast<std::int32_t>(folder->folders.size());
                    // The parent link and the name's offset are set before ownership moves into
                    // the parent. byId_ keeps the plain pointer, which stays valid because moving
                    // a unique_ptr does not move the folder.
                    child->parent = folder;
                    child->nameInParent = listed.nameAt;
                    folder->folders.push_back(std::move(child));
                }
                folder->entries.push_back(listed);
            }
            open_ = wire.continued ? static_cast<std::int64_t>(wire.id) : -1;
            // A folder in several pieces is finished once, with its last piece. One that was left
            // out has nothing to finish.
            if (!folder || wire.continued)
                continue;
            if (wire.readable)
                TreeListing::FinishFolder(*folder);
            else
                folder->statused.store(true, std::memory_order_release);
        }
        return true;
    }

    std::shared_ptr<AgentConnection> connection_;
    EntryPredicate admit_;
    const HashCache* cache_;
    TreeListing* listing_ = nullptr;
    std::uint32_t id_ = 0;
    std::shared_ptr<PendingRequest> pending_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // The far listing's folders by number (nullptr: left out here), with their paths.
    std::vector<ListedFolder*> byId_;
    std::vector<std::string> pathById_;
    std::int64_t open_ = -1;  // a folder whose pieces are still coming
    std::int64_t files_ = 0;
};

// A window of copies into the far side: written ahead there as one stream with one flush
// between them, then put in place by commits sent without waiting, whose answers and covering
// flush are gathered as they come. Copies out of the far side, and replacements whose old copy
// is kept, are left to be made alone.
class RemoteCopyBatch final : public CopyBatch {
  public:
    RemoteCopyBatch(std::shared_ptr<AgentConnection> connection, std::string farRoot, Side& source,
                    const CopyWatch& watch)
        : connection_(std::move(connection)),
          farRoot_(std::move(farRoot)),
          source_(source),
          watch_(watch) {}
    ~RemoteCopyBatch() override {
        // Nobody is left to tell of the copies: the far side removes what was not put in
        // place.
        try {
            // Discards what was staged and never committed, then settle sends the held commits and
            // waits for the answers. The results are dropped. The catch is needed because an
            // exception leaving a destructor ends the program.
            for (auto& [slot, staged] : staged_)
                discardOne(staged);
            staged_.clear();
            static_cast<void>(settle());
        } catch (...) {
        }
    }

    // The blocking form of stageAhead: it waits for each staged file and for the window's flush,
    // and takes back the ones that failed. Afterwards, staged marks the requests that can be
    // committed.
    std::size_t stage(const std::vector<CopyRequest>& requests,
                      std::vector<bool>& staged) override {
        const std::size_t taken = stageAhead(requests, staged);
        for (std::size_t k = 0; k < taken; ++k)
            if (staged[k] && !ready(requests[k].slot)) {
                discard(requests[k].slot);
                staged[k] = false;
            }
        return taken;
    }

    // Takes requests from the front and returns how many it dealt with. One that was dealt with
    // but left false in staged was not copied and is for the caller to copy alone. Nothing is
    // waited for, so true only says that the file was sent; ready or commit finds out how it went.
    std::size_t stageAhead(const std::vector<CopyRequest>& requests,
                           std::vector<bool>& staged) override {
        staged.assign(requests.size(), false);
        const std::size_t offered = std::min(requests.size(), kStageFiles);
        // The commits held go before the window's flush, which covers them.
        sendCommits();
        FrameEncoder frames;
        std::vector<std::uint32_t> ids;
        // A whole block is read in behind room for its frame's header and goes out as it was
        // read; the bytes of small files gather in frames.
        std::vector<char> frame(kFrameHeaderSize + kWriteBlock);
        char* const block = frame.data() + kFrameHeaderSize;
        std::int64_t bytes = 0;
        std::int64_t held = 0;  // bytes in frames not yet sent
        std::size_t taken = 0;
        const auto sendHeld = [&] {
            connection_->send(frames.take());
            watch_.count(held);
            held = 0;
        };
        for (std::size_t k = 0; k < offered; ++k) {
            // The limit is looked at before each file but the first, so a single huge file is
            // still taken. With files of 40, 30 and 10 MiB, the first two are taken (70 reaches
            // 64) and the third is left for the next window.
            if (k > 0 && bytes >= kStageBytes)
                break;
            if (watch_.stopped()) {
                // Taken as a copy that came to nothing, so that no folder is made for it now.
                if (k == 0) {
                    // A request that is already done, under number 0, which newRequest never
                    // starts from. ready finds its outcome is not Ok, so commit fails without
                    // asking the far side.
                    auto none = std::make_shared<PendingRequest>();
                    none->done = true;
                    none->doneMessage = {DoneOutcome::Stopped, ECANCELED, {}};
                    staged[0] = true;
                    staged_[requests[0].slot] = Staged{0, std::move(none), flushes_.size()};
                    taken = 1;
                }
                break;
            }
            taken = k + 1;
            const CopyRequest& request = requests[k];
            bytes += std::max<std::int64_t>(request.size, 0);
            // Three kinds are left to be copied alone: a replacement whose old file is to be kept,
            // a target outside the far root and a source outside the source side's root.
            if (request.keepReplaced || !request.target.starts_with(farRoot_) ||
                !request.source.starts_with(source_.root()))
                continue;
            // Both roots end with a separator, at least the far one by RemoteSide's constructor,
            // so cutting off the prefix leaves a path below the root without a leading separator.
            const std::string target = request.target.substr(farRoot_.size());
            const std::string source = request.source.substr(source_.root().size());
            errno = 0;
            std::unique_ptr<FileReader> reader = source_.openForReading(source);
            if (!reader)
                continue;  // the copy made alone tells why
            std::shared_ptr<PendingRequest> pending;
            const std::uint32_t id = connection_->newRequest(pending);
            if (connection_->isDone(*pending))
                continue;
            AddMessage(frames, id,
                       StageMessage{WriteMessage{target, request.expectation, reader->size(),
                                                 reader->modified(), reader->permissions()},
                                    folderBits(source, target, request.expectation)});
            bool stopped = false;
            // Each pass reads one block, and a count below kWriteBlock is taken as the end. A file
            // of 2.5 MiB gives two full blocks and a third of 512 KiB sent with the End. One of
            // exactly 2 MiB gives two blocks and a third read of 0 bytes, which adds only the End.
            for (long blocks = 0;; ++blocks) {
                if (blocks > 0 && watch_.betweenBlocks)
                    watch_.betweenBlocks();
                if (watch_.stopped()) {
                    stopped = true;
                    AddMessage(frames, id, CancelMessage{});
                    break;
                }
                EndMessage end;
                bool ended = false;
                errno = 0;
                const std::int64_t got = ReadFull(*reader, block, kWriteBlock);
                if (got < 0) {
                    end = {EndState::ReadFailed,
                           static_cast<std::uint32_t>(errno != 0 ? errno : EIO)};
                    ended = true;
                } else if (got == static_cast<std::int64_t>(kWriteBlock)) {
                    // What has gathered must go out before the full block, since it holds this
                    // file's Stage message and the files before it. The full block bypasses frames
                    // to spare a copy, and without this step it would overtake its own
                    // announcement.
                    sendHeld();
                    PutFrameHeader(frame.data(), TypeCode(MessageType::Data), id,
                                   static_cast<std::uint32_t>(got));
                    connection_->send(std::string_view(frame.data(), frame.size()));
                    watch_.count(got);
                } else {
                    if (got > 0)
                        frames.add(TypeCode(MessageType::Data), id,
                                   std::string_view(block, static_cast<std::size_t>(got)));
                    held += got;
                    // Asked after the last byte was read: a source changed during the reading is
                    // reported as such to the far side, so it is not taken for a complete copy.
                    end.state = reader->unchanged() ? EndState::Complete : EndState::SourceChanged;
                    ended = true;
                }
                if (ended)
                    AddMessage(frames, id, end);
                // Small files travel many to a write; a big one block by block.
                if (frames.bytes().size() >= kWriteBlock)
                    sendHeld();
                if (ended)
                    break;
            }
            staged[k] = true;
            // flushes_.size() is the index that this window's flush will get when it is pushed
            // below, so the files of one window all point to the same flush.
            staged_[request.slot] = Staged{id, pending, flushes_.size()};
            // Its Cancel went out behind its blocks: it answers stopped, and no flush is asked.
            if (stopped)
                break;
            ids.push_back(id);
        }
        // One flush for the window, sent behind its writes.
        if (!ids.empty()) {
            std::shared_ptr<PendingRequest> pending;
            const std::uint32_t id = connection_->newRequest(pending);
            // Names the writes it is for. Files that were stopped are not in ids, and a window
            // without any complete send gets no flush, so the index remembered by its files may
            // lie past the end until a later flush is pushed.
            AddMessage(frames, id, FlushMessage{ids});
            flushes_.push_back({pending});
        }
        sendHeld();
        return std::max<std::size_t>(taken, requests.empty() ? 0 : 1);
    }

    // A window's flush answers a round trip after it was sent: the next two are on the way.
    int windowsAhead() const override { return 2; }

    // Waits for the answer to the write first and then for its window's flush; only with both Ok
    // may the copy be put in place. Committing before the flush could leave a file under its final
    // name whose bytes never reached the disk.
    bool ready(std::size_t slot) override {
        const auto found = staged_.find(slot);
        if (found == staged_.end())
            return false;
        const Staged& staged = found->second;
        if (!wait(*staged.pending) || staged.pending->doneMessage.outcome != DoneOutcome::Ok)
            return false;
        if (staged.flush >= flushes_.size())
            return false;
        PendingRequest& flush = *flushes_[staged.flush].pending;
        return wait(flush) && flush.doneMessage.outcome == DoneOutcome::Ok;
    }

    CopyResult commit(std::size_t slot) override {
        // Finding the slot below relies on this: ready answers false for an unknown one, so past
        // this point the entry exists.
        if (!ready(slot)) {
            discard(slot);
            return CopyResult::Failed;
        }
        const auto found = staged_.find(slot);
        std::shared_ptr<PendingRequest> pending;
        const std::uint32_t id = connection_->newRequest(pending);
        AddMessage(commitFrames_, id, CommitMessage{found->second.id});
        if (++commitsHeld_ >= kCommitsPerSend)
            sendCommits();
        // Records the index of the next flush to be sent. With flushes 0 and 1 out, the commit
        // gets 2, and since held commits are sent before a new flush, flush 2 comes after it on
        // the wire.
        commits_.push_back({slot, pending, flushes_.size()});
        staged_.erase(found);
        // Copied only says sent: what the commit came to is told with its flush.
        return CopyResult::Copied;
    }

    void discard(std::size_t slot) override {
        const auto found = staged_.find(slot);
        if (found == staged_.end())
            return;
        discardOne(found->second);
        staged_.erase(found);
    }

    // Does not wait: it tells the commits at the front whose own answer and covering flush are
    // both in, and removes them so that each is told once.
    std::vector<SettledCopy> settled() override {
        // The far side answers in the order it was asked: the first commit not settled holds
        // every later one back.
        std::vector<SettledCopy> told;
        while (!commits_.empty()) {
            const Commit& commit = commits_.front();
            if (commit.flush >= flushes_.size() || !connection_->isDone(*commit.pending) ||
                !connection_->isDone(*flushes_[commit.flush].pending))
                break;
            told.push_back(settledOf(commit));
            commits_.pop_front();
        }
        return told;
    }

    std::vector<SettledCopy> settle() override {
        sendCommits();
        // Looks for commits that no window's flush has followed yet, as happens for the last
        // window. They get one flush of their own, sent after sendCommits so that it comes behind
        // them.
        const bool uncovered = std::any_of(commits_.begin(), commits_.end(), [&](const Commit& c) {
            return c.flush >= flushes_.size();
        });
        if (uncovered) {
            std::shared_ptr<PendingRequest> pending;
            const std::uint32_t id = connection_->newRequest(pending);
            connection_->send(id, FlushMessage{});
            flushes_.push_back({pending});
        }
        // Discards are waited for but not judged; after a Stop, the wait gives up at the common
        // deadline.
        for (const std::shared_ptr<PendingRequest>& discard : discards_)
            wait(*discard);
        discards_.clear();
        // A commit not answered after a Stop is not told: its row is not known to be done.
        std::vector<SettledCopy> told;
        for (const Commit& commit : commits_)
            if (wait(*commit.pending) && wait(*flushes_[commit.flush].pending))
                told.push_back(settledOf(commit));
        commits_.clear();
        return told;
    }

    void removeEmptyFolder(const std::string& folder, const std::string& root) override {
        // Folders made ahead here are of the local side (the far side makes its own with the
        // writes): its own batch removes them.
        auto* local = dynamic_cast<LocalSide*>(&source_);
        // Applies only if the source is a local side and the folder lies under its root; otherwise
        // nothing is removed. The batch for it is made on the first use and kept.
        if (!local || root != local->root())
            return;
        if (!localBatch_)
            localBatch_ = local->services().beginCopyBatch();
        if (localBatch_)
            localBatch_->removeEmptyFolder(folder, root);
    }

  private:
    // Copies per window and their bytes: a window shares one flush, and a failed one costs
    // little to redo.
    static constexpr std::size_t kStageFiles = 1024;
    // 64 MiB, compared with the sizes the requests state, not with the bytes actually read.
    static constexpr std::int64_t kStageBytes = std::int64_t{64} << 20;
    static constexpr std::chrono::milliseconds kWaitStep{10};
    // Commits sent together: each answered alone, but not one write (and one ssh packet) each.
    static constexpr std::size_t kCommitsPerSend = 128;

    struct Staged {
        std::uint32_t id = 0;
        std::shared_ptr<PendingRequest> pending;
        // May equal flushes_.size() for a window that was stopped before any flush; ready checks
        // for that before indexing.
        std::size_t flush = 0;  // the flush of its window, in flushes_
    };
    struct Flush {
        std::shared_ptr<PendingRequest> pending;
    };
    struct Commit {
        std::size_t slot = 0;
        std::shared_ptr<PendingRequest> pending;
        std::size_t flush = 0;  // the first flush sent after it covers it, in flushes_
    };

    // The user interface runs while the far side answers.
    // After a Stop, a far side that does not answer is waited for kStopWait at most (from the
    // first wait after the Stop): false then.
    bool wait(PendingRequest& pending) {
        while (!connection_->isDone(pending)) {
            if (watch_.stopped()) {
                const auto now = std::chrono::steady_clock::now();
                // Remembered for the whole batch, not per request. After a Stop, all waits
                // together take about two seconds, however many requests are still open.
                if (!stoppedAt_)
                    stoppedAt_ = now;
                if (now - *stoppedAt_ >= kStopWait)
                    return false;
            }
            // Used only to wait: a frame it returns is dropped, because the batch looks at nothing
            // but the Done of its requests. The step of 10 ms bounds the time between two calls of
            // betweenBlocks.
            connection_->next(pending, std::chrono::steady_clock::now() + kWaitStep);
            if (watch_.betweenBlocks)
                watch_.betweenBlocks();
        }
        return true;
    }

    void sendCommits() {
        if (commitsHeld_ == 0)
            return;
        // take empties the encoder, so the count goes back to 0 together with the frames it stands
        // for.
        connection_->send(commitFrames_.take());
        commitsHeld_ = 0;
    }

    void discardOne(const Staged& staged) {
        // The discard is a request of its own that names the staged write. Its answer is
        // remembered in discards_ and waited for in settle, not here.
        std::shared_ptr<PendingRequest> pending;
        const std::uint32_t id = connection_->newRequest(pending);
        connection_->send(id, DiscardMessage{staged.id});
        discards_.push_back(std::move(pending));
    }

    SettledCopy settledOf(const Commit& commit) const {
        // refused tells that the commit itself failed, so the file is not in place. error tells
        // that it was put in place but the covering flush failed. With both left at their
        // defaults, the copy is done.
        SettledCopy settled{commit.slot, 0, std::nullopt};
        const DoneMessage& done = commit.pending->doneMessage;
        if (done.outcome == DoneOutcome::TargetChanged)
            settled.refused = CopyResult::TargetChanged;
        else if (done.outcome != DoneOutcome::Ok)
            settled.refused = CopyResult{CopyOutcome::Failed, ErrnoOf(done)};
        else if (const DoneMessage& flushed = flushes_[commit.flush].pending->doneMessage;
                 flushed.outcome != DoneOutcome::Ok)
            settled.error = ErrnoOf(flushed);
        return settled;
    }

    // The bits of the source's folders for the far side to make those of a new file's target
    // that are missing; none where the two paths have not the same folders.
    std::vector<std::optional<std::uint32_t>> folderBits(const std::string& source,
                                                         const std::string& target,
                                                         const CopyExpectation& expectation) {
        std::vector<std::optional<std::uint32_t>> bits;
        // Folders are matched by depth, so the two paths must have the same number of separators.
        // For a source "a/b/f" the result holds the bits of "a/" and then of "a/b/", one for each
        // folder of the target.
        if (!expectation.targetMustBeAbsent ||
            std::count(source.begin(), source.end(), kPathSeparator) !=
                std::count(target.begin(), target.end(), kPathSeparator))
            return bits;
        for (std::size_t cut = source.find(kPathSeparator); cut != std::string::npos;
             cut = source.find(kPathSeparator, cut + 1)) {
            const std::string folder = source.substr(0, cut + 1);
            // Looked up once per source folder and batch. Without the cache, many files in one
            // folder would ask for the same permissions again and again.
            auto known = folderBits_.find(folder);
            if (known == folderBits_.end())
                known = folderBits_.emplace(folder, source_.folderPermissions(folder)).first;
            bits.push_back(known->second);
        }
        return bits;
    }

    std::shared_ptr<AgentConnection> connection_;
    std::string farRoot_;
    Side& source_;
    const CopyWatch& watch_;
    std::map<std::size_t, Staged> staged_;
    // Grows only at the end and is never shortened, because staged files and commits refer to
    // their flush by index.
    std::vector<Flush> flushes_;
    std::deque<Commit> commits_;
    FrameEncoder commitFrames_;  // commits not yet sent
    std::size_t commitsHeld_ = 0;
    std::vector<std::shared_ptr<PendingRequest>> discards_;
    std::map<std::string, std::optional<std::uint32_t>> folderBits_;
    std::unique_ptr<CopyBatch> localBatch_;
    std::optional<std::chrono::steady_clock::time_point> stoppedAt_;  // first wait after a Stop
};

}  // namespace

// The batch keeps references to source and to the watch, so both must outlive it. For a side that
// is not writable there is no batch, and the caller gets nullptr.
std::unique_ptr<CopyBatch> RemoteSide::beginCopyBatchFrom(Side& source) {
    if (!traits_.writable)
        return nullptr;
    return std::make_unique<RemoteCopyBatch>(connection_, root_, source, watch_);
}

RemoteSide::RemoteSide(std::shared_ptr<AgentConnection> connection, std::string shownRoot)
    : connection_(std::move(connection)), root_(std::move(shownRoot)) {
    // The root is kept with a trailing separator. Without it, the batch's prefix test would accept
    // "/srv/data2/x" as lying below "/srv/data".
    if (root_.empty() || root_.back() != kPathSeparator)
        root_.push_back(kPathSeparator);
}

RemoteSide::~RemoteSide() = default;

// Does the handshake on the calling thread, then starts the connection's receiver. The result
// holds either a side or a message with an errno value, which OpenRemoteSide turns into a state.
RemoteSide::Opening RemoteSide::Open(std::shared_ptr<AgentLink> link, const std::string& farPath,
                                     bool homeRelative, std::string shownRoot) {
    Opening opening;
    HelloReader hello;
    std::vector<char> buffer(4096);
    while (hello.state() == HelloReader::State::NeedMore) {
        const ssize_t got = ReadSome(link->input(), buffer.data(), buffer.size());
        if (got <= 0) {
            hello.finish();
            // Nothing of a hello: ssh's own words say why (a host unknown, the program missing).
            if (hello.error().find("before the agent started") != std::string::npos || got < 0) {
                const std::string why = link->whyEnded();
                opening.message = why.empty() ? hello.error() : why;
                opening.error = ECONNRESET;
                link->close();
                return opening;
            }
            break;
        }
        hello.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    if (hello.state() != HelloReader::State::Done) {
        opening.message = hello.error();
        opening.error = EPROTO;
        link->close();
        return opening;
    }
    std::string why;
    const std::optional<std::uint16_t> version =
        AgreeVersion(hello.hello(), kProtocolMin, kProtocolMax, why);
    if (!version) {
        opening.message = why;
        opening.error = EPROTO;
        link->close();
        return opening;
    }
    auto connection = std::make_shared<AgentConnection>(std::move(link));
    // The last read may have gone past the hello. Those bytes are the start of the frame stream
    // and must reach the decoder first.
    connection->start(hello.takeRest());
    std::unique_ptr<RemoteSide> side(new RemoteSide(connection, std::move(shownRoot)));

    // The two go out together: the root is asked without waiting for Start's answer.
    std::shared_ptr<PendingRequest> started;
    std::shared_ptr<PendingRequest> rooted;
    const std::uint32_t startId = connection->newRequest(started);
    const std::uint32_t rootId = connection->newRequest(rooted);
    FrameEncoder frames;
    AddMessage(frames, startId, StartMessage{*version, {}});
    AddMessage(frames, rootId, OpenRootMessage{farPath, homeRelative});
    connection->send(frames.bytes());
    // Drains the answers to Start up to its Done; only the outcome matters.
    while (connection->next(*started)) {
    }
    std::optional<RootMessage> root;
    while (std::optional<Frame> frame = connection->next(*rooted))
        if (frame->type == TypeCode(MessageType::Root))
            root = Decode<RootMessage>(frame->payload);
    // A failed Start takes precedence, since the root's failure may be no more than its
    // consequence.
    const DoneMessage& done = started->doneMessage.outcome != DoneOutcome::Ok ? started->doneMessage
                                                                              : rooted->doneMessage;
    if (done.outcome != DoneOutcome::Ok || !root) {
        opening.message =
            done.outcome == DoneOutcome::Ok ? "the far side did not name its root" : done.message;
        opening.error = ErrnoOf(done);
        // side and connection hold the last references to the connection, so returning here closes
        // the link and joins the receiver.
        return opening;
    }
    side->farRoot_ = root->root;
    side->traits_ = root->traits;
    opening.side = std::move(side);
    return opening;
}

std::string RemoteSide::lastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

// errno is set after the lock is released, so that it is still what the caller finds. lastError_
// may be read from another thread, hence the mutex.
void RemoteSide::noteFailure(const DoneMessage& done) {
    {
        std::lock_guard lock(errorMutex_);
        lastError_ = done.message;
    }
    errno = ErrnoOf(done);
}

SideTraits RemoteSide::traits() {
    // Changes a copy. traits_ stays as the far side sent it, and writeFile and beginCopyBatchFrom
    // read writable from there.
    SideTraits traits = traits_;
    traits.identity.reset();
    traits.copyBatches = false;
    traits.hashesWhereFilesAre = true;
    return traits;
}

void RemoteSide::pruneWith(std::shared_ptr<const IgnoreRules> rules) {
    // Replaces the rules of an earlier call; a null pointer leaves none. They only travel with the
    // next ListTree request, so they have to be set before listTree is called, and a listing under
    // way is not affected.
    rules_.clear();
    rulesCaseFold_ = rules && rules->caseFold();
    if (!rules)
        return;
    for (const IgnoreRules::Written& rule : rules->written())
        rules_.push_back({rule.source, static_cast<std::uint32_t>(rule.line), rule.text});
}

std::unique_ptr<TreeListing> RemoteSide::listTree(const EntryPredicate& admit, int /*threads*/,
                                                  const HashCache* cache) {
    // Shared with the stop function held by the listing, so the fill lives as long as the listing
    // keeps that function. Keys are asked for only if there is a cache to keep them in.
    auto fill = std::make_shared<ListingFill>(connection_, admit, cache);
    auto listing = std::make_unique<TreeListing>([fill] { fill->stop(); });
    fill->start(*listing, ListTreeMessage{rules_, rulesCaseFold_, cache != nullptr});
    return listing;
}

bool RemoteSide::listFolder(std::string_view below, const FileSystemServices::Visitor& visit) {
    std::vector<Frame> answers;
    // All answers are collected before the first visit, so a visitor that ends early saves no
    // traffic. That early end counts as success; false means that the listing failed.
    const DoneMessage done = connection_->call(ListFolderMessage{std::string(below)}, &answers);
    if (done.outcome != DoneOutcome::Ok) {
        noteFailure(done);
        return false;
    }
    for (const Frame& frame : answers) {
        if (frame.type != TypeCode(MessageType::Entries))
            continue;
        std::optional<EntriesMessage> entries = Decode<EntriesMessage>(frame.payload);
        if (!entries)
            return false;
        for (const WireFolder& folder : entries->folders)
            for (const WireEntry& entry : folder.entries)
                if (!visit(DirectoryEntry{entry.name, entry.type}))
                    return true;
    }
    return true;
}

namespace {

using SentRequests = std::vector<std::pair<std::uint32_t, std::shared_ptr<PendingRequest>>>;

// One request for each batch of `each` paths, made by request(paths), every batch sent before the
// first answer is awaited: the agent works on while the answers travel.
template <typename MakeRequest>
SentRequests SendInBatches(AgentConnection& connection, const std::vector<std::string>& below,
                           std::size_t each, const MakeRequest& request) {
    SentRequests sent;
    FrameEncoder frames;
    for (std::size_t at = 0; at < below.size(); at += each) {
        // The last batch takes what is left: 10000 paths in batches of 4096 give 4096, 4096 and
        // 1808. Without paths, no request is made.
        std::vector<std::string> paths(
            below.begin() + static_cast<std::ptrdiff_t>(at),
            below.begin() + static_cast<std::ptrdiff_t>(std::min(below.size(), at + each)));
        std::shared_ptr<PendingRequest> pending;
        const std::uint32_t id = connection.newRequest(pending);
        AddMessage(frames, id, request(std::move(paths)));
        sent.emplace_back(id, std::move(pending));
    }
    connection.send(frames.bytes());
    return sent;
}

}  // namespace

// The result has exactly one entry per path, in the order of below, whatever the far side answers.
// Failures are noted in lastError, and the entries of a failed batch stay as default values.
std::vector<WireStat> RemoteSide::statMany(const std::vector<std::string>& below, bool keys) {
    std::vector<WireStat> stats;
    stats.reserve(below.size());
    SentRequests requests =
        SendInBatches(*connection_, below, kBatch, [keys](std::vector<std::string> paths) {
            StatMessage request;
            request.keys = keys;
            request.paths = std::move(paths);
            return request;
        });
    for (auto& [id, pending] : requests) {
        // A batch not answered leaves its paths missing.
        const std::size_t size = std::min(kBatch, below.size() - stats.size());
        const std::size_t before = stats.size();
        while (std::optional<Frame> frame = connection_->next(*pending))
            if (frame->type == TypeCode(MessageType::Stats))
                if (std::optional<StatsMessage> answer = Decode<StatsMessage>(frame->payload))
                    stats.insert(stats.end(), answer->stats.begin(), answer->stats.end());
        if (pending->doneMessage.outcome != DoneOutcome::Ok)
            noteFailure(pending->doneMessage);
        // Fills up or cuts the batch to its own size. Without this, a short answer would shift the
        // following batches and give their paths the status of other files.
        stats.resize(before + size);
    }
    stats.resize(below.size());
    return stats;
}

// Calls answered exactly once per path, with rising indices, on the calling thread. Paths that got
// no hash, because of a failure or a Stop, are told with an error, so the caller can count on
// below.size() calls.
void RemoteSide::hashFiles(const std::vector<std::string>& below, bool fromDisk,
                           const std::atomic<bool>& stop,
                           const std::function<void(std::size_t, const FileHash&)>& answered) {
    SentRequests requests =
        SendInBatches(*connection_, below, kHashBatch, [fromDisk](std::vector<std::string> paths) {
            HashMessage request;
            request.fromDisk = fromDisk;
            request.paths = std::move(paths);
            return request;
        });
    std::size_t at = 0;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        auto& [id, pending] = requests[r];
        const std::size_t size = std::min(kHashBatch, below.size() - at);
        std::size_t told = 0;
        bool stopped = false;
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) {
                stopped = true;
                break;
            }
            std::optional<Frame> frame =
                connection_->next(*pending, std::chrono::steady_clock::now() + kStopPoll);
            if (!frame) {
                if (connection_->isDone(*pending))
                    break;
                continue;
            }
            if (frame->type != TypeCode(MessageType::Hashes))
                continue;
            std::optional<HashesMessage> answer = Decode<HashesMessage>(frame->payload);
            if (!answer)
                continue;
            for (const WireHash& wire : answer->hashes) {
                // Answers beyond the batch's size are ignored; they would otherwise be told under
                // the indices of the next batch.
                if (told == size)
                    break;
                FileHash hash;
                hash.state = wire.state == HashState::Hashed    ? FileHash::State::Hashed
                             : wire.state == HashState::Changed ? FileHash::State::Changed
                                                                : FileHash::State::Unreadable;
                hash.error = static_cast<int>(wire.error);
                hash.hash = wire.hash;
                hash.key = wire.key;
                answered(at + told++, hash);
            }
        }
        if (stopped) {
            // The batches not answered are called off over there and told here as stopped.
            FrameEncoder cancels;
            // Starts with the batch in progress, since the later ones were already sent as well.
            // With 70 paths in batches of 32, 32 and 6, a Stop after 5 answers of the second
            // cancels two requests and tells the paths 37 to 69 as cancelled.
            for (std::size_t c = r; c < requests.size(); ++c) {
                AddMessage(cancels, requests[c].first, CancelMessage{});
                connection_->abandon(requests[c].first, *requests[c].second);
            }
            connection_->send(cancels.bytes());
            FileHash cancelled;
            cancelled.error = ECANCELED;
            for (std::size_t k = at + told; k < below.size(); ++k)
                answered(k, cancelled);
            return;
        }
        if (pending->doneMessage.outcome != DoneOutcome::Ok)
            noteFailure(pending->doneMessage);
        FileHash unanswered;
        unanswered.error = ErrnoOf(pending->doneMessage);
        if (unanswered.error == 0)
            unanswered.error = EPROTO;
        // Covers a batch that failed and one that ended with fewer hashes than paths, so that at +
        // size is right for the next batch.
        for (; told < size; ++told)
            answered(at + told, unanswered);
        at += size;
    }
}

WireStat RemoteSide::statOne(std::string_view below, bool keys) {
    std::vector<WireStat> stats = statMany({std::string(below)}, keys);
    // front() exists because statMany returns one entry for one path even if the far side failed.
    // The entry then has its default values, so a failed question and a missing file look alike to
    // exists and isFile.
    return stats.front();
}

std::optional<FileStatus> RemoteSide::status(std::string_view below) {
    return statOne(below, false).status;
}

std::vector<std::optional<FileStatus>> RemoteSide::statuses(const std::vector<std::string>& below) {
    std::vector<std::optional<FileStatus>> found;
    found.reserve(below.size());
    for (WireStat& stat : statMany(below, false))
        found.push_back(stat.status);
    return found;
}

bool RemoteSide::isFolder(std::string_view below) {
    const WireStat stat = statOne(below, false);
    return stat.exists && stat.type == EntryType::Folder;
}

bool RemoteSide::isFile(std::string_view below) {
    const WireStat stat = statOne(below, false);
    return stat.exists && stat.type == EntryType::File;
}

bool RemoteSide::exists(std::string_view below) {
    return statOne(below, false).exists;
}

std::optional<ContentKey> RemoteSide::contentKey(std::string_view below) {
    return statOne(below, true).key;
}

std::unique_ptr<FileReader> RemoteSide::openForReading(std::string_view below) {
    std::shared_ptr<PendingRequest> pending;
    const std::uint32_t id = connection_->newRequest(pending);
    if (!connection_->isDone(*pending))
        connection_->send(id, ReadMessage{std::string(below), kReadWindow, false});
    // The first frame decides: Opened makes a reader, no frame means that the far side refused
    // with a Done, and anything else is a malformed answer. Data that follows Opened is left in
    // the queue for the reader.
    std::optional<Frame> frame = connection_->next(*pending);
    std::optional<OpenedMessage> opened;
    if (frame && frame->type == TypeCode(MessageType::Opened))
        opened = Decode<OpenedMessage>(frame->payload);
    if (!opened) {
        if (frame) {
            connection_->send(id, CancelMessage{});
            connection_->abandon(id, *pending);
            noteFailure({DoneOutcome::Failed, EPROTO, "the far side's answer is malformed"});
            return nullptr;
        }
        noteFailure(pending->doneMessage);
        return nullptr;
    }
    // The callback holds this side by plain pointer, so the reader must not outlive it. The
    // connection is shared and would stay.
    return std::make_unique<RemoteReader>(connection_, id, pending, *opened, std::string(below),
                                          [this](const DoneMessage& done) { noteFailure(done); });
}

// Streams one file and waits for the far side's verdict. The watch is asked before each block. The
// result comes from the Done even after a Stop: if the far side had already finished, it is
// Copied.
CopyResult RemoteSide::writeFile(std::string_view below, FileReader& from,
                                 const CopyExpectation& expectation, const CopyWatch& watch) {
    if (!traits_.writable)
        return {CopyOutcome::Failed, ENOTSUP};
    if (watch.stopped())
        return CopyResult::Stopped;
    std::shared_ptr<PendingRequest> pending;
    const std::uint32_t id = connection_->newRequest(pending);
    FrameEncoder frames;
    AddMessage(frames, id,
               WriteMessage{std::string(below), expectation, from.size(), from.modified(),
                            from.permissions()});
    // Each block is read in behind room for its frame's header: it goes out as it was read.
    std::vector<char> frame(kFrameHeaderSize + kWriteBlock);
    char* const block = frame.data() + kFrameHeaderSize;
    EndMessage end;
    bool stopped = false;
    bool ended = false;
    // Ends early when the far side answers before all blocks are sent, for example with a refusal;
    // the rest of the file need not travel then.
    for (long blocks = 0; !connection_->isDone(*pending); ++blocks) {
        if (blocks > 0 && watch.betweenBlocks)
            watch.betweenBlocks();
        if (watch.stopped()) {
            stopped = true;
            break;
        }
        errno = 0;
        const std::int64_t got = ReadFull(from, block, kWriteBlock);
        std::string_view data;
        if (got < 0) {
            end = {EndState::ReadFailed, static_cast<std::uint32_t>(errno != 0 ? errno : EIO)};
            ended = true;
        } else {
            if (got > 0) {
                PutFrameHeader(frame.data(), TypeCode(MessageType::Data), id,
                               static_cast<std::uint32_t>(got));
                data = std::string_view(frame.data(),
                                        kFrameHeaderSize + static_cast<std::size_t>(got));
            }
            // A count below a full block is taken as the end of the file. An empty file thus sends
            // the Write and a Complete end with no Data, and a file of exactly 1 MiB needs a
            // second read of 0 bytes.
            if (got < static_cast<std::int64_t>(kWriteBlock)) {
                end.state = from.unchanged() ? EndState::Complete : EndState::SourceChanged;
                ended = true;
            }
        }
        // The Write itself goes out with the first block.
        if (!frames.bytes().empty() && !connection_->send(frames.take()))
            break;
        if (!data.empty() && !connection_->send(data))
            break;
        watch.count(std::max<std::int64_t>(got, 0));
        if (ended) {
            AddMessage(frames, id, end);
            connection_->send(frames.take());
            break;
        }
    }
    if (stopped && !frames.bytes().empty()) {
        // Stopped before the Write went out: the far side knows nothing of it.
        connection_->abandon(id, *pending);
        return CopyResult::Stopped;
    }
    if (stopped)
        connection_->send(id, CancelMessage{});
    std::optional<std::chrono::steady_clock::time_point> until;
    if (stopped)
        until = std::chrono::steady_clock::now() + kStopWait;
    // Waits for the Done. The deadline exists only after a Stop; otherwise the far side may take
    // as long as it needs to put the file in place.
    while (connection_->next(*pending, until)) {
    }
    if (!connection_->isDone(*pending)) {
        connection_->abandon(id, *pending);
        return CopyResult::Stopped;
    }
    const DoneMessage& done = pending->doneMessage;
    switch (done.outcome) {
        case DoneOutcome::Ok:
            return CopyResult::Copied;
        case DoneOutcome::TargetChanged:
            return CopyResult::TargetChanged;
        case DoneOutcome::Stopped:
            return CopyResult::Stopped;
        default:
            noteFailure(done);
            // The source changed while it was read, which is no system error, so the result
            // carries 0 in place of an errno value.
            if (end.state == EndState::SourceChanged)
                return {CopyOutcome::Failed, 0};
            return {CopyOutcome::Failed, ErrnoOf(done)};
    }
}

bool RemoteSide::makeFolder(std::string_view below, const Side& model,
                            std::string_view modelBelow) {
    // The model's bits travel: the far folder is never more open than the one it mirrors.
    const DoneMessage done = connection_->call(
        MakeFolderMessage{std::string(below), model.folderPermissions(modelBelow)});
    if (done.outcome == DoneOutcome::Ok)
        return true;
    noteFailure(done);
    return false;
}

// Failures are not noted in lastError here; the answer is simply empty, as it is when the far side
// knows no permissions.
std::optional<std::uint32_t> RemoteSide::folderPermissions(std::string_view below) const {
    std::vector<Frame> answers;
    connection_->call(StatMessage{{std::string(below)}, false}, &answers);
    for (const Frame& frame : answers)
        if (frame.type == TypeCode(MessageType::Stats))
            if (std::optional<StatsMessage> stats = Decode<StatsMessage>(frame.payload);
                stats && stats->stats.size() == 1)
                return stats->stats.front().permissions;
    return std::nullopt;
}

std::optional<std::int64_t> RemoteSide::probeTimePrecision(std::string_view folder) {
    std::vector<Frame> answers;
    const DoneMessage done =
        connection_->call(ProbePrecisionMessage{std::string(folder)}, &answers);
    // A Number answer counts as success without a look at the Done; only without one is the Done
    // turned into the error. freeSpace works the same way.
    for (const Frame& frame : answers)
        if (frame.type == TypeCode(MessageType::Number))
            if (std::optional<NumberMessage> number = Decode<NumberMessage>(frame.payload))
                return number->value;
    noteFailure(done);
    return std::nullopt;
}

std::optional<std::int64_t> RemoteSide::freeSpace() {
    std::vector<Frame> answers;
    const DoneMessage done = connection_->call(FreeSpaceMessage{}, &answers);
    for (const Frame& frame : answers)
        if (frame.type == TypeCode(MessageType::Number))
            if (std::optional<NumberMessage> number = Decode<NumberMessage>(frame.payload))
                return number->value;
    noteFailure(done);
    return std::nullopt;
}

TrashResult RemoteSide::trash(TrashRequest mode, std::string_view below) {
    std::vector<Frame> answers;
    const DoneMessage done = connection_->call(TrashMessage{mode, std::string(below)}, &answers);
    // A Trashed answer is returned as it came, whatever outcome it holds. Only when none came is a
    // Failed result built from the Done.
    for (const Frame& frame : answers)
        if (frame.type == TypeCode(MessageType::Trashed))
            if (std::optional<TrashedMessage> trashed = Decode<TrashedMessage>(frame.payload))
                return trashed->result;
    noteFailure(done);
    TrashResult failed;
    failed.outcome = TrashOutcome::Failed;
    failed.error = ErrnoOf(done);
    return failed;
}

TrashResult RemoteSide::moveToTrash(std::string_view below) {
    return trash(TrashRequest::Move, below);
}

TrashResult RemoteSide::keepInTrash(std::string_view below) {
    return trash(TrashRequest::Keep, below);
}

TrashResult RemoteSide::copyToTrash(std::string_view below) {
    return trash(TrashRequest::Copy, below);
}

void RemoteSide::reserveTrash(const std::vector<std::string>& below) {
    const DoneMessage done = connection_->call(ReserveTrashMessage{below});
    if (done.outcome != DoneOutcome::Ok)
        noteFailure(done);
}

// Returns 0 or an errno value, which ErrnoOf never leaves at 0 for a failure.
int RemoteSide::settleTrash() {
    const DoneMessage done = connection_->call(SettleTrashMessage{});
    if (done.outcome == DoneOutcome::Ok)
        return 0;
    noteFailure(done);
    return ErrnoOf(done);
}

bool RemoteSide::discardKept(std::string_view below, const TrashResult& kept) {
    // Only yes or no is told; unlike most calls here, a failure leaves lastError and errno
    // untouched by noteFailure.
    return connection_->call(DiscardKeptMessage{std::string(below), kept}).outcome ==
           DoneOutcome::Ok;
}

bool RemoteSide::inTrash(const TrashResult& result) {
    return connection_->call(InTrashMessage{result}).outcome == DoneOutcome::Ok;
}

OpenedSide OpenRemoteSide(std::shared_ptr<AgentLink> link, const RemoteName& name,
                          const std::string& root) {
    RemoteSide::Opening opening =
        RemoteSide::Open(std::move(link), name.path, name.homeRelative, root);
    OpenedSide opened;
    if (opening.side) {
        opened.state = OpenedSide::State::Open;
        opened.side = std::move(opening.side);
        return opened;
    }
    opened.message = opening.message;
    // Only ENOENT and ENOTDIR count as a missing folder and EACCES as an unreadable one. A lost
    // connection (ECONNRESET) or a broken protocol (EPROTO) ends as Failed, so it is not mistaken
    // for a folder that does not exist.
    opened.state = opening.error == ENOENT || opening.error == ENOTDIR ? OpenedSide::State::Missing
                   : opening.error == EACCES ? OpenedSide::State::Unreadable
                                             : OpenedSide::State::Failed;
    return opened;
}

RemoteOpener SshRemoteOpener(SshLinkOptions options) {
    return [options = std::move(options)](const RemoteName& name, const std::string& root) {
        auto started = SshLink::Start(name, options);
        if (auto* refused = std::get_if<RemoteRefusal>(&started)) {
            OpenedSide failed;
            failed.message = refused->message;
            return failed;
        }
        std::shared_ptr<SshLink> link = std::move(std::get<std::unique_ptr<SshLink>>(started));
        // Without a stop to look at there is no need for the watching thread, and the opening runs
        // on the caller's thread alone.
        if (!options.stop)
            return OpenRemoteSide(std::move(link), name, root);
        // The stop is watched while the hello and the root are awaited: a read blocked on a
        // host that does not answer meets the end once ssh is ended.
        std::atomic<bool> reached{false};
        // Captures locals by reference, which is why it is joined before this function returns. It
        // looks every 10 ms and leaves after the interrupt or once reached is set.
        std::thread watch([&] {
            constexpr std::chrono::milliseconds kLook{10};
            while (!reached.load()) {
                if (options.stop->load()) {
                    link->interrupt();
                    return;
                }
                std::this_thread::sleep_for(kLook);
            }
        });
        OpenedSide opened = OpenRemoteSide(link, name, root);
        // Set before the join; the other way round, the join would wait for a thread that only a
        // Stop could end.
        reached.store(true);
        watch.join();
        // A Stop wins even over an opening that just succeeded, because the link may already have
        // been interrupted. Assigning an empty result drops the side.
        if (options.stop->load()) {
            opened = {};
            opened.message = "stopped";
        }
        return opened;
    };
}

}  // namespace pairwell
