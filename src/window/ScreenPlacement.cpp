// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ScreenPlacement.h"

#include <algorithm>

namespace pairwell {

namespace {
int KeepInside(int start, int length, int areaStart, int areaLength) {
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}
}  // namespace

QPoint KeepInsideArea(QPoint topLeft, QSize size, const QRect& area) {
    return {KeepInside(topLeft.x(), size.width(), area.left(), area.width()),
            KeepInside(topLeft.y(), size.height(), area.top(), area.height())};
}

}  // namespace pairwell
