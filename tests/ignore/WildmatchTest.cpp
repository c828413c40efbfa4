// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ignore/Wildmatch.h"

namespace pairwell {
namespace {

// Tests the glob matcher Wildmatch and the helpers that describe a pattern without matching it.
// Tables run through RunTable fix the meaning of stars, slashes, brackets, classes and case
// folding, each case being tried with exact and with folded case. Reference is a slow recursive
// matcher whose answers Wildmatch must share on random small inputs, and a separate test puts a
// time limit on patterns that invite heavy backtracking. The last tests check the verdict on
// malformed patterns and the bytes a pattern is said to require of its matches.
struct GlobCase {
    const char* pattern;
    const char* text;
    bool glob;        // matched as a path, '/' never crossed but by "**"
    int folded = -1;  // the same with ASCII case folded; -1: as glob
};

void RunTable(const std::vector<GlobCase>& cases) {
    for (const GlobCase& c : cases) {
        SCOPED_TRACE(std::string("pattern '") + c.pattern + "' text '" + c.text + "'");
        EXPECT_EQ(Wildmatch(c.pattern, c.text), c.glob);
        // A negative folded repeats the exact result, so only cases where folding changes the
        // answer need a fourth value. {"[A-Z]", "a", false, 1} expects no match with exact case
        // and a match when folded.
        EXPECT_EQ(Wildmatch(c.pattern, c.text, WildFlags::CaseFold),
                  c.folded < 0 ? c.glob : c.folded == 1);
    }
}

// A "]" right after the opening bracket is a member, so "a[]-]b" has the set of "]" and "-". "[:"
// starts a class only if ":]" follows later: "[[:digit]ab]" is a plain set containing "[" followed
// by the text "ab]". "[[::]ab]" does have the closing ":]", but with an empty class name, and
// matches nothing.
TEST(WildmatchTest, BasicFeatures) {
    RunTable({
        {"foo", "foo", true},
        {"bar", "foo", false},
        {"", "", true},
        {"???", "foo", true},
        {"??", "foo", false},
        {"*", "foo", true},
        {"f*", "foo", true},
        {"*f", "foo", false},
        {"*foo*", "foo", true},
        {"*ob*a*r*", "foobar", true},
        {"*ab", "aaaaaaabababab", true},
        {R"(foo\*)", "foo*", true},
        {R"(foo\*bar)", "foobar", false},
        {R"(f\\oo)", R"(f\oo)", true},
        {"*[al]?", "ball", true},
        {"[ten]", "ten", false},
        {"**[!te]", "ten", true},
        {"**[!ten]", "ten", false},
        {"t[a-g]n", "ten", true},
        {"t[!a-g]n", "ten", false},
        {"t[!a-g]n", "ton", true},
        {"t[^a-g]n", "ton", true},
        {"a[]]b", "a]b", true},
        {"a[]-]b", "a-b", true},
        {"a[]-]b", "a]b", true},
        {"a[]-]b", "aab", false},
        {"a[]a-]b", "aab", true},
        {"]", "]", true},
        {"", "foo", false},
        {"fo", "foo", false},
        {"foo", "fo", false},
        {"@foo", "@foo", true},
        {"@foo", "foo", false},
        {R"(\[ab])", "[ab]", true},
        {"[[]ab]", "[ab]", true},
        {"[[:]ab]", "[ab]", true},
        {"[[::]ab]", "[ab]", false},
        {"[[:digit]ab]", "[ab]", true},
        {R"([\[:]ab])", "[ab]", true},
        {R"(\??\?b)", "?a?b", true},
        {R"(\a\b\c)", "abc", true},
    });
}

TEST(WildmatchTest, SlashesAndDoubleStars) {
    RunTable({
        {"foo*bar", "foo/baz/bar", false},
        {"foo**bar", "foo/baz/bar", false},
        {"foo**bar", "foobazbar", true},
        {"foo/**/bar", "foo/baz/bar", true},
        {"foo/**/**/bar", "foo/baz/bar", true},
        {"foo/**/bar", "foo/b/a/z/bar", true},
        {"foo/**/**/bar", "foo/b/a/z/bar", true},
        {"foo/**/bar", "foo/bar", true},
        {"foo/**/**/bar", "foo/bar", true},
        {"foo?bar", "foo/bar", false},
        {"foo[/]bar", "foo/bar", false},
        {"foo[^a-z]bar", "foo/bar", false},
        {"f[^eiu][^eiu][^eiu][^eiu][^eiu]r", "foo/bar", false},
        {"f[^eiu][^eiu][^eiu][^eiu][^eiu]r", "foo-bar", true},
        {"**/foo", "foo", true},
        {"**/foo", "XXX/foo", true},
        {"**/foo", "bar/baz/foo", true},
        {"*/foo", "bar/baz/foo", false},
        {"**/bar*", "foo/bar/baz", false},
        {"**/bar/*", "deep/foo/bar/baz", true},
        {"**/bar/*", "deep/foo/bar/baz/", false},
        {"**/bar/**", "deep/foo/bar/baz/", true},
        {"**/bar/*", "deep/foo/bar", false},
        {"**/bar/**", "deep/foo/bar/", true},
        {"**/bar**", "foo/bar/baz", false},
        {"*/bar/**", "foo/bar/baz/x", true},
        {"*/bar/**", "deep/foo/bar/baz/x", false},
        {"**/bar/*/*", "deep/foo/bar/baz/x", true},
        {"**/t[o]", "foo/bar/baz/to", true},
        {"foo/bar", "foo/bar", true},
        {"foo/*", "foo/bar", true},
        {"foo/*", "foo/bba/arr", false},
        {"foo/**", "foo/bba/arr", true},
        {"foo/**", "foo", false},
        {"foo*", "foo/bba/arr", false},
        {"foo**", "foo/bba/arr", false},
        {"foo/*arr", "foo/bba/arr", false},
        {"foo/**arr", "foo/bba/arr", false},
        {"foo/*z", "foo/bba/arr", false},
        {"foo/**z", "foo/bba/arr", false},
        {"*Xg*i", "ab/cXd/efXg/hi", false},
        {"*/*/*", "foo", false},
        {"*/*/*", "foo/bar", false},
        {"*/*/*", "foo/bba/arr", true},
        {"*/*/*", "foo/bb/aa/rr", false},
        {"**/**/**", "foo/bb/aa/rr", true},
        {"*X*i", "abcXdefXghi", true},
        {"*X*i", "ab/cXd/efXg/hi", false},
        {"*/*X*/*/*i", "ab/cXd/efXg/hi", true},
        {"**/*X*/**/*i", "ab/cXd/efXg/hi", true},
        {"**", "a/b/c", true},
        {"a/**", "a/", true},
        {R"(*/\)", R"(XXX/\)", false},
        {R"(*/\\)", R"(XXX/\)", true},
        {R"(*\/x)", "a/x", true},
    });
}

// Ranges go by byte value and their ends may be escaped. "[\\-^]" runs from the backslash (0x5C)
// to "^" (0x5E), so it holds "]" (0x5D) but not "[" (0x5B). After a complete range a "-" is
// literal: "[a-e-n]" is a to e, "-" and "n", without "j". A set that is never closed, or a lone
// backslash at the end, matches nothing, not even the same text.
TEST(WildmatchTest, BracketExpressions) {
    RunTable({
        {"a[c-c]st", "acrt", false}, {"a[c-c]rt", "acrt", true},  {"[!]-]", "]", false},
        {"[!]-]", "a", true},        {R"(\)", "", false},         {R"(\)", R"(\)", false},
        {R"([\\-^])", "]", true},    {R"([\\-^])", "[", false},   {R"([\-_])", "-", true},
        {R"([\]])", "]", true},      {R"([\]])", R"(\])", false}, {R"([\]])", R"(\)", false},
        {"a[]b", "ab", false},       {"a[]b", "a[]b", false},     {"ab[", "ab[", false},
        {"[!", "ab", false},         {"[-", "ab", false},         {"[-]", "-", true},
        {"[a-", "-", false},         {"[!a-", "-", false},        {"[--A]", "-", true},
        {"[--A]", "5", true},        {"[ --]", " ", true},        {"[ --]", "$", true},
        {"[ --]", "-", true},        {"[ --]", "0", false},       {"[---]", "-", true},
        {"[------]", "-", true},     {"[a-e-n]", "j", false},     {"[a-e-n]", "-", true},
        {"[!------]", "a", true},    {"[]-a]", "[", false},       {"[]-a]", "^", true},
        {"[!]-a]", "^", false},      {"[!]-a]", "[", true},       {"[a^bc]", "^", true},
        {"[a-]b]", "-b]", true},     {R"([\])", R"(\)", false},   {R"([\\])", R"(\)", true},
        {R"([!\\])", R"(\)", false}, {R"([A-\\])", "G", true},    {"b*a", "aaabbb", false},
        {"*ba*", "aabcaa", false},   {"[,]", ",", true},          {R"([\\,])", ",", true},
        {R"([\\,])", R"(\)", true},  {"[,-.]", "-", true},        {"[,-.]", "+", false},
        {"[,-.]", "-.]", false},     {R"([\1-\3])", "2", true},   {R"([\1-\3])", "3", true},
        {R"([\1-\3])", "4", false},  {R"([[-\]])", R"(\)", true}, {R"([[-\]])", "[", true},
        {R"([[-\]])", "]", true},    {R"([[-\]])", "-", false},
    });
}

// An unknown class spoils the whole pattern: with "[:spaci:]" in the set, "1" fails although
// "[:digit:]" would accept it. Classes know ASCII only and matching goes byte by byte, so 0xC3,
// the first byte of many two-byte UTF-8 letters, is not alpha and is accepted by the negated set.
TEST(WildmatchTest, CharacterClasses) {
    RunTable({
        {"[[:alpha:]][[:digit:]][[:upper:]]", "a1B", true},
        {"[[:digit:][:upper:][:space:]]", "a", false, 1},
        {"[[:digit:][:upper:][:space:]]", "A", true},
        {"[[:digit:][:upper:][:space:]]", "1", true},
        {"[[:digit:][:upper:][:spaci:]]", "1", false},
        {"[[:digit:][:upper:][:space:]]", " ", true},
        {"[[:digit:][:upper:][:space:]]", ".", false},
        {"[[:digit:][:punct:][:space:]]", ".", true},
        {"[[:xdigit:]]", "5", true},
        {"[[:xdigit:]]", "f", true},
        {"[[:xdigit:]]", "D", true},
        {"[[:xdigit:]]", "g", false},
        {"[[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:graph:][:lower:][:print:][:punct:]"
         "[:space:][:upper:][:xdigit:]]",
         "_", true},
        {"[^[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:lower:][:space:][:upper:]"
         "[:xdigit:]]",
         ".", true},
        {"[a-c[:digit:]x-z]", "5", true},
        {"[a-c[:digit:]x-z]", "b", true},
        {"[a-c[:digit:]x-z]", "y", true},
        {"[a-c[:digit:]x-z]", "q", false},
        {"[[:blank:]]", "\t", true},
        {"[[:cntrl:]]", "\x7f", true},
        {"[[:print:]]", " ", true},
        {"[[:graph:]]", " ", false},
        {"[[:alpha:]]", "\xc3", false},
        {"[![:alpha:]]", "\xc3", true},
    });
}

// When folding, a byte belongs to a set if either of its case forms does. "[B-a]" covers 0x42 to
// 0x61, which leaves out "A" (0x41) but holds "a" (0x61), so "A" matches only when folded. "[Z-y]"
// is the reverse: "z" lies just past the end and gets in through "Z".
TEST(WildmatchTest, CaseFold) {
    RunTable({
        {"[A-Z]", "a", false, 1},
        {"[A-Z]", "A", true},
        {"[a-z]", "A", false, 1},
        {"[a-z]", "a", true},
        {"[[:upper:]]", "a", false, 1},
        {"[[:upper:]]", "A", true},
        {"[[:lower:]]", "A", false, 1},
        {"[[:lower:]]", "a", true},
        {"[B-Za]", "A", false, 1},
        {"[B-Za]", "a", true},
        {"[B-a]", "A", false, 1},
        {"[B-a]", "a", true},
        {"[Z-y]", "z", false, 1},
        {"[Z-y]", "Z", true},
        {"[A]", "a", false, 1},
        {"*.TXT", "notes.txt", false, 1},
        {"Node_Modules/**", "node_modules/x/y", false, 1},
        {"*.txt", "notes.tXt", false, 1},
        // Only ASCII letters fold: the bytes of "É" and "é" stay apart.
        {"\xc3\x89", "\xc3\xa9", false},
    });
}

// Patterns whose plain backtracking would take exponential time must finish at once.
TEST(WildmatchTest, PathologicalPatternsStayFast) {
    struct Case {
        std::string pattern;
        std::string text;
        bool matches;
    };
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "a/";
    deep += "a";
    std::string doubleStars;
    for (int i = 0; i < 40; ++i)
        doubleStars += "**/";
    // The failing patterns end in "b", which their texts lack, so a matcher without pruning would
    // try each way of sharing out the text among the stars. The matching ones make sure that
    // pruning does not cut off a real match.
    const Case cases[] = {
        {"*a*a*a*a*a*a*a*a*b", std::string(20000, 'a'), false},
        {"*a*a*a*a*a*a*a*a*a", std::string(20000, 'a'), true},
        {"**/*a*a*a*a*a*a*a*a*b", deep, false},
        {doubleStars + "b", deep, false},
        {doubleStars + "a", deep, true},
        {"*?*?*?*?*?*?*?*?*?*b", std::string(20000, 'a'), false},
        {"*[a]*[a]*[a]*[a]*[a]*[a]*[a]*b", std::string(20000, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Wildmatch(c.pattern, c.text), c.matches);
        const auto took = std::chrono::steady_clock::now() - start;
        // The limit is per case and is checked after Wildmatch returns, so a run that takes far
        // too long is reported late and not interrupted. steady_clock keeps changes of the system
        // time out of the measurement.
        EXPECT_LT(took, std::chrono::seconds(1));
    }
}

// The matcher prunes its backtracking; a matcher that tries every split, written from the
// rules alone, must agree with it on every small pattern and path.
bool Reference(const std::string& p, std::size_t pi, const std::string& t, std::size_t ti) {
    // The pattern is used up, so this is a match only if the text is too; leftover text is a
    // failure and not a prefix match.
    if (pi == p.size())
        return ti == t.size();
    if (p[pi] == '*') {
        std::size_t stars = pi;
        while (stars < p.size() && p[stars] == '*')
            ++stars;
        // A run of two or more stars is a whole component if a slash or an end of the pattern
        // stands on both sides. Adjacent pieces can join into "***", which counts as well. Since
        // the recursion skips a run as one, pi is at its first star here and p[pi - 1] is the byte
        // before the run.
        const bool whole = stars - pi >= 2 && (pi == 0 || p[pi - 1] == '/') &&
                           (stars == p.size() || p[stars] == '/');
        if (whole && stars < p.size() && Reference(p, stars + 1, t, ti))
            return true;
        // Tries each length the stars can take, from nothing up to the rest of the text, hence the
        // "<=".
        for (std::size_t end = ti; end <= t.size(); ++end) {
            if (Reference(p, stars, t, end))
                return true;
            if (end < t.size() && t[end] == '/' && !whole)
                return false;
        }
        return false;
    }
    // Has to follow the star branch, because stars can match an empty rest while the pieces below
    // each need a byte.
    if (ti == t.size())
        return false;
    if (p[pi] == '?')
        return t[ti] != '/' && Reference(p, pi + 1, t, ti + 1);
    if (p[pi] == '[') {
        // The search starts two bytes on, past the first member or the "!", which fits sets such
        // as "[ab]" and "[!a]". A closing bracket must exist, since close is used without a check.
        const std::size_t close = p.find(']', pi + 2);
        // Wildmatch itself judges the set against a single byte, so this comparison tests how sets
        // combine with the rest of a pattern and not the sets themselves.
        return Wildmatch(p.substr(pi, close - pi + 1), t.substr(ti, 1)) &&
               Reference(p, close + 1, t, ti + 1);
    }
    // Backslashes get no special treatment here, so patterns passed in must not contain escapes.
    return p[pi] == t[ti] && Reference(p, pi + 1, t, ti + 1);
}

TEST(WildmatchTest, AgreesWithExhaustiveMatching) {
    const std::vector<std::string> pieces = {"a", "b", "/", "?", "*", "**", "[ab]", "[!a]"};
    std::mt19937 random(27);
    for (int round = 0; round < 40000; ++round) {
        std::string pattern;
        // One to six pieces and, below, zero to eight text bytes keep trying every split
        // affordable over 40000 rounds, and the empty text gets its turn too.
        const int length = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < length; ++i)
            pattern += pieces[random() % pieces.size()];
        std::string text;
        const int textLength = static_cast<int>(random() % 9);
        for (int i = 0; i < textLength; ++i)
            text += "ab/"[random() % 3];
        SCOPED_TRACE("pattern '" + pattern + "' text '" + text + "'");
        ASSERT_EQ(Wildmatch(pattern, text), Reference(pattern, 0, text, 0));
    }
}

// An unterminated bracket and an unknown class are told apart. "[[:alpha:]" closes its class but
// not the set, and in "a[]b" the "]" is a member, so nothing closes it. "[[:alpha" has no ":]" and
// is reported as unterminated, not as an unknown class. An empty name, as in "[[::]ab]", is
// unknown.
TEST(WildmatchTest, CheckNamesWhatCanNeverMatch) {
    struct Case {
        const char* pattern;
        WildSyntax syntax;
    };
    const Case cases[] = {
        {"*.o", WildSyntax::Ok},
        {"[]]", WildSyntax::Ok},
        {"[!]]", WildSyntax::Ok},
        {R"(\[)", WildSyntax::Ok},
        {"[[:digit]ab]", WildSyntax::Ok},
        {"a[", WildSyntax::UnterminatedBracket},
        {"a[]b", WildSyntax::UnterminatedBracket},
        {"[!", WildSyntax::UnterminatedBracket},
        {R"([\])", WildSyntax::UnterminatedBracket},
        {"[[:alpha:]", WildSyntax::UnterminatedBracket},
        {"[[:alpha", WildSyntax::UnterminatedBracket},
        {"[[:spaci:]]", WildSyntax::UnknownClass},
        {"[[::]ab]", WildSyntax::UnknownClass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(CheckWildPattern(c.pattern), c.syntax);
    }
}

// What a pattern is said to need of every match must hold of every match, or a matching path
// would be skipped: the bytes a match begins and ends with, the byte before its last, and the
// run it holds.
TEST(WildmatchTest, WhatEveryMatchHolds) {
    struct Case {
        const char* pattern;
        const char* firstBytes;  // "" for any byte
        const char* lastBytes;
        const char* beforeLast;
        // The longest stretch of literal bytes, with escapes resolved and broken at slashes:
        // "ab/cde*f" gives "cde". It is empty if the pattern has no literal byte.
        const char* run;
        bool fold = false;
    };
    const Case cases[] = {
        {"abc", "a", "c", "b", "abc"},
        {R"(\*x\?)", "*", "?", "x", "*x?"},
        {"*.o", "", "o", ".", ".o"},
        {"*o", "", "o", "", "o"},
        {"a*", "a", "", "", "a"},
        {"[ab]x[c-e]", "ab", "cde", "x", "x"},
        {"*.[Cc][Aa]", "", "Aa", "Cc", "."},
        {"[]]x]", "]", "]", "x", "x]"},
        {"?a?", "", "", "a", "a"},
        {"**/logs/**", "", "", "", "logs"},
        {"**/b", "", "b", "/", "b"},
        {"a/**", "a", "", "", "a"},
        {"ab/cde*f", "a", "f", "", "cde"},
        {R"(a\)", "a", "", "a", "a"},
        {"", "", "", "", ""},
        {"Ab", "Aa", "Bb", "Aa", "Ab", true},
        {"[B-C]*", "BCbc", "", "", "", true},
    };
    const auto setOf = [](const char* bytes) {
        std::bitset<256> set;
        // The empty string stands for no restriction and so becomes the full set, not the empty
        // one.
        if (!*bytes)
            set.set();
        // Without the cast, a byte above 0x7F could be negative where char is signed and turn into
        // a huge index, for which set() throws.
        for (const char* b = bytes; *b; ++b)
            set.set(static_cast<unsigned char>(*b));
        return set;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const WildFlags flags = c.fold ? WildFlags::CaseFold : WildFlags::None;
        EXPECT_EQ(WildFirstBytes(c.pattern, flags), setOf(c.firstBytes));
        EXPECT_EQ(WildLastBytes(c.pattern, flags), setOf(c.lastBytes));
        // The third argument counts back from the last byte, so 1 asks about the byte before it.
        EXPECT_EQ(WildLastBytes(c.pattern, flags, 1), setOf(c.beforeLast));
        // WildRequiredRun gets no flags and keeps the case of the pattern. "Ab" gives "Ab" even
        // for a folded case, whose matches may hold "ab", so a search for the run must then fold
        // case itself.
        EXPECT_EQ(WildRequiredRun(c.pattern), c.run);
    }
}

}  // namespace
}  // namespace pairwell
