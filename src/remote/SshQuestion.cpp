// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/SshQuestion.h"

#include <optional>

namespace pairwell {
namespace {

constexpr const char* kTitle = "ssh";

}  // namespace

SshQuestionKind KindOfSshQuestion(std::string_view prompt, std::string_view kindHint) {
    if (kindHint == "confirm")
        return SshQuestionKind::Confirm;
    if (kindHint == "none")
        return SshQuestionKind::Notice;
    // ssh asks this one with echo and wants a word back: "yes", "no" or the fingerprint.
    if (prompt.find("(yes/no") != std::string_view::npos)
        return SshQuestionKind::HostKey;
    return SshQuestionKind::Secret;
}

int AnswerSshQuestion(const std::string& prompt, std::string_view kindHint, Dialogs& dialogs,
                      std::string& answer) {
    answer.clear();
    switch (KindOfSshQuestion(prompt, kindHint)) {
        case SshQuestionKind::HostKey:
            // A key taken on trust is the risk: No is the default button.
            answer = dialogs.askYesNoDefaultNo(prompt, MessageStyle::Exclamation, kTitle) ? "yes\n"
                                                                                          : "no\n";
            return 0;
        case SshQuestionKind::Confirm:
            return dialogs.askYesNo(prompt, MessageStyle::Exclamation, kTitle) ? 0 : 1;
        case SshQuestionKind::Notice:
            dialogs.message(prompt, MessageStyle::Information, kTitle);
            return 0;
        case SshQuestionKind::Secret:
            break;
    }
    std::optional<std::string> secret = dialogs.askSecret(prompt, kTitle);
    if (!secret)
        return 1;
    answer = *secret + "\n";
    return 0;
}

}  // namespace pairwell
