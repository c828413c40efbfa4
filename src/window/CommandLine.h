// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <string>
#include <utility>

namespace pairwell {

// The two folders of a command line "FOLDER1,FOLDER2" (the arguments joined by blanks, split at
// every comma, each part trimmed); both "" unless it splits into exactly two parts.
std::pair<std::string, std::string> SplitCommandLine(const QStringList& arguments);

}  // namespace pairwell
