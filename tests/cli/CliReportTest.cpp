// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "cli/CliOptions.h"
#include "fixtures/TempTree.h"
#include "platform/CliYielder.h"
#include "platform/PosixFileSystem.h"
#include "platform/TreeListing.h"

namespace pairwell::cli {
namespace {

// Gives print a stream in memory and returns what it wrote. The stream is closed before the text
// is read because the close flushes it and settles pointer and size; print must therefore leave
// the closing to this function. The text is copied by its length and the buffer freed afterwards.
std::string Printed(const std::function<void(std::FILE*)>& print) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(CliReportTest, UnreadableFoldersOnePerLineAfterAHeading) {
    CompareStore store;
    // Starts as true so that the false expected below can only come from the call.
    bool any = true;
    EXPECT_EQ(Printed([&](std::FILE* f) { any = ReportUnreadableFolders(f, store); }), "");
    EXPECT_FALSE(any);

    // The second path holds a real line break, which must come out as a backslash and an n.
    // Printed raw it would split one folder over two lines and break the rule of one folder per
    // line.
    store.UnreadableFolders = {"/one/private/", "/two/odd\nname/"};
    EXPECT_EQ(Printed([&](std::FILE* f) { any = ReportUnreadableFolders(f, store); }),
              "pairwell-cli: 2 folders could not be read; the files in them and their counterparts "
              "are not compared:\n"
              "  /one/private/\n"
              "  /two/odd\\nname/\n");
    EXPECT_TRUE(any);
    // Down to one folder for the singular wording: "1 folder" and "the files in it" in place of "2
    // folders" and "the files in them".
    store.UnreadableFolders.resize(1);
    EXPECT_TRUE(Printed([&](std::FILE* f) {
                    ReportUnreadableFolders(f, store);
                }).starts_with("pairwell-cli: 1 folder could not be read; the files in it "));
}

// Reads the trees folder by folder and, once failing, fails an allocation on every look into one.
class FailingWalk : public PosixFileSystem {
  public:
    // Returning null offers no listing of the whole tree, so the walk has to come through
    // enumerate, where the failure is placed.
    std::unique_ptr<TreeListing> listTree(const std::string&,
                                          const std::function<bool(std::string_view)>&, int,
                                          const HashCache*) override {
        return nullptr;
    }
    // Until the flag is set this is the real listing, so the checks of the folders before the walk
    // are not disturbed.
    bool enumerate(const std::string& folder, const Visitor& visit) override {
        if (failing)
            throw std::bad_alloc();
        return PosixFileSystem::enumerate(folder, visit);
    }
    // Switched on by the test from within the callback that RunComparison calls between the folder
    // checks and the walk.
    bool failing = false;
};

// The command then ends with its trouble status (the caller's false) and says why.
TEST(CliReportTest, AComparisonEndedByAnErrorIsSaidAndLeavesNoLists) {
    testing::TempTree one;
    testing::TempTree two;
    // Has no counterpart in the other tree, so a comparison that finished would list it as new.
    // That gives the empty lists checked at the end their meaning.
    one.file("a.txt", "alpha");
    CommonOptions options;
    options.folder1 = one.root();
    options.folder2 = two.root();
    FailingWalk fs;
    CliYielder yielder;
    CompareStore store;
    ::testing::internal::CaptureStderr();
    // Once the folders are found valid, as the walk begins.
    const bool compared = RunComparison(options, fs, yielder, store, nullptr,
                                        [&fs](const std::string&, const std::string&,
                                              CompareOptions&) { return fs.failing = true; });
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The exception must not leave RunComparison: it comes back as false, and the std::bad_alloc
    // is worded as "not enough memory".
    EXPECT_FALSE(compared);
    EXPECT_EQ(err, "pairwell-cli: the comparison could not finish: not enough memory\n");
    EXPECT_EQ(store.NewCount() + store.SameCount(), 0);
}

// One line per row beside its file, below its root; rows that share a reason are one line
// and their paths, the first ten of them.
TEST(CliReportTest, FailReasonsBesideTheFileGroupedBySharedReason) {
    // A failed copy from folder 1 to folder 2, with its path below the root "/one/" that the store
    // is given later.
    auto copy = [](std::string path, std::string reason) {
        return FailReason{"/one/" + path, "could not copy", "to folder 2", std::move(reason)};
    };
    // Twelve rows with one reason are two more than a group names, so the list ends in "... and 2
    // more".
    std::vector<FailReason> many;
    for (int k = 0; k < 12; ++k)
        many.push_back(copy("f" + std::to_string(k), "Input/output error"));
    std::string manyListed;
    // The names expected in full, f0 to f9, each quoted and indented on its own line below the
    // group's heading.
    for (int k = 0; k < 10; ++k)
        manyListed += "  \"f" + std::to_string(k) + "\"\n";
    // A group stands where its reason was first met: in the shared case "x/a?" is kept last, yet
    // it is printed with "x/CON" ahead of "y". A reason with a single row names the file in the
    // line itself, while two or more give a count and a list.
    const struct {
        const char* name;
        std::vector<FailReason> kept;
        // True for a dry run, where "did not copy" is turned into "would not copy" because nothing
        // was tried.
        bool plan;
        std::string printed;
    } cases[] = {
        {"none", {}, false, ""},
        {"one row",
         {copy("sub/a:b", "Invalid argument")},
         false,
         "pairwell-cli: could not copy \"sub/a:b\" to folder 2: Invalid argument\n"},
        {"reasons apart, in the order met; a deletion from its own side",
         {copy("a\tb", "Read-only file system"),
          {"/two/old.txt", "did not delete", "from folder 2", "it changed since the comparison"},
          copy("c", "No space left on device")},
         false,
         "pairwell-cli: could not copy \"a\\tb\" to folder 2: Read-only file system\n"
         "pairwell-cli: did not delete \"old.txt\" from folder 2: it changed since the "
         "comparison\n"
         "pairwell-cli: could not copy \"c\" to folder 2: No space left on device\n"},
        {"a shared reason, once",
         {copy("x/CON", "Invalid argument"), copy("y", "Read-only file system"),
          copy("x/a?", "Invalid argument")},
         false,
         "pairwell-cli: could not copy 2 files to folder 2: Invalid argument:\n"
         "  \"x/CON\"\n"
         "  \"x/a?\"\n"
         "pairwell-cli: could not copy \"y\" to folder 2: Read-only file system\n"},
        {"many rows, the first ten named", many, false,
         "pairwell-cli: could not copy 12 files to folder 2: Input/output error:\n" + manyListed +
             "  ... and 2 more\n"},
        {"a dry run's refusal",
         {{"/one/Readme.txt", "did not copy", "to folder 2", "another name differs in case"}},
         true,
         "pairwell-cli: would not copy \"Readme.txt\" to folder 2: another name differs in "
         "case\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompareStore store;
        // Both roots are needed to shorten the paths: "/one/sub/a:b" is shown as "sub/a:b", and
        // the deletion's "/two/old.txt" loses the other root.
        store.Folder1 = "/one/";
        store.Folder2 = "/two/";
        store.FailReasons = c.kept;
        EXPECT_EQ(Printed([&](std::FILE* f) { ReportFailReasons(f, store, c.plan); }), c.printed);
    }
}

}  // namespace
}  // namespace pairwell::cli
