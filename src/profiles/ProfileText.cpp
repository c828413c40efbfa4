#include "profiles/ProfileText.h"

#include <charconv>

#include "compare/CompareEngine.h"

namespace pairwell {

std::vector<std::string> SplitAtEvery(std::string_view text, std::string_view separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos)
            break;
        fields.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    fields.emplace_back(text.substr(start));
    return fields;
}

std::optional<std::int16_t> ParseWholeNumber(std::string_view typed) {
    const std::string trimmed = TrimBlanks(typed);
    std::string_view text = trimmed;
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::int16_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

}  // namespace pairwell
