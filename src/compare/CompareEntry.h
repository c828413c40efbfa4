// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compare/FixedText.h"
#include "compare/MemoryVerdictCode.h"
#include "compare/PathPiece.h"
#include "compare/SyncCode.h"
#include "platform/FileTime.h"

namespace pairwell {

// One file seen under both roots. A handle: the row it shows is shared with the copies of the
// entry (the combined list holds the same rows as its two sources), only the code is its own.
// Changing anything but the code gives this entry a row of its own first.
class CompareEntry {
  public:
    CompareEntry() = default;
    CompareEntry(const CompareEntry& other)
        : row_(other.row_), code_(other.code_), verdict_(other.verdict_) {
        retain();
    }
    CompareEntry(CompareEntry&& other) noexcept
        : row_(other.row_), code_(other.code_), verdict_(other.verdict_) {
        other.row_ = nullptr;
    }
    CompareEntry& operator=(const CompareEntry& other) {
        CompareEntry copy(other);
        swap(copy);
        return *this;
    }
    CompareEntry& operator=(CompareEntry&& other) noexcept {
        swap(other);
        return *this;
    }
    ~CompareEntry() { release(); }

    // Full paths as the file system gives them; "" where the entry has none.
    std::string File1() const { return file(0); }
    std::string File2() const { return file(1); }
    // The same path added to the end of out (0 for Folder 1): no string of its own is built.
    void AppendFile(int side, std::string& out) const;
    // The times as shown: "yyyy/mm/dd hh:mm:ss", or the texts the comparison gives a file it
    // did not find.
    ShortText MD1() const { return timeText(0); }
    ShortText MD2() const { return timeText(1); }
    // Sizes in decimal; "" when the file does not exist on that side.
    ShortText Size1() const { return sizeText(0); }
    ShortText Size2() const { return sizeText(1); }
    // Whether Size1() / Size2() would give a text, without formatting it.
    bool HasSize1() const { return hasSizeText(0); }
    bool HasSize2() const { return hasSizeText(1); }
    // The sizes as numbers: nothing where there is no file, or a text given by hand is no
    // number.
    std::optional<std::int64_t> Bytes1() const { return bytes(0); }
    std::optional<std::int64_t> Bytes2() const { return bytes(1); }
    pairwell::SyncCode SyncCode() const { return code_; }
    // The times behind MD1 and MD2 at full precision, so a copy can tell whether a target
    // changed after the comparison. Zero where the file was missing.
    FileTime Time1() const { return time(0); }
    FileTime Time2() const { return time(1); }

    // The path below root on one side (0 for Folder 1); every path of a list starts with its
    // root as the comparison recorded it.
    std::string RelativeTo(int side, std::string_view root) const;
    // Whether the entry names a file on that side (0 for Folder 1), without building the path.
    bool HasPath(int side) const;
    // Whether a path was given whole (setFile1, setFile2) rather than built below its root.
    bool HasGivenPath() const;

    void setSyncCode(pairwell::SyncCode code) { code_ = code; }
    // Both copies changed since the last sync, or one changed while the other was deleted:
    // the row is shown as a conflict whatever direction it proposes.
    bool Conflict() const { return IsConflictVerdict(verdict_); }
    // What the memory of the last sync made of the row, whatever direction the user gives it
    // since: the direction panel explains the row by it.
    MemoryVerdict Verdict() const { return verdict_; }
    void setVerdict(MemoryVerdict verdict) { verdict_ = verdict; }

    // The paths as the walk found them: name in folder (a chain under the walked side's root),
    // the other side's path being otherRoot followed by the same path below the root.
    void setPaths(int walkedSide, const PathRef& folder, std::string_view name,
                  const PathRef& otherRoot);
    // A path given whole, for one side: a counterpart spelt otherwise below the root, or an
    // entry built from texts.
    void setFile1(std::string path) { setFile(0, std::move(path)); }
    void setFile2(std::string path) { setFile(1, std::move(path)); }
    // The same paths as row; keepSide 0 or 1 keeps only that side's path.
    void setPathsOf(const CompareEntry& row, std::optional<int> keepSide = std::nullopt);

    // A file as read from the disk: its time shown formatted, its size where it was read.
    void setRead1(const FileTime& time, std::optional<std::int64_t> size) {
        setRead(0, time, size);
    }
    void setRead2(const FileTime& time, std::optional<std::int64_t> size) {
        setRead(1, time, size);
    }
    // A Folder 2 file that is not there, as the comparison shows it: midnight alone, no size.
    void setMissingFile2();
    void setTime1(const FileTime& time) { setTime(0, time); }
    void setTime2(const FileTime& time) { setTime(1, time); }
    // Texts given as they are, for entries built by hand.
    void setMD1(std::string_view text) { setLiteralTime(0, text); }
    void setMD2(std::string_view text) { setLiteralTime(1, text); }
    void setSize1(std::string_view text) { setLiteralSize(0, text); }
    void setSize2(std::string_view text) { setLiteralSize(1, text); }

    bool operator==(const CompareEntry& other) const;

    // Waits for the memory being readied for more rows; called when no more rows are coming
    // soon, so that no thread of it outlives the walks.
    static void SettleRowMemory();

  private:
    struct Row;

    void retain() const;
    void release();
    void swap(CompareEntry& other) noexcept {
        std::swap(row_, other.row_);
        std::swap(code_, other.code_);
        std::swap(verdict_, other.verdict_);
    }
    // This entry's row, its own to change.
    Row& own();

    std::string file(int side) const;
    ShortText timeText(int side) const;
    ShortText sizeText(int side) const;
    bool hasSizeText(int side) const;
    std::optional<std::int64_t> bytes(int side) const;
    FileTime time(int side) const;
    void setFile(int side, std::string path);
    void setRead(int side, const FileTime& time, std::optional<std::int64_t> size);
    void setTime(int side, const FileTime& time);
    void setLiteralTime(int side, std::string_view text);
    void setLiteralSize(int side, std::string_view text);

    Row* row_ = nullptr;
    // Qualified: the accessor takes the name of its type.
    pairwell::SyncCode code_ = pairwell::SyncCode::Nothing;
    // Beside the code, in the handle's padding: the verdict costs a row nothing.
    MemoryVerdict verdict_ = MemoryVerdict::AsWithoutMemory;
};
static_assert(sizeof(CompareEntry) == 2 * sizeof(void*));

}  // namespace pairwell
