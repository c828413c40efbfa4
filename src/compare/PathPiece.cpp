// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/PathPiece.h"

#include <cstring>
#include <new>

namespace pairwell {

struct PathRef::Piece {
    std::atomic<std::uint32_t> refs{1};
    std::uint32_t size = 0;
    // The bytes of the pieces from here up to the top one, without it: a path's length and
    // top are known without walking a deep tree's chain for every row.
    std::uint64_t belowTop = 0;
    Piece* parent = nullptr;  // holds one reference
    const Piece* top = this;
    char* text() { return reinterpret_cast<char*>(this + 1); }
    const char* text() const { return reinterpret_cast<const char*>(this + 1); }
};

PathRef PathRef::Make(const PathRef& parent, std::string_view text) {
    void* memory = ::operator new(sizeof(Piece) + text.size());
    auto* piece = new (memory) Piece;
    piece->size = static_cast<std::uint32_t>(text.size());
    std::memcpy(piece->text(), text.data(), text.size());
    piece->parent = parent.piece_;
    if (parent.piece_) {
        piece->belowTop = parent.piece_->belowTop + text.size();
        piece->top = parent.piece_->top;
    }
    parent.retain();
    PathRef made;
    made.piece_ = piece;
    return made;
}

void PathRef::retain() const {
    if (piece_)
        piece_->refs.fetch_add(1, std::memory_order_relaxed);
}

void PathRef::release() {
    // Up the chain in a loop: a deep tree would nest one call per level.
    Piece* p = piece_;
    piece_ = nullptr;
    // Only the holder of the last reference frees a piece; it then drops that piece's reference to
    // its parent, stopping at the first piece still in use.
    while (p && p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Piece* up = p->parent;
        p->~Piece();
        ::operator delete(p);
        p = up;
    }
}

std::string_view PathRef::text() const {
    return piece_ ? std::string_view(piece_->text(), piece_->size) : std::string_view();
}

PathRef PathRef::parent() const {
    PathRef up;
    if (piece_) {
        up.piece_ = piece_->parent;
        up.retain();
    }
    return up;
}

std::string_view PathRef::top() const {
    if (!piece_)
        return {};
    return std::string_view(piece_->top->text(), piece_->top->size);
}

std::size_t PathRef::length(bool withTop) const {
    if (!piece_)
        return 0;
    return static_cast<std::size_t>(piece_->belowTop) + (withTop ? piece_->top->size : 0);
}

void PathRef::append(std::string& out, bool withTop) const {
    const std::size_t total = length(withTop);
    // Filled from the end, as the chain runs from the bottom up.
    std::size_t end = out.size() + total;
    out.resize(end);
    for (Piece* p = piece_; p; p = p->parent) {
        if (!withTop && !p->parent)
            break;
        // For pieces /r/, a/ and b/ appended to an empty string, end starts at 7 and the copies
        // land at 5, 3 and 0.
        end -= p->size;
        std::memcpy(out.data() + end, p->text(), p->size);
    }
}

}  // namespace pairwell
