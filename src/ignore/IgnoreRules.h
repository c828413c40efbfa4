// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

// A rule that can never match, refused when it is read: where it stands and why.
struct IgnoreError {
    std::string source;  // the rule file's path, or e.g. "command line"
    int line = 0;        // from 1
    std::string rule;    // the line as written
    std::string reason;  // e.g. "unterminated [ in rule"
};

// Path rules written as a .gitignore file writes them, relative to a root: '#' comments and
// blank lines, trailing blanks dropped unless escaped with '\', "\#" and "\!" for a leading
// '#' or '!', '!' re-includes, a '/' at the start or in the middle anchors a rule to the root
// (otherwise it matches the last component at any depth), a trailing '/' matches folders only,
// and the last rule that matches decides. The sources of the rules are added in order.
//
// The caller asks about a path's parents before the path and never opens an ignored folder:
// the answer for a path is that of its own component's rules, given that no parent is ignored.
// That is also why nothing below an ignored folder can be re-included.
class IgnoreRules {
  public:
    // The rule that decided a path, as "check-ignore -v" shows it.
    struct Match {
        bool matched = false;  // some rule matched; false: no rule speaks of the path
        bool ignored = false;  // the rule ignores the path; false for a "!" rule
        std::string source;
        int line = 0;
        std::string rule;  // the line as written, its dropped trailing blanks aside
    };

    // caseFold: for a root that tells names apart by ASCII case only.
    explicit IgnoreRules(bool caseFold = false);

    // Adds the lines of one source (e.g. a rule file's contents, "\n" or "\r\n" between lines),
    // numbered from 1. On a bad rule, adds none of them and says which line it was.
    std::optional<IgnoreError> addLines(std::string_view source, std::string_view text);
    // Adds one rule given whole, e.g. the third rule of the command line as line 3.
    std::optional<IgnoreError> addRule(std::string_view source, int line, std::string_view rule);

    // A rule as its source wrote it: addRule(source, line, text) reads it back the same.
    struct Written {
        std::string source;
        int line = 0;
        std::string text;
    };
    // Every rule in order, for a walk that runs elsewhere and reads them again there.
    std::vector<Written> written() const;

    void setCaseFold(bool caseFold);
    bool caseFold() const { return caseFold_; }
    bool empty() const { return rules_.empty(); }
    std::size_t size() const { return rules_.size(); }

    // below: the path relative to the root, no leading '/', a folder's without a trailing '/'.
    // Neither allocates, and like every const member both may run on several threads at once.
    bool ignoresFolder(std::string_view below) const { return ignores(below, true); }
    bool ignoresFile(std::string_view below) const { return ignores(below, false); }
    // The rule deciding below itself; its folders are asked apart, as for ignoresFile.
    Match explain(std::string_view below, bool isFolder) const;
    // Whether the file at below is ignored, itself or by a folder above it: for a path met
    // other than by a walk (a remembered one), whose folders were not asked first.
    bool ignoresPath(std::string_view below) const;
    // What decides a path met other than by a walk: the rule of the first folder above it that
    // is ignored, else its own (as explain).
    Match explainPath(std::string_view below, bool isFolder) const;

  private:
    // How a rule is tried, chosen when it is read so the common rules never reach the globber.
    enum class Kind : std::uint8_t {
        AnyName,     // "*"
        Name,        // a name without wildcards, compared whole
        NameSuffix,  // "*" then such a name, e.g. "*.o"
        NamePrefix,  // such a name then "*", e.g. "core.*"
        NameGlob,    // any other rule without '/' but a trailing one
        Path,        // an anchored path without wildcards
        PathBelow,   // such a path then "/**": everything below it
        PathGlob,    // any other anchored rule
    };
    struct Rule {
        Kind kind;
        bool negated;
        bool folderOnly;
        std::string pattern;   // unescaped for the kinds that compare bytes
        std::string required;  // bytes a glob's every match holds in a row
        std::string source;
        int line;
        std::string text;
    };

    std::optional<IgnoreError> parse(std::string_view source, int line, std::string_view text,
                                     std::vector<Rule>& into) const;
    void append(std::vector<Rule>&& rules);
    void buildFilters();
    bool matches(const Rule& rule, std::string_view below, std::string_view name) const;
    // The index of the deciding rule, or -1.
    long decide(std::string_view below, bool isFolder) const;
    bool ignores(std::string_view below, bool isFolder) const {
        if (rules_.empty() || below.empty())
            return false;
        const long rule = decide(below, isFolder);
        return rule >= 0 && !rules_[static_cast<std::size_t>(rule)].negated;
    }

    bool caseFold_;
    std::vector<Rule> rules_;
    // Bit sets over the rules, words_ words per byte: the rules that can match a path whose
    // last byte, byte before it (0 for a path of one byte), name's first byte or path's first
    // byte is that byte, and the rules for files.
    std::size_t words_ = 0;
    std::vector<std::uint64_t> byLastByte_;
    std::vector<std::uint64_t> bySecondLastByte_;
    std::vector<std::uint64_t> byNameFirstByte_;
    std::vector<std::uint64_t> byPathFirstByte_;
    std::vector<std::uint64_t> forFiles_;
};

}  // namespace pairwell
