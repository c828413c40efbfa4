// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace pairwell {

// A shared piece of a path: a root, or one folder name with its separator below its parent.
// The rows of a folder share its piece, so each level of a deep tree is held once.
class PathRef {
  public:
    PathRef() = default;
    PathRef(const PathRef& other) : piece_(other.piece_) { retain(); }
    PathRef(PathRef&& other) noexcept : piece_(other.piece_) { other.piece_ = nullptr; }
    PathRef& operator=(const PathRef& other) {
        if (piece_ != other.piece_) {
            PathRef copy(other);
            std::swap(piece_, copy.piece_);
        }
        return *this;
    }
    PathRef& operator=(PathRef&& other) noexcept {
        std::swap(piece_, other.piece_);
        return *this;
    }
    ~PathRef() { release(); }

    // A piece of text below parent; no parent makes a top piece (a root).
    static PathRef Make(const PathRef& parent, std::string_view text);

    explicit operator bool() const { return piece_ != nullptr; }
    bool operator==(const PathRef& other) const { return piece_ == other.piece_; }
    std::string_view text() const;
    PathRef parent() const;
    // The piece at the top of the chain: the root the path starts from.
    std::string_view top() const;
    // The whole path, the top piece first; below the top only, without it.
    void appendTo(std::string& out) const { append(out, true); }
    void appendBelowTop(std::string& out) const { append(out, false); }
    // The lengths of what appendTo and appendBelowTop add.
    std::size_t size() const { return length(true); }
    std::size_t sizeBelowTop() const { return length(false); }

  private:
    struct Piece;
    void retain() const;
    void release();
    void append(std::string& out, bool withTop) const;
    std::size_t length(bool withTop) const;

    Piece* piece_ = nullptr;
};

}  // namespace pairwell
