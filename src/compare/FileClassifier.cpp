// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/FileClassifier.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <system_error>
#include <thread>
#include <tuple>

#include "compare/ContentCheck.h"
#include "compare/MemoryVerdict.h"
#include "compare/Text.h"
#include "platform/UnicodeNames.h"
#include "platform/WorkerCount.h"

namespace pairwell {

// The newer side is the source, so Folder1Newer gives ReplaceFolder2. Times that differ but count
// as equal under rule end in Nothing, just like identical ones.
SyncCode DirectionOfModified(const FileTime& time1, const FileTime& time2, const TimeRule& rule) {
    // Most files of a pair carry the very same time: no rule needed for those.
    if (time1 == time2)
        return SyncCode::Nothing;
    switch (CompareFileTimes(time1, time2, rule)) {
        case TimeOrder::Folder1Newer:
            return SyncCode::ReplaceFolder2;
        case TimeOrder::Folder2Newer:
            return SyncCode::ReplaceFolder1;
        case TimeOrder::Equal:
            break;
    }
    return SyncCode::Nothing;
}

namespace {

std::optional<std::int64_t> SizeOf(const std::optional<FileStatus>& status) {
    return status ? std::optional<std::int64_t>(status->size) : std::nullopt;
}

// An absent status becomes the zero time, which is what fileFound1 tests to file a row as missing
// in Folder 2.
FileTime TimeOf(const std::optional<FileStatus>& status) {
    return status ? status->modified : FileTime::zero();
}

// A side of a row as it was read: nothing where it could not be.
std::optional<FileStatus> StatusOf(std::optional<std::int64_t> size, const FileTime& time) {
    return size ? std::optional<FileStatus>(FileStatus{*size, time}) : std::nullopt;
}

// The code of a file found on both sides, whose times are in entry: the memory's verdict
// where it has one, else the newer copy wins.
void JudgeBothSides(CompareEntry& entry, MemoryVerdict verdict, const TimeRule& rule) {
    entry.setVerdict(verdict);
    switch (verdict) {
        case MemoryVerdict::ModifiedInFolder1:
            entry.setSyncCode(SyncCode::ReplaceFolder2);
            break;
        case MemoryVerdict::ModifiedInFolder2:
            entry.setSyncCode(SyncCode::ReplaceFolder1);
            break;
        case MemoryVerdict::ChangedInBoth:
        case MemoryVerdict::CreatedInBoth:
            entry.setSyncCode(SyncCode::Conflict);
            break;
        default:
            entry.setSyncCode(DirectionOfModified(entry.Time1(), entry.Time2(), rule));
    }
}

}  // namespace

// Rebuilds a root only when its text changes. The kept last folder still hangs below the old root
// then, so lastSide_ goes to 0 and folder() starts afresh from the new one.
const PathRef& FolderPieces::root(int side, const std::string& text) {
    PathRef& top = roots_[side - 1];
    if (!top || rootTexts_[side - 1] != text) {
        top = PathRef::Make({}, text);
        rootTexts_[side - 1] = text;
        if (lastSide_ == side)
            lastSide_ = 0;
    }
    return top;
}

PathRef FolderPieces::folder(int side, const std::string& rootText, std::string_view below) {
    const PathRef& top = root(side, rootText);
    if (lastSide_ != side) {
        last_ = top;
        lastBelow_.clear();
        lastSide_ = side;
    }
    if (below == lastBelow_)
        return last_;
    // Up from the last folder to the folders both share, then down to the new one.
    // Whole folder names only: up to the last separator of the bytes both start with.
    const std::size_t same = SharedPrefixLength(below, lastBelow_);
    const std::size_t cut = below.substr(0, same).rfind(kPathSeparator);
    const std::size_t common = cut == std::string_view::npos ? 0 : cut + 1;
    PathRef node = last_;
    for (std::size_t i = common; i < lastBelow_.size(); ++i)
        if (lastBelow_[i] == kPathSeparator)
            node = node.parent();
    for (std::size_t from = common; from < below.size();) {
        const std::size_t to = below.find(kPathSeparator, from) + 1;
        node = PathRef::Make(node, below.substr(from, to - from));
        from = to;
    }
    last_ = node;
    lastBelow_.assign(below);
    return node;
}

void FolderPieces::place(CompareEntry& entry, int walkedSide, const std::string& walkedRoot,
                         const std::string& otherRoot, const std::string& walked,
                         const std::string& counterpart) {
    auto setWhole = [&](int side, std::string path) {
        if (side == 1)
            entry.setFile1(std::move(path));
        else
            entry.setFile2(std::move(path));
    };
    // Paths from elsewhere than the roots of the store are kept as they came.
    if (walkedRoot.empty() || otherRoot.empty() || !walked.starts_with(walkedRoot) ||
        !counterpart.starts_with(otherRoot)) {
        setWhole(walkedSide, walked);
        // 3 - walkedSide turns side 1 into 2 and side 2 into 1.
        setWhole(3 - walkedSide, counterpart);
        return;
    }
    const std::string_view below = std::string_view(walked).substr(walkedRoot.size());
    placeBelow(entry, walkedSide, walkedRoot, otherRoot, below);
    // A case-free root may spell the counterpart otherwise; only such a row pays for it.
    if (std::string_view(counterpart).substr(otherRoot.size()) != below)
        setWhole(3 - walkedSide, counterpart);
}

void FolderPieces::placeBelow(CompareEntry& entry, int walkedSide, const std::string& walkedRoot,
                              const std::string& otherRoot, std::string_view below) {
    // For "sub/a.txt" cut is 3 and nameAt is 4, giving the folder "sub/" and the name "a.txt".
    // Without a separator nameAt is 0, and the empty folder path stands for the root itself.
    const std::size_t cut = below.rfind(kPathSeparator);
    const std::size_t nameAt = cut == std::string_view::npos ? 0 : cut + 1;
    entry.setPaths(walkedSide, folder(walkedSide, walkedRoot, below.substr(0, nameAt)),
                   below.substr(nameAt), root(3 - walkedSide, otherRoot));
}

std::pair<PathRef, PathRef> FolderPieces::folderAndOtherRoot(int walkedSide,
                                                             const std::string& walkedRoot,
                                                             const std::string& otherRoot,
                                                             std::string_view below) {
    PathRef at = folder(walkedSide, walkedRoot, below);
    return {std::move(at), root(3 - walkedSide, otherRoot)};
}

// Resolves the folder's pieces once for all its files. A root "/a/" and a below of "b/" make
// listedLength_ 5, so placeListed can cut "/a/b/c.txt" to "c.txt" by length.
void FileClassifier::enterListedFolder(int side, std::string_view below) {
    const std::string& walkedRoot = rootOf(side);
    const std::string& otherRoot = rootOf(3 - side);
    std::tie(listedFolder_, listedOtherRoot_) =
        pieces_.folderAndOtherRoot(side, walkedRoot, otherRoot, below);
    listedSide_ = side;
    listedLength_ = walkedRoot.size() + below.size();
}

// Only the side and the length are checked against the entered folder, not its text, so the caller
// must enter each folder before passing its files. A name that still holds a separator lies deeper
// and takes the slower way through placeBelow.
void FileClassifier::placeListed(CompareEntry& entry, int side, std::string_view walked,
                                 std::string_view below) {
    const std::string& walkedRoot = rootOf(side);
    const std::string& otherRoot = rootOf(3 - side);
    // The min keeps substr from throwing when walked is shorter than the entered folder; the size
    // test in the condition then picks the fallback.
    const std::string_view name = walked.substr(std::min(listedLength_, walked.size()));
    if (listedSide_ == side && listedFolder_ && walked.size() > listedLength_ &&
        name.find(kPathSeparator) == std::string_view::npos)
        entry.setPaths(side, listedFolder_, name, listedOtherRoot_);
    else
        pieces_.placeBelow(entry, side, walkedRoot, otherRoot, below);
}

int FileClassifier::countDown() {
    yielder_.yield();
    --store_.FilesLeft;
    observer_.filesLeftChanged(store_.FilesLeft);
    yielder_.yield();
    // Read after a yield, so a Stop that arrives during it already counts for this file.
    if (store_.StopCompare)
        return 0;
    yielder_.yield();
    return 1;
}

// Only the first folder of the path is looked at: ".Trash/x" and ".Trash-1000/x" match, while
// "sub/.Trash/x", ".Trash-/x" and ".Trashes/x" do not. A plain file named ".Trash" has no
// separator after it and does not match either.
bool InTopTrashFolder(std::string_view below) {
    const std::size_t end = below.find(kPathSeparator);
    if (end == std::string_view::npos)
        return false;
    const std::string_view folder = below.substr(0, end);
    constexpr std::string_view kTrash = ".Trash";
    if (!folder.starts_with(kTrash))
        return false;
    const std::string_view rest = folder.substr(kTrash.size());
    if (rest.empty())
        return true;
    return rest.size() > 1 && rest[0] == '-' &&
           rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

bool FileClassifier::leftOut(std::string_view path, const std::string& root) const {
    if (!options_.filter.passes(path))
        return true;
    if (!options_.leaveOutTrash)
        return false;
    const std::string& home = options_.homeTrash;
    // The separator right after home keeps out a sibling that merely begins the same, such as
    // "/h/TrashOld/x" beside "/h/Trash".
    if (!home.empty() && path.size() > home.size() && path.starts_with(home) &&
        path[home.size()] == kPathSeparator)
        return true;
    return path.starts_with(root) && InTopTrashFolder(path.substr(root.size()));
}

// The key is the path below root, so a file is looked up alike from either side. A hit moves hint_
// to the following record, and a miss leaves it where it was.
const RememberedFile* FileClassifier::rememberedOf(std::string_view path, const std::string& root) {
    const RememberedFiles* remembered = options_.remembered;
    if (remembered == nullptr || remembered->empty() || root.empty() || !path.starts_with(root))
        return nullptr;
    const std::size_t index = remembered->indexOf(path.substr(root.size()), hint_);
    if (index == RememberedFiles::kNone)
        return nullptr;
    hint_ = index + 1;
    return &remembered->file(index);
}

int FileClassifier::ClassifyListed1(std::string_view file1, const ListedAnswer& answer1,
                                    const ListedAnswer& answer2, std::string_view file2) {
    if (leftOut(file1, store_.Folder1))
        return 0;
    const std::string_view below = file1.substr(store_.Folder1.size());
    const auto status1 = answer1.known ? answer1.status : statusOf(file1, 1);
    if (!status1)
        return unreadable(file1);
    std::optional<FileStatus> status2 = answer2.status;
    if (!answer2.known) {
        const std::string counterpart =
            file2.empty() ? std::string(store_.Folder2).append(below) : std::string(file2);
        status2 = statusOf(counterpart, 2);
        if (!status2 && answer2.named)
            return unreadable(counterpart);
        if (!status2 && (answer2.unlisted || !absentForSure(counterpart, 2)))
            return countDown();
    }
    CompareEntry entry;
    placeListed(entry, 1, file1, below);
    if (!file2.empty())
        entry.setFile2(std::string(file2));
    return fileFound1(file1, status1, status2, std::move(entry), answer1.key,
                      answer2.known ? answer2.key : std::nullopt);
}

int FileClassifier::fileFound1(std::string_view file1, const std::optional<FileStatus>& status1,
                               const std::optional<FileStatus>& status2, CompareEntry entry,
                               const std::optional<ListedKey>& key1,
                               const std::optional<ListedKey>& key2) {
    FileTime t1 = TimeOf(status1);
    FileTime t2 = TimeOf(status2);
    seen_[0].add(t1);
    seen_[1].add(t2);
    const MemoryVerdict verdict = verdictOf(file1, status1, status2);

    entry.setRead1(t1, SizeOf(status1));
    entry.setVerdict(verdict);
    if (t2.isZero()) {
        entry.setMissingFile2();
        switch (verdict) {
            case MemoryVerdict::DeletedInFolder2:
                entry.setSyncCode(SyncCode::DeleteFolder1);
                break;
            default:
                entry.setSyncCode(SyncCode::CopyToFolder2);
        }
        store_.NewList.append(std::move(entry));
    } else {
        entry.setRead2(t2, SizeOf(status2));
        if (options_.byContent) {
            // Told without a read (the sizes differ, or the listing found both hashes kept)
            // and no row waiting before it: filed now, in the walk's order as by time.
            if (contentRows_.empty()) {
                std::optional<bool> same;
                if (entry.Bytes1() != entry.Bytes2()) {
                    same = false;
                } else if (key1 && key2 && options_.hashCache && options_.hashCache->ready()) {
                    // Files the listing took before the kept hashes were in are asked here.
                    auto kept = [this](const ListedKey& key) {
                        return key.asked ? key.kept : options_.hashCache->find(key.key);
                    };
                    const std::optional<ContentHash> kept1 = kept(*key1);
                    const std::optional<ContentHash> kept2 = kept1 ? kept(*key2) : std::nullopt;
                    if (kept1 && kept2)
                        same = *kept1 == *kept2;
                }
                if (same) {
                    fileByContent(std::move(entry), verdict, *same);
                    observer_.countsChanged(store_);
                    return countDown();
                }
            }
            // Files on both sides are at most half of those counted: one growth, not many.
            if (contentRows_.empty())
                contentRows_.reserve(static_cast<std::size_t>(std::max(store_.FilesLeft, 2)) / 2);
            ContentRow& row = contentRows_.emplace_back();
            row.entry = std::move(entry);
            row.verdict = verdict;
            if (key1) {
                row.key1 = key1->key;
                row.asked1 = key1->asked;
                row.known1 = key1->kept;
            }
            if (key2) {
                row.key2 = key2->key;
                row.asked2 = key2->asked;
                row.known2 = key2->kept;
            }
            readEarly(row);
            return countDown();
        }
        JudgeBothSides(entry, verdict, options_.time);
        if (entry.SyncCode() != SyncCode::Nothing)
            store_.ChgList.append(std::move(entry));
        else
            store_.SameList.append(std::move(entry));
    }
    observer_.countsChanged(store_);
    return countDown();
}

int FileClassifier::ClassifyListed2(std::string_view file2, const ListedAnswer& answer2,
                                    std::optional<bool> present1, std::string_view file1) {
    if (leftOut(file2, store_.Folder2))
        return 0;
    const std::string_view below = file2.substr(store_.Folder2.size());
    bool present = present1.value_or(false);
    if (!present1) {
        const std::string counterpart =
            file1.empty() ? std::string(store_.Folder1).append(below) : std::string(file1);
        present = fileAt(counterpart, 1) || !absentForSure(counterpart, 1);
    }
    if (!present) {
        const auto status2 = answer2.known ? answer2.status : statusOf(file2, 2);
        if (!status2)
            return unreadable(file2);
        CompareEntry entry;
        placeListed(entry, 2, file2, below);
        if (!file1.empty())
            entry.setFile1(std::string(file1));
        fileNew2(file2, status2, std::move(entry));
    }
    return countDown();
}

MemoryVerdict FileClassifier::verdictOf(std::string_view file1,
                                        const std::optional<FileStatus>& status1,
                                        const std::optional<FileStatus>& status2) {
    // A copy that could not be read, or whose time could not, is never taken for absent: only
    // a file that is plainly there or plainly not is judged against the memory.
    if (status1 && (!status2 || !status2->modified.isZero()) &&
        MemoryMatters(status1, status2, options_.time)) {
        if (const RememberedFile* remembered = rememberedOf(file1, store_.Folder1))
            return JudgeAgainstMemory(status1, status2, remembered, options_.time);
        if (options_.remembered != nullptr)
            return JudgeUnremembered(status1, status2);
    }
    return MemoryVerdict::AsWithoutMemory;
}

void FileClassifier::fileByContent(CompareEntry entry, MemoryVerdict verdict, bool same) {
    if (same) {
        entry.setVerdict(verdict);
        entry.setSyncCode(SyncCode::Nothing);
        store_.SameList.append(std::move(entry));
        return;
    }
    JudgeBothSides(entry, verdict, options_.time);
    // Other bytes with times that tell no side newer: the user picks.
    if (entry.SyncCode() == SyncCode::Nothing)
        entry.setSyncCode(SyncCode::Conflict);
    store_.ChgList.append(std::move(entry));
}

struct FileClassifier::ContentReads {
    explicit ContentReads(int threads) : readers(threads, stop, read) {}
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> read{0};
    // Two files a pair stay open until it is read.
    const std::size_t budget = OpenFileBudget(16, 512) / 2;
    // Where the workers find them: never moved.
    std::deque<ContentPair> pairs;
    std::deque<std::array<std::optional<ContentKey>, 2>> keys;  // each pair's files as opened
    ContentReaders readers;  // declared last: its workers end before the pairs go
};

FileClassifier::FileClassifier(Yielder& yielder, CompareStore& store, const CompareOptions& options,
                               CompareObserver& observer)
    : yielder_(yielder), store_(store), options_(options), observer_(observer) {}

FileClassifier::~FileClassifier() {
    // Reads the walk began and no judging took over (the comparison ended by an error) end now,
    // not after every byte handed over.
    if (reads_)
        reads_->stop = true;
}

FileClassifier::ContentReads& FileClassifier::reads() {
    if (!reads_)
        reads_ = std::make_unique<ContentReads>(options_.threads);
    return *reads_;
}

void FileClassifier::lookUpSides(const ContentRow& row, std::optional<ContentHash> (&known)[2]) {
    HashCache* cache = options_.hashCache;
    // A side whose key has its hash kept needs no opening: the listing's stat, or one stat here,
    // tells.
    for (int side = 0; side < 2; ++side) {
        const std::optional<ContentKey>& listed = side == 0 ? row.key1 : row.key2;
        if (listed) {
            known[side] = side == 0 ? row.known1 : row.known2;
            continue;
        }
        // A far file's key comes with its hash: no stat of its own crosses the link.
        if (!cache || hashedWhereFilesAre(side + 1))
            continue;
        if (auto key = sideOf(rootOf(side + 1)).contentKey(belowItsRoot(row.entry, side + 1)))
            known[side] = cache->find(*key);
    }
}

void FileClassifier::handOver(ContentRow& row, const std::optional<ContentHash> (&known)[2]) {
    ContentReads& state = reads();
    row.read = static_cast<std::int32_t>(state.pairs.size());
    ContentPair& pair = state.pairs.emplace_back();
    auto& keys = state.keys.emplace_back();
    pair.known1 = known[0];
    pair.known2 = known[1];
    std::unique_ptr<FileReader>* opened[2] = {&pair.one, &pair.two};
    for (int side = 0; side < 2; ++side) {
        if (known[side] || hashedWhereFilesAre(side + 1))
            continue;
        *opened[side] = sideOf(rootOf(side + 1)).openForReading(belowItsRoot(row.entry, side + 1));
        if (!*opened[side]) {
            pair.error = errno != 0 ? errno : EIO;
            pair.failedSide = side + 1;
            pair.one.reset();
            pair.two.reset();
            pair.known1.reset();
            pair.known2.reset();
            return;
        }
        keys[side] = (*opened[side])->key();
    }
    state.readers.add(pair);
}

std::string FileClassifier::belowItsRoot(const CompareEntry& entry, int side) const {
    return std::string(below(side == 1 ? entry.File1() : entry.File2(), rootOf(side)));
}

bool FileClassifier::hashedWhereFilesAre(int side) {
    std::optional<bool>& far = hashedWhere_[side - 1];
    if (!far)
        far = sideOf(rootOf(side)).traits().hashesWhereFilesAre;
    return *far;
}

void FileClassifier::readEarly(ContentRow& row) {
    const HashCache* cache = options_.hashCache;
    if (store_.StopCompare || row.entry.Bytes1() != row.entry.Bytes2())
        return;
    // A far side's files are hashed over there in batches, once the walk has found them all.
    if (hashedWhereFilesAre(1) || hashedWhereFilesAre(2))
        return;
    // Rows whose hashes the listings did not ask are looked up later, on several threads.
    if (cache && !(row.key1 && row.asked1 && row.key2 && row.asked2))
        return;
    // Enough ahead to keep every worker busy while the walk goes on.
    constexpr std::size_t kAheadInWalk = 32;
    if (reads_ && reads_->readers.inFlight() >= std::min(reads_->budget, kAheadInWalk))
        return;
    const std::optional<ContentHash> known[2] = {row.known1, row.known2};
    if (known[0] && known[1])
        return;
    handOver(row, known);
}

void FileClassifier::lookUpKept(std::vector<ContentRow>& rows, const HashCache& cache) const {
    auto lookUp = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            ContentRow& row = rows[i];
            if (row.entry.Bytes1() != row.entry.Bytes2())
                continue;
            if (row.key1 && !row.asked1)
                row.known1 = cache.find(*row.key1);
            if (row.key2 && !row.asked2)
                row.known2 = cache.find(*row.key2);
        }
    };
    // Many files: their look-ups shared out, each worker a run of rows of its own.
    constexpr std::size_t kRowsAlone = 4096;
    const std::size_t workers =
        rows.size() < kRowsAlone
            ? 1
            : static_cast<std::size_t>(options_.threads > 0 ? std::min(options_.threads, 8)
                                                            : WorkerCount(8));
    if (workers == 1) {
        lookUp(0, rows.size());
        return;
    }
    std::vector<std::jthread> pool;
    const std::size_t share = (rows.size() + workers - 1) / workers;
    for (std::size_t at = share; at < rows.size(); at += share) {
        try {
            pool.emplace_back(lookUp, at, std::min(rows.size(), at + share));
        } catch (const std::system_error&) {
            lookUp(at, rows.size());
            break;
        }
    }
    // The first run stays on this thread.
    lookUp(0, std::min(rows.size(), share));
}

