// SPDX-License-Identifier: GPL-3.0-or-later
#include "ignore/IgnoreRules.h"

#include <string.h>

#include <bit>
#include <bitset>

#include "ignore/Wildmatch.h"

namespace pairwell {

// Decides by gitignore-style rules whether a path is ignored, and which rule says so. Parsing
// turns each line into a Rule of the simplest kind that fits, and append adds the rules and
// rebuilds the bit tables. For a path, decide combines those tables into a few candidate rules and
// lets matches test them from the last to the first. Path queries ask about each folder above
// first, so an ignored folder covers what lies below it. The tables depend on the rules and on
// case folding, so a change to either needs buildFilters before the next query.
bool IgnoreRules::ignoresPath(std::string_view below) const {
    if (rules_.empty())
        return false;
    for (std::size_t cut = below.find('/'); cut != std::string_view::npos;
         cut = below.find('/', cut + 1))
        if (ignoresFolder(below.substr(0, cut)))
            return true;
    return ignoresFile(below);
}

IgnoreRules::Match IgnoreRules::explainPath(std::string_view below, bool isFolder) const {
    // For "a/b/c" this asks about "a", then "a/b". The topmost ignored folder gives the answer, so
    // a negated rule for something inside it has no effect. A folder matched by a negated rule
    // does not end the walk.
    for (std::size_t cut = below.find('/'); cut != std::string_view::npos;
         cut = below.find('/', cut + 1))
        if (Match above = explain(below.substr(0, cut), true); above.ignored)
            return above;
    return explain(below, isFolder);
}

namespace {

using Byte = unsigned char;

// Inline here: it runs on every byte the hot path compares.
constexpr Byte Lower(Byte c) {
    // Folds ASCII letters only; other bytes, such as those of UTF-8 sequences, compare as they
    // are.
    return c >= 'A' && c <= 'Z' ? static_cast<Byte>(c - 'A' + 'a') : c;
}

bool SameBytes(std::string_view a, std::string_view b, bool fold) {
    if (a.size() != b.size())
        return false;
    if (!fold)
        return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(static_cast<Byte>(a[i])) != Lower(static_cast<Byte>(b[i])))
            return false;
    return true;
}

// Whether text holds run somewhere, a quick refusal before the globber.
bool Holds(std::string_view text, std::string_view run, bool fold) {
    if (!fold)
        return text.find(run) != std::string_view::npos;
    // Adding on the left keeps the unsigned sizes from wrapping when run is longer than text. An
    // empty run is found at once, so it refuses nothing.
    for (std::size_t at = 0; at + run.size() <= text.size(); ++at)
        if (SameBytes(text.substr(at, run.size()), run, true))
            return true;
    return false;
}

// Drops trailing blanks but one escaped with '\', as git reads its ignore files.
std::string_view TrimTrailingBlanks(std::string_view line) {
    std::size_t keep = line.size();
    bool blanks = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            // Remembers where the current run of blanks began; the run counts only if it reaches
            // the end of the line.
            if (!blanks)
                keep = i;
            blanks = true;
            continue;
        }
        // Skips the escaped byte, so an escaped blank ends a run instead of starting one: "a", a
        // backslash and two blanks keep the first blank and lose the second. A line ending in a
        // lone backslash is returned whole.
        if (line[i] == '\\' && ++i == line.size())
            return line;
        blanks = false;
    }
    return blanks ? line.substr(0, keep) : line;
}

// The bytes a pattern stands for when it holds no wildcard; nullopt when it holds one.
std::optional<std::string> Literal(std::string_view pattern) {
    std::string bytes;
    bytes.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*' || c == '?' || c == '[')
            return std::nullopt;
        // An escaped byte stands for itself, so "a\*b" is the literal "a*b" and not a wildcard.
        if (c == '\\') {
            if (++i == pattern.size())
                return std::nullopt;  // a lone '\' at the end: left to the globber
            bytes += pattern[i];
        } else {
            bytes += c;
        }
    }
    return bytes;
}

bool AllStars(std::string_view pattern) {
    return pattern.find_first_not_of('*') == std::string_view::npos;
}

}  // namespace

IgnoreRules::IgnoreRules(bool caseFold) : caseFold_(caseFold) {}

