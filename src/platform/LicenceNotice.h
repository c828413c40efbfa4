// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace pairwell {

// Told by --version and the About box: what a user may do with the program.
inline constexpr const char* kLicenceNotice =
    "Copyright (C) 2026-2027 Pairwell maintainers\n"
    "License GPL-3.0-or-later: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace pairwell
