// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "remote/Frames.h"

namespace pairwell {
namespace {

// Feeds text whole, then byte by byte: both must read the same.
std::vector<HelloReader> ReadHello(const std::string& text) {
    // Callers rely on the order: index 0 saw the text in a single feed, index 1 saw one byte per
    // feed.
    std::vector<HelloReader> readers(2);
    readers[0].feed(text);
    // The loop goes on after a refusal, so a reader that has refused must also stay refused while
    // more bytes arrive.
    for (char c : text)
        readers[1].feed(std::string_view(&c, 1));
    return readers;
}

// Each text goes through both readers. An accepted one must give the expected fields and format
// back to the same text; a refused one must name its reason, which is looked for in the reader
// that got the text whole.
TEST(FramesTest, ReadsTheHelloAndRefusesWhatIsNotOne) {
    struct Case {
        std::string text;
        std::optional<Hello> hello;  // nullopt: refused
        std::string reason;          // a part of the refusal
    };
    // This phrase marks text that is no hello at all. A line that starts with the right word but
    // is malformed says "cannot read" instead, so the two kinds of refusal can be told apart.
    const std::string shell = "is your shell printing text?";
    // The accepted lines fix the form: a range from 1 to 65535 with the lower version first, then
    // lower-case features, each after exactly one space, and a bare newline. So "2-1", "0-1", a
    // trailing space and "\r\n" are refused. Text quoted in a refusal has its control bytes
    // replaced: the escape byte in "\x1b[1mhi" comes back as '?'.
    const std::vector<Case> cases = {
        {"pairwell-agent 1-1\n", Hello{1, 1, {}}, ""},
        {"pairwell-agent 1-3 trash hash-xxh3 v2-list\n",
         Hello{1, 3, {"trash", "hash-xxh3", "v2-list"}}, ""},
        {"pairwell-agent 65535-65535 a\n", Hello{65535, 65535, {"a"}}, ""},
        {"Welcome to nas\npairwell-agent 1-1\n", std::nullopt,
         shell + " It printed \"Welcome to nas\""},
        {"\npairwell-agent 1-1\n", std::nullopt, shell},
        {"pairwell\n", std::nullopt, shell},
        {"pairwell-agentX 1-1\n", std::nullopt, shell},
        {"PAIRWELL-AGENT 1-1\n", std::nullopt, shell},
        {"\x1b[1mhi\n", std::nullopt, "It printed \"?[1mhi\""},
        {"pairwell-agent 1\n", std::nullopt, "cannot read"},
        {"pairwell-agent 2-1\n", std::nullopt, "cannot read"},
        {"pairwell-agent 0-1\n", std::nullopt, "cannot read"},
        {"pairwell-agent a-b\n", std::nullopt, "cannot read"},
        {"pairwell-agent 1-65536\n", std::nullopt, "cannot read"},
        {"pairwell-agent 1-1 \n", std::nullopt, "cannot read"},
        {"pairwell-agent 1-1  x\n", std::nullopt, "cannot read"},
        {"pairwell-agent 1-1 Trash\n", std::nullopt, "cannot read"},
        {"pairwell-agent 1-1\r\n", std::nullopt, "cannot read"},
        {"pairwell-agent 1-1 " + std::string(2000, 'a') + "\n", std::nullopt, "longer than any"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<HelloReader> readers = ReadHello(c.text);
        for (const HelloReader& reader : readers) {
            if (c.hello) {
                // This is an assertion and not an expectation because the next lines read hello(),
                // which means something only once the state is Done.
                ASSERT_EQ(reader.state(), HelloReader::State::Done) << reader.error();
                EXPECT_EQ(reader.hello(), *c.hello);
                // Formatting must restore the text with its newline, so an accepted hello has one
                // spelling only.
                EXPECT_EQ(FormatHello(reader.hello()), c.text);
            } else {
                ASSERT_EQ(reader.state(), HelloReader::State::Refused);
            }
        }
        if (!c.hello) {
            // Fed byte by byte, a banner is refused at its first byte, before the line is seen.
            const std::string& whole = readers[0].error();
            EXPECT_NE(whole.find(c.reason), std::string::npos) << whole;
            // Only the kind of refusal has to agree. For "Welcome to nas" the byte-wise reader
            // gives up at "W" and cannot quote the line the other one quotes.
            EXPECT_EQ(readers[1].error().find(shell) != std::string::npos,
                      whole.find(shell) != std::string::npos)
                << readers[1].error();
        }
    }
}

// feed() refuses as soon as a byte cannot belong to a hello, while a correct beginning stays at
// NeedMore until finish() reports that the stream has ended. The message then depends on whether
// some bytes had arrived or none.
TEST(FramesTest, ABannerIsRefusedAtItsFirstByteAndAnEndedStreamSaysWhere) {
    HelloReader banner;
    // A far shell that prints and then waits must not keep the client waiting for a line.
    EXPECT_EQ(banner.feed("L"), HelloReader::State::Refused);
    EXPECT_NE(banner.error().find("is your shell printing text?"), std::string::npos);

    HelloReader partial;
    EXPECT_EQ(partial.feed("pairwell-ag"), HelloReader::State::NeedMore);
    EXPECT_EQ(partial.feed("ent 1-"), HelloReader::State::NeedMore);
    EXPECT_EQ(partial.finish(), HelloReader::State::Refused);
    EXPECT_NE(partial.error().find("in the middle of the agent's hello"), std::string::npos)
        << partial.error();

    HelloReader silent;
    EXPECT_EQ(silent.finish(), HelloReader::State::Refused);
    EXPECT_NE(silent.error().find("closed the connection before the agent started"),
              std::string::npos);
}

// A single read from the pipe may carry the end of the hello together with frames. The reader must
// hand those extra bytes over through takeRest(), or the decoder would start in the middle of a
// frame.
TEST(FramesTest, TheBytesAfterTheHelloAreTheFirstFrames) {
    FrameEncoder encoder;
    encoder.add(3, 7, "first");
    // The newline in this payload must not be taken for the end of a line, and the explicit length
    // of 2 keeps the NUL, at which a plain literal would stop.
    encoder.add(4, 8, std::string("\0\n", 2));
    std::string stream = "pairwell-agent 1-2 trash\n" + encoder.bytes();
    // The hello line is 25 bytes long. A cut at 25 or later completes it in the first feed, so a
    // cut at 30 leaves 5 bytes of a frame header in takeRest(); a smaller cut needs the second
    // feed.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        HelloReader hello;
        FrameDecoder decoder;
        ASSERT_NE(hello.feed(stream.substr(0, cut)), HelloReader::State::Refused);
        if (hello.state() == HelloReader::State::Done) {
            // The rest comes before the remaining stream in these two calls, because the decoder
            // needs the bytes in the order they were sent.
            decoder.feed(hello.takeRest());
            decoder.feed(stream.substr(cut));
        } else {
            ASSERT_EQ(hello.feed(stream.substr(cut)), HelloReader::State::Done);
            decoder.feed(hello.takeRest());
        }
        EXPECT_EQ(decoder.next(), (Frame{3, 7, "first"}));
        EXPECT_EQ(decoder.next(), (Frame{4, 8, std::string("\0\n", 2)}));
        EXPECT_FALSE(decoder.next());
        EXPECT_TRUE(decoder.finish());
    }
}

// AgreeVersion picks the lower of the two maxima when the ranges overlap; otherwise it returns
// nothing and fills the reason.
TEST(FramesTest, AgreesOnTheHighestCommonVersionOrSaysWhichSideIsBehind) {
    struct Case {
        Hello far;
        std::uint16_t ourMin, ourMax;
        std::optional<std::uint16_t> agreed;
        std::string reason;
    };
    // Far 1-3 against our 2-5 shares 2 and 3, so 3 is agreed; far 4-6 against 2-5 gives 5. In the
    // refusals a range of one version is written as "1", not "1-1".
    const std::vector<Case> cases = {
        {{1, 1, {}}, 1, 1, 1, ""},
        {{1, 3, {}}, 2, 5, 3, ""},
        {{4, 6, {}}, 2, 5, 5, ""},
        {{1, 1, {}},
         2,
         3,
         std::nullopt,
         "speaks protocol 1, this program 2-3: the far one is older"},
        {{4, 9, {}},
         1,
         3,
         std::nullopt,
         "speaks protocol 4-9, this program 1-3: the far one is newer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatHello(c.far));
        std::string why;
        EXPECT_EQ(AgreeVersion(c.far, c.ourMin, c.ourMax, why), c.agreed);
        if (!c.agreed) {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
            EXPECT_NE(why.find("install the same version"), std::string::npos) << why;
        }
    }
}

// The fixed frames are the edge cases: an empty payload, the largest type and request, zero bytes
// that could pass for a header, and a payload of exactly max bytes. max must be at least 1000, or
// the encoder would refuse the fourth frame.
std::vector<Frame> SomeFrames(std::uint32_t max) {
    std::vector<Frame> frames = {
        {1, 0, ""},
        {0xFFFF, 0xFFFFFFFF, "x"},
        {2, 1, std::string("\0\0\0\0\0\0\0\0\0\0\0\0", 12)},
        {7, 0x01020304, std::string(1000, '\xAB')},
        {9, 42, std::string(max, 'm')},
    };
    // The fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int i = 0; i < 20; ++i) {
        std::string payload(random() % 300, '\0');
        for (char& c : payload)
            c = static_cast<char>(random());
        // Types start at 1 because the encoder refuses type 0.
        frames.push_back({static_cast<std::uint16_t>(1 + random() % 60000),
                          static_cast<std::uint32_t>(random()), payload});
    }
    return frames;
}

// max has to be the limit the decoder is given as well; a frame the encoder refuses is missing
// from the stream, hence the check on each add.
std::string Encode(const std::vector<Frame>& frames, std::uint32_t max) {
    FrameEncoder encoder(max);
    for (const Frame& frame : frames)
        EXPECT_TRUE(encoder.add(frame.type, frame.request, frame.payload));
    return encoder.take();
}

// Feeds the stream in the chunk sizes chunkSize gives, taking frames as they complete.
std::vector<Frame> Decode(const std::string& stream, std::uint32_t max,
                          const std::function<std::size_t()>& chunkSize) {
    FrameDecoder decoder(max);
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size();) {
        // The last chunk is cut to what is left. chunkSize must give at least 1, or the loop would
        // not advance.
        std::size_t size = std::min(chunkSize(), stream.size() - at);
        EXPECT_TRUE(decoder.feed(std::string_view(stream).substr(at, size))) << decoder.error();
        at += size;
        // One chunk may complete several frames or none, so the decoder is drained after each
        // feed.
        while (auto frame = decoder.next())
            frames.push_back(std::move(*frame));
    }
    EXPECT_TRUE(decoder.finish()) << decoder.error();
    EXPECT_EQ(decoder.pending(), 0u);
    return frames;
}

// The same frames must come out however the stream is split, which covers cuts inside a header,
// inside a payload and across several frames.
TEST(FramesTest, FramesComeBackWholeWhateverChunksThePipeGives) {
    constexpr std::uint32_t kMax = 5000;
    const std::vector<Frame> frames = SomeFrames(kMax);
    const std::string stream = Encode(frames, kMax);
    {
        SCOPED_TRACE("whole");
        EXPECT_EQ(Decode(stream, kMax, [&] { return stream.size(); }), frames);
    }
    {
        SCOPED_TRACE("byte by byte");
        EXPECT_EQ(Decode(stream, kMax, [] { return std::size_t(1); }), frames);
    }
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("random chunks, seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Chunks run from 1 to 7000 bytes. The largest frame takes 5010 with its header, so a
        // chunk can hold a whole frame and parts of its neighbours.
        EXPECT_EQ(Decode(stream, kMax, [&] { return std::size_t(1 + random() % 7000); }), frames);
    }
}

// Both ends apply the same limit to the payload, without the header. A refused frame leaves the
// encoder as it was and still usable, whereas a refused header ends the decoder for good.
TEST(FramesTest, AFrameTooLargeIsRefusedOnBothSides) {
    constexpr std::uint32_t kMax = 100;
    FrameEncoder encoder(kMax);
    ASSERT_TRUE(encoder.add(1, 1, "kept"));
    EXPECT_FALSE(encoder.end());  // no frame is open: the one added is closed
    const std::string before = encoder.bytes();
    EXPECT_FALSE(encoder.add(1, 2, std::string(kMax + 1, 'x')));
    WireWriter writer = encoder.begin(1, 3);
    // bytes() writes a four-byte length first, so the payload grows to 104 against a limit of 100.
    // The frame is refused when end() closes it.
    writer.bytes(std::string(kMax, 'y'));  // 4 more for the length
    EXPECT_FALSE(encoder.end());
    EXPECT_FALSE(encoder.add(0, 4, "type 0 is never sent"));
    EXPECT_EQ(encoder.bytes(), before);  // nothing of the refused frames is left
    // Exactly 100 bytes still fit, and the encoder takes them after three refusals.
    EXPECT_TRUE(encoder.add(1, 5, std::string(kMax, 'z')));

    // The decoder refuses on the header alone: it never waits for a payload it will not take.
    std::string header;
    // The header is the payload length, the type and the request: 4 + 2 + 4 = 10 bytes. Each
    // writer appends to the same string.
    WireWriter(header).u32(kMax + 1);
    WireWriter(header).u16(1);
    WireWriter(header).u32(9);
    FrameDecoder decoder(kMax);
    // Nine bytes pass although the length is already among them: the header is judged once its
    // tenth byte is there.
    EXPECT_TRUE(decoder.feed(header.substr(0, 9)));
    EXPECT_FALSE(decoder.feed(header.substr(9)));
    EXPECT_NE(decoder.error().find("frame of 101 bytes, more than a frame may hold (100)"),
              std::string::npos)
        << decoder.error();
    EXPECT_FALSE(decoder.next());
    EXPECT_FALSE(decoder.feed(encoder.bytes()));  // no frame is trusted after a broken one
    EXPECT_FALSE(decoder.next());
    EXPECT_FALSE(decoder.finish());
}

// The stream may end between frames but not inside one. Frames completed before the cut still come
// out, and the error counts how far the broken one had come.
TEST(FramesTest, AStreamCutInsideAFrameSaysWhere) {
    FrameEncoder encoder;
    encoder.add(1, 1, "abc");
    encoder.add(2, 2, "defgh");
    const std::string stream = encoder.bytes();
    // The first frame ends at 10 + 3 = 13 and the stream at 13 + 15 = 28, so 0, 13 and 28 are the
    // clean ends.
    const std::size_t firstEnd = kFrameHeaderSize + 3;
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        FrameDecoder decoder;
        decoder.feed(stream.substr(0, cut));
        int whole = 0;
        while (decoder.next())
            ++whole;
        bool atBoundary = cut == 0 || cut == firstEnd || cut == stream.size();
        EXPECT_EQ(decoder.finish(), atBoundary) << decoder.error();
        EXPECT_EQ(whole, cut >= stream.size() ? 2 : cut >= firstEnd ? 1 : 0);
        // This is the offset within the frame that is cut. A cut at 20 gives 7, reported as 7 of
        // 10 header bytes; a cut at 25 gives 12, which is 2 bytes into the payload.
        std::size_t into = cut >= firstEnd ? cut - firstEnd : cut;
        if (!atBoundary && into < kFrameHeaderSize) {
            EXPECT_NE(decoder.error().find("inside a frame's header (" + std::to_string(into) +
                                           " of 10 bytes)"),
                      std::string::npos)
                << decoder.error();
        }
        if (!atBoundary && into >= kFrameHeaderSize) {
            EXPECT_NE(decoder.error().find("inside a frame (" +
                                           std::to_string(into - kFrameHeaderSize) + " of its"),
                      std::string::npos)
                << decoder.error();
        }
    }
}

