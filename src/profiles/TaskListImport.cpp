// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/TaskListImport.h"

#include <sstream>

#include "compare/Text.h"
#include "profiles/ProfileText.h"

namespace pairwell {

namespace {

// Reads a comma-separated task list line by line and appends a folder pair for each usable task to
// the caller's lists. ReadTaskLine gives "" for a blank line as well as for the end, so the first
// blank line after the header ends the import. Each later line is split, its type parsed and its
// two folders built before IsListed decides whether the pair is new.
constexpr std::size_t kSourceField = 0;
constexpr std::size_t kTargetField = 1;
constexpr std::size_t kNameField = 12;
constexpr std::size_t kTypeField = 22;
constexpr std::int16_t kPlainCopyType = 9;  // a task that copies straight into field 1

std::string RemoveWildcards(std::string folder) {
    for (std::size_t at = folder.find("*.*"); at != std::string::npos; at = folder.find("*.*", at))
        folder.erase(at, 3);
    return folder;
}

bool IsListed(const PairLists& lists, const std::string& folder1, const std::string& folder2) {
    // The folders are compared joined into one text, one position of the lists at a time.
    const std::string joined = folder1 + folder2;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (lists.folder1[i] + lists.folder2[i] == joined)
            return true;
    }
    return false;
}

}  // namespace

std::string ReadTaskLine(std::istream& in) {
    std::string line;
    if (!std::getline(in, line))
        return {};
    // getline cuts at the line feed only, so a line of a CRLF file still carries its carriage
    // return.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return TrimBlanks(line);
}

void ImportTaskList(const std::string& folder, PairLists& lists, FileSystemServices& fileSystem) {
    const std::string path = folder + kPathSeparator + std::string(kTaskListName);
    if (!fileSystem.fileexists(path))
        return;
    std::optional<std::string> content = fileSystem.readFile(path);
    if (!content)
        return;
    std::istringstream in(std::move(*content));
    ReadTaskLine(in);  // the header
    for (;;) {
        const std::string line = ReadTaskLine(in);
        if (line.empty())
            return;
        const auto fields = SplitAtEvery(line, ",");
        if (fields.size() <= kTypeField)
            return;
        const auto type = ParseWholeNumber(fields[kTypeField]);
        if (!type)
            return;
        std::string folder1 = RemoveWildcards(fields[kSourceField]);
        std::string folder2 = fields[kTargetField];
        // With target "/mnt/b" and name "Docs", type 9 keeps "/mnt/b", while another type gives
        // "/mnt/b/Backup_Docs".
        if (*type != kPlainCopyType) {
            if (folder2.empty() || folder2.back() != kPathSeparator)
                folder2.push_back(kPathSeparator);
            folder2 += "Backup_" + fields[kNameField];
        }
        // The lists include the pairs added by earlier turns, so a task repeated in the file is
        // added once.
        if (IsListed(lists, folder1, folder2))
            continue;
        lists.add(std::move(folder1), std::move(folder2));
    }
}

}  // namespace pairwell
