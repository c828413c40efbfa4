// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "compare/CompareEngine.h"
#include "compare/Text.h"
#include "memory/ContentHashCache.h"
#include "platform/CliYielder.h"
#include "remote/RemoteSide.h"

namespace pairwell::cli {

namespace {

// Compares ranges by hand, so the locale has no say and a byte above 127 is simply refused.
bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "tmp", ".tmp" and "*.tmp" name one entry; the filter itself holds only letters and digits.
std::optional<std::string> ParseExtensionList(const std::string& option, const std::string& text) {
    std::vector<std::string> entries;
    for (const std::string& piece : SplitAtEvery(text, ",")) {
        const std::string typed = TrimBlanks(piece);
        // Empty pieces are passed over, so "tmp,,bak" is fine and "," gives an empty list; the
        // caller decides whether that is allowed.
        if (typed.empty())
            continue;
        std::string_view entry = typed;
        // Takes off one prefix at most, the longer tried first. "..tmp" keeps a dot and is
        // refused, and so is "tar.gz".
        if (entry.starts_with("*."))
            entry.remove_prefix(2);
        else if (entry.starts_with("."))
            entry.remove_prefix(1);
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(), IsAsciiLetterOrDigit)) {
            std::fprintf(stderr,
                         "pairwell-cli: %s: '%s' is not an extension (letters and digits, "
                         "optionally after '.' or '*.')\n",
                         option.c_str(), typed.c_str());
            return std::nullopt;
        }
        std::string lower(entry);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Compared in lower case, so "*.TMP,tmp" gives a single "tmp", in the place of the first.
        if (std::find(entries.begin(), entries.end(), lower) == entries.end())
            entries.push_back(std::move(lower));
    }
    return JoinFilterExts(entries);
}

// Whole and fractional seconds, digits only ("2", "0.01", ".5"), as nanoseconds.
std::optional<std::int64_t> ParseSeconds(std::string_view text) {
    // A billion seconds are 10^18 nanoseconds, which a signed 64-bit number holds with room to
    // spare.
    constexpr std::int64_t kMaxSeconds = 1'000'000'000;
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    auto digits = [](std::string_view t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // One of the two parts may be missing, so "2." and ".5" are accepted and "." is not. A sign or
    // a blank fails the digit test, and more than nine decimals are refused, not rounded.
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) ||
        fraction.size() > 9)
        return std::nullopt;
    // Leading zeros must not count towards the length limit; one digit is kept so that "000" ends
    // as "0".
    while (whole.size() > 1 && whole.front() == '0')
        whole.remove_prefix(1);
    // At most ten digits are left for the loop below, so its sum cannot overflow before it is
    // compared with the maximum.
    if (whole.size() > 10)
        return std::nullopt;
    std::int64_t seconds = 0;
    for (char c : whole)
        seconds = seconds * 10 + (c - '0');
    if (seconds > kMaxSeconds)
        return std::nullopt;
    std::int64_t nanoseconds = 0;
    // Fills up to nine decimals with zeros: "0.01" gives the digits 0 and 1 and seven zeros, which
    // is 10,000,000 nanoseconds.
    for (std::size_t i = 0; i < 9; ++i)
        nanoseconds = nanoseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    return seconds * 1'000'000'000 + nanoseconds;
}

// The length and digit tests come first, so stoi can neither throw nor overflow. "07" gives 7; "0"
// and "25" are refused.
std::optional<int> ParseHourShift(std::string_view text) {
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int hours = std::stoi(std::string(text));
    if (hours < 1 || hours > 24)
        return std::nullopt;
    return hours;
}

// Works as ParseHourShift does, with up to four digits and kMaxThreads as the upper end.
std::optional<int> ParseThreads(std::string_view text) {
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int threads = std::stoi(std::string(text));
    if (threads < 1 || threads > kMaxThreads)
        return std::nullopt;
    return threads;
}

}  // namespace