std::optional<IgnoreError> IgnoreRules::addLines(std::string_view source, std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Rules gather here and join rules_ only once every line has parsed, so an error leaves the
    // existing rules and tables unchanged.
    std::vector<Rule> rules;
    int line = 0;
    while (!text.empty()) {
        // Blank lines and comments count too, so the number matches the line in the source text.
        ++line;
        const std::size_t newline = text.find('\n');
        std::string_view one = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Also on a last line without its line end, as git reads it.
        if (one.ends_with('\r'))
            one.remove_suffix(1);
        if (auto error = parse(source, line, one, rules))
            return error;
    }
    append(std::move(rules));
    return std::nullopt;
}

std::optional<IgnoreError> IgnoreRules::addRule(std::string_view source, int line,
                                                std::string_view rule) {
    std::vector<Rule> rules;
    if (auto error = parse(source, line, rule, rules))
        return error;
    append(std::move(rules));
    return std::nullopt;
}

std::optional<IgnoreError> IgnoreRules::parse(std::string_view source, int line,
                                              std::string_view text,
                                              std::vector<Rule>& into) const {
    if (text.empty() || text.front() == '#')
        return std::nullopt;
    const std::string_view written = TrimTrailingBlanks(text);
    std::string_view pattern = written;
    // The marks come off in a fixed order: "!/build/" is negated, then folder-only, then anchored,
    // and leaves "build".
    const bool negated = pattern.starts_with('!');
    if (negated)
        pattern.remove_prefix(1);
    const bool folderOnly = pattern.ends_with('/');
    if (folderOnly)
        pattern.remove_suffix(1);
    // Tested after the trailing slash is gone, so "build/" still matches by name at any depth,
    // while "/build" and "a/build" are tied to the whole path.
    const bool anchored = pattern.find('/') != std::string_view::npos;
    if (anchored && pattern.starts_with('/'))
        pattern.remove_prefix(1);
    if (pattern.empty())
        return std::nullopt;  // matches nothing, as in git

    switch (CheckWildPattern(pattern)) {
        case WildSyntax::Ok:
            break;
        case WildSyntax::UnterminatedBracket:
            return IgnoreError{std::string(source), line, std::string(written),
                               "unterminated [ in rule"};
        case WildSyntax::UnknownClass:
            return IgnoreError{std::string(source), line, std::string(written),
                               "unknown character class in rule"};
    }

    // Starts as the general glob; the branches below replace it with a cheaper kind where the
    // pattern allows.
    Rule rule{Kind::PathGlob,      negated, folderOnly,          std::string(pattern), {},
              std::string(source), line,    std::string(written)};
    const auto use = [&rule](Kind kind, std::string bytes) {
        rule.kind = kind;
        rule.pattern = std::move(bytes);
    };
    if (anchored) {
        if (auto literal = Literal(pattern)) {
            use(Kind::Path, *literal);
        } else if (pattern.ends_with("/**")) {
            if (auto above = Literal(pattern.substr(0, pattern.size() - 3));
                above && !above->empty())
                use(Kind::PathBelow, *above + '/');
        }
    } else {
        rule.kind = Kind::NameGlob;
        const std::size_t firstNonStar = pattern.find_first_not_of('*');
        const std::size_t lastNonStar = pattern.find_last_not_of('*');
        // Has to come before the suffix and prefix tests: for stars alone firstNonStar is npos,
        // and substr would throw.
        if (AllStars(pattern)) {
            use(Kind::AnyName, {});
        } else if (auto literal = Literal(pattern)) {
            // Tried from the narrowest kind to the widest: "core" is a Name, "*.o" the suffix
            // ".o", "build*" the prefix "build", and "a*b" stays a NameGlob.
            use(Kind::Name, *literal);
        } else if (auto suffix = Literal(pattern.substr(firstNonStar)); suffix && firstNonStar) {
            use(Kind::NameSuffix, *suffix);
        } else if (auto prefix = Literal(pattern.substr(0, lastNonStar + 1));
                   prefix && lastNonStar + 1 < pattern.size()) {
            use(Kind::NamePrefix, *prefix);
        }
    }
    // Only the glob kinds use this run: matches looks for it in the text before it calls
    // Wildmatch.
    if (rule.kind == Kind::NameGlob || rule.kind == Kind::PathGlob)
        rule.required = WildRequiredRun(rule.pattern);
    into.push_back(std::move(rule));
    return std::nullopt;
}

