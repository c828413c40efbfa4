// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ignore/IgnoreRules.h"
#include "ignore/Wildmatch.h"

namespace pairwell {
namespace {

// Tests how ignore rules decide which files and folders are left out, and how rule text is read or
// refused. Tables pair a rule text with paths and expected answers; RunTables loads each text into
// a fresh IgnoreRules and asks about each path by two routes. Listed asks the way a folder walk
// does, parent folders first, to show what an ignored folder hides. SlowIgnores is a second, plain
// reading of the rules that must agree with IgnoreRules on random rule lists. The other tests
// check line ends, error reports and the rule named as deciding.
struct PathCase {
    const char* below;
    bool isFolder;
    bool ignored;
};

// One rule text, its lines split by "\n", with the paths to ask about. The order of the lines
// matters, since a later rule can overturn an earlier one.
struct RuleTable {
    const char* rules;
    std::vector<PathCase> paths;
    bool caseFold = false;
};

void RunTables(const std::vector<RuleTable>& tables) {
    for (const RuleTable& table : tables) {
        IgnoreRules rules(table.caseFold);
        // addLines returns an error or nothing, so false means the text was accepted. A failed
        // ASSERT returns from this helper only: the remaining tables are skipped, but the calling
        // test goes on.
        ASSERT_FALSE(rules.addLines("rules", table.rules)) << table.rules;
        for (const PathCase& c : table.paths) {
            SCOPED_TRACE(std::string("rules:\n") + table.rules + "\npath '" + c.below + "'" +
                         (c.isFolder ? " folder" : " file") + (table.caseFold ? " folded" : ""));
            EXPECT_EQ(c.isFolder ? rules.ignoresFolder(c.below) : rules.ignoresFile(c.below),
                      c.ignored);
            // explain takes the kind of path as an argument and must reach the same verdict as the
            // two yes-or-no methods.
            EXPECT_EQ(rules.explain(c.below, c.isFolder).ignored, c.ignored);
        }
    }
}

TEST(IgnoreRulesTest, AnchoredRulesMatchFromTheRootOthersAtAnyDepth) {
    RunTables({
        {"foo",
         {{"foo", false, true},
          {"foo", true, true},
          {"a/foo", false, true},
          {"a/b/foo", true, true},
          {"foo.c", false, false},
          {"afoo", false, false}}},
        {"/foo", {{"foo", false, true}, {"foo", true, true}, {"a/foo", false, false}}},
        {"a/foo", {{"a/foo", false, true}, {"b/a/foo", false, false}, {"a/foo/x", false, false}}},
        {"doc/*.txt",
         {{"doc/notes.txt", false, true},
          {"doc/x/notes.txt", false, false},
          {"x/doc/notes.txt", false, false}}},
        {"*.o",
         {{"main.o", false, true},
          {"src/deep/main.o", false, true},
          {".o", false, true},
          {"main.obj", false, false},
          {"main.o/x", false, false}}},
        {"core.*",
         {{"core.1234", false, true}, {"x/core.", false, true}, {"xcore.1", false, false}}},
        {"*", {{"a", false, true}, {"a/b", true, true}}},
        {"[Dd]esktop.ini\n*~\n?.tmp",
         {{"Desktop.ini", false, true},
          {"x/desktop.ini", false, true},
          {"notes~", false, true},
          {"a.tmp", false, true},
          {"ab.tmp", false, false}}},
        {"docs/**",
         {{"docs", true, false},
          {"docs/a", false, true},
          {"docs/a/b", true, true},
          {"x/docs/a", false, false}}},
    });
}

// The trailing slash limits a rule to folders but does not anchor it: "build/" still matches
// "src/build". In "a/b/" it is the inner slash that anchors, so "x/a/b" is not matched.
TEST(IgnoreRulesTest, TrailingSlashMatchesFoldersOnly) {
    RunTables({
        {"build/",
         {{"build", true, true},
          {"build", false, false},
          {"src/build", true, true},
          {"src/build", false, false}}},
        {"/out/", {{"out", true, true}, {"out", false, false}, {"a/out", true, false}}},
        {"a/b/", {{"a/b", true, true}, {"a/b", false, false}, {"x/a/b", true, false}}},
        {"*.d/", {{"deps.d", true, true}, {"deps.d", false, false}}},
    });
}

// A rule that cannot apply to the kind of path is passed over and the one before it decides. With
// "/build" then "!build/", the folder "build" is taken back, while for the file "build" the second
// rule does not count and "/build" ignores it.
TEST(IgnoreRulesTest, LastMatchingRuleDecides) {
    RunTables({
        {"*.log\n!keep.log",
         {{"a.log", false, true},
          {"keep.log", false, false},
          {"x/keep.log", false, false},
          {"x/a.log", false, true}}},
        {"!keep.log\n*.log", {{"keep.log", false, true}}},
        {"*\n!*.c\n!*/", {{"main.c", false, false}, {"main.h", false, true}, {"src", true, false}}},
        {"build/\n!build", {{"build", true, false}}},
        {"/build\n!build/", {{"build", true, false}, {"build", false, true}}},
    });
}

// A file below an ignored folder is never asked about: the walk never opens that folder.
std::vector<std::string> Listed(const IgnoreRules& rules, const std::vector<std::string>& files) {
    std::vector<std::string> listed;
    for (const std::string& file : files) {
        bool hidden = false;
        // Asks about each parent folder from the top down and stops at the first ignored one. For
        // "build/x/keep.txt" the slashes at 5 and 7 give "build", then "build/x".
        for (std::size_t slash = file.find('/'); !hidden && slash != std::string::npos;
             slash = file.find('/', slash + 1))
            hidden = rules.ignoresFolder(std::string_view(file).substr(0, slash));
        if (!hidden && !rules.ignoresFile(file))
            listed.push_back(file);
    }
    return listed;
}

TEST(IgnoreRulesTest, NothingBelowAnIgnoredFolderComesBack) {
    struct Case {
        const char* rules;
        std::vector<std::string> listed;
    };
    // The expected lists below keep this order, because Listed appends in the order of its input
    // and the vectors are compared element by element.
    const std::vector<std::string> files = {"build/keep.txt", "build/x/keep.txt", "build/a.o",
                                            "src/keep.txt"};
    const Case cases[] = {
        {"build/\n!build/keep.txt", {"src/keep.txt"}},
        {"build\n!keep.txt", {"src/keep.txt"}},
        // Only the folder's contents are ignored, so its files can be taken back.
        {"build/*\n!build/keep.txt", {"build/keep.txt", "src/keep.txt"}},
        {"build/**\n!build/keep.txt", {"build/keep.txt", "src/keep.txt"}},
        {"build/**\n!build/**/\n!keep.txt", {"build/keep.txt", "build/x/keep.txt", "src/keep.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        IgnoreRules rules;
        ASSERT_FALSE(rules.addLines("rules", c.rules));
        EXPECT_EQ(Listed(rules, files), c.listed);
        // A path met outside the walk, its folders not asked first, gets the same answer.
        for (const std::string& file : files)
            EXPECT_EQ(rules.ignoresPath(file),
                      std::find(c.listed.begin(), c.listed.end(), file) == c.listed.end())
                << file;
    }
}

// Trailing spaces are dropped unless a backslash escapes them: "bar\" followed by two spaces keeps
// the first and loses the second, giving "bar " as the name. Leading spaces stay, so " #x" is a
// pattern and not a comment. An escaped star is a literal one, so in "a\**" only the second star
// is a wildcard: "a*b" matches and "ab" does not.
TEST(IgnoreRulesTest, CommentsBlanksAndEscapes) {
    RunTables({
        {"# a comment\n\n   \n#notes", {{"# a comment", false, false}, {"#notes", false, false}}},
        {"\\#notes\n\\!important",
         {{"#notes", false, true}, {"!important", false, true}, {"important", false, false}}},
        {" #x", {{" #x", false, true}}},
        {"*.o   \nfoo\\ \nbar\\  \n two\\ \\ ",
         {{"a.o", false, true},
          {"foo ", false, true},
          {"foo", false, false},
          {"bar ", false, true},
          {"bar  ", false, false},
          {" two  ", false, true}}},
        // Only spaces are trailing blanks; a tab is part of the name.
        {"tab\t", {{"tab\t", false, true}, {"tab", false, false}}},
        {"foo\\*\n\\*.o\na\\**",
         {{"foo*", false, true},
          {"foobar", false, false},
          {"*.o", false, true},
          {"a.o", false, false},
          {"a*b", false, true},
          {"ab", false, false}}},
        {"\\[x]\n\\?", {{"[x]", false, true}, {"x", false, false}, {"?", false, true}}},
        // Lines that leave no pattern match nothing.
        {"!\n/\n!/", {{"a", false, false}, {"a", true, false}}},
    });
}

TEST(IgnoreRulesTest, DoubleStarForms) {
    RunTables({
        {"**/logs", {{"logs", true, true}, {"a/logs", true, true}, {"a/b/logs", false, true}}},
        {"**/logs/debug.log",
         {{"logs/debug.log", false, true},
          {"a/b/logs/debug.log", false, true},
          {"logs/x/debug.log", false, false}}},
        {"a/**/b",
         {{"a/b", false, true},
          {"a/x/b", false, true},
          {"a/x/y/b", true, true},
          {"x/a/b", false, false}}},
        {"logs/**", {{"logs", true, false}, {"logs/a", false, true}, {"logs/a/b", false, true}}},
        {"/**/tmp", {{"tmp", true, true}, {"a/b/tmp", true, true}}},
        {"a**b", {{"axxb", false, true}, {"x/axxb", false, true}}},
    });
}

TEST(IgnoreRulesTest, CaseFoldForCaseFreeRoots) {
    const char* rules = "*.TXT\nThumbs.db\n/Build/\nDocs/**\nCore.*\n[x]Y?\nsrc/*.C";
    const std::vector<PathCase> folded = {
        {"a.txt", false, true},      {"x/thumbs.DB", false, true}, {"build", true, true},
        {"docs/a", false, true},     {"core.1", false, true},      {"XyZ", false, true},
        {"SRC/main.c", false, true}, {"a.tx", false, false},       {"x/build", true, false},
    };
    // Each path that matches in the folded table differs from its rule in case somewhere, so with
    // exact case none may be ignored. The expected results can therefore be derived by clearing
    // the flag instead of writing a second table.
    std::vector<PathCase> exact;
    for (PathCase c : folded) {
        c.ignored = false;
        exact.push_back(c);
    }
    RunTables({{rules, folded, true}, {rules, exact, false}});

    // The same rules turn case-free when the other side's root is.
    IgnoreRules switched;
    ASSERT_FALSE(switched.addLines("rules", rules));
    EXPECT_FALSE(switched.ignoresFile("a.txt"));
    // The switch comes after the rules were added and after a query was answered, so anything
    // prepared for exact case must not outlive it.
    switched.setCaseFold(true);
    EXPECT_TRUE(switched.ignoresFile("a.txt"));
}

TEST(IgnoreRulesTest, LinesOfAFile) {
    // The last line may lack its line end, and then keep the carriage return before it: git
    // drops that too.
    for (const char* last : {"last", "last\r"}) {
        SCOPED_TRACE(last);
        IgnoreRules rules;
        // The text starts with a UTF-8 byte order mark and uses CR LF line ends. If the mark
        // stayed, it would become part of the first pattern and "a.o" would not match; a carriage
        // return left after "build/" would hide the slash that makes it a folder rule.
        ASSERT_FALSE(rules.addLines(
            "rules", std::string("\xEF\xBB\xBF*.o\r\nbuild/\r\n!keep.o\r\n") + last));
        EXPECT_TRUE(rules.ignoresFile("a.o"));
        EXPECT_TRUE(rules.ignoresFolder("build"));
        EXPECT_FALSE(rules.ignoresFile("keep.o"));
        EXPECT_TRUE(rules.ignoresFile("last"));
        // Negated rules count too: "*.o", "build/", "!keep.o" and "last" make four.
        EXPECT_EQ(rules.size(), 4u);
    }
}

TEST(IgnoreRulesTest, ExplainNamesTheDecidingRule) {
    IgnoreRules rules;
    ASSERT_FALSE(rules.addLines("/home/u/.rules", "# build output\n*.o\nbuild/  \n"));
    ASSERT_FALSE(rules.addRule("command line", 1, "!keep.o"));
    ASSERT_FALSE(rules.addRule("command line", 2, "/tmp"));
    struct Case {
        const char* below;
        bool isFolder;
        bool matched;
        bool ignored;
        const char* source;
        int line;
        const char* rule;
    };
    const Case cases[] = {
        {"x/a.o", false, true, true, "/home/u/.rules", 2, "*.o"},
        {"x/build", true, true, true, "/home/u/.rules", 3, "build/"},
        {"keep.o", false, true, false, "command line", 1, "!keep.o"},
        {"tmp", true, true, true, "command line", 2, "/tmp"},
        {"x/tmp", true, false, false, "", 0, ""},
        {"build", false, false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below);
        const IgnoreRules::Match match = rules.explain(c.below, c.isFolder);
        EXPECT_EQ(match.matched, c.matched);
        EXPECT_EQ(match.ignored, c.ignored);
        EXPECT_EQ(match.source, c.source);
        EXPECT_EQ(match.line, c.line);
        EXPECT_EQ(match.rule, c.rule);
    }
}

TEST(IgnoreRulesTest, ABadRuleIsRefusedNamingItsLine) {
    IgnoreRules rules;
    ASSERT_FALSE(rules.addLines("first", "*.o"));
    std::optional<IgnoreError> error = rules.addLines("project.rules", "*.tmp\n# [x\nfoo[ab\n*.c");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->source, "project.rules");
    EXPECT_EQ(error->line, 3);
    EXPECT_EQ(error->rule, "foo[ab");
    EXPECT_NE(error->reason.find("unterminated ["), std::string::npos);
    // None of the refused source's rules is kept; those before it are.
    EXPECT_FALSE(rules.ignoresFile("a.tmp"));
    EXPECT_TRUE(rules.ignoresFile("a.o"));
    EXPECT_EQ(rules.size(), 1u);

    // An unknown class name is refused even though the bracket is closed. The "!" and the folder
    // before it do not keep the pattern from being checked.
    error = rules.addRule("command line", 2, "!x/[[:letter:]]");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->source, "command line");
    EXPECT_EQ(error->line, 2);
    EXPECT_NE(error->reason.find("character class"), std::string::npos);
    EXPECT_FALSE(rules.addRule("command line", 3, "\\[x"));
}

// What the rules decide must not depend on how they are sorted for speed: the same rules tried
// one by one through the globber, last first, must agree on every path.
bool SlowIgnores(const std::vector<std::string>& lines, const std::string& below, bool isFolder,
                 bool fold) {
    // With no slash, rfind returns npos and adding 1 wraps to 0, so the whole path is the name.
    // "a/b.o" gives "b.o".
    const std::string name = below.substr(below.rfind('/') + 1);
    // Going backwards, the first rule that matches is the last one in the list, so it decides and
    // the loop can return at once.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string p = *it;
        const bool negated = p[0] == '!';
        if (negated)
            p.erase(0, 1);
        // back() needs a non-empty string, so a line must hold more than "!". Comments, blank
        // lines and trailing spaces are not handled here either; the caller passes plain patterns
        // only.
        const bool folderOnly = p.back() == '/';
        if (folderOnly)
            p.pop_back();
        // Tested after the trailing slash is gone and before the leading one is removed. "a/" thus
        // stays unanchored, while "/a" counts as anchored and is then matched as "a" against the
        // whole path.
        const bool anchored = p.find('/') != std::string::npos;
        if (anchored && p[0] == '/')
            p.erase(0, 1);
        if (folderOnly && !isFolder)
            continue;
        if (Wildmatch(p, anchored ? below : name, fold ? WildFlags::CaseFold : WildFlags::None))
            return !negated;
    }
    return false;
}

TEST(IgnoreRulesTest, AgreesWithTryingEveryRuleThroughTheGlobber) {
    const std::vector<std::string> vocabulary = {
        "a",     "b.o",   "*.o",  "*.O",   "B*",      "a*",     "*",     "/a",  "a/",
        "a/b",   "/a/b/", "**/b", "a/**",  "a/**/b",  "[ab]",   "?",     "*a",  "b?o",
        "!a",    "!*.o",  "!b/",  "!/a/b", "x\\*",    "\\!a",   "ab.o",  "A/",  "*/a",
        "a/*.o", "c/**",  "*b*",  "[!a]*", "**/a/**", "[a-c]/", "!**/a", "a**", "B.o"};
    const std::vector<std::string> names = {"a", "b", "A", "b.o", "ab.o", "B.O", "c", "x*", "!a"};
    // The fixed seed gives the same sequence on each run, so a disagreement can be reproduced.
    std::mt19937 random(2027);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> lines;
        std::string text;
        // From 1 to 70 lines, drawn with repeats, so that both short lists and long ones with
        // duplicate and contradicting rules occur.
        const int count = 1 + static_cast<int>(random() % 70);
        for (int i = 0; i < count; ++i) {
            lines.push_back(vocabulary[random() % vocabulary.size()]);
            text += lines.back() + "\n";
        }
        const bool fold = random() % 2 == 0;
        IgnoreRules rules(fold);
        ASSERT_FALSE(rules.addLines("rules", text));
        for (int p = 0; p < 40; ++p) {
            std::string below = names[random() % names.size()];
            // Puts zero to three folders in front of the name. Parents are not asked about on
            // either side: both judge the path alone.
            for (int depth = static_cast<int>(random() % 4); depth > 0; --depth)
                below = names[random() % names.size()] + "/" + below;
            const bool isFolder = random() % 2 == 0;
            SCOPED_TRACE("rules:\n" + text + "path " + below + (isFolder ? " folder" : " file") +
                         (fold ? " folded" : ""));
            ASSERT_EQ(isFolder ? rules.ignoresFolder(below) : rules.ignoresFile(below),
                      SlowIgnores(lines, below, isFolder, fold));
        }
    }
}

}  // namespace
}  // namespace pairwell
