// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/CommandLine.h"

#include <QFile>

#include "compare/Text.h"

namespace pairwell {

// Joins the arguments before looking for the comma, so unquoted names with blanks stay whole:
// "my", "docs,old", "docs" give "my docs" and "old docs". A second comma yields two empty strings.
std::pair<std::string, std::string> SplitCommandLine(const QStringList& arguments) {
    const std::string line = QFile::encodeName(arguments.join(' ')).toStdString();
    std::size_t comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos)
        return {};
    return {TrimBlanks(std::string_view(line).substr(0, comma)),
            TrimBlanks(std::string_view(line).substr(comma + 1))};
}

}  // namespace pairwell
