// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "compare/CompareEngine.h"
#include "compare/Text.h"
#include "platform/PosixFileSystem.h"

namespace pairwell::cli {

// Returns kExitOk if at least one path is ignored, kExitFailed if none is, and kExitUsage for
// wrong arguments, rules or folders and for output that could not be written.
int CheckIgnoreMain(const std::vector<std::string>& args) {
    CommonOptions options;
    bool verbose = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> attached;
        // Splits at the first '=', so "--ignore=a=b" gives the option "--ignore" and the value
        // "a=b".
        if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
            attached = arg.substr(arg.find('=') + 1);
            arg.resize(arg.find('='));
        }
        if (arg == "--ignore" || arg == "--ignore-file") {
            if (!attached && i + 1 >= args.size()) {
                std::fprintf(stderr, "pairwell-cli: %s needs a value\n%s", arg.c_str(),
                             kCheckIgnoreUsage);
                return kExitUsage;
            }
            // The flag tells a file of rules from a single rule. Both kinds go into one list,
            // which keeps the order they were given in.
            options.ignoreSources.emplace_back(arg == "--ignore-file",
                                               attached ? *attached : args[++i]);
        } else if ((arg == "-v" || arg == "--verbose") && !attached) {
            verbose = true;
        } else if (arg == "--") {
            // After "--" everything is a path, even if it starts with '-'.
            positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "pairwell-cli: unknown option %s\n%s", arg.c_str(),
                         kCheckIgnoreUsage);
            return kExitUsage;
        } else {
            positional.push_back(args[i]);
        }
    }
    // Two folders and at least one path to ask about.
    if (positional.size() < 3) {
        std::fputs(kCheckIgnoreUsage, stderr);
        return kExitUsage;
    }
    PosixFileSystem fs;
    // An empty optional means an error already reported; a null pointer inside it means that no
    // rules were given. Hence the two steps of dereferencing below.
    const auto loaded = LoadIgnoreRules(options, fs);
    if (!loaded)
        return kExitUsage;
    const FolderValidation v = ValidateFolders(positional[0], positional[1], fs, FolderText::Exact);
    if (!v.ok()) {
        std::fprintf(stderr, "%s\n", TrimBlanks(v.message).c_str());
        return kExitUsage;
    }
    // A copy, because the loaded rules are const and the case folding may still have to be
    // switched on.
    IgnoreRules rules = *loaded ? **loaded : IgnoreRules();
    if (OptionsForRoots(CompareOptions{}, fs, v.Folder1, v.Folder2).caseFree)
        rules.setCaseFold(true);
    bool anyIgnored = false;
    std::string out;
    for (std::size_t i = 2; i < positional.size(); ++i) {
        const std::string& given = positional[i];
        std::string below = given;
        // Lets a path be given in full: with the root "/a/", "/a/src/x.o" becomes "src/x.o", the
        // form the rules are asked about.
        for (const std::string* root : {&v.Folder1, &v.Folder2})
            if (below.starts_with(*root))
                below.erase(0, root->size());
        while (below.starts_with("./"))
            below.erase(0, 2);
        // A closing slash marks a folder even if neither side has it. It must be looked for before
        // the next line strips it; without one, a folder of that name on either side is enough.
        bool isFolder = below.ends_with('/');
        below = WithoutTrailingSeparators(below);
        if (!isFolder)
            isFolder = fs.folderexists(v.Folder1 + below) || fs.folderexists(v.Folder2 + below);
        const IgnoreRules::Match match = rules.explainPath(below, isFolder);
        anyIgnored = anyIgnored || match.ignored;
        // Verbose also shows a rule that matched but leaves the path not ignored, so the reason
        // for keeping it can be seen. Paths are printed as they were given, not as shortened.
        if (verbose && match.matched)
            out += match.source + ":" + std::to_string(match.line) + ":" + match.rule + "\t" +
                   given + "\n";
        else if (!verbose && match.ignored)
            out += given + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!FinishOutput())
        return kExitUsage;
    return anyIgnored ? kExitOk : kExitFailed;
}

}  // namespace pairwell::cli
