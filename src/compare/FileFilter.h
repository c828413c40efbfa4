// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// The extension of a path's file name: the text after the last "." of the name, of any length;
// "" when the name has no "." (a "." in a folder name does not count).
std::string_view GetExtension(std::string_view path);

// Splits extensions as typed in the filter dialog ("JPG, bmp,gif") into entries: each piece
// trimmed and lower-cased, empty pieces and repeats dropped, in the order typed. Pieces with
// characters other than letters and digits are dropped too.
std::vector<std::string> ParseTypedExtensions(std::string_view typed);

// Joins entries into the stored list form: a slash before each entry ("/jpg/gif").
std::string JoinFilterExts(const std::vector<std::string>& entries);
std::vector<std::string> SplitFilterExts(std::string_view filterExts);

// The active extension filter. Mode 1 takes only the listed extensions, mode 0 all but them;
// an empty list filters nothing.
class FileFilter {
  public:
    FileFilter() = default;
    FileFilter(std::string filterExts, std::int16_t filterMode) {
        set(std::move(filterExts), filterMode);
    }

    void set(std::string filterExts, std::int16_t filterMode);
    const std::string& FilterExts() const { return exts_; }
    std::int16_t FilterMode() const { return mode_; }

    // Whether the file at path takes part: a whole-entry match of its lower-cased extension.
    bool passes(std::string_view path) const;

  private:
    bool listed(std::string_view extension) const;

    std::string exts_;
    std::int16_t mode_ = 0;
    std::vector<std::string> entries_;
};

}  // namespace pairwell
