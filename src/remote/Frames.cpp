// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/Frames.h"

#include <algorithm>

namespace pairwell {
namespace {

// The trailing space is part of the prefix, so "pairwell-agents" is refused and what follows the
// match begins with the version range.
constexpr std::string_view kHelloStart = "pairwell-agent ";
constexpr std::uint32_t kNoTime = 0xFFFFFFFFu;

// At most a line of what the far side printed, control bytes as '?', for a message.
std::string Shown(std::string_view text) {
    constexpr std::size_t kShown = 80;
    std::string out;
    for (unsigned char c : text.substr(0, std::min(text.size(), kShown)))
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    if (text.size() > kShown)
        out += "...";
    return out;
}

bool ReadNumber(std::string_view digits, std::uint16_t& value) {
    if (digits.empty() || digits.size() > 5)
        return false;
    // At most five digits get here, so number stays at or below 99999 and cannot overflow; 65536
    // to 99999 are refused after the loop.
    std::uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (number == 0 || number > 0xFFFF)
        return false;
    value = static_cast<std::uint16_t>(number);
    return true;
}

bool IsFeatureWord(std::string_view word) {
    if (word.empty())
        return false;
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// The line after "pairwell-agent ", up to its newline.
std::optional<Hello> ParseHelloWords(std::string_view words) {
    Hello hello;
    // For "1-3 a b" the range is "1-3" and the loop below takes "a", then "b"; with no space, npos
    // makes the range the whole text.
    std::size_t space = words.find(' ');
    std::string_view range = words.substr(0, space);
    std::size_t dash = range.find('-');
    if (dash == std::string_view::npos || !ReadNumber(range.substr(0, dash), hello.minVersion) ||
        !ReadNumber(range.substr(dash + 1), hello.maxVersion) ||
        hello.minVersion > hello.maxVersion)
        return std::nullopt;
    while (space != std::string_view::npos) {
        words.remove_prefix(space + 1);
        space = words.find(' ');
        std::string_view word = words.substr(0, space);
        if (!IsFeatureWord(word))
            return std::nullopt;
        hello.features.emplace_back(word);
    }
    return hello;
}

// Walks from the last byte to the first, so byte 0 ends lowest whatever the machine's own byte
// order: 2C 01 gives 300. The cast to unsigned char keeps bytes of 0x80 and up from spreading
// their sign bit.
std::uint64_t Load(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Writes only the low size bytes, lowest first: 300 in four bytes is 2C 01 00 00.
void Store(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i, value >>= 8)
        out += static_cast<char>(value & 0xFF);
}

}  // namespace

// The features go out unchecked; one with a character outside IsFeatureWord's set makes the reader
// refuse the whole hello.
std::string FormatHello(const Hello& hello) {
    std::string line(kHelloStart);
    line += std::to_string(hello.minVersion) + "-" + std::to_string(hello.maxVersion);
    for (const std::string& feature : hello.features)
        line += " " + feature;
    return line + "\n";
}

HelloReader::State HelloReader::refuse(std::string message) {
    error_ = std::move(message);
    return state_ = State::Refused;
}

HelloReader::State HelloReader::feed(std::string_view bytes) {
    if (state_ != State::NeedMore)
        return state_;
    std::size_t newline = bytes.find('\n');
    line_ += bytes.substr(0, newline);
    // Only as much as has arrived is compared: "pair" may still become a hello, while "Welcome" is
    // refused at its first chunk without waiting for a newline. A finished line shorter than the
    // prefix cannot become one.
    std::size_t compared = std::min(line_.size(), kHelloStart.size());
    bool ended = newline != std::string_view::npos;
    if (line_.compare(0, compared, kHelloStart.substr(0, compared)) != 0 ||
        (ended && line_.size() < kHelloStart.size()))
        return refuse(
            "the far side printed text before the agent started: is your shell "
            "printing text? It printed \"" +
            Shown(line_) + "\"");
    if (line_.size() > kMaxHelloLength)
        return refuse("the far side's first line is longer than any agent's hello: \"" +
                      Shown(line_) + "\"");
    if (!ended)
        return state_;
    std::optional<Hello> hello =
        ParseHelloWords(std::string_view(line_).substr(kHelloStart.size()));
    if (!hello)
        return refuse("the far side's agent said a hello this program cannot read: \"" +
                      Shown(line_) + "\"");
    hello_ = std::move(*hello);
    // One read may bring the hello and the first frames together; these bytes must go to the frame
    // decoder before anything read later, or the stream loses its place.
    rest_ = std::string(bytes.substr(newline + 1));
    return state_ = State::Done;
}

HelloReader::State HelloReader::finish() {
    if (state_ != State::NeedMore)
        return state_;
    if (line_.empty())
        return refuse("the far side closed the connection before the agent started");
    return refuse("the far side closed the connection in the middle of the agent's hello: \"" +
                  Shown(line_) + "\"");
}

std::optional<std::uint16_t> AgreeVersion(const Hello& far, std::uint16_t ourMin,
                                          std::uint16_t ourMax, std::string& why) {
    // The common range runs from the higher minimum to the lower maximum: far 1-3 and ours 2-5
    // give 2 to 3, so 3. Far 1-1 and ours 2-3 give 2 to 1, which is empty.
    std::uint16_t low = std::max(far.minVersion, ourMin);
    std::uint16_t high = std::min(far.maxVersion, ourMax);
    if (low <= high)
        return high;
    auto range = [](std::uint16_t min, std::uint16_t max) {
        return min == max ? std::to_string(min) : std::to_string(min) + "-" + std::to_string(max);
    };
    // With no overlap one range lies wholly below the other, so a single comparison tells older
    // from newer.
    why = "the far side's pairwell-cli speaks protocol " + range(far.minVersion, far.maxVersion) +
          ", this program " + range(ourMin, ourMax) + ": the far one is " +
          (far.maxVersion < ourMin ? "older" : "newer") +
          "; install the same version of Pairwell on both machines";
    return std::nullopt;
}

void WireWriter::u8(std::uint8_t value) {
    Store(*out_, value, 1);
}
void WireWriter::u16(std::uint16_t value) {
    Store(*out_, value, 2);
}
void WireWriter::u32(std::uint32_t value) {
    Store(*out_, value, 4);
}
void WireWriter::u64(std::uint64_t value) {
    Store(*out_, value, 8);
}

void WireWriter::bytes(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    out_->append(value);
}

// Takes 12 bytes either way. An invalid time goes out with 0 seconds because the reader takes the
// marker with no other value.
void WireWriter::time(const FileTime& value) {
    i64(value.valid ? value.seconds : 0);
    u32(value.valid ? static_cast<std::uint32_t>(value.nanoseconds) : kNoTime);
}

// The one place that tests bounds. After a failure ok_ stays false and later reads give 0 or
// empty, so a zero counts only while ok() holds.
bool WireReader::take(std::size_t count, std::string_view& part) {
    if (!ok_ || in_.size() < count) {
        ok_ = false;
        return false;
    }
    part = in_.substr(0, count);
    in_.remove_prefix(count);
    return true;
}

std::uint8_t WireReader::u8() {
    std::string_view part;
    return take(1, part) ? static_cast<std::uint8_t>(Load(part)) : 0;
}
std::uint16_t WireReader::u16() {
    std::string_view part;
    return take(2, part) ? static_cast<std::uint16_t>(Load(part)) : 0;
}
std::uint32_t WireReader::u32() {
    std::string_view part;
    return take(4, part) ? static_cast<std::uint32_t>(Load(part)) : 0;
}
std::uint64_t WireReader::u64() {
    std::string_view part;
    return take(8, part) ? Load(part) : 0;
}

// The view points into the text given to the constructor and is valid only as long as that text
// is.
std::string_view WireReader::bytesView() {
    std::uint32_t size = u32();
    std::string_view part;
    return take(size, part) ? part : std::string_view();
}

std::string WireReader::bytes() {
    return std::string(bytesView());
}

FileTime WireReader::time() {
    std::int64_t seconds = i64();
    std::uint32_t nanoseconds = u32();
    if (!ok_)
        return {};
    if (nanoseconds == kNoTime && seconds == 0)
        return FileTime::zero();
    // The marker with seconds other than 0 ends here too, as it is above the limit.
    if (nanoseconds > 999'999'999u) {
        ok_ = false;
        return {};
    }
    return {seconds, static_cast<std::int32_t>(nanoseconds), true};
}

// Each begin needs its end() before the next begin, take or clear: until then the length field
// holds 0 and frameStart_ points into buffer_.
WireWriter FrameEncoder::begin(std::uint16_t type, std::uint32_t request) {
    frameStart_ = buffer_.size();
    open_ = true;
    Store(buffer_, 0, 4);  // the length, set by end()
    Store(buffer_, type, 2);
    Store(buffer_, request, 4);
    return WireWriter(buffer_);
}

bool FrameEncoder::end() {
    if (!open_)
        return false;
    open_ = false;
    std::size_t size = buffer_.size() - frameStart_ - kFrameHeaderSize;
    bool typeZero = buffer_[frameStart_ + 4] == 0 && buffer_[frameStart_ + 5] == 0;
    if (size > max_ || typeZero) {
        buffer_.resize(frameStart_);
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i)
        buffer_[frameStart_ + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return true;
}

// Writes the same layout as FrameEncoder but checks neither the type nor the length; both are the
// caller's to keep in range.
void PutFrameHeader(char* at, std::uint16_t type, std::uint32_t request, std::uint32_t length) {
    std::string header;
    Store(header, length, 4);
    Store(header, type, 2);
    Store(header, request, 4);
    std::copy(header.begin(), header.end(), at);
}

bool FrameEncoder::add(std::uint16_t type, std::uint32_t request, std::string_view payload) {
    // Tested before the copy, so a payload too large never enters the buffer; end() still refuses
    // type 0.
    if (payload.size() > max_)
        return false;
    begin(type, request);
    buffer_.append(payload);
    return end();
}

bool FrameDecoder::checkHeader() {
    // True here means nothing wrong so far, not that a header is present, so next() tests
    // pending() itself.
    if (pending() < kFrameHeaderSize)
        return true;
    std::string_view header(buffer_.data() + start_, kFrameHeaderSize);
    auto size = static_cast<std::uint32_t>(Load(header.substr(0, 4)));
    auto type = static_cast<std::uint16_t>(Load(header.substr(4, 2)));
    // Judged from the header alone, so the buffer is not left growing for a length no frame may
    // have.
    if (size > max_)
        error_ = "the far side sent a frame of " + std::to_string(size) +
                 " bytes, more than a frame may hold (" + std::to_string(max_) +
                 "): the stream is not the agent's";
    else if (type == 0)
        error_ = "the far side sent a frame of type 0: the stream is not the agent's";
    return error_.empty();
}

bool FrameDecoder::feed(std::string_view bytes) {
    if (broken())
        return false;
    // Consumed bytes are dropped once they are most of the buffer: the copy stays cheap.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
    return checkHeader();
}

std::optional<Frame> FrameDecoder::next() {
    // The header is checked again because the last next() moved start_ to a frame feed() did not
    // look at.
    if (broken() || !checkHeader() || pending() < kFrameHeaderSize)
        return std::nullopt;
    std::string_view header(buffer_.data() + start_, kFrameHeaderSize);
    auto size = static_cast<std::uint32_t>(Load(header.substr(0, 4)));
    // pending() is at least the header size here, so the subtraction cannot wrap.
    if (pending() - kFrameHeaderSize < size)
        return std::nullopt;
    Frame frame;
    frame.type = static_cast<std::uint16_t>(Load(header.substr(4, 2)));
    frame.request = static_cast<std::uint32_t>(Load(header.substr(6, 4)));
    frame.payload.assign(buffer_, start_ + kFrameHeaderSize, size);
    start_ += kFrameHeaderSize + size;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return frame;
}

bool FrameDecoder::finish() {
    if (broken())
        return false;
    // Whole frames not yet taken count as held as well, so next() must be called until it returns
    // nothing before this.
    std::size_t held = pending();
    if (held == 0)
        return true;
    if (held < kFrameHeaderSize) {
        error_ = "the stream ended inside a frame's header (" + std::to_string(held) + " of " +
                 std::to_string(kFrameHeaderSize) + " bytes)";
    } else {
        // With 13 bytes held and a length of 20, the message says 3 of its 20 bytes.
        auto size = Load(std::string_view(buffer_.data() + start_, 4));
        error_ = "the stream ended inside a frame (" + std::to_string(held - kFrameHeaderSize) +
                 " of its " + std::to_string(size) + " bytes)";
    }
    return false;
}

}  // namespace pairwell
