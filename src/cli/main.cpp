#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace {

void PrintUsage() {
    std::fputs(pairwell::cli::kCompareUsage, stderr);
    // The second form lines up under the first.
    std::string sync = pairwell::cli::kSyncUsage;
    sync.replace(0, std::string_view("usage: ").size(), "       ");
    std::fputs(sync.c_str(), stderr);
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
