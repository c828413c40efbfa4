// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "platform/FileSystemServices.h"
#include "profiles/PairProfiles.h"

namespace pairwell {

// The task list of the companion backup tool; read, never written.
inline constexpr std::string_view kTaskListName = "MOVRA.tkl";

// The next line without its line end and outer blanks; "" at the end or on a read error.
std::string ReadTaskLine(std::istream& in);

// Adds the folder pairs of folder + "/MOVRA.tkl", when it exists, to the end of the lists,
// skipping pairs already listed. A bad line (fewer than 23 fields, a type that is not a number)
// silently ends the file; the pairs added before it stay.
void ImportTaskList(const std::string& folder, PairLists& lists, FileSystemServices& fileSystem);

}  // namespace pairwell