// The decoder must report such bytes as broken and not wait for more. A run of zeros has a valid
// length of 0 and fails by its type 0; the last entry has a valid type and fails by its length.
TEST(FramesTest, GarbageBreaksTheStream) {
    const std::vector<std::string> garbage = {
        "Last login: Mon Jan  4 03:00:00 2027 from 10.0.0.2\n",
        std::string(64, '\0'),
        "pairwell-agent 1-1\n",  // a second hello where frames belong
        std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x00\x00", 10),
    };
    for (const std::string& bytes : garbage) {
        SCOPED_TRACE(bytes);
        FrameDecoder decoder;
        decoder.feed(bytes);
        EXPECT_FALSE(decoder.next());
        EXPECT_TRUE(decoder.broken());
        EXPECT_NE(decoder.error().find("the stream is not the agent's"), std::string::npos)
            << decoder.error();
    }
}

TEST(FramesTest, FieldsComeBackInOrderAndAShortPayloadFails) {
    // Nanoseconds stay between 0 and 999'999'999 even when the seconds are negative, and the
    // smallest 64-bit value checks that the seconds keep their sign and full width.
    const FileTime times[] = {FileTime::zero(),
                              {0, 0, true},
                              {-1, 999'999'999, true},
                              {std::numeric_limits<std::int64_t>::min(), 1, true},
                              {1'767'225'600, 123'456'789, true}};
    // A NUL and a byte above 0x7F show that a string travels by its length, without a terminator.
    const std::string bytes("a\0b\xFF", 4);
    std::string payload;
    WireWriter writer(payload);
    writer.u8(0xFE);
    writer.u16(0xBEEF);
    writer.u32(0xDEADBEEF);
    writer.u64(0x0123456789ABCDEFull);
    writer.i64(-2);
    writer.bytes(bytes);
    writer.bytes("");
    for (const FileTime& time : times)
        writer.time(time);
    EXPECT_EQ(payload.substr(1, 2), "\xEF\xBE");  // little-endian on the wire

    // The reads must follow the order of the writes, since the payload carries no field names. The
    // reader is returned too, so that callers can ask how it ended.
    auto readAll = [&](std::string_view in) {
        WireReader reader(in);
        bool same = reader.u8() == 0xFE && reader.u16() == 0xBEEF && reader.u32() == 0xDEADBEEF &&
                    reader.u64() == 0x0123456789ABCDEFull && reader.i64() == -2 &&
                    reader.bytes() == bytes && reader.bytesView().empty();
        // The read stands before same in the condition, so a time is consumed even after an
        // earlier mismatch and the next one starts at the right byte.
        for (const FileTime& time : times)
            same = reader.time() == time && same;
        return std::pair<bool, WireReader>(same, reader);
    };
    auto [same, reader] = readAll(payload);
    EXPECT_TRUE(same);
    EXPECT_TRUE(reader.done());
    EXPECT_FALSE(readAll(payload + "x").second.done());  // bytes left over
    for (std::size_t cut = 0; cut < payload.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(readAll(payload.substr(0, cut)).second.ok());
    }

    std::string longer;
    // The length promises 5 bytes and 4 follow. The reader gives an empty string, not the part it
    // has, and stays failed.
    WireWriter(longer).u32(5);
    longer += "abcd";
    WireReader tooShort(longer);
    EXPECT_EQ(tooShort.bytes(), "");
    EXPECT_FALSE(tooShort.ok());

    // The first value is the smallest that is out of range, the second lies near the top of the
    // 32-bit field.
    for (std::uint32_t nanoseconds : {1'000'000'000u, 0xFFFFFFFEu}) {
        std::string time;
        WireWriter(time).i64(5);
        WireWriter(time).u32(nanoseconds);
        WireReader badTime(time);
        badTime.time();
        EXPECT_FALSE(badTime.ok()) << nanoseconds;
    }
}

}  // namespace
}  // namespace pairwell
