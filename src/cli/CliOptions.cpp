#include "cli/CliOptions.h"

#include <algorithm>

#include "compare/CompareEngine.h"
#include "platform/CliYielder.h"

namespace pairwell::cli {

bool ParseCommonOptions(const std::vector<std::string>& args,
                        const std::vector<std::string>& valueOptions, CommonOptions& out) {
    std::vector<std::string> folders;
    bool filterSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool takesValue =
            arg == "--only" || arg == "--exclude" ||
            std::find(valueOptions.begin(), valueOptions.end(), arg) != valueOptions.end();
        if (takesValue && i + 1 >= args.size()) {
            std::fprintf(stderr, "pairwell-cli: %s needs a value\n", arg.c_str());
            return false;
        }
        if (arg == "--only" || arg == "--exclude") {
            if (filterSeen) {
                std::fprintf(stderr, "pairwell-cli: give either --only or --exclude, once\n");
                return false;
            }
            filterSeen = true;
            auto entries = ParseTypedExtensions(args[++i]);
            out.compare.filter.set(JoinFilterExts(entries), arg == "--only" ? 1 : 0);
            if (arg == "--only" && entries.empty()) {
                std::fprintf(stderr, "pairwell-cli: --only needs at least one extension\n");
                return false;
            }
        } else if (takesValue) {
            out.extra.emplace_back(arg, args[++i]);
        } else if (arg == "--tsv") {
            out.tsv = true;
        } else if (arg == "--") {
            folders.insert(folders.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "pairwell-cli: unknown option %s\n", arg.c_str());
            return false;
        } else {
            folders.push_back(arg);
        }
    }
    if (folders.size() != 2) {
        std::fprintf(stderr, "pairwell-cli: give exactly two folders\n");
        return false;
    }
    out.folder1 = folders[0];
    out.folder2 = folders[1];
    return true;
}

namespace {

// Appends path with backslash, tab, line feed and carriage return escaped; the stretches between
// them (almost always the whole path) are copied in one piece.
void AppendEscapedPath(std::string& out, std::string_view path) {
    while (!path.empty()) {
        std::size_t special = path.find_first_of("\\\t\n\r");
        out.append(path.substr(0, special));
        if (special == std::string_view::npos)
            return;
        switch (path[special]) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += "\\r";
                break;
        }
        path.remove_prefix(special + 1);
    }
}

}  // namespace

std::string EscapeTsvPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    AppendEscapedPath(out, path);
    return out;
}

void WriteTsvEntry(std::FILE* out, std::string_view tag, const CompareEntry& e) {
    std::string line;
    line.reserve(e.File1.size() + e.File2.size() + 96);
    auto field = [&line](std::string_view text) {
        line += text;
        line.push_back('\t');
    };
    field(tag);
    field(std::to_string(e.SyncCode));
    field(e.MD1);
    field(e.MD2);
    field(e.Size1);
    field(e.Size2);
    AppendEscapedPath(line, e.File1);
    line.push_back('\t');
    AppendEscapedPath(line, e.File2);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), out);
}

bool RunComparison(const CommonOptions& options, FileSystemServices& fs, CliYielder& yielder,
                   CompareStore& store) {
    FolderValidation v = ValidateFolders(options.folder1, options.folder2, fs, FolderText::Exact);
    if (!v.ok()) {
        std::fprintf(stderr, "%s\n", TrimBlanks(v.message).c_str());
        return false;
    }
    store.Folder1 = v.Folder1;
    store.Folder2 = v.Folder2;
    store.StopCompare = false;
    // Ctrl+C is the Stop button of the comparison.
    yielder.setOnInterrupt([&store] { store.StopCompare = true; });
    CliYielder::installInterruptHandler();
    CompareObserver quiet;
    CompareEngine engine(fs, yielder, store, options.compare, quiet);
    engine.Run();
    return true;
}

}  // namespace pairwell::cli
