// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/Agent.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ignore/IgnoreRules.h"
#include "platform/PosixFileSystem.h"
#include "platform/Side.h"
#include "platform/StagedWrites.h"
#include "platform/TreeListing.h"
#include "remote/Frames.h"
#include "remote/Messages.h"
#include "remote/WireIo.h"

namespace pairwell {
namespace {

// Serves file operations below one root to a client over two descriptors. Session uses two
// threads: readRequests cuts the input into frames and queues them, while serve handles them in
// order and sends the answers. A write's data bypasses the queue: route puts it into a
// WriteStream, from which a StreamedReader feeds the copy running on the serving thread. mutex_
// guards what both threads touch; the encoder, the open reads and the root belong to the serving
// thread. The client must send Start and then OpenRoot before it can work on files.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// A read's blocks: big frames, few headers.
constexpr std::size_t kDataBlock = std::size_t{1} << 20;
// A write's blocks held ahead of the disk; past it the pipe waits, and ssh's flow control
// holds the client back.
constexpr std::size_t kWriteAhead = std::size_t{16} << 20;
// Entries per Entries frame: well below the frame's limit even with long names and keys.
constexpr std::size_t kEntriesPerFrame = 4096;
// Checked beside the count of entries; whichever cap is reached first ends the frame. The sum is
// an estimate, the name's length plus 96 for each entry.
constexpr std::size_t kBytesPerFrame = std::size_t{2} << 20;
// How long a listing waits at a time before it looks for a Cancel again.
constexpr std::chrono::milliseconds kPoll{10};
// Answers held while more requests wait, before they go out anyway.
constexpr std::size_t kAnswersHeld = std::size_t{256} << 10;
// The bytes hashed after which a Hash request's answers so far go out, for the client's
// progress through a batch of large files.
constexpr std::int64_t kHashedPerAnswer = std::int64_t{8} << 20;

// The listing takes keys only beside a cache; the client asks its own of each key.
class NoHashes final : public HashCache {
  public:
    std::optional<ContentHash> find(const ContentKey&) const override { return std::nullopt; }
    void put(const ContentKey&, const ContentHash&) override {}
};

// The blocks of one write as they come from the client, taken by the write on the serving
// thread.
struct WriteStream {
    std::deque<std::string> blocks;
    // Bytes of the blocks in the deque. A block partly taken counts in full until it is popped.
    std::size_t held = 0;
    std::size_t front = 0;  // bytes of blocks.front() already taken
    // Set when End has arrived, which may be while blocks still wait; end has no meaning before.
    bool ended = false;
    EndMessage end;
    bool finished = false;  // the write answered: what still comes for it is dropped
    // Atomic because the copy is handed its address and looks at it outside the session's mutex,
    // which guards the other fields.
    std::atomic<bool> stop{false};
};

// An open read: its file and the bytes the client still has room for. At credit 0 it pauses until
// a More arrives.
struct ReadStream {
    std::unique_ptr<FileReader> reader;
    std::uint64_t credit = 0;
};

class Session;

// The file a write puts in place, as the client streams it.
class StreamedReader final : public FileReader {
  public:
    StreamedReader(Session& session, std::shared_ptr<WriteStream> stream, const WriteMessage& w)
        : session_(session), stream_(std::move(stream)), write_(w) {}
    // The size, time and permissions are those announced in the request, known before the first
    // block arrives.
    std::int64_t size() const override { return write_.size; }
    FileTime modified() const override { return write_.modified; }
    std::uint32_t permissions() const override { return write_.permissions; }
    std::int64_t read(char* data, std::size_t size) override;
    bool unchanged() override;

  private:
    Session& session_;
    std::shared_ptr<WriteStream> stream_;
    WriteMessage write_;
};

class Session {
  public:
    // A given fs must outlive the session; with nullptr the session uses a file system of its own.
    Session(int in, int out, PosixFileSystem* fs) : in_(in), out_(out), fs_(fs ? *fs : own_) {}

    // The hello goes out before the serving thread starts, so nothing can precede it. The calling
    // thread does the reading and returns after the join. A client that closes its end is a normal
    // 0; a failed output gives 1.
    int run() {
        if (!WriteAll(out_, FormatHello(Hello{kProtocolMin, kProtocolMax, {}})))
            return 1;
        std::thread serving([this] { serve(); });
        readRequests();
        serving.join();
        return outFailed_ ? 1 : 0;
    }

    // Called by a write's reader on the serving thread.
    std::int64_t take(WriteStream& stream, char* data, std::size_t size) {
        // Gives the number of bytes taken, 0 at the end, or -1 with errno set. It may give fewer
        // than asked and never crosses a block: a block of 1 MiB read in pieces of 64 KiB takes 16
        // calls.
        std::unique_lock lock(mutex_);
        // The answers held go out before a wait for the client: it may wait for them first.
        if (stream.blocks.empty() && !stream.ended && !frames_.bytes().empty()) {
            // The write may block on a full pipe; holding the lock meanwhile would keep the
            // reading thread from routing frames.
            lock.unlock();
            flush();
            lock.lock();
        }
        wake_.wait(lock, [&] {
            return !stream.blocks.empty() || stream.ended || stream.stop.load() || inEnded_;
        });
        if (stream.stop.load()) {
            errno = ECANCELED;
            return -1;
        }
        // End can arrive while blocks still wait, so the waiting blocks are used up before the end
        // is looked at.
        if (stream.blocks.empty()) {
            if (stream.ended) {
                // An End with SourceChanged finishes the data like a complete one; the copy learns
                // of the change through sourceUnchanged.
                if (stream.end.state == EndState::ReadFailed) {
                    errno = static_cast<int>(stream.end.error);
                    return -1;
                }
                return 0;
            }
            errno = EPIPE;  // the client is gone mid-write
            return -1;
        }
        const std::string& block = stream.blocks.front();
        const std::size_t n = std::min(size, block.size() - stream.front);
        std::memcpy(data, block.data() + stream.front, n);
        stream.front += n;
        // held falls by the block's full size, the same amount route added for it, and only once
        // the block is used up. The reading thread may be waiting for that room.
        if (stream.front == block.size()) {
            stream.held -= block.size();
            stream.blocks.pop_front();
            stream.front = 0;
            room_.notify_all();
        }
        return static_cast<std::int64_t>(n);
    }

