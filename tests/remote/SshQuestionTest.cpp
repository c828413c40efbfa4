// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/SshQuestion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/FakeDialogs.h"

namespace pairwell::testing {
namespace {

constexpr const char* kHostKeyPrompt =
    "The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.\n"
    "ED25519 key fingerprint is SHA256:Zx3b9pQ.\n"
    "This key is not known by any other names.\n"
    "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";

// Each of ssh's questions gets the dialog it needs and ssh the words it reads back: the secret
// on a line of its own, a host key's answer as the word ssh waits for, Cancel as a failure.
TEST(SshQuestionTest, EachQuestionIsAnsweredAsSshReadsIt) {
    struct Case {
        std::string what;
        std::string prompt;
        std::string hint;
        std::optional<std::string> secret;  // what the user types, nothing for Cancel
        bool yes;                           // the user's answer to a yes/no question
        std::string answer;
        int status;
        bool asksSecret;
    };
    const std::vector<Case> cases = {
        {"passphrase typed", "Enter passphrase for key '/root/.ssh/id_ed25519': ", "",
         "pass phrase 'with' quotes", false, "pass phrase 'with' quotes\n", 0, true},
        {"password cancelled", "me@nas's password: ", "", std::nullopt, false, "", 1, true},
        {"empty passphrase is still an answer", "Enter passphrase: ", "", "", false, "\n", 0, true},
        {"host key taken", kHostKeyPrompt, "", std::nullopt, true, "yes\n", 0, false},
        {"host key refused", kHostKeyPrompt, "", std::nullopt, false, "no\n", 0, false},
        {"confirmation given", "Allow use of key /k?", "confirm", std::nullopt, true, "", 0, false},
        {"confirmation refused", "Allow use of key /k?", "confirm", std::nullopt, false, "", 1,
         false},
        {"notice", "Confirm user presence for key ED25519-SK", "none", std::nullopt, false, "", 0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDialogs dialogs;
        dialogs.secrets.push_back(c.secret);
        dialogs.answers.push_back(c.yes);
        std::string answer = "left over";
        EXPECT_EQ(AnswerSshQuestion(c.prompt, c.hint, dialogs, answer), c.status);
        EXPECT_EQ(answer, c.answer);
        if (c.asksSecret) {
            ASSERT_EQ(dialogs.secretPrompts.size(), 1u);
            EXPECT_EQ(dialogs.secretPrompts[0].text, c.prompt);
            EXPECT_TRUE(dialogs.shown.empty());
        } else {
            EXPECT_TRUE(dialogs.secretPrompts.empty());
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, c.prompt);
        }
    }
}

}  // namespace
}  // namespace pairwell::testing