// Reads the options the commands share. A command names its own in valueOptions, which take a
// value, and flagOptions, which take none; both end up in out.extra in the order given, flags with
// an empty value. On false the reason has been printed and out may be partly filled.
bool ParseCommonOptions(const std::vector<std::string>& args,
                        const std::vector<std::string>& valueOptions, CommonOptions& out,
                        const std::vector<std::string>& flagOptions) {
    std::vector<std::string> folders;
    // One flag for --only and --exclude together, so the two also exclude each other.
    bool filterSeen = false;
    bool windowSeen = false;
    bool shiftSeen = false;
    bool threadsSeen = false;
    // Optional, so that an option left out can be told from one given, both for the test on
    // repeats and for the fallback to the environment at the end.
    std::optional<std::string> sshCommand;
    std::optional<std::string> remotePath;
    auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // "--name=value" is "--name value"; a value may itself hold '='.
        std::optional<std::string> attached;
        // Only what starts with "--" is split, so a folder named "a=b" stays whole, and a bare
        // "--" keeps its own meaning.
        if (arg.starts_with("--") && arg.size() > 2) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                attached = arg.substr(equals + 1);
                arg.resize(equals);
            }
        }
        // A name in this list also needs its branch below; without one it would end up in
        // out.extra as if it were an option of the command.
        const bool common = arg == "--only" || arg == "--exclude" || arg == "--time-window" ||
                            arg == "--ignore-hour-shift" || arg == "--threads" ||
                            arg == "--ignore" || arg == "--ignore-file" || arg == "--compare" ||
                            arg == "--ssh-command" || arg == "--remote-path";
        const bool takesValue = common || listed(valueOptions, arg);
        // A known flag with a value gets a message of its own; anything else is reported as
        // unknown, without the part after '='.
        if (attached && !takesValue) {
            if (arg == "--tsv" || arg == "--progress" || arg == "--quiet" ||
                listed(flagOptions, arg)) {
                std::fprintf(stderr, "pairwell-cli: %s takes no value\n", arg.c_str());
            } else {
                std::fprintf(stderr, "pairwell-cli: unknown option %s\n", arg.c_str());
            }
            return false;
        }
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // '-'; only the end of the arguments counts as a missing value.
        if (takesValue && !attached && i + 1 >= args.size()) {
            std::fprintf(stderr, "pairwell-cli: %s needs a value\n", arg.c_str());
            return false;
        }
        // The one place that steps over a value, so each branch below can use it without moving i.
        const std::string value = !takesValue ? std::string() : attached ? *attached : args[++i];
        if (arg == "--only" || arg == "--exclude") {
            if (filterSeen) {
                std::fprintf(stderr, "pairwell-cli: give either --only or --exclude, once\n");
                return false;
            }
            filterSeen = true;
            std::optional<std::string> exts = ParseExtensionList(arg, value);
            if (!exts)
                return false;
            // An empty list is refused for --only but accepted for --exclude.
            if (arg == "--only" && exts->empty()) {
                std::fprintf(stderr, "pairwell-cli: --only needs at least one extension\n");
                return false;
            }
            out.compare.filter.set(*exts, arg == "--only" ? 1 : 0);
        } else if (arg == "--time-window") {
            std::optional<std::int64_t> ns = ParseSeconds(value);
            // The repeat is reported before a bad number, so a second --time-window gets this
            // message even if its value is wrong too.
            if (windowSeen) {
                std::fprintf(stderr, "pairwell-cli: give --time-window once\n");
                return false;
            }
            if (!ns) {
                std::fprintf(stderr,
                             "pairwell-cli: --time-window '%s' is not a number of seconds from 0 "
                             "to 1000000000 (like 2 or 0.01)\n",
                             value.c_str());
                return false;
            }
            windowSeen = true;
            out.compare.timeWindowNs = *ns;
        } else if (arg == "--ignore-hour-shift") {
            std::optional<int> hours = ParseHourShift(value);
            if (shiftSeen) {
                std::fprintf(stderr, "pairwell-cli: give --ignore-hour-shift once\n");
                return false;
            }
            if (!hours) {
                std::fprintf(stderr,
                             "pairwell-cli: --ignore-hour-shift '%s' is not a whole number of "
                             "hours from 1 to 24\n",
                             value.c_str());
                return false;
            }
            shiftSeen = true;
            out.compare.ignoreHourShift = *hours;
        } else if (arg == "--threads") {
            std::optional<int> threads = ParseThreads(value);
            if (threadsSeen) {
                std::fprintf(stderr, "pairwell-cli: give --threads once\n");
                return false;
            }
            if (!threads) {
                std::fprintf(stderr,
                             "pairwell-cli: --threads '%s' is not a whole number from 1 to %d\n",
                             value.c_str(), kMaxThreads);
                return false;
            }
            threadsSeen = true;
            out.compare.threads = *threads;
        } else if (arg == "--compare") {
            // Unlike the options above, this one may be repeated, and the last one counts.
            if (value != "time" && value != "content") {
                std::fprintf(stderr, "pairwell-cli: --compare must be time or content\n");
                return false;
            }
            out.compare.byContent = value == "content";
        } else if (arg == "--ssh-command" || arg == "--remote-path") {
            // Both options follow the same rules, so the reference picks which of the two
            // variables is checked and filled.
            std::optional<std::string>& given = arg == "--ssh-command" ? sshCommand : remotePath;
            if (given) {
                std::fprintf(stderr, "pairwell-cli: give %s once\n", arg.c_str());
                return false;
            }
            // Catches "--ssh-command=" and values of nothing but blanks, which the test for a
            // missing value lets through.
            if (value.find_first_not_of(" \t\n") == std::string::npos) {
                std::fprintf(stderr, "pairwell-cli: %s needs a value\n", arg.c_str());
                return false;
            }
            given = value;
        } else if (arg == "--ignore" || arg == "--ignore-file") {
            // Files and single rules share one list, so LoadIgnoreRules adds them in the order of
            // the command line.
            out.ignoreSources.emplace_back(arg == "--ignore-file", value);
        } else if (takesValue) {
            // Must come after the branches for the shared options: what still takes a value here
            // was named in valueOptions.
            out.extra.emplace_back(arg, value);
        } else if (arg == "--tsv") {
            out.tsv = true;
        } else if (arg == "--progress") {
            out.progress = true;
        } else if (arg == "-q" || arg == "--quiet") {
            out.quiet = true;
        } else if (listed(flagOptions, arg)) {
            out.extra.emplace_back(arg, std::string());
        } else if (arg == "--") {
            // Everything after "--" is a folder, so names that start with '-' can be given.
            folders.insert(folders.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "pairwell-cli: unknown option %s\n", arg.c_str());
            return false;
        } else {
            // A lone "-" also lands here, because the branch above wants more than one character.
            folders.push_back(arg);
        }
    }
    // Counted only after the loop, so folders and options may be mixed in any order.
    if (folders.size() != 2) {
        std::fprintf(stderr, "pairwell-cli: give exactly two folders\n");
        return false;
    }
    out.folder1 = folders[0];
    out.folder2 = folders[1];
    // As rsync's RSYNC_RSH: the environment's ssh command where the option names none.
    const char* fromEnvironment = std::getenv("PAIRWELL_SSH");
    out.ssh.sshCommand = sshCommand ? *sshCommand : fromEnvironment ? fromEnvironment : "";
    out.ssh.remotePath = remotePath.value_or("");
    return true;
}

