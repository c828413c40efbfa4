// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/SshConfigHosts.h"

#include <fnmatch.h>

#include <algorithm>
#include <string_view>

namespace pairwell {
namespace {

// ssh itself refuses an Include nested deeper than this.
constexpr int kMaxIncludeDepth = 16;

// Counting '\r' as blank lets a file with CRLF line ends parse like any other: the stray '\r' ends
// the last word instead of joining it.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Folds ASCII letters only, so the result doesn't depend on the locale. Giving std::equal both
// ends makes words of different length unequal without reading past the shorter one.
bool SameWordCaseFree(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// The arguments after a keyword, split as ssh splits them: blanks between words, single and
// double quotes, a backslash before any character, and a '#' starting a word ends the line.
std::vector<std::string> SplitArguments(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < text.size())
                word += text[++i];
            else
                word += c;
        } else if (IsBlank(c)) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to push it; a quote left open also ends here, with the
    // text gathered so far.
    if (inWord)
        words.push_back(word);
    return words;
}

bool HasWildcard(std::string_view text) {
    return text.find_first_of("*?[") != std::string_view::npos;
}

// Gathers host names depth first: read splits a file into lines, and readLine calls read again for
// each file an Include names, so included hosts land at the point of the Include.
class ConfigReader {
  public:
    ConfigReader(FileSystemServices& fs, std::string sshFolder, std::string home)
        : fs_(fs), sshFolder_(std::move(sshFolder)), home_(std::move(home)) {}

    // A file that can't be read adds nothing and stops nothing. The views passed to readLine point
    // into content, which stays alive through nested reads.
    void read(const std::string& path, int depth) {
        std::optional<std::string> content = fs_.readFile(path);
        if (!content)
            return;
        std::string_view rest(*content);
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            readLine(rest.substr(0, end), depth);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }

    std::vector<std::string> hosts;

  private:
    void readLine(std::string_view line, int depth) {
        std::size_t start = 0;
        while (start < line.size() && IsBlank(line[start]))
            ++start;
        line.remove_prefix(start);
        // The keyword ends at a blank or '='. "Host = alpha" leaves " = alpha", then one '=' is
        // dropped, and SplitArguments skips the blank before alpha.
        std::size_t keywordEnd = 0;
        while (keywordEnd < line.size() && !IsBlank(line[keywordEnd]) && line[keywordEnd] != '=')
            ++keywordEnd;
        const std::string_view keyword = line.substr(0, keywordEnd);
        if (keyword.empty() || keyword.front() == '#')
            return;
        std::string_view arguments = line.substr(keywordEnd);
        while (!arguments.empty() && IsBlank(arguments.front()))
            arguments.remove_prefix(1);
        if (!arguments.empty() && arguments.front() == '=')
            arguments.remove_prefix(1);
        // No Host or Match block is tracked, so an Include is followed whatever block it stands
        // in. The depth test also ends a file that includes itself.
        if (SameWordCaseFree(keyword, "Host")) {
            for (std::string& pattern : SplitArguments(arguments))
                addHost(std::move(pattern));
        } else if (SameWordCaseFree(keyword, "Include") && depth < kMaxIncludeDepth) {
            for (const std::string& name : SplitArguments(arguments))
                for (const std::string& path : expand(name))
                    read(path, depth + 1);
        }
    }

    void addHost(std::string pattern) {
        // Negated names and patterns stand for no single host to offer. '[' isn't tested, as ssh
        // host patterns know only '*' and '?'.
        if (pattern.empty() || pattern.front() == '!' ||
            pattern.find_first_of("*?") != std::string::npos)
            return;
        // Keeps the first appearance of a name, in reading order.
        if (std::find(hosts.begin(), hosts.end(), pattern) == hosts.end())
            hosts.push_back(std::move(pattern));
    }

    // The files an Include names: "~/" in the home folder, a relative name below the ssh
    // folder, each wildcard component matched against the names of its folder, sorted.
    std::vector<std::string> expand(const std::string& name) {
        std::string path;
        if (name.starts_with("~/"))
            path = home_ + name.substr(1);
        else if (!name.starts_with("/"))
            path = sshFolder_ + "/" + name;
        else
            path = name;
        std::vector<std::string> found;
        match("", path, found);
        return found;
    }

    void match(const std::string& folder, std::string_view rest, std::vector<std::string>& found) {
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        if (rest.empty()) {
            found.push_back(folder.empty() ? "/" : folder);
            return;
        }
        const std::size_t slash = rest.find('/');
        const std::string component(rest.substr(0, slash));
        const std::string_view after =
            slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // A plain component is appended without looking on disk, so found may hold paths that
        // don't exist; read passes over them.
        if (!HasWildcard(component)) {
            match(folder + "/" + component, after, found);
            return;
        }
        std::vector<std::string> names;
        fs_.enumerate(folder.empty() ? "/" : folder, [&](const DirectoryEntry& entry) {
            const std::string entryName(entry.name);
            // FNM_PERIOD keeps a leading dot from matching a wildcard, so "*" skips hidden names,
            // "." and "..".
            if (fnmatch(component.c_str(), entryName.c_str(), FNM_PERIOD) == 0)
                names.push_back(entryName);
            return true;
        });
        std::sort(names.begin(), names.end());
        for (const std::string& entryName : names)
            match(folder + "/" + entryName, after, found);
    }

    // Held by reference: the services must outlive the reader.
    FileSystemServices& fs_;
    std::string sshFolder_;
    std::string home_;
};

}  // namespace

std::vector<std::string> SshConfigHosts(FileSystemServices& fs, const std::string& configPath,
                                        const std::string& sshFolder, const std::string& home) {
    ConfigReader reader(fs, sshFolder, home);
    reader.read(configPath, 0);
    // A member isn't moved implicitly on return, so without std::move the list would be copied.
    return std::move(reader.hosts);
}

}  // namespace pairwell
