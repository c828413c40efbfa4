// SPDX-License-Identifier: GPL-3.0-or-later
#include "ignore/Wildmatch.h"

#include <algorithm>

namespace pairwell {

namespace {

using Byte = unsigned char;

// What matching the rest of a pattern from one text position tells the stars before it.
enum class Outcome {
    // The rest of the pattern took the whole rest of the text, so every star above hands this
    // straight up.
    Match,
    // This start failed but a later one may fit, so the nearest star before it moves on by a byte.
    NoMatch,
    // No later start can match either: every star before this one gives up.
    AbortAll,
    // Only a "**" before this can help, by moving past a '/' that a '*' cannot cross.
    AbortToDoubleStar,
};

// Only ASCII letters change, whatever the locale; bytes from 0x80 up come back as they are.
constexpr Byte Lower(Byte c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Byte>(c - 'A' + 'a') : c;
}
constexpr Byte Upper(Byte c) {
    return c >= 'a' && c <= 'z' ? static_cast<Byte>(c - 'a' + 'A') : c;
}
constexpr bool IsUpper(Byte c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool IsLower(Byte c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool IsDigit(Byte c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsAlpha(Byte c) {
    return IsUpper(c) || IsLower(c);
}
constexpr bool IsGraph(Byte c) {
    return c > ' ' && c < 0x7f;
}

// Whether c belongs to the named class: 1 or 0, or -1 for a name that is no class.
int InClass(std::string_view name, Byte c, bool fold) {
    // The tests below cover ASCII ranges only, so a byte from 0x80 up belongs to no class.
    if (name == "alnum")
        return IsAlpha(c) || IsDigit(c);
    if (name == "alpha")
        return IsAlpha(c);
    if (name == "blank")
        return c == ' ' || c == '\t';
    if (name == "cntrl")
        return c < ' ' || c == 0x7f;
    if (name == "digit")
        return IsDigit(c);
    if (name == "graph")
        return IsGraph(c);
    // Under fold "[[:lower:]]" takes 'A' as well as 'a', and "[[:upper:]]" below does the reverse.
    if (name == "lower")
        return IsLower(c) || (fold && IsUpper(c));
    if (name == "print")
        return IsGraph(c) || c == ' ';
    if (name == "punct")
        return IsGraph(c) && !IsAlpha(c) && !IsDigit(c);
    if (name == "space")
        return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == "upper")
        return IsUpper(c) || (fold && IsLower(c));
    if (name == "xdigit")
        return IsDigit(c) || (Lower(c) >= 'a' && Lower(c) <= 'f');
    return -1;
}

struct BracketScan {
    const Byte* after = nullptr;  // past the closing ']'; null when the set is malformed
    WildSyntax error = WildSyntax::Ok;
    bool member = false;
};

// Reads the set that starts just past a '[' and says whether c is in it; c < 0 only checks it.
BracketScan ScanBracket(const Byte* p, const Byte* end, int c, bool fold) {
    BracketScan scan;
    // The test for c >= 0 comes first, so a scan that only checks syntax never counts a hit.
    const auto same = [&](Byte member) {
        return c >= 0 && (member == c || (fold && Lower(member) == Lower(static_cast<Byte>(c))));
    };
    const auto inRange = [&](Byte low, Byte high) {
        if (c < 0)
            return false;
        const Byte t = static_cast<Byte>(c);
        if (t >= low && t <= high)
            return true;
        // Both cases of the byte are tried against the range as written: [a-f] takes 'C' by way of
        // 'c', and [A-F] takes 'c' by way of 'C'.
        return fold &&
               ((Lower(t) >= low && Lower(t) <= high) || (Upper(t) >= low && Upper(t) <= high));
    };
    bool negated = false;
    if (p < end && (*p == '!' || *p == '^')) {
        negated = true;
        ++p;
    }
    bool hit = false;
    int rangeStart = -1;  // the last single member, which a '-' may extend into a range
    for (bool first = true;; first = false) {
        if (p >= end) {
            scan.error = WildSyntax::UnterminatedBracket;
            return scan;
        }
        Byte m = *p;
        // A ']' in first place, also just after the negating byte, is a member: "[]a]" holds ']'
        // and 'a', while "[]" alone never closes.
        if (m == ']' && !first)
            break;
        // An escaped byte is a plain member whatever it is, so "[a\-z]" holds 'a', '-' and 'z' and
        // no range.
        if (m == '\\') {
            if (++p >= end) {
                scan.error = WildSyntax::UnterminatedBracket;
                return scan;
            }
            m = *p;
            hit = hit || same(m);
            rangeStart = m;
            ++p;
            continue;
        }
        // A '-' makes a range only between two members. First, last or just after a range it
        // stands for itself: "[a-c-e]" holds a, b, c, '-' and e.
        if (m == '-' && rangeStart >= 0 && p + 1 < end && p[1] != ']') {
            ++p;
            Byte high = *p;
            if (high == '\\') {
                if (++p >= end) {
                    scan.error = WildSyntax::UnterminatedBracket;
                    return scan;
                }
                high = *p;
            }
            // A range whose ends are reversed, such as "[z-a]", is no syntax error; it just adds
            // no byte.
            hit = hit || inRange(static_cast<Byte>(rangeStart), high);
            rangeStart = -1;
            ++p;
            continue;
        }
        if (m == '[' && p + 1 < end && p[1] == ':') {
            const Byte* name = p + 2;
            const Byte* close = std::find(name, end, static_cast<Byte>(']'));
            if (close == end) {
                scan.error = WildSyntax::UnterminatedBracket;
                return scan;
            }
            // In "[[:digit:]]" the first ']' follows a ':', so the name is "digit" and p moves on
            // to the outer ']'. In "[[:]" close equals name, so the '[' and the ':' become members
            // and that ']' closes the set.
            if (close > name && close[-1] == ':') {
                const std::string_view className(reinterpret_cast<const char*>(name),
                                                 static_cast<std::size_t>(close - 1 - name));
                // A scan that only checks syntax passes byte 0, so that an unknown name is still
                // found; the test for c >= 0 below keeps the answer from counting.
                const int in = InClass(className, c < 0 ? 0 : static_cast<Byte>(c), fold);
                if (in < 0) {
                    scan.error = WildSyntax::UnknownClass;
                    return scan;
                }
                hit = hit || (c >= 0 && in == 1);
                rangeStart = -1;
                p = close + 1;
                continue;
            }
            // "[:" without its ":]": the '[' is a plain member.
        }
        hit = hit || same(m);
        rangeStart = m;
        ++p;
    }
    scan.after = p + 1;
    // The '/' is refused after negation is taken into account, so "[!a]" does not match it either.
    scan.member = c >= 0 && c != '/' && hit != negated;
    return scan;
}

// The '\' counts as special because the byte to compare is the one after it; star() must not skip
// ahead to a literal '\'.
constexpr bool IsSpecial(Byte c) {
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

// Matches by two methods that call each other: run() walks the steps that take one byte, and
// star() tries the rest of the pattern from each start it may use. The Outcome passed back prunes
// those starts, which keeps nested stars from trying the same text again and again. Only pointers
// are held, so pattern and text must outlive the object.
class Matcher {
  public:
    Matcher(std::string_view pattern, std::string_view text, bool fold)
        : begin_(reinterpret_cast<const Byte*>(pattern.data())),
          end_(begin_ + pattern.size()),
          textEnd_(reinterpret_cast<const Byte*>(text.data()) + text.size()),
          fold_(fold) {}

    // Matches the pattern from p against the text from t, to the end of both. The loop moves p and
    // t together, one step of the pattern for one byte of text.
    Outcome run(const Byte* p, const Byte* t) const {
        for (; p < end_; ++p, ++t) {
            // Stars are handled before the test for the end of the text, because a star can match
            // nothing: "a*" matches "a".
            if (*p == '*')
                return star(p, t);
            // A step that needs a byte has met the end of the text. A later start leaves even less
            // text, so all stars give up.
            if (t >= textEnd_)
                return Outcome::AbortAll;
            switch (*p) {
                case '?':
                    if (*t == '/')
                        return Outcome::NoMatch;
                    break;
                case '[': {
                    const BracketScan scan = ScanBracket(p + 1, end_, *t, fold_);
                    if (!scan.after)
                        return Outcome::AbortAll;
                    if (!scan.member)
                        return Outcome::NoMatch;
                    // This leaves p on the closing ']', which the loop's ++p then passes.
                    p = scan.after - 1;
                    break;
                }
                case '\\':
                    // A lone '\' at the end escapes nothing and matches nothing.
                    if (++p >= end_ || !same(*p, *t))
                        return Outcome::NoMatch;
                    break;
                default:
                    if (!same(*p, *t))
                        return Outcome::NoMatch;
            }
        }
        // Text left over is a plain NoMatch, since a star before may take more of it: "*b" on
        // "abb" fails from the first 'b' and matches from the second.
        return t == textEnd_ ? Outcome::Match : Outcome::NoMatch;
    }

  private:
    bool same(Byte a, Byte b) const { return a == b || (fold_ && Lower(a) == Lower(b)); }

    // p at the first '*' of a run of them, t where that run starts matching.
    Outcome star(const Byte* p, const Byte* t) const {
        const Byte* const first = p;
        while (p < end_ && *p == '*')
            ++p;
        bool crossesSlash = false;
        // The run is a whole component only with the pattern's start or a '/' before it and the
        // end or a '/' after it; in "a**b" it acts as one '*'. Testing first == begin_ before
        // first[-1] keeps the read inside the pattern.
        if (p - first >= 2 && (first == begin_ || first[-1] == '/') &&
            (p == end_ || *p == '/' || (*p == '\\' && p + 1 < end_ && p[1] == '/'))) {
            if (p < end_ && *p == '/') {
                // "**/" matching no component at all; a final verdict there is final here too.
                const Outcome none = run(p + 1, t);
                if (none == Outcome::Match || none == Outcome::AbortAll)
                    return none;
            }
            crossesSlash = true;
        }
        // Trailing stars take all that is left, even nothing. A '*' may do so only within one
        // component, so "*" on "a/b" leaves the matter to an earlier "**".
        if (p == end_) {
            if (!crossesSlash && std::find(t, textEnd_, static_cast<Byte>('/')) != textEnd_)
                return Outcome::AbortToDoubleStar;
            return Outcome::Match;
        }
        if (!crossesSlash && *p == '/') {
            // A '*' before a '/' spans exactly up to the next '/'.
            const Byte* slash = std::find(t, textEnd_, static_cast<Byte>('/'));
            // Without a '/' in the rest of the text, no later start can find one either.
            if (slash == textEnd_)
                return Outcome::AbortAll;
            return run(p + 1, slash + 1);
        }
        const bool literalNext = !IsSpecial(*p);
        for (; t < textEnd_; ++t) {
            if (literalNext) {
                // Skip the starts where the byte after the star cannot match.
                while (t < textEnd_ && !same(*t, *p) && (crossesSlash || *t != '/'))
                    ++t;
                // The byte needed next does not occur in the rest of the text, so starting later
                // cannot help.
                if (t == textEnd_)
                    return Outcome::AbortAll;
                if (!crossesSlash && *t == '/')
                    return Outcome::AbortToDoubleStar;
            }
            const Outcome rest = run(p, t);
            if (rest != Outcome::NoMatch) {
                // A "**" ignores AbortToDoubleStar and tries the next start, as it can pass the
                // '/' that stopped an inner '*'. Any other star hands the verdict on.
                if (!crossesSlash || rest != Outcome::AbortToDoubleStar)
                    return rest;
            } else if (!crossesSlash && *t == '/') {
                // The rest was tried at the '/' itself, and a '*' cannot step over it.
                return Outcome::AbortToDoubleStar;
            }
        }
        // The step after the stars is not a star itself, so it needs a byte, and none is left.
        return Outcome::AbortAll;
    }

    const Byte* begin_;
    const Byte* end_;
    const Byte* textEnd_;
    bool fold_;
};

}  // namespace

bool Wildmatch(std::string_view pattern, std::string_view text, WildFlags flags) {
    const Matcher matcher(pattern, text, HasFlag(flags, WildFlags::CaseFold));
    return matcher.run(reinterpret_cast<const Byte*>(pattern.data()),
                       reinterpret_cast<const Byte*>(text.data())) == Outcome::Match;
}

namespace {

// One step of a pattern: the byte a literal stands for (-1 for any other step), and where the
// next step starts (null past a malformed set).
struct Token {
    int literal = -1;
    const Byte* next = nullptr;
    WildSyntax error = WildSyntax::Ok;
};

// Reads the step at p, which must lie before end. Stars are read one at a time, and a lone '\' at
// the end yields no literal, so callers treat it as an open step.
Token ReadToken(const Byte* p, const Byte* end) {
    Token token;
    if (*p == '\\') {
        if (p + 1 < end)
            token.literal = p[1];
        token.next = std::min(p + 2, end);
    } else if (*p == '[') {
        const BracketScan scan = ScanBracket(p + 1, end, -1, false);
        token.next = scan.after;
        token.error = scan.error;
    } else {
        if (!IsSpecial(*p))
            token.literal = *p;
        token.next = p + 1;
    }
    return token;
}

// The bytes one step can match.
std::bitset<256> TokenBytes(const Byte* p, const Byte* end, const Token& token, bool fold) {
    std::bitset<256> bytes;
    if (token.literal >= 0) {
        const Byte c = static_cast<Byte>(token.literal);
        bytes.set(c);
        if (fold)
            bytes.set(Lower(c)).set(Upper(c));
    } else if (*p == '[' && token.next) {
        // Each of the 256 byte values is put to the scan that matching uses, so the filter and the
        // matcher agree on folding, classes and '/'.
        for (int c = 0; c < 256; ++c)
            bytes.set(static_cast<std::size_t>(c), ScanBracket(p + 1, end, c, fold).member);
    } else {
        // Other steps count as open to every byte. A filter may let through too much, but a byte
        // missing here would hide a real match.
        bytes.set();
    }
    return bytes;
}

}  // namespace

WildSyntax CheckWildPattern(std::string_view pattern) {
    const Byte* p = reinterpret_cast<const Byte*>(pattern.data());
    const Byte* const end = p + pattern.size();
    while (p < end) {
        const Token token = ReadToken(p, end);
        if (!token.next)
            return token.error;
        p = token.next;
    }
    return WildSyntax::Ok;
}

std::bitset<256> WildFirstBytes(std::string_view pattern, WildFlags flags) {
    const Byte* p = reinterpret_cast<const Byte*>(pattern.data());
    const Byte* const end = p + pattern.size();
    if (p == end)
        return std::bitset<256>().set();
    return TokenBytes(p, end, ReadToken(p, end), HasFlag(flags, WildFlags::CaseFold));
}

// Walks from the front, since a byte seen from the end does not tell whether it is escaped or
// inside a set. For "*.o" the star sets steps to 0, then '.' and 'o' fill tail, giving 'o' for
// fromEnd 0 and '.' for fromEnd 1.
std::bitset<256> WildLastBytes(std::string_view pattern, WildFlags flags, int fromEnd) {
    const Byte* p = reinterpret_cast<const Byte*>(pattern.data());
    const Byte* const end = p + pattern.size();
    std::bitset<256> tail[2];  // the sets of the last two steps, the last first
    int steps = 0;             // steps since the last star
    while (p < end) {
        const Token token = ReadToken(p, end);
        if (!token.next)
            return std::bitset<256>().set();
        if (*p == '*') {
            // What stands before a star has no fixed distance from the end of the text: "a*o"
            // fixes the last byte but leaves the one before it open.
            steps = 0;
        } else {
            tail[1] = tail[0];
            tail[0] = TokenBytes(p, end, token, HasFlag(flags, WildFlags::CaseFold));
            ++steps;
        }
        p = token.next;
    }
    if (fromEnd < 0 || fromEnd > 1 || steps <= fromEnd)
        return std::bitset<256>().set();
    return tail[fromEnd];
}

// Collects literals until another kind of step or a '/' breaks the run: "core.*.log" gives
// "core.", which is longer than ".log". Of two runs equally long the first stays. The bytes keep
// the pattern's own case, as no flags come in.
std::string WildRequiredRun(std::string_view pattern) {
    const Byte* p = reinterpret_cast<const Byte*>(pattern.data());
    const Byte* const end = p + pattern.size();
    std::string longest, run;
    while (p < end) {
        const Token token = ReadToken(p, end);
        if (!token.next)
            return {};
        if (token.literal >= 0 && token.literal != '/') {
            run += static_cast<char>(token.literal);
        } else {
            run.clear();
        }
        if (run.size() > longest.size())
            longest = run;
        p = token.next;
    }
    return longest;
}

}  // namespace pairwell
