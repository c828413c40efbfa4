// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/ui/PairComboMirror.h"

#include <QComboBox>
#include <QFile>
#include <QSignalBlocker>

namespace pairwell {

namespace {

// Brings two combo boxes in step with two folder lists, each box on its own. Mirror asks
// ShowsStartOf whether the rows shown match the head of the list; if so, only the tail is
// appended, otherwise the box is rebuilt. An empty box matches every list, so it takes the
// appending path and keeps its typed text.
bool ShowsStartOf(const QComboBox& combo, const std::vector<std::string>& entries) {
    if (static_cast<std::size_t>(combo.count()) > entries.size())
        return false;
    for (int i = 0; i < combo.count(); ++i) {
        if (combo.itemText(i) != QFile::decodeName(entries[i].c_str()))
            return false;
    }
    return true;
}

void Mirror(const std::vector<std::string>& entries, QComboBox& combo) {
    const QSignalBlocker quiet(combo);
    if (!ShowsStartOf(combo, entries)) {
        combo.clear();
        for (const auto& entry : entries)
            combo.addItem(QFile::decodeName(entry.c_str()));
        combo.setCurrentIndex(-1);
        combo.clearEditText();
        return;
    }
    // Saved before the loop, since addItem may change both. With 2 rows shown and 5 entries, the
    // loop adds entries 2 to 4.
    const int index = combo.currentIndex();
    const QString text = combo.currentText();
    for (std::size_t i = combo.count(); i < entries.size(); ++i)
        combo.addItem(QFile::decodeName(entries[i].c_str()));
    // Adding to an empty box selects the new first entry; the box must keep what was typed.
    combo.setCurrentIndex(index);
    if (combo.isEditable())
        combo.setEditText(text);
}

}  // namespace

void MirrorPairLists(const PairLists& lists, QComboBox& combo1, QComboBox& combo2) {
    Mirror(lists.folder1, combo1);
    Mirror(lists.folder2, combo2);
}

}  // namespace pairwell
