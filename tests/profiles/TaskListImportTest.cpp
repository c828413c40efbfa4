// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "profiles/TaskListImport.h"

namespace pairwell {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// One task line: the fields that matter where they belong, placeholders elsewhere.
std::string Task(const std::string& source, const std::string& target, const std::string& name,
                 const std::string& type, int fieldCount = 23) {
    // Task("/a", "/b", "N", "9") gives "/a,/b,f2,...,f11,N,f13,...,f21,9". The type is field 22,
    // the last of 23: with a fieldCount of 22 it is missing, and with 30 the fields f23 to f29
    // follow it. Nothing is quoted, so a comma inside an argument would shift the fields behind
    // it.
    std::string line;
    for (int i = 0; i < fieldCount; ++i) {
        if (i > 0)
            line += ',';
        if (i == 0)
            line += source;
        else if (i == 1)
            line += target;
        else if (i == 12)
            line += name;
        else if (i == 22)
            line += type;
        else
            line += "f" + std::to_string(i);
    }
    return line;
}

// Has only three fields, which would end the file if it were read as a task. The tasks after it
// are imported, so the first line must be skipped unchecked.
const std::string kHeader = "Source,Target,Options...";

// folder1 and folder2 run in parallel, and index i in both makes one pair. The slots are left out
// and checked separately where they matter.
Pairs Listed(const PairLists& lists) {
    Pairs pairs;
    for (std::size_t i = 0; i < lists.size(); ++i)
        pairs.emplace_back(lists.folder1[i], lists.folder2[i]);
    return pairs;
}

class TaskListImportTest : public ::testing::Test {
  protected:
    // The importer is given only the folder and looks for this file name in it. Every line ends in
    // CR LF, the last one too, so an empty string in lines becomes a blank line in the file.
    std::string WriteTaskList(const std::string& folder, const std::vector<std::string>& lines) {
        std::string content;
        for (const auto& line : lines)
            content += line + "\r\n";
        return tree.file(folder + "/MOVRA.tkl", content);
    }

