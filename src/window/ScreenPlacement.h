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

}  // namespace pairwell
