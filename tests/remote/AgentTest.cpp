// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TempTree.h"
#include "platform/FileSystemServices.h"
#include "remote/Agent.h"
#include "remote/Messages.h"
#include "remote/WireIo.h"

namespace pairwell::testing {
namespace {

// An agent served on a thread, spoken to frame by frame as a client would.
class RawAgent {
  public:
    // The agent reads and writes the same end of the pair. Its thread owns that end and closes it
    // once ServeAgent returns, so a read on ours_ then sees the end of the stream instead of
    // waiting.
    RawAgent() {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ours_ = pair[0];
        serving_ = std::thread([fd = pair[1]] {
            ServeAgent(fd, fd);
            ::close(fd);
        });
    }
    // The order matters: ending the agent's input first lets ServeAgent return, and without it the
    // join could wait forever on an agent still reading. ours_ is closed last, when no thread uses
    // the pair any more.
    ~RawAgent() {
        closeInput();
        serving_.join();
        ::close(ours_);
    }

    // Read byte by byte so that nothing after the newline is taken: a larger read could swallow
    // the start of a frame, which decoder_ would then never see. If the stream ends early, the
    // part read so far is returned.
    std::string hello() {
        std::string line;
        char c = 0;
        while (line.empty() || line.back() != '\n') {
            if (::read(ours_, &c, 1) != 1)
                break;
            line += c;
        }
        return line;
    }
    template <typename Message>
    void send(std::uint32_t id, const Message& message) {
        FrameEncoder frames;
        AddMessage(frames, id, message);
        ASSERT_TRUE(WriteAll(ours_, frames.bytes()));
    }
    // For payloads that no message type would encode, such as a malformed Start or an unknown
    // type, and for the plain bytes of a Data frame.
    void sendRaw(std::uint16_t type, std::uint32_t id, std::string_view payload) {
        FrameEncoder frames;
        frames.add(type, id, payload);
        ASSERT_TRUE(WriteAll(ours_, frames.bytes()));
    }
    // The next frame, or nothing within timeout.
    std::optional<Frame> next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        for (;;) {
            // Frames already buffered come first: one read can bring several, and polling before
            // looking would wait for bytes that have already been taken off the socket.
            if (std::optional<Frame> frame = decoder_.next())
                return frame;
            pollfd in{ours_, POLLIN, 0};
            // The timeout applies to each wait anew, so a frame that arrives in pieces may take
            // longer than timeout in all.
            if (poll(&in, 1, static_cast<int>(timeout.count())) != 1)
                return std::nullopt;
            char buffer[65536];
            const ssize_t got = ReadSome(ours_, buffer, sizeof buffer);
            // An ended or failed link also gives nothing, so a caller cannot tell it from a
            // timeout.
            if (got <= 0)
                return std::nullopt;
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    // Frames up to the Done of id; the Done itself last.
    std::vector<Frame> until(std::uint32_t id) {
        // Frames of other requests are collected too. If the agent falls silent or ends, the list
        // stops without the Done, so callers have to check the last frame.
        std::vector<Frame> frames;
        while (std::optional<Frame> frame = next()) {
            frames.push_back(*frame);
            if (frame->request == id && frame->type == TypeCode(MessageType::Done))
                break;
        }
        return frames;
    }
    // Everything before the Done is dropped, answers to other requests included, so a test must
    // ask for its requests in the order they are answered. A missing answer becomes Failed with
    // "no answer", which fails a comparison with Ok, Refused or Stopped.
    DoneMessage doneOf(std::uint32_t id) {
        const std::vector<Frame> frames = until(id);
        if (frames.empty() || frames.back().type != TypeCode(MessageType::Done))
            return {DoneOutcome::Failed, 0, "no answer"};
        return Decode<DoneMessage>(frames.back().payload).value_or(DoneMessage{});
    }
    // The hello has to be read before any frame, as it is a text line the frame decoder is not
    // meant for. Ids 1 and 2 are used up here. A failed ASSERT leaves only this function, and the
    // calling test goes on.
    void open(const std::string& root) {
        hello();
        send(1, StartMessage{});
        ASSERT_EQ(doneOf(1).outcome, DoneOutcome::Ok);
        send(2, OpenRootMessage{root, false});
        ASSERT_EQ(doneOf(2).outcome, DoneOutcome::Ok);
    }
    // Only the sending half is shut: the agent sees the end of its input, while its remaining
    // answers can still be read.
    void closeInput() { shutdown(ours_, SHUT_WR); }

  private:
    int ours_ = -1;
    std::thread serving_;
    FrameDecoder decoder_;
};

TEST(AgentTest, SaysItsHelloAndRefusesRequestsOutOfOrder) {
    TempTree tree;
    RawAgent agent;
    std::optional<Hello> hello;
    HelloReader reader;
    ASSERT_EQ(reader.feed(agent.hello()), HelloReader::State::Done);
    EXPECT_EQ(reader.hello().minVersion, kProtocolMin);
    EXPECT_EQ(reader.hello().maxVersion, kProtocolMax);

    struct Step {
        std::string name;
        std::function<void(std::uint32_t)> send;
        DoneOutcome outcome;
        std::string says;
    };
    // All steps go to one agent, so their order is part of the test: each refusal must leave the
    // agent able to serve the next step, and Start and the good root change what later steps meet.
    const std::vector<Step> steps = {
        {"a root before Start",
         [&](std::uint32_t id) { agent.send(id, OpenRootMessage{tree.root()}); },
         DoneOutcome::Refused, "first request must be Start"},
        {"another version",
         [&](std::uint32_t id) {
             agent.send(id, StartMessage{kProtocolMax + 1, {}});
         },
         DoneOutcome::Refused, "speaks protocol"},
        {"a malformed Start", [&](std::uint32_t id) { agent.sendRaw(1, id, "x"); },
         DoneOutcome::Refused, "malformed"},
        {"Start", [&](std::uint32_t id) { agent.send(id, StartMessage{}); }, DoneOutcome::Ok, ""},
        {"a stat before a root",
         [&](std::uint32_t id) {
             agent.send(id, StatMessage{{"a"}, false});
         },
         DoneOutcome::Refused, "no root"},
        {"a relative root",
         [&](std::uint32_t id) {
             agent.send(id, OpenRootMessage{"srv", false});
         },
         DoneOutcome::Refused, "absolute"},
        {"a missing root",
         [&](std::uint32_t id) {
             // Failed, not Refused: the request is well formed and comes in order, but the folder
             // cannot be opened. The next step shows that another root can still be opened
             // afterwards.
             agent.send(id, OpenRootMessage{tree.path("missing"), false});
         },
         DoneOutcome::Failed, "cannot be opened"},
        {"a root",
         [&](std::uint32_t id) {
             agent.send(id, OpenRootMessage{tree.root(), false});
         },
         DoneOutcome::Ok, ""},
        {"a read climbing out",
         [&](std::uint32_t id) {
             agent.send(id, ReadMessage{"../x", 1});
         },
         DoneOutcome::Refused, "does not name a place below the root"},
        {"an unknown type", [&](std::uint32_t id) { agent.sendRaw(999, id, ""); },
         DoneOutcome::Refused, "not known"},
    };
    std::uint32_t id = 10;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.send(++id);
        const DoneMessage done = agent.doneOf(id);
        EXPECT_EQ(done.outcome, step.outcome) << done.message;
        // An empty says is found in any message, so the Ok steps check the outcome alone.
        EXPECT_NE(done.message.find(step.says), std::string::npos) << done.message;
    }
}

// A read sends no more than the client has room for: the rest waits for More.
TEST(AgentTest, AReadSendsOnlyWhatTheClientHasRoomFor) {
    TempTree tree;
    tree.file("big", std::string(300'000, 'b'));
    RawAgent agent;
    agent.open(tree.root());
    agent.send(5, ReadMessage{"big", 100'000});
    std::size_t received = 0;
    std::optional<Frame> frame = agent.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->type, TypeCode(MessageType::Opened));
    // The loop ends once the agent has been silent for 300 ms. That silence is the point: with
    // room for 100,000 of the 300,000 bytes, nothing more may come before More is sent.
    while ((frame = agent.next(std::chrono::milliseconds(300))))
        received += frame->payload.size();
    EXPECT_EQ(received, 100'000u);
    agent.send(5, MoreMessage{1'000'000});
    std::vector<Frame> rest = agent.until(5);
    ASSERT_GE(rest.size(), 3u);
    // The last two frames, ReadEnd and Done, are left out of the sum: with five frames, i runs
    // from 0 to 2. The 200,000 bytes still due fit well within the new room.
    for (std::size_t i = 0; i + 2 < rest.size(); ++i)
        received += rest[i].payload.size();
    EXPECT_EQ(received, 300'000u);
    EXPECT_EQ(rest[rest.size() - 2].type, TypeCode(MessageType::ReadEnd));
    EXPECT_EQ(Decode<DoneMessage>(rest.back().payload)->outcome, DoneOutcome::Ok);
}

// The client goes away in the middle of a write, or cancels it: the old target stays whole and
// no temporary is left beside it.
// An answer is never held back behind a later request that waits for the client's bytes: the
// client may wait for that answer before it sends them.
TEST(AgentTest, AnAnswerIsNotHeldBehindAWriteWaitingForItsBytes) {
    struct Case {
        std::string name;
        std::function<void(RawAgent&)> first;  // request 10, answered at once
        std::function<void(RawAgent&)> then;   // request 11, whose bytes come later
    };
    const WriteMessage write{"n.txt", {true, {}}, 5, {5, 0, true}, 0644};
    const auto stageOf = [](const std::string& path) {
        return StageMessage{{path, {true, {}}, 5, {5, 0, true}, 0644}, {}};
    };
    const std::vector<Case> cases = {
        {"a stat, then a write",
         [](RawAgent& a) {
             // The tree is empty, so there is no x; a stat of a missing path is still expected to
             // end with Ok.
             a.send(10, StatMessage{{"x"}, false});
         },
         [&](RawAgent& a) { a.send(11, write); }},
        {"a stat, then a staged write",
         [](RawAgent& a) {
             a.send(10, StatMessage{{"x"}, false});
         },
         [&](RawAgent& a) { a.send(11, stageOf("n.txt")); }},
        {"a staged write, then another",
         [&](RawAgent& a) {
             // Sent whole, with its five bytes and its end, so that request 10 lacks nothing for
             // its answer when request 11 arrives.
             a.send(10, stageOf("s.txt"));
             a.sendRaw(TypeCode(MessageType::Data), 10, "12345");
             a.send(10, EndMessage{});
         },
         [&](RawAgent& a) { a.send(11, stageOf("n.txt")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        RawAgent agent;
        agent.open(tree.root());
        c.first(agent);
        c.then(agent);
        std::optional<Frame> frame;
        // Request 11's bytes are held until 10 is answered. An agent that kept the answer back
        // would leave both sides waiting, which shows here as three seconds without a frame.
        do
            frame = agent.next(std::chrono::seconds(3));
        while (frame && !(frame->request == 10 && frame->type == TypeCode(MessageType::Done)));
        ASSERT_TRUE(frame) << "request 10 was not answered";
        EXPECT_EQ(Decode<DoneMessage>(frame->payload)->outcome, DoneOutcome::Ok);
        agent.sendRaw(TypeCode(MessageType::Data), 11, "12345");
        agent.send(11, EndMessage{});
        EXPECT_EQ(agent.doneOf(11).outcome, DoneOutcome::Ok);
    }
}

// A root opened anew takes the copies staged after it: none is put in place below the root
// before, and the one staged there is gone.
TEST(AgentTest, CopiesStagedAfterAnotherRootIsOpenedGoBelowThatRoot) {
    TempTree first;
    TempTree second;
    RawAgent agent;
    agent.open(first.root());
    // Waits for the Done, so the copy is fully staged, though not yet put in place, before the
    // next request goes out.
    const auto stage = [&](std::uint32_t id, const std::string& path) {
        agent.send(id, StageMessage{{path, {true, {}}, 5, {5, 0, true}, 0644}, {}});
        agent.sendRaw(TypeCode(MessageType::Data), id, "12345");
        agent.send(id, EndMessage{});
        EXPECT_EQ(agent.doneOf(id).outcome, DoneOutcome::Ok);
    };
    stage(10, "old.txt");
    agent.send(3, OpenRootMessage{second.root(), false});
    ASSERT_EQ(agent.doneOf(3).outcome, DoneOutcome::Ok);
    stage(11, "new.txt");
    // Flush and Commit name the staged copy by the id of its Stage request, here 11.
    agent.send(12, FlushMessage{{11}});
    EXPECT_EQ(agent.doneOf(12).outcome, DoneOutcome::Ok);
    agent.send(13, CommitMessage{11});
    EXPECT_EQ(agent.doneOf(13).outcome, DoneOutcome::Ok);
    EXPECT_EQ(TempTree::names(second.root()), std::vector<std::string>{"new.txt"});
    EXPECT_EQ(TempTree::read(second.path("new.txt")), "12345");
    // Checked while the agent still runs, so the copy staged as request 10 cannot have been
    // removed merely by the agent's ending.
    EXPECT_EQ(TempTree::names(first.root()), std::vector<std::string>{});
}

TEST(AgentTest, AWriteCutShortLeavesTheTargetAndNoTemporary) {
    struct Case {
        std::string name;
        bool cancel;  // else the input ends
    };
    for (const Case& c : {Case{"input ends", false}, Case{"cancelled", true}}) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.file("d/t", "old", 1'600'000'000);
        {
            // The inner block ends the agent before the folder is checked: the destructor shuts
            // its input and joins its thread, so any clean-up has finished by then.
            RawAgent agent;
            agent.open(tree.root());
            agent.send(
                7, WriteMessage{"d/t", {false, {1'600'000'000, 0, true}}, 10, {5, 0, true}, 0644});
            // No EndMessage follows, so the write stays open until it is cancelled or the input
            // ends.
            agent.sendRaw(TypeCode(MessageType::Data), 7, "12345");
            // The temporary is there before the write is cut short.
            for (int i = 0; i < 200 && TempTree::names(tree.path("d")).size() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The wait above gives up after about a second (200 times 5 ms); this then reports
            // that the temporary never appeared beside t.
            EXPECT_EQ(TempTree::names(tree.path("d")).size(), 2u);
            if (c.cancel) {
                agent.send(7, CancelMessage{});
                EXPECT_EQ(agent.doneOf(7).outcome, DoneOutcome::Stopped);
            }
        }
        EXPECT_EQ(TempTree::names(tree.path("d")), std::vector<std::string>{"t"});
        EXPECT_EQ(TempTree::read(tree.path("d/t")), "old");
    }
}

}  // namespace
}  // namespace pairwell::testing
