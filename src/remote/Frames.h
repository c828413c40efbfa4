// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileTime.h"

namespace pairwell {

// The agent's wire: one text line (the hello) from the agent, then frames both ways. A frame is
// a fixed header, all integers little-endian,
//   u32 payload length | u16 type | u32 request id
// and the payload. Type 0 is never sent, so a stream of zeros is seen as garbage.
inline constexpr std::string_view kHelloWord = "pairwell-agent";
inline constexpr std::size_t kFrameHeaderSize = 10;
inline constexpr std::uint32_t kMaxFramePayload = 4u << 20;
// Longer than any hello: past it the far side is not an agent.
inline constexpr std::size_t kMaxHelloLength = 1024;

// The agent's first line: "pairwell-agent <min>-<max> <feature words...>\n".
struct Hello {
    std::uint16_t minVersion = 1;
    std::uint16_t maxVersion = 1;
    std::vector<std::string> features;  // each of 'a'..'z', '0'..'9', '-'

    bool operator==(const Hello& other) const = default;
};

std::string FormatHello(const Hello& hello);

// Reads the agent's hello from the first bytes the pipe gives, in any chunks. The bytes after
// the line are the first of the frames: rest() hands them on.
class HelloReader {
  public:
    enum class State { NeedMore, Done, Refused };

    State feed(std::string_view bytes);
    // The stream ended: refused unless the hello was read.
    State finish();
    State state() const { return state_; }
    const Hello& hello() const { return hello_; }
    const std::string& error() const { return error_; }
    // What came after the hello line.
    std::string takeRest() { return std::move(rest_); }

  private:
    State refuse(std::string message);
    State state_ = State::NeedMore;
    std::string line_;
    std::string rest_;
    Hello hello_;
    std::string error_;
};

// The version both sides speak (the highest), or nullopt with a message in why.
std::optional<std::uint16_t> AgreeVersion(const Hello& far, std::uint16_t ourMin,
                                          std::uint16_t ourMax, std::string& why);

struct Frame {
    std::uint16_t type = 0;
    std::uint32_t request = 0;
    std::string payload;

    bool operator==(const Frame& other) const = default;
};

// Appends integers, byte strings and times to a payload.
class WireWriter {
  public:
    explicit WireWriter(std::string& out) : out_(&out) {}
    void u8(std::uint8_t value);
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    // A u32 length, then the bytes.
    void bytes(std::string_view value);
    // An i64 of seconds and a u32 of nanoseconds; the zero time has 0xFFFFFFFF nanoseconds.
    void time(const FileTime& value);

  private:
    std::string* out_;
};

// Takes them back in the same order. A field that does not fit what is left fails the reader
// for good, so a caller reads every field and asks ok() once.
class WireReader {
  public:
    explicit WireReader(std::string_view in) : in_(in) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    std::string bytes();
    // A view into the payload, for a block of file data that should not be copied.
    std::string_view bytesView();
    FileTime time();

    bool ok() const { return ok_; }
    // The bytes not yet read: a count of elements larger than this cannot be true.
    std::size_t remaining() const { return in_.size(); }
    // Fails the reader, for a value out of its range.
    void fail() { ok_ = false; }
    // Every byte read, nothing failed: a payload with bytes left over is malformed.
    bool done() const { return ok_ && in_.empty(); }

  private:
    bool take(std::size_t count, std::string_view& part);
    std::string_view in_;
    bool ok_ = true;
};

// Writes the header of a frame of length payload bytes into at (kFrameHeaderSize bytes), for a
// payload already in place behind it: a big block goes out without a copy.
void PutFrameHeader(char* at, std::uint16_t type, std::uint32_t request, std::uint32_t length);

// Frames gathered into one buffer, so that many go out in one write.
class FrameEncoder {
  public:
    explicit FrameEncoder(std::uint32_t maxPayload = kMaxFramePayload) : max_(maxPayload) {}
    // Starts a frame: its payload is what the writer adds until end().
    WireWriter begin(std::uint16_t type, std::uint32_t request);
    // Closes the frame begun last; false (and the frame dropped) when its payload is too large,
    // false when no frame is open.
    bool end();
    // One whole frame.
    bool add(std::uint16_t type, std::uint32_t request, std::string_view payload);

    const std::string& bytes() const { return buffer_; }
    std::string take() { return std::exchange(buffer_, {}); }
    void clear() { buffer_.clear(); }

  private:
    std::uint32_t max_;
    std::string buffer_;
    std::size_t frameStart_ = 0;
    bool open_ = false;
};

// Cuts frames from a stream given in chunks of any size, as a pipe gives them. A broken stream
// (a length past the maximum, a type 0) stays broken: no frame is trusted after it.
class FrameDecoder {
  public:
    explicit FrameDecoder(std::uint32_t maxPayload = kMaxFramePayload) : max_(maxPayload) {}
    // False once the stream is broken.
    bool feed(std::string_view bytes);
    // The next whole frame, if the bytes fed hold one.
    std::optional<Frame> next();
    // The stream ended: false if it ended inside a frame, with the error saying where.
    bool finish();
    bool broken() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Bytes held that begin a frame not yet whole.
    std::size_t pending() const { return buffer_.size() - start_; }

  private:
    bool checkHeader();
    std::uint32_t max_;
    std::string buffer_;
    std::size_t start_ = 0;
    std::string error_;
};

}  // namespace pairwell