    testing::TempTree tree;
    PosixFileSystem fileSystem;
    PairLists lists;
};

TEST_F(TaskListImportTest, LinesBecomeFolderPairs) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        Pairs added;
    };
    const Case cases[] = {
        {"header only", {kHeader}, {}},
        {"type 9 keeps the target, the wildcard goes",
         {kHeader, Task("/data/*.*", "/store", "Daily", "9")},
         {{"/data/", "/store"}}},
        {"another type backs up into Backup_ and the task name",
         {kHeader, Task("/data", "/store", "Daily", "1"), Task("/mail", "/store/", "Mail", "0")},
         {{"/data", "/store/Backup_Daily"}, {"/mail", "/store/Backup_Mail"}}},
        {"every wildcard goes, fields stay as they stand",
         {kHeader, Task("/a/*.*/b*.*", " /t ", "N", " 9 ")},
         {{"/a//b", " /t "}}},
        {"blanks around the line are dropped",
         {kHeader, "   " + Task("/a", "/b", "N", "9") + "   "},
         {{"/a", "/b"}}},
        {"a pair listed before is skipped",
         {kHeader, Task("/x", "/y", "N", "9"), Task("/x", "/y", "N", "9"),
          Task("/x", "/y", "Other", "2")},
         {{"/x", "/y"}, {"/x", "/y/Backup_Other"}}},
        {"the folders are compared joined",
         {kHeader, Task("/ab", "/c", "N", "9"), Task("/a", "b/c", "N", "9")},
         {{"/ab", "/c"}}},
        {"an empty line ends the file",
         {kHeader, Task("/1", "/2", "N", "9"), "", Task("/3", "/4", "N", "9")},
         {{"/1", "/2"}}},
        {"a line of blanks ends the file",
         {kHeader, Task("/1", "/2", "N", "9"), "    ", Task("/3", "/4", "N", "9")},
         {{"/1", "/2"}}},
        {"a type that is not a number ends the file",
         {kHeader, Task("/1", "/2", "N", "9"), Task("/3", "/4", "N", "nine"),
          Task("/5", "/6", "N", "9")},
         {{"/1", "/2"}}},
        {"fewer than 23 fields end the file",
         {kHeader, Task("/1", "/2", "N", "9"), Task("/3", "/4", "N", "9", 22),
          Task("/5", "/6", "N", "9")},
         {{"/1", "/2"}}},
        {"more fields are fine", {kHeader, Task("/1", "/2", "N", "9", 30)}, {{"/1", "/2"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file name is fixed, so each case needs a folder of its own: case0, case1 and so on.
        const std::string folder = "case" + std::to_string(n++);
        WriteTaskList(folder, c.lines);
        // A new list for each case, because several cases expect the pair "/1", "/2" and would
        // find it already listed if they shared one.
        PairLists imported;
        ImportTaskList(tree.path(folder), imported, fileSystem);
        EXPECT_EQ(Listed(imported), c.added);
        // Imported pairs carry slot -1. Comparing the whole vector also checks that slot grew in
        // step with the folder lists, and stayed empty where nothing was added.
        EXPECT_EQ(imported.slot, std::vector<int>(c.added.size(), -1));
    }
}

TEST_F(TaskListImportTest, PairFromTheHistoryIsNotAddedAgain) {
    // Stands for a pair loaded earlier, with slot 0. The task naming the same folders is skipped,
    // and the new pair goes behind it.
    lists.add("/h1", "/h2", 0);
    WriteTaskList("p", {kHeader, Task("/h1", "/h2", "N", "9"), Task("/t1", "/t2", "N", "9")});
    ImportTaskList(tree.path("p"), lists, fileSystem);
    EXPECT_EQ(Listed(lists), (Pairs{{"/h1", "/h2"}, {"/t1", "/t2"}}));
}

TEST_F(TaskListImportTest, BothFilesAreReadInTurnAndLeftUnchanged) {
    // The type "?" ends this file before "/never" is reached, but not the import as a whole: the
    // second file is still read from its start.
    const std::string first =
        WriteTaskList("program", {kHeader, Task("/a", "/b", "N", "9"), Task("/bad", "/x", "N", "?"),
                                  Task("/never", "/x", "N", "9")});
    // "/a", "/b" is already listed from the first file, so only the second task adds a pair, with
    // Backup_Night because its type is 3.
    const std::string second = WriteTaskList(
        "documents", {kHeader, Task("/a", "/b", "N", "9"), Task("/c", "/d", "Night", "3")});
    // Content and time are taken after the file is written and before the first import, so that
    // rewriting it, even with the same bytes, could show in the time.
    const std::string before = testing::TempTree::read(first);
    const auto time = std::filesystem::last_write_time(first);

    ImportTaskList(tree.path("program"), lists, fileSystem);
    ImportTaskList(tree.path("documents"), lists, fileSystem);
    ImportTaskList(tree.path("nowhere"), lists, fileSystem);  // a missing file adds nothing

    EXPECT_EQ(Listed(lists), (Pairs{{"/a", "/b"}, {"/c", "/d/Backup_Night"}}));
    EXPECT_EQ(testing::TempTree::read(first), before);
    EXPECT_EQ(std::filesystem::last_write_time(first), time);
    EXPECT_FALSE(testing::TempTree::read(second).empty());
}

// The task list is read through the file-system seam: a file it cannot read adds nothing.
TEST_F(TaskListImportTest, ReadsThroughTheFileSystemAndAnUnreadableFileAddsNothing) {
    // Serves files from a map in place of the disk. A path missing from the map does not exist;
    // one mapped to nullopt exists but cannot be read. The two cases have to stay distinct,
    // because the importer reaches them by different calls.
    class ServedFileSystem : public PosixFileSystem {
      public:
        bool fileexists(const std::string& path) override { return files.count(path) != 0; }
        std::optional<std::string> readFile(const std::string& path) override {
            // Recorded before the lookup, so that failed reads are counted too.
            reads.push_back(path);
            auto it = files.find(path);
            return it == files.end() || !it->second ? std::nullopt : it->second;
        }
        std::map<std::string, std::optional<std::string>> files;
        std::vector<std::string> reads;
    } served;
    served.files["/served/MOVRA.tkl"] = kHeader + "\r\n" + Task("/s1", "/s2", "N", "9") + "\r\n";
    served.files["/locked/MOVRA.tkl"] = std::nullopt;

    ImportTaskList("/served", lists, served);
    ImportTaskList("/locked", lists, served);
    ImportTaskList("/absent", lists, served);

    EXPECT_EQ(Listed(lists), (Pairs{{"/s1", "/s2"}}));
    // The locked file was tried once. The absent one is not in the list: fileexists had already
    // answered no, so no read was attempted.
    EXPECT_EQ(served.reads, (std::vector<std::string>{"/served/MOVRA.tkl", "/locked/MOVRA.tkl"}));
}

}  // namespace
}  // namespace pairwell
