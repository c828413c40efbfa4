// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ignore/IgnoreRules.h"

namespace pairwell {

// Where the rules typed in the filter dialog come from, as a refused rule names it.
inline constexpr std::string_view kIgnoreRulesSource = "Ignore rules";

// The rules of a pair's "Ignore rules" box: rules is nothing for a text without a rule (only
// comments and blank lines) and for a bad one, whose first bad line error names.
struct PairIgnoreRules {
    std::shared_ptr<const IgnoreRules> rules;
    std::optional<IgnoreError> error;

    std::size_t count() const { return rules ? rules->size() : 0; }
};

PairIgnoreRules ReadPairIgnoreRules(std::string_view text);

// "The ignore rule on line 3 is not valid: unterminated [ in rule" and the line as typed.
std::string IgnoreRuleMessage(const IgnoreError& error);

}  // namespace pairwell
