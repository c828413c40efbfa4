// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pairwell {

// A short text held in the value itself (a time or a size as shown), so reading one costs no
// heap block. Longer input is cut at the capacity.
template <std::size_t Capacity>
class FixedText {
  public:
    FixedText() = default;
    FixedText(std::string_view text) { assign(text); }    // NOLINT: texts convert freely
    FixedText(const char* text) { assign(text); }         // NOLINT
    FixedText(const std::string& text) { assign(text); }  // NOLINT

    void assign(std::string_view text) {
        length_ = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
        std::memcpy(data_, text.data(), length_);
    }
    std::string_view view() const { return {data_, length_}; }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }
    bool empty() const { return length_ == 0; }
    std::size_t size() const { return length_; }

    friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
    friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const FixedText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const FixedText& a, const char* b) { return a.view() == b; }
    friend auto operator<=>(const FixedText& a, const FixedText& b) {
        return a.view() <=> b.view();
    }

  private:
    char data_[Capacity] = {};
    std::uint8_t length_ = 0;
};

// Room for "yyyy/mm/dd hh:mm:ss" and for any 64-bit size in decimal.
using ShortText = FixedText<23>;

}  // namespace pairwell