void FileClassifier::JudgeContents() {
    std::vector<ContentRow> rows = std::move(contentRows_);
    contentRows_.clear();
    if (rows.empty()) {
        reads_.reset();
        return;
    }
    std::int64_t total = 0;
    for (const ContentRow& row : rows)
        if (row.entry.Bytes1() == row.entry.Bytes2())
            total += 2 * row.entry.Bytes1().value_or(0);
    ContentReads& state = reads();
    // After a Stop during the walk nothing is read, nor the kept hashes waited for, and what
    // the walk handed over is not judged.
    const bool stoppedInWalk = store_.StopCompare;
    if (stoppedInWalk)
        state.stop = true;
    std::atomic<bool>& stop = state.stop;
    HashCache* cache = stop ? nullptr : options_.hashCache;
    if (cache) {
        cache->prepare();
        lookUpKept(rows, *cache);
    }
    // Decided without a read where the sizes differ or both hashes are kept; only the others
    // take a pair of files to read.
    bool toRead = false;
    for (ContentRow& row : rows) {
        if (row.read >= 0)
            continue;
        if (row.entry.Bytes1() != row.entry.Bytes2())
            row.same = false;
        else if (row.known1 && row.known2)
            row.same = *row.known1 == *row.known2;
        else
            toRead = true;
    }
    auto waitAWhile = [&] {
        yielder_.yield();
        if (store_.StopCompare)
            stop = true;
        observer_.contentRead(state.read.load(std::memory_order_relaxed), total);
    };
    // The kept hashes of the rows still to judge, and the files of a far side to hash there.
    struct FarHashes {
        std::vector<std::string> paths;
        std::vector<FileHash> answers;
    };
    FarHashes far[2];
    for (std::size_t i = 0; i < rows.size() && toRead && !stop; ++i) {
        ContentRow& row = rows[i];
        if (row.same || row.read >= 0)
            continue;
        if (i % 256 == 0)
            waitAWhile();
        std::optional<ContentHash> known[2];
        lookUpSides(row, known);
        row.known1 = known[0];
        row.known2 = known[1];
        if (known[0] && known[1]) {
            row.same = *known[0] == *known[1];
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            if (known[side] || !hashedWhereFilesAre(side + 1))
                continue;
            (side == 0 ? row.far1 : row.far2) = static_cast<std::int32_t>(far[side].paths.size());
            far[side].paths.push_back(belowItsRoot(row.entry, side + 1));
        }
    }
    // The far side hashes its files while the files here are read.
    std::atomic<int> farHashing{0};
    std::vector<std::jthread> farThreads;
    for (int side = 0; side < 2; ++side) {
        if (far[side].paths.empty())
            continue;
        far[side].answers.resize(far[side].paths.size());
        auto hashThere = [this, &far, &state, &stop, &farHashing, side] {
            sideOf(rootOf(side + 1))
                .hashFiles(far[side].paths, false, stop, [&](std::size_t k, const FileHash& hash) {
                    far[side].answers[k] = hash;
                    // A file changed while hashed was read over there all the same.
                    if (hash.state != FileHash::State::Unreadable)
                        state.read.fetch_add(hash.key.size, std::memory_order_relaxed);
                });
            farHashing.fetch_sub(1);
        };
        farHashing.fetch_add(1);
        try {
            farThreads.emplace_back(hashThere);
        } catch (const std::system_error&) {
            hashThere();
        }
    }
    // Read here where a side's hash is neither kept nor taken over there.
    auto readHere = [](const ContentRow& row) {
        return (!row.known1 && row.far1 < 0) || (!row.known2 && row.far2 < 0);
    };
    // Opened here, where the sides are spoken to, while the workers read the pairs before.
    std::size_t handed = 0;
    for (std::size_t i = 0; i < rows.size() && toRead && !stop; ++i) {
        ContentRow& row = rows[i];
        if (row.same || row.read >= 0 || !readHere(row))
            continue;
        while (state.readers.inFlight() >= state.budget && !stop) {
            state.readers.waitSome(std::chrono::milliseconds(10));
            waitAWhile();
        }
        if (stop)
            break;
        const std::optional<ContentHash> known[2] = {row.known1, row.known2};
        handOver(row, known);
        if (handed++ % 64 == 0)
            waitAWhile();
    }
    while (state.readers.inFlight() > 0 || farHashing.load() > 0) {
        state.readers.waitSome(std::chrono::milliseconds(10));
        waitAWhile();
    }
    farThreads.clear();
    for (ContentRow& row : rows) {
        if (row.same) {
            fileByContent(std::move(row.entry), row.verdict, *row.same);
            continue;
        }
        // Stopped before its turn (or before it was opened): not seen, so not judged. Counted
        // down already when the walk met it.
        const bool here = readHere(row);
        if (stoppedInWalk || (here && row.read < 0) || (!here && row.far1 < 0 && row.far2 < 0))
            continue;
        CompareEntry& entry = row.entry;
        std::optional<ContentHash> hashes[2] = {row.known1, row.known2};
        int changedSide = 0;
        int failedSide = 0;
        int error = 0;
        if (row.read >= 0) {
            const std::size_t k = static_cast<std::size_t>(row.read);
            ContentPair& pair = state.pairs[k];
            for (int side = 0; side < 2; ++side) {
                const std::optional<ContentHash>& hash = side == 0 ? pair.hash1 : pair.hash2;
                if (cache && hash && state.keys[k][side])
                    cache->put(*state.keys[k][side], *hash);
                if (hash)
                    hashes[side] = hash;
            }
            switch (pair.verdict) {
                case ContentVerdict::Same:
                case ContentVerdict::Different:
                    fileByContent(std::move(entry), row.verdict,
                                  pair.verdict == ContentVerdict::Same);
                    continue;
                case ContentVerdict::Hashed:
                    break;
                case ContentVerdict::Changed:
                    changedSide = pair.failedSide;
                    break;
                case ContentVerdict::Unreadable:
                    failedSide = pair.failedSide;
                    error = pair.error;
                    break;
            }
        }
        for (int side = 0; side < 2; ++side) {
            const std::int32_t index = side == 0 ? row.far1 : row.far2;
            if (index < 0)
                continue;
            const FileHash& hash = far[side].answers[static_cast<std::size_t>(index)];
            switch (hash.state) {
                case FileHash::State::Hashed:
                    hashes[side] = hash.hash;
                    if (cache)
                        cache->put(hash.key, hash.hash);
                    break;
                case FileHash::State::Changed:
                    changedSide = changedSide != 0 ? changedSide : side + 1;
                    break;
                case FileHash::State::Unreadable:
                    if (failedSide == 0) {
                        failedSide = side + 1;
                        error = hash.error;
                    }
                    break;
            }
        }
        if (changedSide != 0) {
            store_.ChangedWhileRead.push_back(changedSide == 1 ? entry.File1() : entry.File2());
        } else if (failedSide != 0) {
            if (error != ECANCELED && error != 0)
                noteFolderOf(failedSide == 1 ? entry.File1() : entry.File2());
        } else if (hashes[0] && hashes[1]) {
            fileByContent(std::move(entry), row.verdict, *hashes[0] == *hashes[1]);
        }
    }
    const std::int64_t read = state.read.load(std::memory_order_relaxed);
    reads_.reset();
    observer_.countsChanged(store_);
    observer_.contentRead(read, total);
}

