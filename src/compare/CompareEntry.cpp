// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/CompareEntry.h"

#include "platform/LargeBlocks.h"

#include <sys/mman.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace pairwell {

namespace {

enum class TimeShown : std::uint8_t { None, Formatted, MidnightOnly, Given };
enum class SizeShown : std::uint8_t { None, Number, Given };

// Rows are carved from large blocks, one after the other: a heap allocation per row was most
// of the cost of building a list, and freeing them one by one most of the cost of dropping it.
// A block goes back whole once its last row is gone.
constexpr std::size_t kBlockSize = std::size_t{1} << 19;
constexpr std::size_t kLargestCarved = kBlockSize / 64;

struct Block {
    std::atomic<std::uint32_t> live{1};  // its rows, and the thread that carves from it
    std::size_t used = 0;
};
constexpr std::size_t kBlockHead = (sizeof(Block) + 15) & ~std::size_t{15};

// Blocks are aligned to their size, so a row finds its block from its own address.
Block* BlockOf(const void* row) {
    return reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(row) & ~(kBlockSize - 1));
}

Block* NewBlock() {
    void* aligned = MapAligned(kBlockSize, kBlockSize);
    if (aligned == nullptr)
        return nullptr;
    // Filled in one call instead of a fault a page; a kernel without it faults them in later.
    PopulatePages(aligned, kBlockSize);
    auto* block = new (aligned) Block;
    block->used = kBlockHead;
    return block;
}

void Drop(Block* block) {
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        munmap(block, kBlockSize);
    }
}

// Blocks for the carvers. Past a list's first block the next one is filled by the kernel on a
// thread of its own while the rows go into the current one: the zeroing of fresh pages was a
// third of the cost of a row.
class Supply {
  public:
    ~Supply() {
        settle();
        if (Block* spare = spare_.exchange(nullptr))
            Drop(spare);
    }

    // A block for a carver that has taken `taken` blocks before; nullptr when none can be had.
    // Never waits for the filling thread: one that is late leaves this block to the caller's
    // thread and its own for the next.
    Block* take(int taken) {
        std::lock_guard lock(mutex_);
        Block* block = spare_.exchange(nullptr, std::memory_order_acquire);
        if (!block)
            block = NewBlock();
        if (block && taken > 0 && !filling_.load(std::memory_order_acquire)) {
            joinFiller();
            filling_.store(true, std::memory_order_relaxed);
            try {
                filler_ = std::thread([this] {
                    if (!spare_.load(std::memory_order_relaxed))
                        spare_.store(NewBlock(), std::memory_order_release);
                    filling_.store(false, std::memory_order_release);
                });
            } catch (const std::system_error&) {
                filling_.store(false, std::memory_order_relaxed);
            }
        }
        return block;
    }

    // Waits for a block being filled: no thread outlives the walks.
    void settle() {
        std::lock_guard lock(mutex_);
        joinFiller();
    }

  private:
    void joinFiller() {
        if (filler_.joinable())
            filler_.join();
    }

    std::mutex mutex_;
    std::thread filler_;
    std::atomic<bool> filling_{false};  // the filler has not finished
    std::atomic<Block*> spare_{nullptr};
};

Supply& TheSupply() {
    static Supply supply;
    return supply;
}

// Each thread carves its rows from a block of its own.
class Carver {
  public:
    Carver() = default;
    Carver(const Carver&) = delete;
    Carver& operator=(const Carver&) = delete;
    ~Carver() {
        if (block_)
            Drop(block_);
    }
    // nullptr when no block can be had: the caller takes the heap.
    void* carve(std::size_t size) {
        size = (size + 7) & ~std::size_t{7};
        if (!block_ || block_->used + size > kBlockSize) {
            if (block_)
                Drop(block_);
            block_ = TheSupply().take(taken_++);
            if (!block_)
                return nullptr;
        }
        void* at = reinterpret_cast<char*>(block_) + block_->used;
        block_->used += size;
        block_->live.fetch_add(1, std::memory_order_relaxed);
        return at;
    }