void IgnoreRules::append(std::vector<Rule>&& rules) {
    if (rules.empty())
        return;
    for (Rule& rule : rules)
        rules_.push_back(std::move(rule));
    // Rebuilt over all rules, not just the new ones, because the row width of the tables grows
    // with the rule count.
    buildFilters();
}

std::vector<IgnoreRules::Written> IgnoreRules::written() const {
    std::vector<Written> rules;
    rules.reserve(rules_.size());
    for (const Rule& rule : rules_)
        rules.push_back({rule.source, rule.line, rule.text});
    return rules;
}

// Rules keep their patterns as written and fold only when compared, so switching needs new tables
// but no new parsing.
void IgnoreRules::setCaseFold(bool caseFold) {
    caseFold_ = caseFold;
    buildFilters();
}

void IgnoreRules::buildFilters() {
    // One bit per rule, rounded up to whole words: 64 rules take one word, 65 take two.
    words_ = (rules_.size() + 63) / 64;
    // Each table has 256 rows of words_ words. Row b holds the rules that a path with byte b in
    // that place could still match.
    byLastByte_.assign(256 * words_, 0);
    bySecondLastByte_.assign(256 * words_, 0);
    byNameFirstByte_.assign(256 * words_, 0);
    byPathFirstByte_.assign(256 * words_, 0);
    forFiles_.assign(words_, 0);
    const WildFlags flags = caseFold_ ? WildFlags::CaseFold : WildFlags::None;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const Rule& rule = rules_[i];
        const std::size_t word = i / 64;
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        const auto mark = [&](std::vector<std::uint64_t>& table, const std::bitset<256>& bytes) {
            for (std::size_t b = 0; b < 256; ++b)
                if (bytes[b])
                    table[b * words_ + word] |= bit;
        };
        const std::string& p = rule.pattern;
        const auto byte = [&](char c) {
            std::bitset<256> bytes;
            bytes.set(static_cast<Byte>(c));
            // With folding, a letter marks both its rows, so decide can look up the path's byte
            // unfolded.
            if (caseFold_)
                for (int b = 0; b < 256; ++b)
                    if (Lower(static_cast<Byte>(b)) == Lower(static_cast<Byte>(c)))
                        bytes.set(static_cast<std::size_t>(b));
            return bytes;
        };
        // All three start full, since a place the rule says nothing about must not exclude it. A
        // bit set too often costs a wasted test; a missing one would lose a match.
        std::bitset<256> first, last, secondLast;
        first.set();
        last.set();
        secondLast.set();
        switch (rule.kind) {
            case Kind::AnyName:
                break;
            case Kind::Name:
            case Kind::Path:
                first = byte(p.front());
                last = byte(p.back());
                // A pattern of one byte leaves the byte before it open: the name "a" also has to
                // match in "x/a", where that byte is a slash.
                if (p.size() >= 2)
                    secondLast = byte(p[p.size() - 2]);
                break;
            case Kind::NameSuffix:
                last = byte(p.back());
                if (p.size() >= 2)
                    secondLast = byte(p[p.size() - 2]);
                break;
            // A prefix fixes just the first byte, since anything may follow it.
            case Kind::NamePrefix:
            case Kind::PathBelow:
                first = byte(p.front());
                break;
            case Kind::NameGlob:
            case Kind::PathGlob:
                first = WildFirstBytes(p, flags);
                last = WildLastBytes(p, flags);
                secondLast = WildLastBytes(p, flags, 1);
                break;
        }
        std::bitset<256> any;
        any.set();
        // Relies on the name kinds standing before Path in Kind. A name rule limits the first byte
        // of the last path part, a path rule that of the whole path; in the other table each is
        // marked for all bytes.
        const bool byName = rule.kind < Kind::Path;
        mark(byLastByte_, last);
        // A path of one byte has no byte before its last: it asks with 0, held by every rule.
        mark(bySecondLastByte_, secondLast.set(0));
        mark(byNameFirstByte_, byName ? first : any);
        mark(byPathFirstByte_, byName ? any : first);
        // A folder-only rule has no bit here, which is how decide drops it for files.
        if (!rule.folderOnly)
            forFiles_[word] |= bit;
    }
}

