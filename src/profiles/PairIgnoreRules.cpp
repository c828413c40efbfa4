// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/PairIgnoreRules.h"

namespace pairwell {

// Parses the typed rules into a fresh set and hands it over only if no line was refused and at
// least one rule came out; the error is passed on for IgnoreRuleMessage to word.
PairIgnoreRules ReadPairIgnoreRules(std::string_view text) {
    auto rules = std::make_shared<IgnoreRules>();
    PairIgnoreRules read;
    read.error = rules->addLines(kIgnoreRulesSource, text);
    if (!read.error && !rules->empty())
        read.rules = std::move(rules);
    return read;
}

std::string IgnoreRuleMessage(const IgnoreError& error) {
    return "The ignore rule on line " + std::to_string(error.line) +
           " is not valid: " + error.reason + "\r\n\r\n" + error.rule;
}

}  // namespace pairwell
