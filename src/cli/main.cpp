#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace {

void PrintUsage() {
    std::fprintf(
        stderr,
        "usage: pairwell-cli compare [--only EXTS | --exclude EXTS] [--tsv] FOLDER1 FOLDER2\n"
        "       pairwell-cli sync --mode double|left|right [--view new|chg|newchg|same]\n"
        "                         [--only EXTS | --exclude EXTS] [--tsv] FOLDER1 FOLDER2\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintUsage();
        return pairwell::cli::kExitUsage;
    }
    std::string command = args.front();
    args.erase(args.begin());
    if (command == "compare")
        return pairwell::cli::CompareMain(args);
    if (command == "sync")
        return pairwell::cli::SyncMain(args);
    PrintUsage();
    return pairwell::cli::kExitUsage;
}
