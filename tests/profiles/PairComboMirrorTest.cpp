// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QComboBox>

#include "profiles/ui/PairComboMirror.h"

namespace pairwell {
namespace {

// Checks that two editable combo boxes follow a PairLists without losing typed text or acting like
// a user. Each test changes the lists, calls MirrorPairLists and reads the boxes, with Items
// giving their rows. Added pairs are appended and leave the text alone, while cleared lists empty
// rows and text. The fixture counts selection signals from both boxes in one counter, which shows
// whether mirroring raised any.
QStringList Items(const QComboBox& combo) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

class PairComboMirrorTest : public ::testing::Test {
  protected:
    PairComboMirrorTest() {
        combo1.setEditable(true);
        combo2.setEditable(true);
        for (QComboBox* combo : {&combo1, &combo2}) {
            QObject::connect(combo, &QComboBox::currentIndexChanged, [this] { ++signalCount; });
            QObject::connect(combo, &QComboBox::activated, [this] { ++signalCount; });
        }
    }
    QComboBox combo1, combo2;
    PairLists lists;
    int signalCount = 0;
};

TEST_F(PairComboMirrorTest, AppendingKeepsWhatWasTyped) {
    combo1.setEditText("/typed1");
    combo2.setEditText("/typed2");
    lists.add("/typed1", "/typed2", 0);
    MirrorPairLists(lists, combo1, combo2);
    EXPECT_EQ(Items(combo1), QStringList{"/typed1"});
    EXPECT_EQ(combo1.currentText(), "/typed1");
    EXPECT_EQ(combo2.currentText(), "/typed2");

    combo1.setCurrentIndex(0);
    // Row 0 is current but the text differs from it, so restoring the row's text instead of the
    // typed one would be noticed.
    combo1.setEditText("/other");
    lists.add("/x", "/y");
    MirrorPairLists(lists, combo1, combo2);
    EXPECT_EQ(Items(combo1), (QStringList{"/typed1", "/x"}));
    EXPECT_EQ(Items(combo2), (QStringList{"/typed2", "/y"}));
    EXPECT_EQ(combo1.currentText(), "/other");
}

TEST_F(PairComboMirrorTest, OtherListsRefillTheBoxesAndEmptyTheirText) {
    lists.add("/a", "/b", 0);
    lists.add("/c", "/d", 1);
    MirrorPairLists(lists, combo1, combo2);
    combo1.setCurrentIndex(1);
    // The selection just made raises a signal of its own, which must not count against the
    // mirroring below.
    signalCount = 0;

    lists.clear();
    MirrorPairLists(lists, combo1, combo2);
    EXPECT_EQ(combo1.count(), 0);
    EXPECT_EQ(combo1.currentText(), "");
    EXPECT_EQ(combo2.currentText(), "");

    lists.add("/e", "/f", 0);
    MirrorPairLists(lists, combo1, combo2);
    EXPECT_EQ(Items(combo1), QStringList{"/e"});
    EXPECT_EQ(signalCount, 0);  // mirroring is no selection by the user
}

}  // namespace
}  // namespace pairwell