    // False until an End that says Complete has arrived, so a copy that asks after a broken or
    // malformed end is told that its source cannot be relied on.
    bool sourceUnchanged(WriteStream& stream) {
        std::lock_guard lock(mutex_);
        return stream.ended && stream.end.state == EndState::Complete;
    }

  private:
    // The reading thread: frames cut from in, requests queued for the serving thread, a
    // write's blocks handed to its stream, a Cancel told at once.
    void readRequests() {
        FrameDecoder decoder;
        std::vector<char> buffer(kReadChunk);
        for (;;) {
            const ssize_t got = ReadSome(in_, buffer.data(), buffer.size());
            if (got <= 0)
                break;
            // A feed that fails ends the input just as an end of file does; nothing after it is
            // read.
            if (!decoder.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
                break;
            while (std::optional<Frame> frame = decoder.next())
                route(std::move(*frame));
        }
        std::lock_guard lock(mutex_);
        // No block or request can come any more. Each pending write is stopped and the serving
        // thread woken, or it would wait for good.
        inEnded_ = true;
        for (auto& [id, stream] : writes_)
            stream->stop.store(true);
        wake_.notify_all();
        room_.notify_all();
    }

    void route(Frame frame) {
        std::unique_lock lock(mutex_);
        const auto type = static_cast<MessageType>(frame.type);
        // Data and End never enter the queue: the serving thread may be inside the very copy that
        // waits for them and could not fetch them from there.
        if (type == MessageType::Data || type == MessageType::End) {
            const auto found = writes_.find(frame.request);
            if (found == writes_.end())
                return;  // a write already answered
            // This shared pointer keeps the stream alive through the wait below, during which
            // forgetWrite may remove it from the map.
            std::shared_ptr<WriteStream> stream = found->second;
            if (stream->finished || stream->ended)
                return;
            if (type == MessageType::End) {
                std::optional<EndMessage> end = Decode<EndMessage>(frame.payload);
                // A malformed End counts as a failed read with EPROTO, so the write fails instead
                // of waiting for an end that was already sent.
                stream->end = end.value_or(EndMessage{EndState::ReadFailed, EPROTO});
                stream->ended = true;
            } else if (!frame.payload.empty()) {
                // The test comes before the block is added, so held may pass 16 MiB by one block.
                // finished and stop are tested too, because a write that is over takes no more
                // blocks and would never make room.
                room_.wait(lock, [&] {
                    return stream->held < kWriteAhead || stream->finished || stream->stop.load();
                });
                if (stream->finished || stream->stop.load())
                    return;
                stream->held += frame.payload.size();
                stream->blocks.push_back(std::move(frame.payload));
            }
            wake_.notify_all();
            return;
        }
        if (type == MessageType::Cancel) {
            // Noted at once, so that work under way sees it through cancelled(). The frame is
            // queued as well, because an open read is closed by the serving thread when the
            // Cancel's turn comes.
            cancelled_.insert(frame.request);
            if (const auto found = writes_.find(frame.request); found != writes_.end())
                found->second->stop.store(true);
            room_.notify_all();
        } else if (type == MessageType::Write || type == MessageType::Stage) {
            // The stream must exist before the request is queued: its first blocks may arrive
            // before the serving thread takes the request up, and without a stream they would be
            // dropped.
            writes_[frame.request] = std::make_shared<WriteStream>();
        }
        queue_.push_back(std::move(frame));
        wake_.notify_all();
    }

    // The end of the input counts as a Cancel of every request, so long walks and hashes stop when
    // the client is gone.
    bool cancelled(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        return cancelled_.count(id) != 0 || inEnded_;
    }

    // The serving thread: the requests in order, and between them a block of each read whose
    // client has room for it.
    void serve() {
        for (;;) {
            std::optional<Frame> frame;
            {
                std::unique_lock lock(mutex_);
                // With credit on some read the loop does not sleep. It handles a queued request if
                // there is one and sends read blocks only when the queue is empty, so requests go
                // first.
                const bool reading = std::any_of(reads_.begin(), reads_.end(),
                                                 [](const auto& r) { return r.second.credit > 0; });
                // Nothing left to do: the answers held go out before the wait.
                if (queue_.empty() && !frames_.bytes().empty()) {
                    // The queue may fill while the lock is released. The wait tests it again under
                    // the lock, so no request is missed.
                    lock.unlock();
                    flush();
                    lock.lock();
                }
                if (!reading)
                    wake_.wait(lock, [&] { return !queue_.empty() || inEnded_; });
                // The queue is looked at before inEnded_: requests received before the end are
                // still taken up, though cancelled() is true for them by then. Open reads get no
                // further blocks.
                if (!queue_.empty()) {
                    frame = std::move(queue_.front());
                    queue_.pop_front();
                } else if (inEnded_) {
                    break;
                }
            }
            if (frame)
                handle(*frame);
            else
                sendReadBlocks();
            if (!frame || frames_.bytes().size() >= kAnswersHeld)
                flush();
            if (outFailed_)
                break;
        }
        flush();
        reads_.clear();
        // Whatever the client still queued is answered to no one; a write's temporary goes.
        std::lock_guard lock(mutex_);
        queue_.clear();
    }

    // After a failed write nothing more is sent, but the held answers are still dropped, so the
    // encoder does not grow. Only the serving thread may call this.
    void flush() {
        if (!outFailed_ && !frames_.bytes().empty() && !WriteAll(out_, frames_.bytes()))
            outFailed_ = true;
        frames_.clear();
    }

    template <typename Message>
    void answer(std::uint32_t id, const Message& message) {
        AddMessage(frames_, id, message);
    }

    // Closes the request. Answers that carry content must be added before it, as the client gets
    // the frames in the order they were added.
    void done(std::uint32_t id, DoneOutcome outcome, int error = 0, std::string message = {}) {
        answer(id, DoneMessage{outcome, static_cast<std::uint32_t>(error), std::move(message)});
        // The answers of requests already queued go out together, not one write each.
        bool queued = false;
        {
            std::lock_guard lock(mutex_);
            queued = !queue_.empty();
        }
        if (!queued || frames_.bytes().size() >= kAnswersHeld)
            flush();
    }

    // The error goes out as a number and, when it is not 0, as text too: ENOENT adds ": No such
    // file or directory" to what.
    void failed(std::uint32_t id, int error, const std::string& what) {
        done(id, DoneOutcome::Failed, error,
             what + (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }

    void refuse(std::uint32_t id, std::string why) { done(id, DoneOutcome::Refused, EINVAL, why); }

    // Nothing means that the refusal has been answered already, so the caller returns without a
    // second answer. A write's caller must also forget its stream.
    template <typename Message>
    std::optional<Message> payload(const Frame& frame) {
        std::optional<Message> message = Decode<Message>(frame.payload);
        if (!message)
            refuse(frame.request, "the request's payload is malformed");
        return message;
    }

    // A path below the root, or a refusal answered.
    bool pathTaken(std::uint32_t id, const std::string& path) {
        if (IsPathBelowRoot(path))
            return true;
        refuse(id, "the path \"" + path + "\" does not name a place below the root");
        return false;
    }

    // The checks run in a fixed order. More and Cancel concern open reads and come first; then a
    // cancelled request, a missing Start and a missing root are turned away before any work is
    // done. Those three exits call forgetWrite, because the request may be a write whose blocks
    // are already coming in.
    void handle(const Frame& frame) {
        const std::uint32_t id = frame.request;
        const auto type = static_cast<MessageType>(frame.type);
        if (type == MessageType::More) {
            // A More may cross on the wire with the end of its read; with no such read left it is
            // ignored.
            if (auto more = Decode<MoreMessage>(frame.payload))
                if (auto found = reads_.find(id); found != reads_.end())
                    found->second.credit += more->credit;
            return;
        }
        if (type == MessageType::Cancel) {
            // Only an open read is answered here. The queue keeps its order, so another request
            // has had its answer by the time its Cancel gets here, and a second one would confuse
            // the client.
            if (auto found = reads_.find(id); found != reads_.end()) {
                reads_.erase(found);
                done(id, DoneOutcome::Stopped);
            }
            return;
        }
        // route notes a Cancel ahead of the queue, so a request can be stopped before it begins.
        // forgetWrite also clears the noted id, for requests other than writes too.
        if (cancelled(id)) {
            forgetWrite(id);
            done(id, DoneOutcome::Stopped);
            return;
        }
        if (!started_ && type != MessageType::Start) {
            refuse(id, "the first request must be Start");
            forgetWrite(id);
            return;
        }
        switch (type) {
            case MessageType::Start:
                start(frame);
                return;
            case MessageType::OpenRoot:
                openRoot(frame);
                return;
            default:
                break;
        }
        if (!side_) {
            refuse(id, "no root is open");
            forgetWrite(id);
            return;
        }
        // The answers held go out before a step that may take long, so that none waits on it.
        if (type != MessageType::Stage && type != MessageType::Commit &&
            type != MessageType::Discard && type != MessageType::Stat)
            flush();
        switch (type) {
            case MessageType::ListTree:
                listTree(frame);
                break;
            case MessageType::ListFolder:
                listFolder(frame);
                break;
            case MessageType::Stat:
                stat(frame);
                break;
            case MessageType::Hash:
                hash(frame);
                break;
            case MessageType::Read:
                openRead(frame);
                break;
            case MessageType::Write:
                write(frame);
                break;
            case MessageType::Stage:
                stage(frame);
                break;
            case MessageType::Flush:
                if (auto m = payload<FlushMessage>(frame)) {
                    // A failed flush is answered as such and leaves the staged copies alone; what
                    // happens to them is up to the client's next Commit or Discard.
                    const int error = staged().flush(m->writes);
                    if (error == 0)
                        done(id, DoneOutcome::Ok);
                    else
                        failed(id, error, "the far files could not be flushed to the disk");
                }
                break;
            case MessageType::Commit:
                if (auto m = payload<CommitMessage>(frame)) {
                    const CopyResult result = staged().commit(m->write);
                    // m->write is the id of the earlier Stage request, under which stage noted the
                    // path. For an id without one the path is empty, and the erase below removes
                    // the entry made by the look-up.
                    answerWrite(id, result, false, EndMessage{}, stagedPaths_[m->write]);
                    stagedPaths_.erase(m->write);
                }
                break;
            case MessageType::Discard:
                if (auto m = payload<DiscardMessage>(frame)) {
                    staged().discard(m->write);
                    stagedPaths_.erase(m->write);
                    done(id, DoneOutcome::Ok);
                }
                break;
            case MessageType::MakeFolder:
                if (auto m = payload<MakeFolderMessage>(frame); m && pathTaken(id, m->path)) {
                    // Cleared so that a failure that sets no errno does not report an older one;
                    // EEXIST stands in then, as it does for an empty path, which is never made.
                    errno = 0;
                    // The model folder is the client's: its bits come with the request.
                    if (!m->path.empty() &&
                        fs_.createFolderWithPermissions(
                            WithoutTrailingSeparators(side_->localPath(m->path)), side_->root(),
                            m->permissions))
                        done(id, DoneOutcome::Ok);
                    else
                        failed(id, errno != 0 ? errno : EEXIST,
                               "the folder \"" + m->path + "\" could not be made");
                }
                break;
            case MessageType::Trash:
                trash(frame);
                break;
            case MessageType::ReserveTrash:
                if (auto m = payload<ReserveTrashMessage>(frame)) {
                    // Unusable paths are dropped and not refused, so the reservation goes on for
                    // the rest of the batch.
                    std::erase_if(m->paths, [](const std::string& p) {
                        return p.empty() || !IsPathBelowRoot(p);
                    });
                    side_->reserveTrash(m->paths);
                    done(id, DoneOutcome::Ok);
                }
                break;
            case MessageType::SettleTrash:
                if (payload<SettleTrashMessage>(frame)) {
                    const int error = side_->settleTrash();
                    if (error == 0)
                        done(id, DoneOutcome::Ok);
                    else
                        failed(id, error, "the trash could not be flushed");
                }
                break;
            case MessageType::DiscardKept:
                if (auto m = payload<DiscardKeptMessage>(frame); m && pathTaken(id, m->path))
                    done(id, side_->discardKept(m->path, m->kept) ? DoneOutcome::Ok
                                                                  : DoneOutcome::Failed);
                break;
            case MessageType::InTrash:
                if (auto m = payload<InTrashMessage>(frame))
                    done(id, side_->inTrash(m->result) ? DoneOutcome::Ok : DoneOutcome::Failed);
                break;
            case MessageType::FreeSpace:
                if (payload<FreeSpaceMessage>(frame)) {
                    answer(id, NumberMessage{side_->freeSpace()});
                    done(id, DoneOutcome::Ok);
                }
                break;
            case MessageType::ProbePrecision:
                if (auto m = payload<ProbePrecisionMessage>(frame); m && pathTaken(id, m->folder)) {
                    answer(id, NumberMessage{side_->probeTimePrecision(m->folder)});
                    done(id, DoneOutcome::Ok);
                }
                break;
            default:
                refuse(id, "the request type " + std::to_string(frame.type) + " is not known");
                break;
        }
    }

    // Ends a write for the reading thread: finished releases it if it waits for room, and with the
    // map entry gone route drops whatever still comes for the id. write and stage call it on each
    // way out. For an id without a stream it clears just the noted Cancel.
    void forgetWrite(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        if (const auto found = writes_.find(id); found != writes_.end()) {
            found->second->finished = true;
            writes_.erase(found);
            room_.notify_all();
        }
        cancelled_.erase(id);
    }

    void start(const Frame& frame) {
        auto m = payload<StartMessage>(frame);
        if (!m)
            return;
        // Until a version in range has been accepted, started_ stays false and handle refuses the
        // other requests; the client may send another Start.
        if (m->version < kProtocolMin || m->version > kProtocolMax) {
            refuse(frame.request, "this agent speaks protocol " + std::to_string(kProtocolMin) +
                                      "-" + std::to_string(kProtocolMax) + ", not " +
                                      std::to_string(m->version));
            return;
        }
        started_ = true;
        done(frame.request, DoneOutcome::Ok);
    }

    void openRoot(const Frame& frame) {
        auto m = payload<OpenRootMessage>(frame);
        if (!m)
            return;
        std::string root = m->path;
        // With HOME "/home/me", the path "docs" becomes "/home/me/docs", and an empty path means
        // the home folder itself.
        if (m->homeRelative) {
            const char* home = std::getenv("HOME");
            if (!home || home[0] != '/') {
                failed(frame.request, ENOENT, "the far user has no home folder");
                return;
            }
            if (!root.empty() && !IsPathBelowRoot(root)) {
                refuse(frame.request, "the path \"" + root + "\" does not name a folder");
                return;
            }
            root = WithoutTrailingSeparators(home) + (root.empty() ? "" : "/" + root);
        } else if (root.empty() || root.front() != kPathSeparator ||
                   root.find('\0') != std::string::npos) {
            // A NUL inside the path is refused as well: system calls stop at it and would open
            // another folder than the one named.
            refuse(frame.request, "the far folder must be named by an absolute path");
            return;
        }
        errno = 0;
        if (!fs_.folderReachable(root)) {
            failed(frame.request, errno != 0 ? errno : ENOENT,
                   "the far folder \"" + root + "\" cannot be opened");
            return;
        }
        if (root.back() != kPathSeparator)
            root.push_back(kPathSeparator);
        // The copies staged below the root before go with it: they would be put in place there.
        staged_.reset();
        stagedPaths_.clear();
        // The root itself is the user's choice, a link to it followed; nothing below it is.
        fs_.bindRoots(root, std::string());
        side_ = std::make_unique<LocalSide>(fs_, root);
        RootMessage answerRoot;
        answerRoot.root = fs_.resolvedFolder(root);
        answerRoot.traits = side_->traits();
        answer(frame.request, answerRoot);
        done(frame.request, DoneOutcome::Ok);
    }

    // The folders of a listing, breadth first, each sent once its stats are in.
    void listTree(const Frame& frame) {
        const std::uint32_t id = frame.request;
        auto m = payload<ListTreeMessage>(frame);
        if (!m)
            return;
        std::shared_ptr<IgnoreRules> rules;
        // The rules are shared with the predicate below, which keeps them alive for as long as a
        // copy of it exists.
        if (!m->rules.empty()) {
            rules = std::make_shared<IgnoreRules>(m->caseFold);
            for (const RuleLine& line : m->rules)
                if (auto error =
                        rules->addRule(line.source, static_cast<int>(line.line), line.text)) {
                    // One bad rule refuses the whole listing, since leaving it out would list
                    // entries the client wanted ignored, or hide ones it wanted kept.
                    refuse(id, error->source + ":" + std::to_string(error->line) + ": " +
                                   error->reason);
                    return;
                }
        }
        EntryPredicate admit;
        if (rules)
            admit = [rules](std::string_view below) {
                // A closing separator marks a folder: "build/" is asked as the folder "build",
                // while "build" is asked as a file.
                return below.ends_with(kPathSeparator)
                           ? !rules->ignoresFolder(below.substr(0, below.size() - 1))
                           : !rules->ignoresFile(below);
            };
        // Declared before listing, so it is still there when the listing that was given its
        // address is destroyed.
        NoHashes noHashes;
        const HashCache* cache = m->keys ? &noHashes : nullptr;
        std::unique_ptr<TreeListing> listing = side_->listTree(admit, 0, cache);
        // Only Nothing leads to a second attempt. Once a folder has gone out, starting over would
        // send the client the same folder ids twice.
        switch (streamListing(id, listing.get())) {
            case Streamed::Done:
                done(id, DoneOutcome::Ok);
                return;
            case Streamed::Stopped:
                done(id, DoneOutcome::Stopped);
                return;
            case Streamed::Sent:
                done(id, DoneOutcome::Failed, 0, "the far tree could not be listed");
                return;
            case Streamed::Nothing:
                break;
        }
        // The walk gave up before a folder went out: the tree is listed folder by folder.
        listing = ListFolderByFolder(
            *side_, admit, [&] { return !cancelled(id); }, cache);
        // A listing that is not complete is not streamed at all. A Cancel during this slower walk
        // ends up here too and is told apart from a failure below.
        const Streamed again =
            listing->complete() ? streamListing(id, listing.get()) : Streamed::Nothing;
        if (again == Streamed::Done)
            done(id, DoneOutcome::Ok);
        else
            done(id, cancelled(id) ? DoneOutcome::Stopped : DoneOutcome::Failed, 0,
                 "the far tree could not be listed");
    }

    // How streaming a listing ended: every folder sent, a Cancel (or the client gone), or the
    // walk failed after some folders went out, or before any did.
    enum class Streamed { Done, Stopped, Sent, Nothing };

    // The folders of listing, breadth first, each sent once its stats are in while the walk
    // goes on, so that the far walk, the wire and the client's walk overlap.
    Streamed streamListing(std::uint32_t id, TreeListing* listing) {
        if (!listing)
            return Streamed::Nothing;
        EntriesMessage batch;
        std::size_t held = 0;
        std::size_t bytes = 0;
        bool sent = false;
        const auto send = [&] {
            if (batch.folders.empty())
                return;
            answer(id, batch);
            flush();
            sent = true;
            batch.folders.clear();
            held = 0;
            bytes = 0;
        };
        // A folder's names stay until every folder's are in: a folder below it is opened by
        // its name there.
        std::vector<ListedFolder*> sentFolders;
        bool named = false;
        const auto release = [&] {
            // Asks without waiting whether the walk is over and remembers a yes. Until then
            // nothing is released and sentFolders just grows.
            if (!named && !(named = listing->waitFor(std::chrono::milliseconds(0))))
                return;
            for (ListedFolder* folder : sentFolders)
                folder->releaseEntries();
            sentFolders.clear();
        };
        // Each folder with its path below the root, for the stats its listing lost.
        std::vector<std::pair<ListedFolder*, std::string>> order{{&listing->root(), ""}};
        // order grows while it is walked, so it is indexed and not iterated. The root is 0, its
        // subfolders follow, then theirs; that index is the folder's id on the wire.
        for (std::size_t next = 0; next < order.size(); ++next) {
            ListedFolder& folder = *order[next].first;
            // A copy, because the emplace_back further down may move the strings of order to new
            // storage.
            const std::string below = order[next].second;
            if (!folder.statusReady()) {
                send();  // what is ready goes while the far walk takes the rest
                release();
                // Waits in steps of 10 ms, so a Cancel is noticed soon. When the walk turns out to
                // have failed, the folder is asked once more, as its stats may have come in
                // between the two looks.
                while (!listing->waitForStatus(folder, kPoll)) {
                    if (cancelled(id))
                        break;
                    // The walk ended without this folder's stats: it failed.
                    if (listing->waitFor(std::chrono::milliseconds(0)) && !listing->complete() &&
                        !folder.statusReady()) {
                        listing->stop();
                        return sent || !batch.folders.empty() ? Streamed::Sent : Streamed::Nothing;
                    }
                }
            }
            if (cancelled(id) || outFailed_) {
                listing->stop();
                return Streamed::Stopped;
            }
            // Points into batch.folders and is stale after send() clears it or another folder is
            // added, so it is fetched anew each time.
            WireFolder* wire = &batch.folders.emplace_back();
            wire->id = static_cast<std::uint32_t>(next);
            wire->readable = folder.readable;
            for (const ListedEntry& entry : folder.entries) {
                // Splits a folder that does not fit: the part sent is marked continued and the
                // next frame repeats its id. Starting on an empty batch, 10000 entries go out as
                // 4096, 4096 and 1808 unless the byte cap comes first. The caps count over all
                // folders of the batch.
                if (held >= kEntriesPerFrame || bytes >= kBytesPerFrame) {
                    wire->continued = true;
                    send();
                    wire = &batch.folders.emplace_back();
                    wire->id = static_cast<std::uint32_t>(next);
                    wire->readable = folder.readable;
                }
                WireEntry& out = wire->entries.emplace_back();
                out.name = folder.name(entry);
                out.type = entry.type;
                if (ListedFolder* sub = folder.subfolder(entry)) {
                    out.listed = true;
                    // below is empty or ends with a separator, so "a/" and the name "b" give
                    // "a/b/".
                    order.emplace_back(sub, below + out.name + kPathSeparator);
                }
                if (entry.hasStatus) {
                    out.status = entry.status;
                } else if (folder.statusLost && entry.type == EntryType::File &&
                           !FileSystemServices::isTemporaryCopyName(out.name)) {
                    // A look-up of its own for a file whose stats the listing lost. Other types
                    // and temporary copies go out without a status.
                    out.status = side_->status(below + out.name);
                }
                if (const ListedKey* key = folder.keyOf(entry))
                    out.key = key->key;
                ++held;
                bytes += out.name.size() + 96;
            }
            sentFolders.push_back(&folder);
        }
        send();
        // Every folder was statused, so the walk is over or about to be: one that failed on
        // the way still shows here.
        while (!listing->waitFor(kPoll))
            if (cancelled(id)) {
                listing->stop();
                return Streamed::Stopped;
            }
        // Folders already sent cannot be taken back, so a walk that failed late is reported as
        // Sent and the caller answers with a failure.
        if (!listing->complete()) {
            listing->stop();
            return sent ? Streamed::Sent : Streamed::Nothing;
        }
        return Streamed::Done;
    }

    void listFolder(const Frame& frame) {
        const std::uint32_t id = frame.request;
        auto m = payload<ListFolderMessage>(frame);
        if (!m || !pathTaken(id, m->path))
            return;
        EntriesMessage batch;
        WireFolder* wire = &batch.folders.emplace_back();
        wire->readable = true;
        errno = 0;
        const bool listed = side_->listFolder(m->path, [&](const DirectoryEntry& entry) {
            if (wire->entries.size() >= kEntriesPerFrame) {
                // The client learns from this mark that the folder goes on in the next frame; the
                // last part goes out unmarked after the loop.
                wire->continued = true;
                answer(id, batch);
                flush();
                batch.folders.clear();
                wire = &batch.folders.emplace_back();
                wire->readable = true;
            }
            WireEntry& out = wire->entries.emplace_back();
            out.name = entry.name;
            out.type = entry.type;
            return true;
        });
        // The part not yet sent is dropped. Parts already sent are followed by this failure, so
        // the client must not take a listing as whole before Ok.
        if (!listed) {
            failed(id, errno != 0 ? errno : ENOENT,
                   "the far folder \"" + m->path + "\" cannot be listed");
            return;
        }
        answer(id, batch);
        done(id, DoneOutcome::Ok);
    }

    void stat(const Frame& frame) {
        auto m = payload<StatMessage>(frame);
        if (!m)
            return;
        StatsMessage stats;
        for (const std::string& path : m->paths) {
            // Added before any test, so the answers match the request's paths by position. A path
            // not below the root keeps the default entry and does not spoil the batch.
            WireStat& out = stats.stats.emplace_back();
            if (!IsPathBelowRoot(path))
                continue;
            // A file whose status comes back needs one look-up. The tests after it take folders,
            // then files without a status, then whatever else exists.
            if ((out.status = side_->status(path))) {
                out.exists = true;
                out.type = EntryType::File;
                if (m->keys)
                    out.key = side_->contentKey(path);
            } else if (side_->isFolder(path)) {
                out.exists = true;
                out.type = EntryType::Folder;
                out.permissions = side_->folderPermissions(path);
            } else if (side_->isFile(path)) {
                out.exists = true;
                out.type = EntryType::File;
            } else if (inFolderBelowRoot(path) && side_->exists(path)) {
                out.exists = true;
                out.type = EntryType::Other;
            }
        }
        answer(frame.request, stats);
        done(frame.request, DoneOutcome::Ok);
    }

    // Whether path's folder is reached from the root with no link on the way: the entry's own
    // look-up then cannot pass through one either.
    bool inFolderBelowRoot(const std::string& path) {
        // For "a/b/c" the cut is at 3 and "a/b/" is tested. For "c" there is no cut: its folder is
        // the root itself.
        const std::size_t cut = WithoutTrailingSeparators(path).rfind(kPathSeparator);
        return cut == std::string::npos || side_->isFolder(path.substr(0, cut + 1));
    }

    // Gives one WireHash for each path, in the request's order, with an error code in it when the
    // file could not be read, so one bad file does not end the batch. A Cancel ends it early with
    // Stopped.
    void hash(const Frame& frame) {
        auto m = payload<HashMessage>(frame);
        if (!m)
            return;
        HashesMessage hashes;
        std::vector<char> buffer(kReadChunk);
        XXH3_state_t* state = XXH3_createState();
        std::int64_t unsent = 0;
        for (const std::string& path : m->paths) {
            if (cancelled(frame.request))
                break;
            // Tested between files, so a large file is never split over answers. With three files
            // of 5 MiB, 10 MiB are unsent before the third, and the first two hashes go out.
            if (unsent >= kHashedPerAnswer) {
                answer(frame.request, hashes);
                flush();
                hashes.hashes.clear();
                unsent = 0;
            }
            WireHash& out = hashes.hashes.emplace_back();
            errno = 0;
            std::unique_ptr<FileReader> reader =
                IsPathBelowRoot(path) ? side_->openForReading(path) : nullptr;
            if (!reader) {
                out.error = static_cast<std::uint32_t>(errno != 0 ? errno : ENOENT);
                continue;
            }
            if (m->fromDisk)
                reader->dropCached();
            reader->readWhole();
            // One state serves all files; without the reset, the bytes of the file before would
            // run into this digest.
            XXH3_128bits_reset(state);
            std::int64_t got = 0;
            while ((got = ReadFull(*reader, buffer.data(), buffer.size())) > 0) {
                XXH3_128bits_update(state, buffer.data(), static_cast<std::size_t>(got));
                unsent += got;
                // A Stop does not wait for the end of a large file.
                if (cancelled(frame.request))
                    break;
            }
            if (got < 0) {
                out.error = static_cast<std::uint32_t>(errno);
                continue;
            }
            // After a Cancel in mid-file this digest covers only part of the file. It is never
            // sent: the loop ends and the check behind it answers Stopped.
            const XXH128_hash_t digest = XXH3_128bits_digest(state);
            out.hash = {digest.low64, digest.high64};
            out.key = reader->key().value_or(ContentKey{});
            // The digest counts only if the file stayed as it was when opened; otherwise it may
            // mix bytes from before and after a change.
            out.state = reader->unchanged() && reader->key() == reader->keyNow()
                            ? HashState::Hashed
                            : HashState::Changed;
        }
        XXH3_freeState(state);
        if (cancelled(frame.request)) {
            done(frame.request, DoneOutcome::Stopped);
            return;
        }
        answer(frame.request, hashes);
        done(frame.request, DoneOutcome::Ok);
        // Hashing takes a while: its answer is not held back for the batches queued behind it.
        flush();
    }

    void openRead(const Frame& frame) {
        auto m = payload<ReadMessage>(frame);
        if (!m || !pathTaken(frame.request, m->path))
            return;
        errno = 0;
        std::unique_ptr<FileReader> reader = side_->openForReading(m->path);
        if (!reader) {
            failed(frame.request, errno != 0 ? errno : ENOENT,
                   "the far file \"" + m->path + "\" cannot be read");
            return;
        }
        if (m->fromDisk)
            reader->dropCached();
        reader->readWhole();
        answer(frame.request, OpenedMessage{reader->size(), reader->modified(),
                                            reader->permissions(), reader->key()});
        // The client gets the size and times at once, before the first block has been read from
        // the disk.
        flush();
        // From here on serve sends the data. A credit of 3 MiB allows three full blocks, then the
        // read pauses until a More.
        reads_[frame.request] = ReadStream{std::move(reader), m->credit};
    }

    // One block of every read with room for it, so that two reads at once both go on.
    void sendReadBlocks() {
        // Finished reads are collected and erased after the loop, since erasing inside it would
        // invalidate the iterator in use.
        std::vector<std::uint32_t> ended;
        for (auto& [id, stream] : reads_) {
            if (stream.credit == 0)
                continue;
            // A block never exceeds the credit: with 300000 bytes left, 300000 are asked for and
            // not 1 MiB.
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(stream.credit, kDataBlock));
            std::string block(want, '\0');
            errno = 0;
            const std::int64_t got = ReadFull(*stream.reader, block.data(), want);
            if (got < 0) {
                failed(id, errno, "the far file could not be read");
                ended.push_back(id);
                continue;
            }
            // The end is found by a read that yields nothing, and that read needs credit too. A
            // client that granted exactly the file's size has to send a More before ReadEnd comes.
            // ReadEnd then says whether the file stayed the same while it was sent.
            if (got == 0) {
                answer(id, ReadEndMessage{stream.reader->unchanged(), stream.reader->keyNow()});
                done(id, DoneOutcome::Ok);
                ended.push_back(id);
                continue;
            }
            block.resize(static_cast<std::size_t>(got));
            frames_.add(TypeCode(MessageType::Data), id, block);
            flush();
            stream.credit -= static_cast<std::uint64_t>(got);
        }
        for (std::uint32_t id : ended)
            reads_.erase(id);
    }

    void write(const Frame& frame) {
        const std::uint32_t id = frame.request;
        std::shared_ptr<WriteStream> stream;
        {
            std::lock_guard lock(mutex_);
            // route made this stream before it queued the request, so it is there, perhaps with
            // blocks in it already.
            stream = writes_[id];
        }
        auto m = payload<WriteMessage>(frame);
        if (!m || !pathTaken(id, m->path) || m->path.empty() || m->path.back() == kPathSeparator) {
            if (m && (m->path.empty() || m->path.back() == kPathSeparator))
                refuse(id, "a write needs the path of a file");
            // Even a refused write must drop its stream; otherwise the client's blocks would fill
            // it until the reading thread waits for room that nobody makes.
            forgetWrite(id);
            return;
        }
        StreamedReader reader(*this, stream, *m);
        CopyWatch watch;
        // A Cancel reaches the copy in two ways: through this flag while it works, and through
        // ECANCELED from take while it waits for a block.
        watch.stop = &stream->stop;
        errno = 0;
        const CopyResult result = side_->writeFile(m->path, reader, m->expectation, watch);
        // Has to be read before forgetWrite, which removes the id from the noted Cancels.
        const bool stopped = stream->stop.load() || cancelled(id);
        EndMessage end;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock, since the End may be arriving on the reading thread right
            // now. answerWrite uses it to tell a failure of the source from one of the far disk.
            end = stream->end;
        }
        forgetWrite(id);
        answerWrite(id, result, stopped, end, m->path);
    }

    // A write's batch half, kept for its flush and its commit.
    void stage(const Frame& frame) {
        const std::uint32_t id = frame.request;
        std::shared_ptr<WriteStream> stream;
        {
            std::lock_guard lock(mutex_);
            stream = writes_[id];
        }
        auto m = payload<StageMessage>(frame);
        const std::string* path = m ? &m->write.path : nullptr;
        if (!m || !pathTaken(id, *path) || path->empty() || path->back() == kPathSeparator) {
            if (m && (path->empty() || path->back() == kPathSeparator))
                refuse(id, "a write needs the path of a file");
            forgetWrite(id);
            return;
        }
        if (m->write.size >= static_cast<std::int64_t>(kDataBlock))
            flush();  // a big file takes a while: the answers held go out first
        StreamedReader reader(*this, stream, m->write);
        CopyWatch watch;
        watch.stop = &stream->stop;
        errno = 0;
        // The id of this request becomes the key of the staged copy, by which a later Commit or
        // Discard names it.
        const CopyResult result =
            staged().stage(id, reader, *path, m->write.expectation, m->folders, watch);
        const bool stopped = stream->stop.load() || cancelled(id);
        EndMessage end;
        {
            std::lock_guard lock(mutex_);
            end = stream->end;
        }
        forgetWrite(id);
        // A Cancel may land after the copy was staged in full. The client is told Stopped then, so
        // the copy is discarded and no path is kept for a commit.
        if (stopped)
            staged().discard(id);
        else if (result == CopyResult::Copied)
            stagedPaths_[id] = *path;
        answerWrite(id, result, stopped, end, *path);
    }

    StagedWrites& staged() {
        // Made on first use, because it needs the root of side_. openRoot resets it, so the next
        // use builds one for the new root.
        if (!staged_)
            staged_ = std::make_unique<StagedWrites>(fs_, side_->root());
        return *staged_;
    }

    // Picks the answer by precedence: a Cancel wins even over a finished copy, then come success
    // and a changed target, then the client's own reasons from its End, and last the error of the
    // far disk. A source that failed to read is thus not reported as a failed far write.
    void answerWrite(std::uint32_t id, const CopyResult& result, bool stopped,
                     const EndMessage& end, const std::string& path) {
        if (stopped) {
            done(id, DoneOutcome::Stopped);
        } else if (result == CopyResult::Copied) {
            done(id, DoneOutcome::Ok);
        } else if (result == CopyResult::TargetChanged) {
            done(id, DoneOutcome::TargetChanged, 0,
                 "the far file \"" + path + "\" changed since the comparison");
        } else if (result == CopyResult::Stopped) {
            done(id, DoneOutcome::Stopped);
        } else if (end.state == EndState::ReadFailed) {
            done(id, DoneOutcome::Failed, static_cast<int>(end.error),
                 "the source could not be read");
        } else if (end.state == EndState::SourceChanged) {
            done(id, DoneOutcome::Failed, 0, "the source changed while it was copied");
        } else {
            failed(id, result.error, "the far file \"" + path + "\" could not be written");
        }
    }

    void trash(const Frame& frame) {
        auto m = payload<TrashMessage>(frame);
        if (!m || !pathTaken(frame.request, m->path))
            return;
        TrashedMessage trashed;
        switch (m->mode) {
            case TrashRequest::Move:
                trashed.result = side_->moveToTrash(m->path);
                break;
            case TrashRequest::Keep:
                trashed.result = side_->keepInTrash(m->path);
                break;
            case TrashRequest::Copy:
                trashed.result = side_->copyToTrash(m->path);
                break;
        }
        // Ok says only that the request was carried out; what became of the path is told by the
        // result sent before it.
        answer(frame.request, trashed);
        done(frame.request, DoneOutcome::Ok);
    }

    int in_;
    int out_;
    // Guards the members down to inEnded_ and, except for stop, the fields of the streams in
    // writes_.
    std::mutex mutex_;
    std::condition_variable wake_;  // a request, a block, a Cancel, or the end of in
    std::condition_variable room_;  // a write's blocks taken
    std::deque<Frame> queue_;
    std::map<std::uint32_t, std::shared_ptr<WriteStream>> writes_;
    // Ids noted by route on arrival, kept apart from queue_ so that a Cancel counts before its
    // turn comes.
    std::set<std::uint32_t> cancelled_;
    bool inEnded_ = false;

    // The serving thread's own.
    FrameEncoder frames_;
    // Never goes back to false. It ends the serving loop, and run reads it only after the join.
    bool outFailed_ = false;
    bool started_ = false;
    // Declared before fs_, which is bound to it when no file system was given.
    PosixFileSystem own_;
    PosixFileSystem& fs_;
    std::unique_ptr<LocalSide> side_;
    std::map<std::uint32_t, ReadStream> reads_;
    // Declared after side_ and fs_: the copies not put in place go before the side does.
    std::unique_ptr<StagedWrites> staged_;
    // Keyed by the id of the Stage request; used only to name the file in the answer to its
    // Commit.
    std::map<std::uint32_t, std::string> stagedPaths_;
};

std::int64_t StreamedReader::read(char* data, std::size_t size) {
    return session_.take(*stream_, data, size);
}

bool StreamedReader::unchanged() {
    return session_.sourceUnchanged(*stream_);
}

}  // namespace

// Blocks until the input ends or can no longer be decoded and the serving thread has finished. fs
// may be nullptr.
int ServeAgent(int in, int out, PosixFileSystem* fs) {
    Session session(in, out, fs);
    return session.run();
}

}  // namespace pairwell