namespace {

// The bytes a line of the list cannot hold as they are.
constexpr bool IsTsvSpecial(char c) {
    return c == '\\' || c == '\t' || c == '\n' || c == '\r';
}

// Where the first special byte of text may be, eight bytes at a time: a word with a byte below
// 0x0e (tab, line feed, carriage return and a few rare others) or a backslash stops the skip.
std::size_t SkipPlainWords(std::string_view text) {
    // These hold the same value in all eight bytes: multiplying kOnes by a byte repeats it across
    // the word, and kHighs picks the top bit of each byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        // Copied with memcpy because the text may start at any address; a cast pointer would need
        // alignment.
        std::memcpy(&word, text.data() + at, 8);
        // XOR turns each backslash into a zero byte, so the test for zero bytes below finds it.
        const std::uint64_t backslashes = word ^ (kOnes * '\\');
        // A byte below 0x0e borrows and gets its top bit set: a tab, 0x09 - 0x0e, gives 0xfb,
        // while 'a' gives 0x53. ~word rules out bytes that had the top bit already, such as those
        // of UTF-8 letters. A borrow may mark the next byte wrongly, but only after a true hit, so
        // the answer for the whole word holds.
        const bool below = ((word - kOnes * 0x0e) & ~word & kHighs) != 0;
        const bool backslash = ((backslashes - kOnes) & ~backslashes & kHighs) != 0;
        if (below || backslash)
            break;
    }
    // Everything before this index is plain, but the byte here need not be special: 20 plain bytes
    // give 16, as the last four fill no word. The caller goes on byte by byte.
    return at;
}

// Escapes what follows from in out, in place: the stretches between specials (almost always the
// whole path) stay where they are.
void EscapeFrom(std::string& out, std::size_t from) {
    from += SkipPlainWords(std::string_view(out).substr(from));
    const auto first =
        std::find_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), IsTsvSpecial);
    if (first == out.end())
        return;
    // A copy, because out is cut here and grows again while the rest is read. It starts at the
    // first special byte, so a path without one never gets this far.
    const std::string rest(first, out.end());
    out.erase(first, out.end());
    for (char c : rest) {
        if (!IsTsvSpecial(c)) {
            out.push_back(c);
            continue;
        }
        out.push_back('\\');
        // Writes a letter for the control character: a, tab, b becomes the four characters a,
        // backslash, t, b.
        out.push_back(c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r');
    }
}

