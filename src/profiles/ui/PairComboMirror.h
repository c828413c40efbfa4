// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "profiles/PairProfiles.h"

class QComboBox;

namespace pairwell {

// Makes the lists of Combo1 and Combo2 show lists. When the boxes already show the start of
// the lists, the new entries are appended and the typed text and selection stay; otherwise
// the boxes are emptied (text included) and refilled. No signals are emitted.
void MirrorPairLists(const PairLists& lists, QComboBox& combo1, QComboBox& combo2);

}  // namespace pairwell
