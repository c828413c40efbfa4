#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "compare/CompareStore.h"
#include "compare/CompareOptions.h"
#include "platform/CliYielder.h"
#include "platform/FileSystemServices.h"

namespace pairwell::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The options every command takes: a filter, the output form and the two folders; plus the
// command's own options, left in `extra` as name-value pairs for it to read.
struct CommonOptions {
    CompareOptions compare;
    bool tsv = false;
    std::string folder1;
    std::string folder2;
    std::vector<std::pair<std::string, std::string>> extra;
};

// Parses args; valueOptions names the command's own options that take a value. Answers false
// and prints why on standard error when the arguments do not fit.
bool ParseCommonOptions(const std::vector<std::string>& args,
                        const std::vector<std::string>& valueOptions, CommonOptions& out);

// A path for a tab-separated line: backslash, tab, line feed and carriage return escaped.
std::string EscapeTsvPath(std::string_view path);
void WriteTsvEntry(std::FILE* out, std::string_view tag, const CompareEntry& entry);

// Compares the two folders as the Compare button does; false (message printed) when they are
// not valid. Ctrl+C stops the walk.
bool RunComparison(const CommonOptions& options, FileSystemServices& fs, CliYielder& yielder,
                   CompareStore& store);

int CompareMain(const std::vector<std::string>& args);
int SyncMain(const std::vector<std::string>& args);

}  // namespace pairwell::cli