void AppendEscapedPath(std::string& out, std::string_view path) {
    // Marks where the new text starts. Escaping from the beginning of out would also change the
    // tabs that separate the fields already there.
    const std::size_t from = out.size();
    out.append(path);
    EscapeFrom(out, from);
}

void AppendEscapedFile(std::string& out, const CompareEntry& e, int side) {
    const std::size_t from = out.size();
    // The entry writes its path straight into the line, which saves a temporary string for each
    // file.
    e.AppendFile(side, out);
    EscapeFrom(out, from);
}

// Output is handed on in pieces of about this size: one write for many lines.
constexpr std::size_t kTsvChunk = std::size_t{1} << 18;

// Why a write of the output failed: a piece larger than the stream's buffer is written at once,
// so a later flush finds nothing left to fail on and cannot say why.
int outputWriteError = 0;

}  // namespace

std::string EscapeTsvPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    AppendEscapedPath(out, path);
    return out;
}

// Adds one line to what line already holds: the tag, the code as a number, both dates, both sizes
// and both paths, with seven tabs between the eight fields. Only the paths are escaped, so the
// other fields must not hold tabs or line feeds. The order is what readers of the list depend on.
void AppendTsvEntry(std::string& line, std::string_view tag, const CompareEntry& e) {
    auto field = [&line](std::string_view text) {
        line += text;
        line.push_back('\t');
    };
    field(tag);
    char number[8];
    // to_chars writes no closing zero, so the length comes from the pointer it returns. The code
    // number has to fit in the eight characters.
    const auto end = std::to_chars(number, number + sizeof number, CodeNumber(e.SyncCode())).ptr;
    field(std::string_view(number, static_cast<std::size_t>(end - number)));
    field(e.MD1());
    field(e.MD2());
    field(e.Size1());
    field(e.Size2());
    AppendEscapedFile(line, e, 0);
    line.push_back('\t');
    AppendEscapedFile(line, e, 1);
    line.push_back('\n');
}

// Builds the whole line first and writes it with one call. A failure shows only in the stream's
// error flag, which FinishOutput tests for stdout.
void WriteTsvEntry(std::FILE* out, std::string_view tag, const CompareEntry& e) {
    std::string line;
    AppendTsvEntry(line, tag, e);
    std::fwrite(line.data(), 1, line.size(), out);
}

TsvWriter::TsvWriter(std::FILE* out) : out_(out) {
    // The size is tested after a line is added, so the buffer passes the limit by part of a line.
    // The extra quarter, 65,536 bytes on top of 262,144, takes that without a new allocation
    // unless a line is longer still.
    buffer_.reserve(kTsvChunk + kTsvChunk / 4);
}

TsvWriter::~TsvWriter() {
    // Hands on what is left below the chunk size. The writer must therefore be gone, or flushed,
    // before FinishOutput judges the stream.
    flush();
}

void TsvWriter::write(std::string_view tag, const CompareEntry& entry) {
    AppendTsvEntry(buffer_, tag, entry);
    if (buffer_.size() >= kTsvChunk)
        flush();
}

void TsvWriter::flush() {
    // Once a write failed the output is lost; the rest is not written after it.
    if (!buffer_.empty() && !std::ferror(out_)) {
        // Cleared so that an old error is not taken for this one. Only the first failure is kept,
        // as it names the cause.
        errno = 0;
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) < buffer_.size() &&
            outputWriteError == 0)
            outputWriteError = errno;
    }
    // Emptied even when nothing could be written, so the buffer does not grow on after an error.
    buffer_.clear();
}