void FileClassifier::RefileModified() {
    CompareTable modified;
    hint_ = 0;
    store_.ChgList.forEach([&](const CompareEntry& row) {
        CompareEntry entry = row;
        const auto status1 = StatusOf(entry.Bytes1(), entry.Time1());
        const auto status2 = StatusOf(entry.Bytes2(), entry.Time2());
        JudgeBothSides(entry, verdictOf(entry.File1(), status1, status2), options_.time);
        // By content a modified row holds other bytes: times the rule now takes as equal make
        // it a conflict, never the same.
        if (options_.byContent && entry.SyncCode() == SyncCode::Nothing)
            entry.setSyncCode(SyncCode::Conflict);
        if (entry.SyncCode() == SyncCode::Nothing)
            store_.SameList.append(std::move(entry));
        else
            modified.append(std::move(entry));
    });
    store_.ChgList = std::move(modified);
    observer_.countsChanged(store_);
}

void FileClassifier::fileNew2(std::string_view file2, const std::optional<FileStatus>& status2,
                              CompareEntry entry) {
    seen_[1].add(TimeOf(status2));
    MemoryVerdict verdict = MemoryVerdict::AsWithoutMemory;
    if (status2)
        if (const RememberedFile* remembered = rememberedOf(file2, store_.Folder2))
            verdict = JudgeAgainstMemory(std::nullopt, status2, remembered, options_.time);
    // The zero time in the time format; no size, as there is no file.
    entry.setRead1(FileTime::zero(), std::nullopt);
    entry.setRead2(TimeOf(status2), SizeOf(status2));
    entry.setSyncCode(verdict == MemoryVerdict::DeletedInFolder1 ? SyncCode::DeleteFolder2
                                                                 : SyncCode::CopyToFolder1);
    entry.setVerdict(verdict);
    store_.NewList.append(std::move(entry));
    observer_.countsChanged(store_);
    yielder_.yield();
}