  private:
    Block* block_ = nullptr;
    int taken_ = 0;
};

thread_local Carver tCarver;

}  // namespace

// The shared part of an entry, with the file's name stored right after it.
struct CompareEntry::Row {
    // Texts and paths given whole: rare, so they live apart from the row.
    struct Given {
        std::optional<std::string> file[2];
        ShortText time[2];
        ShortText size[2];
    };

    std::atomic<std::uint32_t> refs{1};
    std::uint16_t nameSize = 0;
    std::uint8_t walked = 0;  // the side whose root tops the folder chain
    std::uint8_t shown = 3;   // one bit a side: the side's path is part of the entry
    std::uint8_t timeShown[2] = {};
    std::uint8_t sizeShown[2] = {};
    std::uint32_t nanoseconds[2] = {};  // the top bit: the time is valid
    bool carved = false;                // from a block, else from the heap
    PathRef folder;
    PathRef otherRoot;
    std::unique_ptr<Given> given;
    std::int64_t seconds[2] = {};
    std::int64_t size[2] = {};

    char* name() { return reinterpret_cast<char*>(this + 1); }
    std::string_view nameView() { return {name(), nameSize}; }
    Given& givenTexts() {
        if (!given)
            given = std::make_unique<Given>();
        return *given;
    }

    static Row* Make(std::string_view name) {
        const std::size_t size = sizeof(Row) + name.size();
        void* memory = size <= kLargestCarved ? tCarver.carve(size) : nullptr;
        const bool carved = memory != nullptr;
        if (!carved)
            memory = ::operator new(size);
        auto* row = new (memory) Row;
        row->carved = carved;
        row->nameSize = static_cast<std::uint16_t>(name.size());
        std::memcpy(row->name(), name.data(), name.size());
        return row;
    }
    // Everything but the path: the name decides the size of the block.
    void copyFieldsOf(const Row& other) {
        shown = other.shown;
        for (int s = 0; s < 2; ++s) {
            timeShown[s] = other.timeShown[s];
            sizeShown[s] = other.sizeShown[s];
            nanoseconds[s] = other.nanoseconds[s];
            seconds[s] = other.seconds[s];
            size[s] = other.size[s];
        }
        if (other.given)
            given = std::make_unique<Given>(*other.given);
    }
    static void Free(Row* row) {
        const bool carved = row->carved;
        row->~Row();
        if (carved)
            Drop(BlockOf(row));
        else
            ::operator delete(row);
    }
};

namespace {

constexpr std::uint32_t kValidTime = 0x80000000u;
constexpr std::size_t kLongestName = 0xffff;

}  // namespace

void CompareEntry::retain() const {
    if (row_)
        row_->refs.fetch_add(1, std::memory_order_relaxed);
}