// Three results: an empty optional if something was wrong and has been reported, a null pointer if
// no rules were given, otherwise the rules.
std::optional<std::shared_ptr<const IgnoreRules>> LoadIgnoreRules(const CommonOptions& options,
                                                                  FileSystemServices& fs) {
    if (options.ignoreSources.empty())
        return std::shared_ptr<const IgnoreRules>();
    auto rules = std::make_shared<IgnoreRules>();
    int given = 0;
    for (const auto& [isFile, value] : options.ignoreSources) {
        std::optional<IgnoreError> error;
        if (isFile) {
            const std::optional<std::string> text = fs.readFile(value);
            if (!text) {
                std::fprintf(stderr, "pairwell-cli: cannot read the ignore file '%s'\n",
                             value.c_str());
                return std::nullopt;
            }
            error = rules->addLines(value, *text);
        } else {
            error = rules->addRule("--ignore", ++given, value);
        }
        // The first bad rule ends the loading; a comparison with half of the rules would treat
        // files as wanted that are not.
        if (error) {
            std::fprintf(stderr, "pairwell-cli: %s line %d: %s: %s\n", error->source.c_str(),
                         error->line, error->reason.c_str(), error->rule.c_str());
            return std::nullopt;
        }
    }
    return rules;
}

// Goes from the rules to the folders, then to beforeWalk, then to the engine; each step needs the
// one before. False means that it failed and, for the steps done here, that the reason is printed.
// A comparison stopped by the user returns true with store.StopCompare set.
bool RunComparison(const CommonOptions& options, FileSystemServices& fs, CliYielder& yielder,
                   CompareStore& store, CompareObserver* observer, const BeforeWalk& beforeWalk) {
    const auto rules = LoadIgnoreRules(options, fs);
    if (!rules)
        return false;
    // Ctrl+C while a far side is reached gives up the reaching (ssh waits on a host that does
    // not answer, or on a passphrase), then stops the comparison before it starts.
    auto reaching = std::make_shared<std::atomic<bool>>(false);
    CliYielder::raiseOnInterrupt(reaching.get());
    CliYielder::installInterruptHandler();
    // A copy, as the options are const; its stop flag is the one the interrupt handler raises.
    SshLinkOptions ssh = options.ssh;
    ssh.stop = reaching;
    // An opener set in the options takes the place of the one for ssh.
    FolderValidation v =
        ValidateFolders(options.folder1, options.folder2, fs, FolderText::Exact,
                        options.openRemote ? options.openRemote : SshRemoteOpener(ssh));
    // The handler holds a plain pointer to the flag, so it is taken back here, before the flag can
    // go away.
    CliYielder::raiseOnInterrupt(nullptr);
    // Stopped before anything was compared: told as any stopped comparison is.
    if (!v.ok() && reaching->load()) {
        store.StopCompare = true;
        return true;
    }
    if (!v.ok()) {
        std::fprintf(stderr, "%s\n", TrimBlanks(v.message).c_str());
        return false;
    }
    store.Folder1 = v.Folder1;
    store.Folder2 = v.Folder2;
    store.StopCompare = false;
    // Ctrl+C is the Stop button of the comparison.
    yielder.setOnInterrupt([&store] { store.StopCompare = true; });
    // A copy that gets what belongs to this run: rules, sides, and whatever beforeWalk adds.
    CompareOptions compareOptions = options.compare;
    compareOptions.ignore = *rules;
    compareOptions.side1 = v.Side1;
    compareOptions.side2 = v.Side2;
    // Called after the sides are set and before the engine is built with these options, so its
    // changes still count.
    if (beforeWalk && !beforeWalk(v.Folder1, v.Folder2, compareOptions))
        return false;
    // The hashes of earlier comparisons by content, so that what did not move is not read.
    std::optional<ContentHashCache> cache;
    // Comparing by time needs no hashes, so the cache is neither opened nor saved then. It is
    // declared before the engine, which holds a pointer to it through the options, and so outlives
    // it.
    if (compareOptions.byContent) {
        cache.emplace();
        compareOptions.hashCache = &*cache;
    }
    // Takes the place of an observer when none was given, since the engine needs a reference.
    CompareObserver quiet;
    CompareEngine engine(fs, yielder, store, compareOptions, observer ? *observer : quiet);
    const CompareOutcome outcome = engine.Run();
    // Trouble with the cache is only reported; the result of the comparison stands.
    if (cache)
        if (const HashCacheStatus opened = cache->opened(); !opened.ok())
            std::fprintf(stderr, "pairwell-cli: %s\n", opened.message.c_str());
    // Saved before the outcome is judged, so the hashes gathered by a failed or stopped run are
    // kept for the next one.
    if (cache)
        if (const HashCacheStatus saved = cache->save(); !saved.ok())
            std::fprintf(stderr, "pairwell-cli: %s\n", saved.message.c_str());
    if (!outcome.ok()) {
        std::fprintf(stderr, "pairwell-cli: the comparison could not finish: %s\n",
                     outcome.error.c_str());
        return false;
    }
    return true;
}