Side& FileClassifier::sideOf(const std::string& root) {
    return &root == &store_.Folder1 ? *store_.Side1 : *store_.Side2;
}

std::optional<FileStatus> FileClassifier::statusOf(std::string_view path, int side) {
    return sideOf(rootOf(side)).status(below(path, rootOf(side)));
}

bool FileClassifier::fileAt(std::string_view path, int side) {
    return sideOf(rootOf(side)).isFile(below(path, rootOf(side)));
}

int FileClassifier::unreadable(std::string_view path) {
    noteFolderOf(path);
    return countDown();
}

void FileClassifier::noteFolderOf(std::string_view path) {
    store_.NoteUnreadable(std::string(path.substr(0, path.rfind(kPathSeparator) + 1)));
}

bool FileClassifier::absentForSure(std::string_view path, int side) {
    const std::string& root = rootOf(side);
    const std::size_t cut = path.rfind(kPathSeparator);
    if (root.empty() || !path.starts_with(root) || cut == std::string_view::npos ||
        cut + 1 < root.size())
        return true;
    const std::string_view folder = path.substr(0, cut + 1);
    // The files of one folder come together: their counterparts share one folder too.
    if (folder != lastFolder_ || lastFolder_.empty()) {
        lastFolder_.assign(folder);
        lastSeen_ = folderSeen(lastFolder_, root);
    }
    if (lastSeen_ != FolderSeen::Listed)
        return lastSeen_ == FolderSeen::Missing;
    // The disk's own answer for a file listed there, which one listing of the folder gives.
    if (!fileAt(path, side))
        return true;
    // Listed, yet its size and time could not be read (a folder that may be listed but not
    // searched): the folder's files are unknown.
    store_.NoteUnreadable(lastFolder_);
    return false;
}

