// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "platform/Dialogs.h"

namespace pairwell {

// What ssh asks its askpass program: a secret (a passphrase, a password), a host key's
// yes/no, a confirmation (SSH_ASKPASS_PROMPT=confirm) or a notice (=none).
enum class SshQuestionKind { Secret, HostKey, Confirm, Notice };

// kindHint: the value of SSH_ASKPASS_PROMPT, "" when unset.
SshQuestionKind KindOfSshQuestion(std::string_view prompt, std::string_view kindHint);

// Asks the user ssh's question through dialogs, as its askpass program: what to print on the
// standard output for ssh goes into answer, the exit status is returned (1: cancelled, refused).
// The answer is written nowhere else.
int AnswerSshQuestion(const std::string& prompt, std::string_view kindHint, Dialogs& dialogs,
                      std::string& answer);

}  // namespace pairwell
