// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "compare/CompareEngine.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"

namespace pairwell::testing {

// Records what a comparison reports, in order.
class RecordingObserver : public CompareObserver {
  public:
    void countsChanged(const CompareStore&) override { ++countChanges; }
    void filesLeftChanged(std::int32_t left) override { filesLeft.push_back(left); }
    void listingGrew(int side, std::int64_t files) override { listings.emplace_back(side, files); }
    int countChanges = 0;
    std::vector<std::int32_t> filesLeft;
    std::vector<std::pair<int, std::int64_t>> listings;  // side, files listed so far
};

// Two trees, one store, the real file system, and a yielder the test can script.
class CompareFixture : public ::testing::Test {
  protected:
    TempTree one;
    TempTree two;
    PosixFileSystem posix;
    FileSystemServices* fs = &posix;
    CompareStore store;
    CompareOptions options;
    FileFilter& filter = options.filter;
    RecordingObserver observer;
    ScriptedYielder yielder;

    CompareEngine engine() { return CompareEngine(*fs, yielder, store, options, observer); }

    void compare() {
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        store.StopCompare = false;
        engine().Run();
    }

    // Relative paths of a list's entries, in list order.
    std::vector<std::string> relative(const CompareTable& list) const {
        std::vector<std::string> out;
        list.forEach(
            [&](const CompareEntry& e) { out.push_back(e.File1().substr(one.root().size())); });
        return out;
    }
    static std::size_t indexOf(const std::vector<std::string>& v, const std::string& s) {
        return static_cast<std::size_t>(std::find(v.begin(), v.end(), s) - v.begin());
    }
};

}  // namespace pairwell::testing
