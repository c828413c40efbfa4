// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace pairwell::colors {

inline const QColor kFormBackground{0xC0, 0xC0, 0xC0};
inline const QColor kPanelBackground{0xFF, 0xE0, 0xC0};
inline const QColor kTitleText{0x00, 0x00, 0xC0};
inline const QColor kFolderCaption{0xFF, 0xFF, 0x80};
inline const QColor kTipText{0x00, 0x00, 0x80};
inline const QColor kTabText{0x00, 0x00, 0xFF};
inline const QColor kTabHover{0xFF, 0x00, 0x00};
inline const QColor kMarker{0xFF, 0x00, 0xFF};
inline const QColor kProgressText{0x00, 0x00, 0xC0};
inline const QColor kCell{0xC0, 0xFF, 0xFF};
inline const QColor kCellHover{0x80, 0xFF, 0xFF};
// Rows a comparison with memory found: a file deleted on one side, and copies changed on both.
inline const QColor kDeletionCell{0xFF, 0xD0, 0xD0};
inline const QColor kConflictCell{0xFF, 0xF0, 0x80};
inline const QColor kCellSelected{0x00, 0x80, 0x00};
inline const QColor kCellSelectedText{0xFF, 0xFF, 0xFF};
inline const QColor kDirectionText{0x00, 0x00, 0xC0};
inline const QColor kFailText{0xFF, 0x00, 0x00};
inline const QColor kPanelPaper{0xFF, 0xFF, 0xC0};
// Text on the fixed backgrounds where the layout names no colour: the classic button text, so the
// cells and captions stay readable under a dark desktop palette.
inline const QColor kText{0x00, 0x00, 0x00};
// The classic grey of a text that cannot be chosen, on the same backgrounds.
inline const QColor kDisabledText{0x80, 0x80, 0x80};

// Text over a fixed background takes a fixed colour too, whatever the desktop palette. Labels
// draw in the window text role; some styles draw check and option box labels in the text role.
inline void SetFixedText(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
        p.setColor(QPalette::Disabled, role, kDisabledText);
    }
    widget->setPalette(p);
}

}  // namespace pairwell::colors