void CompareEntry::release() {
    if (row_ && row_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Row::Free(row_);
    row_ = nullptr;
}

CompareEntry::Row& CompareEntry::own() {
    if (!row_) {
        row_ = Row::Make({});
    } else if (row_->refs.load(std::memory_order_acquire) > 1) {
        Row* copy = Row::Make(row_->nameView());
        copy->walked = row_->walked;
        copy->folder = row_->folder;
        copy->otherRoot = row_->otherRoot;
        copy->copyFieldsOf(*row_);
        release();
        row_ = copy;
    }
    return *row_;
}

std::string CompareEntry::file(int side) const {
    std::string path;
    AppendFile(side, path);
    return path;
}

void CompareEntry::AppendFile(int side, std::string& out) const {
    if (!row_ || !(row_->shown & (1u << side)))
        return;
    if (row_->given && row_->given->file[side]) {
        out.append(*row_->given->file[side]);
        return;
    }
    if (!row_->folder)
        return;
    // Sized once: the pieces and the name would each grow it again.
    if (side == row_->walked) {
        out.reserve(out.size() + row_->folder.size() + row_->nameSize);
        row_->folder.appendTo(out);
    } else {
        if (!row_->otherRoot)
            return;
        out.reserve(out.size() + row_->otherRoot.text().size() + row_->folder.sizeBelowTop() +
                    row_->nameSize);
        out.append(row_->otherRoot.text());
        row_->folder.appendBelowTop(out);
    }
    out.append(row_->nameView());
}

bool CompareEntry::HasPath(int side) const {
    if (!row_ || !(row_->shown & (1u << side)))
        return false;
    if (row_->given && row_->given->file[side])
        return !row_->given->file[side]->empty();
    return row_->folder && (side == row_->walked || row_->otherRoot);
}

bool CompareEntry::HasGivenPath() const {
    return row_ && row_->given && (row_->given->file[0] || row_->given->file[1]);
}

std::string CompareEntry::RelativeTo(int side, std::string_view root) const {
    const bool built = row_ && (row_->shown & (1u << side)) && row_->folder &&
                       !(row_->given && row_->given->file[side]);
    if (built) {
        const std::string_view top =
            side == row_->walked ? row_->folder.top() : row_->otherRoot.text();
        if (top == root) {
            std::string below;
            below.reserve(row_->folder.sizeBelowTop() + row_->nameSize);
            row_->folder.appendBelowTop(below);
            below.append(row_->nameView());
            return below;
        }
    }
    std::string path = file(side);
    return path.substr(std::min(root.size(), path.size()));
}

ShortText CompareEntry::timeText(int side) const {
    if (!row_)
        return {};
    switch (static_cast<TimeShown>(row_->timeShown[side])) {
        case TimeShown::None:
            return {};
        case TimeShown::Formatted: {
            char buffer[kFormattedTimeLength];
            return ShortText(FormatTimeTo(time(side), buffer));
        }
        case TimeShown::MidnightOnly:
            return kZeroDateDefaultText;
        case TimeShown::Given:
            return row_->given->time[side];
    }
    return {};
}

bool CompareEntry::hasSizeText(int side) const {
    if (!row_)
        return false;
    switch (static_cast<SizeShown>(row_->sizeShown[side])) {
        case SizeShown::None:
            return false;
        case SizeShown::Number:
            return true;
        case SizeShown::Given:
            return !row_->given->size[side].empty();
    }
    return false;
}

ShortText CompareEntry::sizeText(int side) const {
    if (!row_)
        return {};
    switch (static_cast<SizeShown>(row_->sizeShown[side])) {
        case SizeShown::None:
            return {};
        case SizeShown::Number: {
            char digits[24];
            auto end = std::to_chars(digits, digits + sizeof digits, row_->size[side]).ptr;
            return ShortText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        }
        case SizeShown::Given:
            return row_->given->size[side];
    }
    return {};
}

std::optional<std::int64_t> CompareEntry::bytes(int side) const {
    if (!row_)
        return std::nullopt;
    switch (static_cast<SizeShown>(row_->sizeShown[side])) {
        case SizeShown::None:
            return std::nullopt;
        case SizeShown::Number:
            return row_->size[side];
        case SizeShown::Given: {
            const std::string_view text = row_->given->size[side].view();
            std::int64_t size = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
            if (text.empty() || error != std::errc() || end != text.data() + text.size())
                return std::nullopt;
            return size;
        }
    }
    return std::nullopt;
}

FileTime CompareEntry::time(int side) const {
    if (!row_ || !(row_->nanoseconds[side] & kValidTime))
        return FileTime::zero();
    return FileTime{row_->seconds[side],
                    static_cast<std::int32_t>(row_->nanoseconds[side] & ~kValidTime), true};
}

void CompareEntry::setPaths(int walkedSide, const PathRef& folder, std::string_view name,
                            const PathRef& otherRoot) {
    if (name.size() > kLongestName) {
        // No file system names a file this long; kept whole all the same.
        std::string whole;
        folder.appendTo(whole);
        whole.append(name);
        std::string other(otherRoot.text());
        folder.appendBelowTop(other);
        other.append(name);
        setFile(walkedSide - 1, std::move(whole));
        setFile(2 - walkedSide, std::move(other));
        return;
    }
    Row* row = Row::Make(name);
    row->walked = static_cast<std::uint8_t>(walkedSide - 1);
    row->folder = folder;
    row->otherRoot = otherRoot;
    if (row_) {
        row->copyFieldsOf(*row_);
        if (row->given)
            row->given->file[0] = row->given->file[1] = std::nullopt;
    }
    row->shown = 3;
    release();
    row_ = row;
}

void CompareEntry::setPathsOf(const CompareEntry& from, std::optional<int> keepSide) {
    const Row* source = from.row_;
    Row* row = Row::Make(source ? const_cast<Row*>(source)->nameView() : std::string_view());
    if (source) {
        row->walked = source->walked;
        row->folder = source->folder;
        row->otherRoot = source->otherRoot;
    }
    if (row_)
        row->copyFieldsOf(*row_);
    Row::Given* given = row->given.get();
    for (int s = 0; s < 2; ++s) {
        std::optional<std::string> file;
        if (source && source->given)
            file = source->given->file[s];
        if (file || given)
            row->givenTexts().file[s] = std::move(file);
    }
    const std::uint8_t sourceShown = source ? source->shown : 3;
    row->shown =
        keepSide ? static_cast<std::uint8_t>(sourceShown & (1u << *keepSide)) : sourceShown;
    release();
    row_ = row;
}

void CompareEntry::setFile(int side, std::string path) {
    Row& row = own();
    row.givenTexts().file[side] = std::move(path);
    row.shown |= static_cast<std::uint8_t>(1u << side);
}

void CompareEntry::setTime(int side, const FileTime& time) {
    Row& row = own();
    row.seconds[side] = time.valid ? time.seconds : 0;
    row.nanoseconds[side] =
        time.valid ? (static_cast<std::uint32_t>(time.nanoseconds) | kValidTime) : 0;
}

void CompareEntry::setRead(int side, const FileTime& time, std::optional<std::int64_t> size) {
    setTime(side, time);
    Row& row = own();
    row.timeShown[side] = static_cast<std::uint8_t>(TimeShown::Formatted);
    row.sizeShown[side] = static_cast<std::uint8_t>(size ? SizeShown::Number : SizeShown::None);
    row.size[side] = size.value_or(0);
}

void CompareEntry::setMissingFile2() {
    setTime(1, FileTime::zero());
    Row& row = own();
    row.timeShown[1] = static_cast<std::uint8_t>(TimeShown::MidnightOnly);
    row.sizeShown[1] = static_cast<std::uint8_t>(SizeShown::None);
}

void CompareEntry::setLiteralTime(int side, std::string_view text) {
    Row& row = own();
    row.givenTexts().time[side] = text;
    row.timeShown[side] = static_cast<std::uint8_t>(TimeShown::Given);
}

void CompareEntry::setLiteralSize(int side, std::string_view text) {
    Row& row = own();
    row.givenTexts().size[side] = text;
    row.sizeShown[side] = static_cast<std::uint8_t>(SizeShown::Given);
}

void CompareEntry::SettleRowMemory() {
    TheSupply().settle();
}

bool CompareEntry::operator==(const CompareEntry& other) const {
    if (code_ != other.code_ || verdict_ != other.verdict_)
        return false;
    if (row_ == other.row_)
        return true;
    return File1() == other.File1() && File2() == other.File2() && MD1() == other.MD1() &&
           MD2() == other.MD2() && Size1() == other.Size1() && Size2() == other.Size2() &&
           Time1() == other.Time1() && Time2() == other.Time2();
}

}  // namespace pairwell
