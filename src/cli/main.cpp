// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "platform/LargeBlocks.h"
#include "platform/LicenceNotice.h"
#include "remote/Agent.h"

namespace {

// Both forms, the second lined up under the first.
std::string Usage() {
    // kSyncUsage is a constant, so a copy is edited. The first 7 characters are replaced by 7
    // blanks by position, without a look at what they are: the text has to begin with "usage: ".
    // Equal lengths keep any further lines of it aligned.
    std::string sync = pairwell::cli::kSyncUsage;
    sync.replace(0, std::string_view("usage: ").size(), "       ");
    std::string check = pairwell::cli::kCheckIgnoreUsage;
    check.replace(0, std::string_view("usage: ").size(), "       ");
    // The compare text goes first and keeps its "usage: ", which serves as the heading for the
    // whole block.
    return std::string(pairwell::cli::kCompareUsage) + sync + check +
           "       pairwell-cli -h | --help | --version\n";
}

// Begins with an empty line because main prints it straight after Usage(). The text is kept by
// hand: a change to an option, such as the names ParseView accepts for --view, has to be repeated
// here.
constexpr const char* kHelpBody =
    "\n"
    "Compares two folder trees file by file (compare) and synchronises them (sync).\n"
    "\n"
    "  --only EXTS, --exclude EXTS  compare only, or all but, these extensions (jpg,png)\n"
    "  --time-window SECONDS        times closer than this are the same (0: exact)\n"
    "  --ignore-hour-shift N        times 1 to N whole hours apart are the same too\n"
    "  --ignore PATTERN             leave out what this rule names, written as a line of\n"
    "                               a .gitignore file (repeatable): an ignored folder is\n"
    "                               never opened, and nothing in it is copied or deleted\n"
    "  --ignore-file FILE           the same for every rule of FILE, one a line\n"
    "  --compare time|content       judge files on both sides by their times (default) or\n"
    "                               by their bytes: the same size read alike is the same\n"
    "  --verify time|content        sync: a copy is verified by its size and time (default),\n"
    "                               or read back from its disk and compared byte for byte\n"
    "  --ssh-command CMD            start ssh for a remote folder with CMD (\"ssh -p 2222\"),\n"
    "                               split into words but run by no shell (default: ssh,\n"
    "                               or PAIRWELL_SSH where it is set)\n"
    "  --remote-path PATH           the far pairwell-cli, where it is not on the far PATH\n"
    "  --threads N                  read the folders with N workers (1 or more)\n"
    "  --tsv                        one tab-separated line per file\n"
    "  --progress                   progress on standard error even when not a terminal\n"
    "  -q, --quiet                  no progress\n"
    "  --mode double|left|right     sync both ways, FOLDER1 to FOLDER2, or FOLDER2 to FOLDER1\n"
    "  --view new|chg|newchg|same   the files to sync (default: new and modified)\n"
    "  -n, --dry-run                sync: print what would be copied (--tsv: Plan_LR,\n"
    "                               Plan_RL, Plan_Fail, Plan_Del) and change nothing\n"
    "  --remember                   judge by the memory of the pair's last sync: a file\n"
    "                               deleted on one side is deleted on the other (into the\n"
    "                               trash, codes 13 and 14), both sides changed is a\n"
    "                               conflict (41, left as it is); sync records the memory\n"
    "  --allow-mass-delete          sync --remember: delete even more than half of a side's\n"
    "                               files, or while one folder is empty\n"
    "  --trash-replaced             sync: the old copy a replacement overwrites goes to the\n"
    "                               trash (always so with --remember)\n"
    "  check-ignore -v              print the rule (file:line:rule) that decides each PATH\n"
    "  -h, --help                   print this help (after a command: its usage) and exit\n"
    "  --version                    print the version and licence and exit\n"
    "Options that take a value also take it as --option=value.\n"
    "A folder written ssh://[user@]host[:port]/path or [user@]host:path is on another\n"
    "machine, reached through ssh; pairwell-cli must be installed there (the pairwell\n"
    "package). Write ./a:b for a local folder named a:b.\n"
    "\n"
    "Exit status of compare, as diff: 0 no new or modified file; 1 some, or stopped;\n"
    "2 trouble (bad arguments or folders, a folder not read, output not written).\n"
    "Exit status of sync: 0 done (or a dry run printed); 1 stopped, or a row failed or\n"
    "a folder could not be read; 2 bad arguments or folders, or output not written.\n"
    "See pairwell-cli(1).\n";

// Help and version are asked for and so go to standard output; their exit status says whether
// they could be written.
int PrintAndExit(const std::string& text) {
    // The result of fputs is not looked at; FinishOutput reports whether the text got out. A
    // failed write thus gives kExitUsage, even though the help was properly asked for.
    std::fputs(text.c_str(), stdout);
    return pairwell::cli::FinishOutput() ? pairwell::cli::kExitOk : pairwell::cli::kExitUsage;
}

// Serves a folder of this machine to a pairwell on another, over standard input and output
// (started by ssh). Standard output carries the frames alone: anything printed by mistake goes
// to standard error instead.
int AgentMain(const std::vector<std::string>& args) {
    // The agent takes no arguments, so anything after the command, --help included, prints this
    // usage on standard error and ends with kExitUsage.
    if (!args.empty()) {
        std::fputs("usage: pairwell-cli agent\n", stderr);
        return pairwell::cli::kExitUsage;
    }
    // The duplicate has to be made before dup2 below points descriptor 1 at standard error. The
    // other way round, the connection to the caller would be lost and the frames would go to
    // standard error too.
    const int frames = dup(STDOUT_FILENO);
    // If dup fails, dup2 is not tried, so perror still reports the error of the call that failed.
    if (frames < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("pairwell-cli agent");
        return pairwell::cli::kExitUsage;
    }
    // The frames go out through the duplicate, while code that prints to standard output now
    // reaches standard error. Any result other than 0 becomes kExitUsage.
    return pairwell::ServeAgent(STDIN_FILENO, frames) == 0 ? pairwell::cli::kExitOk
                                                           : pairwell::cli::kExitUsage;
}

// "COMMAND --help": an option before any "--", which makes what follows folders.
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        // The order of the arguments decides: "sync a --help" asks for help, while "sync -- --help
        // b" does not, because the loop ends at "--" and --help is then a folder name.
        if (arg == "--")
            return false;
        if (arg == "-h" || arg == "--help")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Called first, so that the setting is in place before the argument strings and the later work
    // allocate memory.
    pairwell::GrowHeapsInLargeSteps();
    std::vector<std::string> args(argv + 1, argv + argc);
    // A call without arguments is a mistake rather than a request for help, so the usage goes to
    // standard error with a failing status.
    if (args.empty()) {
        std::fputs(Usage().c_str(), stderr);
        return pairwell::cli::kExitUsage;
    }
    // A copy, not a reference: the erase below moves the remaining arguments forward, and a
    // reference to the front would no longer name the command. The command functions receive only
    // what follows it.
    std::string command = args.front();
    args.erase(args.begin());
    // Reached only when the option is the first word. After a command it is AsksForHelp that finds
    // it, and the answer is then the usage of that command alone.
    if (command == "-h" || command == "--help")
        return PrintAndExit(Usage() + kHelpBody);
    if (command == "--version")
        return PrintAndExit(std::string("pairwell-cli " PAIRWELL_VERSION "\n") +
                            pairwell::kLicenceNotice);
    // Help is looked for before CompareMain parses anything, so it is printed even when the other
    // arguments are wrong or incomplete. The commands sync and check-ignore follow the same order.
    if (command == "compare")
        return AsksForHelp(args) ? PrintAndExit(std::string(pairwell::cli::kCompareUsage) +
                                                "See pairwell-cli(1).\n")
                                 : pairwell::cli::CompareMain(args);
    if (command == "sync")
        return AsksForHelp(args)
                   ? PrintAndExit(std::string(pairwell::cli::kSyncUsage) + "See pairwell-cli(1).\n")
                   : pairwell::cli::SyncMain(args);
    if (command == "check-ignore")
        return AsksForHelp(args) ? PrintAndExit(std::string(pairwell::cli::kCheckIgnoreUsage) +
                                                "See pairwell-cli(1).\n")
                                 : pairwell::cli::CheckIgnoreMain(args);
    // Goes without the AsksForHelp test, as AgentMain turns down any argument itself.
    if (command == "agent")
        return AgentMain(args);
    // An unknown command ends here, with the same text, stream and status as a call without
    // arguments.
    std::fputs(Usage().c_str(), stderr);
    return pairwell::cli::kExitUsage;
}
