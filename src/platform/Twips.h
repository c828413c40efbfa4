// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

namespace pairwell {

// The layout is given in twips (1/1440 inch): 15 twips are one pixel at 96 dpi.
class Twips {
  public:
    static void setDpi(double dpi) { dpi_ = dpi > 0 ? dpi : 96.0; }
    static double dpi() { return dpi_; }
    static int px(double twips) { return static_cast<int>(twips * dpi_ / 1440.0 + 0.5); }
    static double fromPx(double px) { return px * 1440.0 / dpi_; }
    static QRect rect(double left, double top, double width, double height) {
        return QRect(px(left), px(top), px(width), px(height));
    }

  private:
    static inline double dpi_ = 96.0;
};

}  // namespace pairwell