bool IgnoreRules::matches(const Rule& rule, std::string_view below, std::string_view name) const {
    const std::string& p = rule.pattern;
    switch (rule.kind) {
        case Kind::AnyName:
            return true;
        case Kind::Name:
            return SameBytes(name, p, caseFold_);
        case Kind::NameSuffix:
            // The size test comes first because the subtraction would wrap on a shorter name.
            return name.size() >= p.size() &&
                   SameBytes(name.substr(name.size() - p.size()), p, caseFold_);
        case Kind::NamePrefix:
            return name.size() >= p.size() && SameBytes(name.substr(0, p.size()), p, caseFold_);
        case Kind::NameGlob:
            return Holds(name, rule.required, caseFold_) &&
                   Wildmatch(p, name, caseFold_ ? WildFlags::CaseFold : WildFlags::None);
        case Kind::Path:
            return SameBytes(below, p, caseFold_);
        case Kind::PathBelow:
            // The pattern ends in a slash, so "logs/" matches "logs/a" but neither "logs" itself
            // nor "logs2/a".
            return below.size() >= p.size() && SameBytes(below.substr(0, p.size()), p, caseFold_);
        case Kind::PathGlob:
            return Holds(below, rule.required, caseFold_) &&
                   Wildmatch(p, below, caseFold_ ? WildFlags::CaseFold : WildFlags::None);
    }
    return false;
}

// Returns the index of the last matching rule, or -1. The path must not be empty, since its first
// and last bytes are read; explain checks that beforehand.
long IgnoreRules::decide(std::string_view below, bool isFolder) const {
    const void* slash = memrchr(below.data(), '/', below.size());
    const std::string_view name =
        slash ? below.substr(
                    static_cast<std::size_t>(static_cast<const char*>(slash) - below.data()) + 1)
              : below;
    const std::uint64_t* last = &byLastByte_[static_cast<Byte>(below.back()) * words_];
    const std::uint64_t* secondLast =
        &bySecondLastByte_[(below.size() >= 2 ? static_cast<Byte>(below[below.size() - 2]) : 0) *
                           words_];
    // A path ending in a slash has an empty name and looks in row 0.
    const std::uint64_t* nameFirst =
        &byNameFirstByte_[(name.empty() ? 0 : static_cast<Byte>(name.front())) * words_];
    const std::uint64_t* pathFirst = &byPathFirstByte_[static_cast<Byte>(below.front()) * words_];
    for (std::size_t word = words_; word-- > 0;) {
        // A rule stays a candidate only if all four places allow it; this is a first sieve, and
        // matches still has to confirm it.
        std::uint64_t candidates =
            last[word] & secondLast[word] & nameFirst[word] & pathFirst[word];
        if (!isFolder)
            candidates &= forFiles_[word];
        // The last rule that matches decides: try the candidates from the end.
        while (candidates) {
            // Picks the highest bit set, which is the latest rule: with bits 2 and 5 set,
            // countl_zero gives 58 and bit is 5. In word 1 that is rule 69.
            const int bit = 63 - std::countl_zero(candidates);
            const std::size_t index = word * 64 + static_cast<std::size_t>(bit);
            if (matches(rules_[index], below, name))
                return static_cast<long>(index);
            // Clears the refused rule so the loop moves on to the next earlier one.
            candidates &= ~(std::uint64_t{1} << bit);
        }
    }
    return -1;
}

IgnoreRules::Match IgnoreRules::explain(std::string_view below, bool isFolder) const {
    Match match;
    if (rules_.empty() || below.empty())
        return match;
    const long index = decide(below, isFolder);
    if (index < 0)
        return match;
    const Rule& rule = rules_[static_cast<std::size_t>(index)];
    match.matched = true;
    // A negated rule counts as matched but not ignored, so a caller can tell a path let back in
    // from one no rule mentions.
    match.ignored = !rule.negated;
    match.source = rule.source;
    match.line = rule.line;
    match.rule = rule.text;
    return match;
}

}  // namespace pairwell
