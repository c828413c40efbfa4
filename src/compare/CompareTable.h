// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "compare/CompareEntry.h"

namespace pairwell {

// A growable 0-based list of entries with a 32-bit count. Stored in fixed-size chunks, so
// growing never moves the entries already appended and never holds two copies of the list.
class CompareTable {
  public:
    static constexpr std::int32_t kChunk = 1024;

    std::int32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }

    CompareEntry& operator[](std::int32_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const CompareEntry& operator[](std::int32_t i) const { return chunks_[i / kChunk][i % kChunk]; }

    CompareEntry& append(CompareEntry entry) {
        if (count_ % kChunk == 0) {
            chunks_.emplace_back();
            chunks_.back().reserve(kChunk);
        }
        chunks_.back().push_back(std::move(entry));
        ++count_;
        return chunks_.back().back();
    }

    void clear() {
        chunks_.clear();
        chunks_.shrink_to_fit();
        count_ = 0;
    }

    template <typename F>
    void forEach(F&& f) const {
        for (const auto& chunk : chunks_)
            for (const auto& entry : chunk)
                f(entry);
    }

  private:
    std::vector<std::vector<CompareEntry>> chunks_;
    std::int32_t count_ = 0;
};

}  // namespace pairwell
