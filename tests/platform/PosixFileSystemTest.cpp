// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"

namespace pairwell::testing {
namespace {

// Asks a file system about paths while it is enumerating a folder, where answers could come from
// handles held for the walk, and checks that they stay right. Each test runs on a fresh tree,
// first without and then with two bound roots. One compares the answers with those of a second
// file system, as text so that a failure shows size and time; the other swaps a folder between two
// enumerations.
std::string Describe(const std::optional<FileStatus>& s) {
    if (!s)
        return "none";
    return std::to_string(s->size) + " bytes at " + std::to_string(s->modified.seconds) + "." +
           std::to_string(s->modified.nanoseconds) + (s->modified.valid ? "" : " (invalid)");
}

// Status tells exactly what lstat tells for every kind of path, inside an enumeration (nested
// too) and outside it; the same with the two folders bound as roots, resolved from their
// handles, where no link below them is on the way.
TEST(PosixFileSystemTest, StatusDuringEnumerationMatchesStatusOutsideIt) {
    for (bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound roots" : "no bound roots");
        TempTree tree;
        tree.file("walk/a.txt", "a", 1'600'000'000, 500);
        tree.folder("walk/sub");
        tree.symlink("a.txt", "walk/link");
        tree.file("other/b.txt", "bb", 1'600'000'100, 7);
        tree.file("other/deep/c.txt", "ccc", 1'600'000'200, 0);
        tree.symlink(tree.path("other"), "linkdir");
        // The order matters: other/b.txt is asked again after a deeper folder, and two names in a
        // row share a folder that does not exist.
        const char* cases[] = {
            "walk/a.txt",       "walk/missing", "walk/sub",      "walk/link",     "other/b.txt",
            "other/deep/c.txt", "other/b.txt",  "nothere/x.txt", "nothere/y.txt", "other/missing",
            "linkdir/b.txt",    "walk//a.txt",  "walk/a.txt/",   "other/deep",    "walk/a.txt/x",
        };
        // This one never enumerates and has no roots bound, so it gives the answers to compare
        // with.
        PosixFileSystem reference;
        PosixFileSystem fs;
        if (bound)
            fs.bindRoots(tree.path("walk"), tree.path("other/"));
        auto checkAll = [&](const char* when) {
            for (const char* rel : cases) {
                SCOPED_TRACE(std::string(when) + ": " + rel);
                EXPECT_EQ(Describe(fs.status(tree.path(rel))),
                          Describe(reference.status(tree.path(rel))));
                EXPECT_EQ(fs.fileexists(tree.path(rel)), reference.fileexists(tree.path(rel)));
            }
        };
        int visits = 0;
        ASSERT_TRUE(fs.enumerate(tree.path("walk/"), [&](const DirectoryEntry&) {
            // The walk has three entries; the full check runs on the first only.
            if (visits++ > 0)
                return true;
            checkAll("first");
            fs.enumerate(tree.path("other/"), [&](const DirectoryEntry&) {
                checkAll("nested");
                return false;
            });
            // The outer enumeration is still open here, so the end of the inner one must not have
            // spoilt its answers.
            checkAll("after nested");
            return true;
        }));
        // Equal answers could both be wrong, so one is checked outright. Nanoseconds are not
        // padded: 7 prints as .7.
        EXPECT_EQ(Describe(fs.status(tree.path("other/b.txt"))), "2 bytes at 1600000100.7");
    }
}

// A folder replaced after an enumeration is seen anew: no handle kept names the old one.
TEST(PosixFileSystemTest, FolderReplacedBetweenEnumerationsIsSeenAnew) {
    for (bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound roots" : "no bound roots");
        TempTree tree;
        tree.file("walk/a.txt");
        tree.file("other/b.txt", "bb");
        PosixFileSystem fs;
        if (bound)
            fs.bindRoots(tree.path("walk"), tree.root());
        auto sizeDuringEnumeration = [&] {
            std::optional<FileStatus> seen;
            // Needs an entry in walk: with none the callback would not run and the result would be
            // -1.
            fs.enumerate(tree.path("walk/"), [&](const DirectoryEntry&) {
                seen = fs.status(tree.path("other/b.txt"));
                return false;
            });
            return seen ? seen->size : -1;
        };
        EXPECT_EQ(sizeDuringEnumeration(), 2);
        // The old folder lives on under its new name, so a kept handle would still find the 2-byte
        // file there instead of the 5 bytes of "fresh".
        ASSERT_EQ(std::rename(tree.path("other").c_str(), tree.path("old").c_str()), 0);
        tree.file("other/b.txt", "fresh");
        EXPECT_EQ(sizeDuringEnumeration(), 5);
        EXPECT_EQ(fs.status(tree.path("other/b.txt"))->size, 5);
    }
}

}  // namespace
}  // namespace pairwell::testing
