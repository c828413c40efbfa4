// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/CompareOptions.h"
#include "compare/CompareStore.h"
#include "compare/FileClassifier.h"
#include "platform/CliYielder.h"
#include "platform/FileSystemServices.h"
#include "remote/SideOpener.h"
#include "remote/SshLink.h"

namespace pairwell::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;  // also: the output could not be written
// compare, like diff: 1 when a file is new or modified (or the walk was stopped), 2 on trouble.
inline constexpr int kExitDifferent = 1;
inline constexpr int kExitTrouble = 2;
inline constexpr int kMaxThreads = 1024;

inline constexpr const char* kCompareUsage =
    "usage: pairwell-cli compare [--only EXTS | --exclude EXTS] [--time-window SECONDS]\n"
    "                            [--ignore PATTERN]... [--ignore-file FILE]...\n"
    "                            [--compare time|content]\n"
    "                            [--ignore-hour-shift N] [--threads N] [--tsv] [--remember]\n"
    "                            [--ssh-command CMD] [--remote-path PATH]\n"
    "                            [--progress | -q | --quiet] FOLDER1 FOLDER2\n";
inline constexpr const char* kSyncUsage =
    "usage: pairwell-cli sync --mode double|left|right [--view new|chg|newchg|same]\n"
    "                         [-n | --dry-run] [--only EXTS | --exclude EXTS]\n"
    "                         [--ignore PATTERN]... [--ignore-file FILE]...\n"
    "                         [--compare time|content] [--verify time|content]\n"
    "                         [--time-window SECONDS] [--ignore-hour-shift N] [--threads N]\n"
    "                         [--tsv] [--remember] [--allow-mass-delete] [--trash-replaced]\n"
    "                         [--ssh-command CMD] [--remote-path PATH]\n"
    "                         [--progress | -q | --quiet] FOLDER1 FOLDER2\n";

// The outcome column of a dry run (sync -n --tsv): what the sync would copy each way, and the
// rows it would refuse; nothing of it was done.
inline constexpr const char* kPlanToFolder2Tag = "Plan_LR";
inline constexpr const char* kPlanToFolder1Tag = "Plan_RL";
inline constexpr const char* kPlanRefusedTag = "Plan_Fail";
// With --remember: the files it would move to the trash (codes 13 and 14).
inline constexpr const char* kPlanDeleteTag = "Plan_Del";

// The options every command takes: a filter, the output form and the two folders; plus the
// command's own options, left in `extra` as name-value pairs for it to read (flags with "").
struct CommonOptions {
    CompareOptions compare;
    bool tsv = false;
    bool progress = false;  // --progress: draw it even when standard error is no terminal
    bool quiet = false;     // --quiet: never draw it
    std::string folder1;
    std::string folder2;
    std::vector<std::pair<std::string, std::string>> extra;
    // --ignore PATTERN (false) and --ignore-file FILE (true), in the order given.
    std::vector<std::pair<bool, std::string>> ignoreSources;
    // How a folder on another machine is reached: --ssh-command (else PAIRWELL_SSH) and
    // --remote-path; ssh asks its questions on the terminal.
    SshLinkOptions ssh;
    // Opens a folder on another machine; empty: through ssh, started as ssh says.
    RemoteOpener openRemote;
};

// The rules of options.ignoreSources, files read through fs; nothing (and the bad rule or the
// unreadable file said on standard error) when one cannot be taken. nullptr for no rules.
std::optional<std::shared_ptr<const IgnoreRules>> LoadIgnoreRules(const CommonOptions& options,
                                                                  FileSystemServices& fs);

// Parses args; valueOptions names the command's own options that take a value ("--name value"
// or "--name=value"), flagOptions those that take none. Answers false and prints why on
// standard error when the arguments do not fit.
bool ParseCommonOptions(const std::vector<std::string>& args,
                        const std::vector<std::string>& valueOptions, CommonOptions& out,
                        const std::vector<std::string>& flagOptions = {});

// A path for a tab-separated line: backslash, tab, line feed and carriage return escaped.
std::string EscapeTsvPath(std::string_view path);
// One line of a list: tag, code, times, sizes and the two escaped paths, tab-separated.
void AppendTsvEntry(std::string& out, std::string_view tag, const CompareEntry& entry);
void WriteTsvEntry(std::FILE* out, std::string_view tag, const CompareEntry& entry);

// Lines of a list gathered and written in large pieces; what is left goes out on flush() or
// when the writer goes. Nothing else may write to the same stream while it holds lines.
class TsvWriter {
  public:
    explicit TsvWriter(std::FILE* out);
    TsvWriter(const TsvWriter&) = delete;
    TsvWriter& operator=(const TsvWriter&) = delete;
    ~TsvWriter();
    void write(std::string_view tag, const CompareEntry& entry);
    void flush();

  private:
    std::FILE* out_;
    std::string buffer_;
};

// Compares the two folders as the Compare button does; false (message printed) when they are
// not valid, or an error ended the walk. Ctrl+C, SIGTERM and SIGHUP stop the walk. observer, when
// given, hears it go. beforeWalk, when given, runs once the folders are valid, with the roots and
// the options the walk will take (it may add the pair's memory); false from it ends the run before
// the walk.
using BeforeWalk = std::function<bool(const std::string& folder1, const std::string& folder2,
                                      CompareOptions& options)>;
bool RunComparison(const CommonOptions& options, FileSystemServices& fs, CliYielder& yielder,
                   CompareStore& store, CompareObserver* observer = nullptr,
                   const BeforeWalk& beforeWalk = {});

// Lists the folders the comparison could not read on err, after a heading; false when none.
bool ReportUnreadableFolders(std::FILE* err, const CompareStore& store);
// Tells on err why each row a synchronisation failed or refused was not done, as
// `pairwell-cli: could not copy "sub/a:b" to folder 2: Invalid argument`; rows that share
// their reason are one line followed by their paths, the first kFailPathsListed of them. plan:
// what a dry run found a sync would refuse ("would not copy").
inline constexpr std::size_t kFailPathsListed = 10;
void ReportFailReasons(std::FILE* err, const CompareStore& store, bool plan = false);
// Flushes standard output; false (message on standard error) when any write of it failed, so a
// full disk or a closed pipe is never reported as success.
bool FinishOutput();

inline constexpr const char* kCheckIgnoreUsage =
    "usage: pairwell-cli check-ignore [-v] [--ignore PATTERN]... [--ignore-file FILE]...\n"
    "                                 FOLDER1 FOLDER2 PATH...\n";

int CompareMain(const std::vector<std::string>& args);
// Prints the paths (below the roots) the rules ignore, with -v the rule that decided each.
int CheckIgnoreMain(const std::vector<std::string>& args);
int SyncMain(const std::vector<std::string>& args);

}  // namespace pairwell::cli
