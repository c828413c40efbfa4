/*
 * Trims and splits texts into owned strings, so the results do not depend on the lifetime of the
 * views passed in.
 */
#include "compare/Text.h"

#include <algorithm>

namespace pairwell {

std::string TrimBlanks(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    // Empty text and text of spaces alone both end here, so the search from the end below does
    // find a character.
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> SplitAtEvery(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        // With the separator "," the text "a,,b" gives "a", "" and "b"; an empty text gives one
        // empty piece.
        std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos)
            break;
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> SplitNonEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces = SplitAtEvery(text, separator);
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

}  // namespace pairwell
