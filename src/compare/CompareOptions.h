// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "compare/FileFilter.h"
#include "ignore/IgnoreRules.h"
#include "platform/ContentKey.h"
#include "platform/FileSystemServices.h"
#include "platform/FileTime.h"
#include "platform/Side.h"

namespace pairwell {

class RememberedFiles;

// When two last-modified times count as the same time.
struct TimeRule {
    // Times that differ by less than this are equal; 0 or 1 means only identical times are.
    std::int64_t toleranceNs = 1;
    // Times that differ by 1 to this many whole hours (within the tolerance) are equal too.
    int hourShifts = 0;
};

enum class TimeOrder { Equal, Folder1Newer, Folder2Newer };

// The one rule for "same time", used by classification, the direction panel and verification.
// A zero (unreadable) time is equal only to another zero time and older than any real time.
TimeOrder CompareFileTimes(const FileTime& time1, const FileTime& time2, const TimeRule& rule);

// What a comparison or synchronisation runs with, passed down as one value.
struct CompareOptions {
    FileFilter filter;
    // The user's choices; the time rule of a run is resolved from them and the two roots.
    int ignoreHourShift = 0;                   // 0 (off) to 24
    std::optional<std::int64_t> timeWindowNs;  // overrides the roots' detected precision
    TimeRule time;                             // the rule in force for the roots of the run
    bool caseFree = false;  // either root ignores case: counterparts are matched case-free
    // Workers that read the trees: 0 takes PAIRWELL_THREADS from the environment, else one
    // per core the process may use.
    int threads = 0;
    // The records of the pair's last sync, loaded by the caller: each file is then judged
    // against them too. Nothing: the comparison knows no earlier sync.
    const RememberedFiles* remembered = nullptr;
    // Or how to read them: the comparison calls it once, on its own thread, while the workers
    // list the trees, and takes its answer (nullptr: none to trust) for remembered.
    std::function<const RememberedFiles*()> readRemembered;
    // Set where syncs may move files to the trash: the trash folders of a disk whose top is a
    // root (".Trash", ".Trash-UID" right below it) take no part, so trashed files never travel.
    bool leaveOutTrash = false;
    // With leaveOutTrash, the home trash folder too, where a root holds it ("" for none).
    std::string homeTrash;
    // Files on both sides are judged by their bytes, not their times: the same size read
    // alike is the same file whatever its times. cache, where given, spares reading a file
    // whose key has not moved since its hash was kept.
    bool byContent = false;
    HashCache* hashCache = nullptr;
    // Path rules as a .gitignore file writes them, for both roots: a file or folder they
    // ignore takes no part. Nothing: no rules.
    std::shared_ptr<const IgnoreRules> ignore;
    // Asked of every folder (its path below the root, ending in a separator) and plain file
    // below either root before it is opened or asked: what it refuses is never listed and
    // takes no part. Empty: everything takes part.
    std::function<bool(std::string_view)> admit;
    // The sides of roots on another machine, opened when the folders were validated
    // (FolderValidation::Side1, Side2), each rooted at its folder's text; nullptr: a folder of
    // this machine, served over the file system services.
    std::shared_ptr<Side> side1;
    std::shared_ptr<Side> side2;
};

// The rule for two roots whose file systems keep times to precision1 and precision2 ns.
TimeRule ResolveTimeRule(const CompareOptions& options, std::int64_t precision1Ns,
                         std::int64_t precision2Ns);

// rule made at least as coarse as precisionNs, the precision a side was found to keep; an
// explicit window (timeWindowNs) is kept as the user set it.
TimeRule CoarsenedRule(const TimeRule& rule, const CompareOptions& options,
                       std::int64_t precisionNs);

// options with its ignore rules made case-free where a root is, and asked of every folder and
// file before it is opened or asked (beside any predicate already there).
void PrunedByRules(CompareOptions& options);

// The user's options with the time and case rules of a run over these two roots, each root's
// precision asked of the file system once, never per file.
CompareOptions OptionsForRoots(CompareOptions user, FileSystemServices& fs,
                               const std::string& folder1, const std::string& folder2);
CompareOptions OptionsForRoots(CompareOptions user, const RootTraits& traits1,
                               const RootTraits& traits2);

}  // namespace pairwell