FileClassifier::FolderSeen FileClassifier::folderSeen(const std::string& folder,
                                                      const std::string& root) {
    if (const auto known = seenFolders_.find(folder); known != seenFolders_.end())
        return known->second;
    // A folder the walk could not list is unknown even when it is gone by now.
    const auto& noted = store_.UnreadableFolders;
    if (std::find(noted.begin(), noted.end(), folder) != noted.end()) {
        seenFolders_.insert_or_assign(folder, FolderSeen::Unknown);
        return FolderSeen::Unknown;
    }
    // Below a folder that cannot be listed nothing is seen, whatever may be listed deeper.
    const bool atRoot = folder.size() <= root.size();
    const std::size_t cut = atRoot ? 0 : folder.rfind(kPathSeparator, folder.size() - 2);
    const std::string parent = folder.substr(0, cut + 1);
    FolderSeen seen = atRoot ? FolderSeen::Listed : folderSeen(parent, root);
    Side& side = sideOf(root);
    std::string probe;  // a plain file of the folder, whose stat shows the folder searchable
    if (seen == FolderSeen::Listed &&
        !side.listFolder(below(folder, root), [&](const DirectoryEntry& entry) {
            if (entry.type != EntryType::File)
                return true;
            probe.assign(folder).append(entry.name);
            return false;
        })) {
        // Not there, or there and not to be read: its parent's listing tells which.
        bool named = atRoot;
        if (!atRoot) {
            const std::string_view name =
                std::string_view(folder).substr(cut + 1, folder.size() - cut - 2);
            // On a root that ignores case the folder may be spelt otherwise there.
            auto same = [this, name](std::string_view listed) {
                return options_.caseFree ? EqualButForAsciiCase(listed, name) : listed == name;
            };
            side.listFolder(below(parent, root), [&](const DirectoryEntry& entry) {
                named = entry.type == EntryType::Folder && same(entry.name);
                return !named;
            });
        }
        seen = named ? FolderSeen::Unknown : FolderSeen::Missing;
        if (named)
            store_.NoteUnreadable(folder);
    } else if (!probe.empty() && !side.status(below(probe, root))) {
        // Listed, but its files cannot be read: none of them is known.
        seen = FolderSeen::Unknown;
        store_.NoteUnreadable(folder);
    }
    seenFolders_.insert_or_assign(folder, seen);
    return seen;
}

}  // namespace pairwell
