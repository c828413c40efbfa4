// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/CompareFixture.h"

namespace pairwell::testing {
namespace {

using Names = std::vector<std::string>;

// é precomposed (U+00E9, as Linux programs write it) and decomposed (e + U+0301, as macOS
// writes it onto a USB disk or a share); the Hangul syllable 한 both ways.
const std::string kCafeNfc = "caf\xC3\xA9";
// Both spellings can stand side by side in one folder on Linux, which the cases with two spellings
// on one side depend on.
const std::string kCafeNfd = "cafe\xCC\x81";
const std::string kHanNfc = "\xED\x95\x9C";
const std::string kHanNfd = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
const std::string kCafeLatin1 = "caf\xE9";  // not UTF-8: compared as bytes only

// The real file system read folder by folder (a derived file system lists no tree itself).
struct FolderByFolder : PosixFileSystem {};

// What one comparison listed, each row as "list: path1 | path2" below the roots.
Names Rows(const CompareStore& store) {
    Names out;
    auto add = [&](const char* list, const CompareTable& table) {
        table.forEach([&](const CompareEntry& e) {
            // The expected rows start without a slash, so the roots held in the store must end in
            // one. The cut goes by length alone: each path has to begin with the root of its own
            // side.
            out.push_back(std::string(list) + ": " + e.File1().substr(store.Folder1.size()) +
                          " | " + e.File2().substr(store.Folder2.size()));
        });
    };
    add("new", store.NewList);
    add("chg", store.ChgList);
    add("same", store.SameList);
    std::sort(out.begin(), out.end());
    return out;
}

class UnicodeMatchingTest : public CompareFixture {};

// Each case is run twice over the same two trees, once per file system, and both runs must give
// the same rows. A row holds both paths, so a match that rewrote the name of one side would fail
// even if it landed in the right list.
TEST_F(UnicodeMatchingTest, NamesEqualUnderNfcAreOneFileWithEachSidesSpellingKept) {
    struct File {
        int side;
        std::string name;
        // Added to a common base time. The files all hold the same single byte, so the time alone
        // tells equal from changed: 100 on both sides gives a same row, 100 against 200 a chg row.
        std::int64_t seconds;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        Names rows;
    };
    // An exact name takes precedence over one equal only after normalizing: with both forms in
    // Folder 1 and the precomposed one in Folder 2, the precomposed pair is same and the
    // decomposed file is new. A new row has both paths filled; on the side that lacks the file,
    // the path uses that side's spelling of the folder.
    const Case cases[] = {
        {"é precomposed against decomposed, same time",
         {{1, kCafeNfc + ".txt", 100}, {2, kCafeNfd + ".txt", 100}},
         {"same: " + kCafeNfc + ".txt | " + kCafeNfd + ".txt"}},
        {"and the other way round, other times",
         {{1, kCafeNfd + ".txt", 100}, {2, kCafeNfc + ".txt", 200}},
         {"chg: " + kCafeNfd + ".txt | " + kCafeNfc + ".txt"}},
        {"Hangul composed against conjoining letters",
         {{1, kHanNfd, 100}, {2, kHanNfc, 100}},
         {"same: " + kHanNfd + " | " + kHanNfc}},
        {"folder and file both spelt otherwise; a new file goes into the folder as spelt there",
         {{1, kCafeNfc + "/" + kHanNfc + ".txt", 100},
          {1, kCafeNfc + "/only1.txt", 100},
          {2, kCafeNfd + "/" + kHanNfd + ".txt", 100},
          {2, kCafeNfd + "/deep/only2.txt", 100}},
         {"new: " + kCafeNfc + "/deep/only2.txt | " + kCafeNfd + "/deep/only2.txt",
          "new: " + kCafeNfc + "/only1.txt | " + kCafeNfd + "/only1.txt",
          "same: " + kCafeNfc + "/" + kHanNfc + ".txt | " + kCafeNfd + "/" + kHanNfd + ".txt"}},
        {"already precomposed on both sides",
         {{1, kCafeNfc + "/" + kHanNfc, 100}, {2, kCafeNfc + "/" + kHanNfc, 100}},
         {"same: " + kCafeNfc + "/" + kHanNfc + " | " + kCafeNfc + "/" + kHanNfc}},
        {"a name that is not UTF-8 is never normalized",
         {{1, kCafeLatin1 + ".txt", 100},
          {2, kCafeNfd + ".txt", 100},
          {1, "x" + kCafeLatin1, 100},
          {2, "x" + kCafeLatin1, 100}},
         {"new: " + kCafeLatin1 + ".txt | " + kCafeLatin1 + ".txt",
          "new: " + kCafeNfd + ".txt | " + kCafeNfd + ".txt",
          "same: x" + kCafeLatin1 + " | x" + kCafeLatin1}},
        {"two spellings in Folder 1: each its own row, the one with no exact counterpart new",
         {{1, kCafeNfc, 100}, {1, kCafeNfd, 200}, {2, kCafeNfc, 100}},
         {"new: " + kCafeNfd + " | " + kCafeNfd, "same: " + kCafeNfc + " | " + kCafeNfc}},
        {"two spellings in Folder 2",
         {{1, kCafeNfd, 100}, {2, kCafeNfc, 300}, {2, kCafeNfd, 100}},
         {"new: " + kCafeNfc + " | " + kCafeNfc, "same: " + kCafeNfd + " | " + kCafeNfd}},
        {"two spellings of a folder in Folder 1",
         {{1, kCafeNfc + "/a", 100}, {1, kCafeNfd + "/a", 100}, {2, kCafeNfd + "/a", 100}},
         {"new: " + kCafeNfc + "/a | " + kCafeNfc + "/a",
          "same: " + kCafeNfd + "/a | " + kCafeNfd + "/a"}},
        {"a file does not meet a folder of its name in another form",
         {{1, kCafeNfc, 100}, {2, kCafeNfd + "/f", 100}},
         {"new: " + kCafeNfc + " | " + kCafeNfc, "new: " + kCafeNfd + "/f | " + kCafeNfd + "/f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t1, t2;
        for (const File& f : c.files)
            (f.side == 1 ? t1 : t2).file(f.name, "x", 1'600'000'000 + f.seconds);
        FolderByFolder byFolder;
        // The two pointers differ in type, and a braced list in a range-for needs one element
        // type, hence the casts.
        for (FileSystemServices* walkedBy : {static_cast<FileSystemServices*>(&posix),
                                             static_cast<FileSystemServices*>(&byFolder)}) {
            SCOPED_TRACE(walkedBy == &posix ? "threaded listing" : "folder by folder");
            fs = walkedBy;
            // The roots are set after the reset because it clears them along with the lists of the
            // walk before.
            store = CompareStore{};
            store.Folder1 = t1.root();
            store.Folder2 = t2.root();
            engine().Run();
            Names expected = c.rows;
            // Sorted by bytes, as Rows does, since the cases are not written in that order: the
            // Latin-1 name is written before the decomposed one but sorts after it, as byte E9 is
            // greater than the letter e.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Rows(store), expected);
        }
    }
}

}  // namespace
}  // namespace pairwell::testing
