// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/CompareEngine.h"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

namespace pairwell {

namespace {

// The folder that holds path, "" above the top. A path in pieces of "/" keeps its meaning
// without its trailing separators.
std::string ParentFolder(std::string path) {
    path = WithoutTrailingSeparators(std::move(path));
    const std::size_t cut = path.rfind(kPathSeparator);
    if (cut == std::string::npos || path.size() <= 1)
        return {};
    return path.substr(0, cut == 0 ? 1 : cut);
}

// Whether a folder of identity `outer` holds `inner` at some level: the ancestors of inner's
// resolved path are compared by identity, so a bind mount or a link to outer is caught too.
bool IsInside(const std::string& inner, const FolderIdentity& outer, FileSystemServices& fs) {
    std::string resolved = fs.resolvedFolder(inner);
    if (resolved.empty())
        resolved = inner;
    for (std::string up = ParentFolder(resolved); !up.empty(); up = ParentFolder(up)) {
        if (fs.folderIdentity(up) == outer)
            return true;
    }
    return false;
}

// The checks on the folders as the kernel sees them; "" when they are two separate trees.
std::string OverlapMessage(const std::string& folder1, const std::string& folder2,
                           FileSystemServices& fs) {
    const auto id1 = fs.folderIdentity(folder1);
    const auto id2 = fs.folderIdentity(folder2);
    if (!id1 || !id2)
        return {};
    if (*id1 == *id2)
        return "'Folder 1' and 'Folder 2' are same folder !    ";
    if (IsInside(folder2, *id1, fs))
        return "'Folder 2' is inside 'Folder 1' !    ";
    if (IsInside(folder1, *id2, fs))
        return "'Folder 1' is inside 'Folder 2' !    ";
    return {};
}

}  // namespace

FolderValidation ValidateFolders(const std::string& text1, const std::string& text2,
                                 FileSystemServices& fs, FolderText form,
                                 const RemoteOpener& openRemote) {
    FolderValidation v;
    const bool exact = form == FolderText::Exact;
    v.trimmed1 = exact ? text1 : TrimBlanks(text1);
    v.trimmed2 = exact ? text2 : TrimBlanks(text2);
    if (TrimBlanks(v.trimmed1).empty()) {
        v.message = "Please enter 'Folder 1' !    ";
        return v;
    }
    if (TrimBlanks(v.trimmed2).empty()) {
        v.message = "Please enter 'Folder 2' !    ";
        return v;
    }
    if (v.trimmed1 == v.trimmed2) {
        v.message = "'Folder 1' and 'Folder 2' are same folder !    ";
        return v;
    }
    const FolderName names[2] = {ParseFolderName(v.trimmed1), ParseFolderName(v.trimmed2)};
    std::string* roots[2] = {&v.Folder1, &v.Folder2};
    std::shared_ptr<Side>* sides[2] = {&v.Side1, &v.Side2};
    const std::string* texts[2] = {&v.trimmed1, &v.trimmed2};
    for (int i = 0; i < 2; ++i) {
        if (const auto* refused = std::get_if<RemoteRefusal>(&names[i])) {
            v.message = refused->message;
            return v;
        }
    }
    const auto* far1 = std::get_if<RemoteName>(&names[0]);
    const auto* far2 = std::get_if<RemoteName>(&names[1]);
    const RemoteName* far[2] = {far1, far2};
    for (int i = 0; i < 2; ++i)
        *roots[i] = far[i] ? RemoteRootText(*far[i]) : WithTrailingSeparator(*texts[i]);
    if ((far1 || far2) && v.Folder1 == v.Folder2) {
        v.message = "'Folder 1' and 'Folder 2' are same folder !    ";
        return v;
    }
    const char* numbers[2] = {"Folder 1", "Folder 2"};
    // A root that cannot be listed would show the other side's files all as new.
    auto listable = [&fs](const std::string& folder) {
        return fs.enumerate(folder, [](const DirectoryEntry&) { return false; });
    };
    bool unreadable[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        if (!far[i]) {
            if (!fs.folderexists(*roots[i])) {
                v.message = std::string(numbers[i]) + " did not exist!    ";
                return v;
            }
            continue;
        }
        if (!openRemote) {
            v.message = "'" + *texts[i] + "' is a folder on another machine, which cannot be " +
                        "opened here";
            return v;
        }
        OpenedSide opened = openRemote(*far[i], *roots[i]);
        switch (opened.state) {
            case OpenedSide::State::Open:
                *sides[i] = std::move(opened.side);
                break;
            case OpenedSide::State::Missing:
                v.message = std::string(numbers[i]) + " did not exist!    ";
                return v;
            case OpenedSide::State::Unreadable:
                unreadable[i] = true;
                break;
            case OpenedSide::State::Failed:
                v.message = opened.message.empty()
                                ? std::string(numbers[i]) + " could not be opened"
                                : opened.message;
                return v;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (far[i] ? unreadable[i] : !listable(*roots[i])) {
            v.message = std::string(numbers[i]) + " could not be read!    ";
            return v;
        }
    }
    if (!far1 && !far2)
        v.message = OverlapMessage(v.Folder1, v.Folder2, fs);
    for (int i = 0; i < 2; ++i)
        if (far[i])
            *(i == 0 ? &v.trimmed1 : &v.trimmed2) = ToUrl(*far[i]);
    return v;
}

void CompareEngine::bindRoots() {
    if (rootsBound_)
        return;
    rootsBound_ = true;
    // The rows' paths are the roots' text and the walks' names: one separator between.
    store_.Folder1 = WithTrailingSeparator(store_.Folder1);
    store_.Folder2 = WithTrailingSeparator(store_.Folder2);
    // A root on another machine is no path of this one: the services bind nothing for it.
    const std::shared_ptr<Side>& opened1 = options_.side1;
    const std::shared_ptr<Side>& opened2 = options_.side2;
    for (const Side* opened : {opened1.get(), opened2.get()})
        if (opened && opened->root() != (opened == opened1.get() ? store_.Folder1 : store_.Folder2))
            throw std::invalid_argument("a side opened for another root than the comparison's");
    fs_.bindRoots(opened1 ? std::string() : store_.Folder1,
                  opened2 ? std::string() : store_.Folder2);
    store_.Side1 = opened1 ? opened1 : std::make_shared<LocalSide>(fs_, store_.Folder1);
    store_.Side2 = opened2 ? opened2 : std::make_shared<LocalSide>(fs_, store_.Folder2);
    store_.Traits1 = store_.Side1->traits().root;
    store_.Traits2 = store_.Side2->traits().root;
    options_ = OptionsForRoots(options_, store_.Traits1, store_.Traits2);
    store_.ComparedTimeRule = options_.time;
    store_.ComparedWithMemory = options_.remembered != nullptr;
    store_.MemoryAsked = store_.ComparedWithMemory || static_cast<bool>(options_.readRemembered);
    walker_.setIgnoreCase(options_.caseFree);
    PrunedByRules(options_);
    // What the options hid is not seen: the sync keeps its memory records as they were.
    store_.LeftOutByFilter = nullptr;
    if (!options_.filter.FilterExts().empty() || (options_.ignore && !options_.ignore->empty()))
        store_.LeftOutByFilter = [filter = options_.filter,
                                  rules = options_.ignore](std::string_view below) {
            return !filter.passes(below) || (rules && rules->ignoresPath(below));
        };
}

void CompareEngine::listTrees() {
    if (listed_)
        return;
    listed_ = true;
    if (store_.StopCompare)
        return;
    Side* sides[2] = {store_.Side1.get(), store_.Side2.get()};
    // The two sides list at once: the workers asked for are shared between them.
    const int each = std::max(1, (TreeListing::PoolSize(options_.threads) + 1) / 2);
    // The kept hashes are read beside the listings from their start, the handle table the
    // listings need grown first, while this thread is still alone.
    if (options_.hashCache) {
        TreeListing::GrowHandleTable();
        options_.hashCache->startLoading();
    }
    for (int i = 0; i < 2; ++i) {
        // A far side's walk prunes by the rules where it runs.
        sides[i]->pruneWith(options_.ignore);
        listings_[i] = sides[i]->listTree(options_.admit, each,
                                          options_.byContent ? options_.hashCache : nullptr);
    }
    readRemembered();
    if (options_.hashCache)
        options_.hashCache->loadIfNotBegun();
    constexpr std::chrono::milliseconds kPoll{2};
    for (auto& listing : listings_) {
        while (listing && !listing->waitFor(kPoll)) {
            for (int side = 0; side < 2; ++side)
                if (listings_[side])
                    observer_.listingGrew(side + 1, listings_[side]->files());
            yielder_.yield();
            if (store_.StopCompare)
                break;
        }
    }
    if (store_.StopCompare) {
        for (auto& listing : listings_)
            if (listing)
                listing->stop();
        return;
    }
    // Out of handles or threads, or no workers of its own: both sides are read folder by
    // folder, the handles a finished listing holds given back first.
    if (!listingsComplete()) {
        for (int i = 0; i < 2; ++i) {
            listings_[i].reset();
            listings_[i] = ListFolderByFolder(
                *sides[i], options_.admit,
                [this] {
                    yielder_.yield();
                    return !store_.StopCompare;
                },
                options_.byContent ? options_.hashCache : nullptr);
        }
    }
    if (listingsComplete())
        walker_.useListings(listings_[0].get(), listings_[1].get());
}

void CompareEngine::dropListings(bool trim) {
    walker_.useListings(nullptr, nullptr);
    for (auto& listing : listings_)
        TreeListing::Retire(std::move(listing), trim);
}

void CompareEngine::readRemembered() {
    if (options_.readRemembered)
        options_.remembered = std::exchange(options_.readRemembered, nullptr)();
    store_.ComparedWithMemory = options_.remembered != nullptr;
}

void CompareEngine::countFiles() {
    bindRoots();
    store_.FilesLeft = 0;
    listTrees();
    if (listingsComplete())
        store_.FilesLeft = static_cast<std::int32_t>(listings_[0]->files() + listings_[1]->files());
}

void CompareEngine::walkAndJoin() {
    bindRoots();
    listTrees();
    readRemembered();
    // The kept hashes are in before the walk, which files from them what they settle.
    if (options_.byContent && options_.hashCache && !store_.StopCompare)
        options_.hashCache->prepare();
    walker_.ScanFolderTree(store_.Folder1, store_.Folder2, 1);
    yielder_.yield();
    walker_.ScanFolderTree(store_.Folder2, store_.Folder1, 2);
    store_.WalkStopped = store_.StopCompare;
    yielder_.yield();
    useSeenPrecision();
    // The rows hold what the walks needed; the listings and their handles go now, off this
    // thread. Their memory came from the workers' heaps, which this thread's rows do not
    // reuse, so those are trimmed after it; after a Stop the lists are small and the time is
    // the user's.
    dropListings(!store_.StopCompare);
    classifier_.JudgeContents();
    store_.WalkStopped = store_.StopCompare;
    CompareEntry::SettleRowMemory();
    store_.BuildNewChgList();
    yielder_.yield();
}

void CompareEngine::useSeenPrecision() {
    const std::int64_t seen1 = classifier_.seen(1).precisionNs();
    const std::int64_t seen2 = classifier_.seen(2).precisionNs();
    store_.Traits1.timePrecisionNs = std::max(store_.Traits1.timePrecisionNs, seen1);
    store_.Traits2.timePrecisionNs = std::max(store_.Traits2.timePrecisionNs, seen2);
    const TimeRule rule = CoarsenedRule(options_.time, options_, std::max(seen1, seen2));
    if (rule.toleranceNs <= options_.time.toleranceNs)
        return;
    options_.time = rule;
    store_.ComparedTimeRule = rule;
    classifier_.RefileModified();
}

template <typename Step>
CompareOutcome CompareEngine::guarded(Step step) {
    CompareOutcome outcome;
    try {
        step();
        return outcome;
    } catch (const std::bad_alloc&) {
        outcome.error = "not enough memory";
    } catch (const std::exception& e) {
        outcome.error = e.what();
    } catch (...) {
        outcome.error = "an unexpected error";
    }
    if (outcome.error.empty())
        outcome.error = "an unexpected error";
    // Freed before anything else: after a failed allocation the rows are the memory to win back.
    store_.ResetLists();
    store_.FilesLeft = 0;
    walker_.useListings(nullptr, nullptr);
    for (auto& listing : listings_) {
        if (listing)
            listing->stop();
        listing.reset();
    }
    return outcome;
}

CompareOutcome CompareEngine::CountFiles() {
    return guarded([this] { countFiles(); });
}

CompareOutcome CompareEngine::WalkAndJoin() {
    return guarded([this] { walkAndJoin(); });
}

CompareOutcome CompareEngine::Run() {
    CompareOutcome outcome = CountFiles();
    if (!outcome.ok())
        return outcome;
    store_.ResetLists();
    return WalkAndJoin();
}

}  // namespace pairwell
