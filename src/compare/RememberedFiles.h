// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileTime.h"

namespace pairwell {

// A file as the last verified sync left it, identical on both sides.
struct RememberedFile {
    std::int64_t size = 0;
    FileTime time1;  // its last-modified time in Folder 1
    FileTime time2;  // and in Folder 2
    bool operator==(const RememberedFile&) const = default;
};

// The files remembered for one pair, by path relative to the roots (bytes, as the file system
// gives them). Built once per run and looked up once per compared file: the paths live back to
// back in one buffer and an open-addressing table indexes them, so 100k records cost three
// allocations, not 100k.
class RememberedFiles {
  public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // Room for count records whose paths take pathBytes together.
    void reserve(std::size_t count, std::size_t pathBytes);
    // A path added again replaces its earlier record.
    void add(std::string_view path, const RememberedFile& file);
    // Many records at once (read back from the memory): appended without a look-up, then
    // indexed together by finishAppending, which runs far faster than one look-up per record
    // amid other work. Nothing may be looked up or added in between.
    void append(std::string_view path, const RememberedFile& file);
    void finishAppending();

    std::size_t size() const { return entries_.size(); }
    // The bytes of every path together.
    std::size_t pathBytes() const { return paths_.size(); }
    bool empty() const { return entries_.empty(); }
    // The record's number (0 .. size()-1, in the order added), kNone when path is not there.
    std::size_t indexOf(std::string_view path) const;
    // The same, trying the record numbered hint first: a comparison that walks the files in
    // the order the last sync recorded them passes the number after the last one found, and
    // then mostly reads the records in order instead of all over the table.
    std::size_t indexOf(std::string_view path, std::size_t hint) const {
        if (hint < entries_.size() && this->path(hint) == path)
            return hint;
        return indexOf(path);
    }
    const RememberedFile* find(std::string_view path) const {
        const std::size_t index = indexOf(path);
        return index == kNone ? nullptr : &entries_[index].file;
    }
    std::string_view path(std::size_t index) const {
        return std::string_view(paths_).substr(entries_[index].offset, entries_[index].length);
    }
    const RememberedFile& file(std::size_t index) const { return entries_[index].file; }

    // A digest of every record, whatever the order they were added in. It is kept with the
    // records to find them damaged, so it must never change for the same records. Summed as
    // records come, so that asking costs nothing when the records are written.
    std::uint64_t fingerprint() const { return fingerprint_; }

  private:
    struct Entry {
        std::size_t offset;
        std::size_t length;
        std::size_t hash;
        RememberedFile file;
    };
    void grow();
    // The slot holding path's entry, or the empty slot where it would go.
    std::size_t slotOf(std::string_view path, std::size_t hash) const;

    std::string paths_;
    std::vector<Entry> entries_;
    // Entry number + 1; 0 is an empty slot.
    std::vector<std::uint32_t> slots_;
    std::uint64_t fingerprint_ = 0;
};

}  // namespace pairwell