// Prints what could not be judged and returns true if there was anything: unreadable folders, but
// also files that changed while they were read. The caller takes true as trouble.
bool ReportUnreadableFolders(std::FILE* err, const CompareStore& store) {
    if (!store.ChangedWhileRead.empty()) {
        std::fprintf(err,
                     "pairwell-cli: %zu file(s) changed while their content was read; they were "
                     "not judged:\n",
                     store.ChangedWhileRead.size());
        // Escaped, so a name with a line feed in it still takes one line.
        for (const std::string& path : store.ChangedWhileRead)
            std::fprintf(err, "  %s\n", EscapeTsvPath(path).c_str());
    }
    // Without unreadable folders the answer depends on the changed files alone.
    if (store.UnreadableFolders.empty())
        return !store.ChangedWhileRead.empty();
    const std::size_t n = store.UnreadableFolders.size();
    std::fprintf(err,
                 "pairwell-cli: %zu %s could not be read; the files in %s and their counterparts "
                 "are not compared:\n",
                 n, n == 1 ? "folder" : "folders", n == 1 ? "it" : "them");
    for (const std::string& folder : store.UnreadableFolders)
        std::fprintf(err, "  %s\n", EscapeTsvPath(folder).c_str());
    return true;
}

// Prints failures with the same action, place and reason as one group, so a full disk does not
// give a line for each file. With plan set nothing was done yet, and the wording changes to match.
void ReportFailReasons(std::FILE* err, const CompareStore& store, bool plan) {
    // Groups of one reason, in the order their first row was met.
    std::vector<std::vector<const FailReason*>> groups;
    // The groups hold pointers into store.FailReasons, which does not change during this call.
    // Each row is compared with the first of each group only, as all in a group agree.
    for (const FailReason& kept : store.FailReasons) {
        auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
            const FailReason& first = *group.front();
            return first.action == kept.action && first.where == kept.where &&
                   first.reason == kept.reason;
        });
        if (same == groups.end())
            groups.push_back({&kept});
        else
            same->push_back(&kept);
    }
    auto shown = [&](const std::string& path) {
        std::string_view below = path;
        // Cuts off the first root that fits and stops, so the second is not tried on what is left.
        // An empty root is passed over because every path starts with it.
        for (const std::string* root : {&store.Folder1, &store.Folder2})
            if (!root->empty() && below.starts_with(*root)) {
                below = RelativePath(path, *root);
                break;
            }
        return "\"" + EscapeTsvPath(below) + "\"";
    };
    for (const auto& group : groups) {
        const FailReason& first = *group.front();
        std::string action = first.action;
        // Replaces the three letters of "did": "did not copy" becomes "would not copy".
        if (plan && action.starts_with("did not "))
            action.replace(0, 3, "would");
        if (group.size() == 1) {
            std::fprintf(err, "pairwell-cli: %s %s %s: %s\n", action.c_str(),
                         shown(first.path).c_str(), first.where.c_str(), first.reason.c_str());
            continue;
        }
        std::fprintf(err, "pairwell-cli: %s %zu files %s: %s:\n", action.c_str(), group.size(),
                     first.where.c_str(), first.reason.c_str());
        // Lists at most kFailPathsListed paths; the line after the loop tells how many more there
        // are, so the count in the heading still adds up.
        for (std::size_t k = 0; k < group.size() && k < kFailPathsListed; ++k)
            std::fprintf(err, "  %s\n", shown(group[k]->path).c_str());
        if (group.size() > kFailPathsListed)
            std::fprintf(err, "  ... and %zu more\n", group.size() - kFailPathsListed);
    }
}

// The last step for stdout: false means that output was lost and that this has been said on
// standard error. Writers with a buffer of their own must have flushed before.
bool FinishOutput() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // The error of the flush comes first; otherwise the one TsvWriter kept is used, as a large
    // piece may have failed long before with nothing left to flush.
    const int flushError = !flushed && errno != 0 ? errno : outputWriteError;
    // A successful flush is not enough: the stream's error flag stays set from any earlier write
    // that failed.
    if (flushed && !std::ferror(stdout))
        return true;
    // Zero means that no reason is known, and strerror would then describe a success.
    if (flushError != 0)
        std::fprintf(stderr, "pairwell-cli: could not write the output: %s\n",
                     std::strerror(flushError));
    else
        std::fprintf(stderr, "pairwell-cli: could not write the output\n");
    return false;
}

}  // namespace pairwell::cli
