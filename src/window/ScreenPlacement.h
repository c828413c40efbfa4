// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace pairwell {

// Where a window of that size goes when it should stand at topLeft but stay inside area: moved
// in by as little as it takes; one larger than the area keeps its top-left corner (title bar and
// first buttons) on it.
QPoint KeepInsideArea(QPoint topLeft, QSize size, const QRect& area);

// Where the main window goes: centred across the screen and a little above its middle, as a
// window of the described size always stood; moved inside the available area where that place
// would put a part of the window of size (menu bar first) off it.
QPoint MainWindowPlace(const QRect& screen, const QRect& available, QSize described, QSize size);

}  // namespace pairwell
