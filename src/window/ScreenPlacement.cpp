// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ScreenPlacement.h"

#include <algorithm>

namespace pairwell {

namespace {
// Places windows by clamping each axis on its own. The min pulls the far edge back inside; the max
// comes last and so wins when length exceeds areaLength, which keeps the start on the area.
int KeepInside(int start, int length, int areaStart, int areaLength) {
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}
}  // namespace

QPoint KeepInsideArea(QPoint topLeft, QSize size, const QRect& area) {
    return {KeepInside(topLeft.x(), size.width(), area.left(), area.width()),
            KeepInside(topLeft.y(), size.height(), area.top(), area.height())};
}

QPoint MainWindowPlace(const QRect& screen, const QRect& available, QSize described, QSize size) {
    // With screen top 0, height 1080 and a described height of 600, 480 / 2.4 leaves 200 above,
    // where halving would leave 240.
    const QPoint place(
        screen.left() + static_cast<int>((screen.width() - described.width()) / 2.0),
        screen.top() + static_cast<int>((screen.height() - described.height()) / 2.4));
    if (!available.isValid() || available.contains(QRect(place, size)))
        return place;
    return KeepInsideArea(place, size, available);
}

}  // namespace pairwell
