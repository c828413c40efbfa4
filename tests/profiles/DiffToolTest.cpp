// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixtures/FakeDialogs.h"
#include "platform/Shell.h"
#include "profiles/DiffTool.h"
#include "profiles/MemorySettingsBackend.h"
#include "profiles/PairProfiles.h"

namespace pairwell {
namespace {

// Finds the programs it was given, by name or by path.
class PathShell : public Shell {
  public:
    bool openFolder(const std::string&) override { return false; }
    bool openTextFile(const std::string&) override { return false; }
    std::string documentsFolder() override { return {}; }
    std::string programFolder() override { return {}; }
    // An empty string stands for "not found", as the rows that expect nothing to start rely on. A
    // path is looked up like a name, so "/opt/tool" has to be a key of the map itself.
    std::string findProgram(const std::string& name) override {
        const auto found = onPath.find(name);
        return found == onPath.end() ? std::string() : found->second;
    }
    std::map<std::string, std::string> onPath;
};

// Each row gives the tool set, the programs the shell can find and the path expected to start.
// With kdiff3 and meld both there and none set, meld is expected although std::map sorts kdiff3
// first, so the order has to come from the code under test and not from the map.
TEST(DiffToolTest, TheSetToolElseTheFirstKnownOnPath) {
    struct Case {
        const char* name;
        std::string configured;
        std::map<std::string, std::string> onPath;
        std::string started;
    };
    const Case cases[] = {
        {"none set, none there", "", {}, ""},
        {"the first known one there",
         "",
         {{"kompare", "/usr/bin/kompare"}, {"diffuse", "/usr/bin/diffuse"}},
         "/usr/bin/kompare"},
        {"known ones in their order",
         "",
         {{"kdiff3", "/bin/kdiff3"}, {"meld", "/bin/meld"}},
         "/bin/meld"},
        {"the set one wins",
         "vimdiff-gui",
         {{"meld", "/bin/meld"}, {"vimdiff-gui", "/opt/v/vimdiff-gui"}},
         "/opt/v/vimdiff-gui"},
        {"a path set", "/opt/tool", {{"/opt/tool", "/opt/tool"}}, "/opt/tool"},
        // The user chose it: no other tool stands in for it unasked.
        {"the set one is gone", "gone", {{"meld", "/bin/meld"}}, ""},
        {"blanks are no setting", "   ", {{"meld", "/bin/meld"}}, "/bin/meld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySettingsBackend backend;
        SettingsStore store(backend);
        // Rows with an empty text never call the setter and so run on a store without the setting.
        // The row of three blanks does go through it.
        if (!c.configured.empty())
            SetConfiguredDiffTool(store, c.configured);
        PathShell shell;
        shell.onPath = c.onPath;
        EXPECT_EQ(DiffToolToStart(store, shell), c.started);
    }
}

TEST(DiffToolTest, ClearingThePairHistoryKeepsIt) {
    MemorySettingsBackend backend;
    SettingsStore store(backend);
    PairProfiles profiles(store);
    profiles.SavePairProfile("/a", "/b", FileFilter{}, PairSwitches{});
    SetConfiguredDiffTool(store, "meld");
    testing::FakeDialogs dialogs;
    dialogs.answers = {true};
    // The assertion ends the test if the clearing was declined, because a tool name that is still
    // there would then prove nothing.
    ASSERT_TRUE(profiles.ClearHistory(dialogs));
    EXPECT_EQ(ConfiguredDiffTool(store), "meld");
}

}  // namespace
}  // namespace pairwell
