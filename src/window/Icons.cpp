// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace pairwell::icons {

namespace {

// Draws the program's pictures in code instead of loading image files. Each picture starts from a
// pixmap of the requested size, cleared to transparent because a new QPixmap has undefined
// contents, and is then painted in proportions of that size. The folder and arrow helpers are
// shared: the three sync pictures differ only in their arrow heads, and the window icon reuses the
// title decoration. Like other QPixmap code, it needs the GUI application object to exist first.
QPixmap Blank(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Traces the outline clockwise from the left edge, with a tab over the top fifth. In a 100 by 50
// box the tab's top runs from x 6 to 40, slopes down to x 48, and the body starts at y 10. The
// painter keeps this pen and brush afterwards, so callers set their own before drawing on.
void DrawFolderShape(QPainter& p, QRectF r, const QColor& fill) {
    QPainterPath path;
    double tab = r.width() * 0.4;
    path.moveTo(r.left(), r.top() + r.height() * 0.2);
    path.lineTo(r.left() + tab * 0.15, r.top());
    path.lineTo(r.left() + tab, r.top());
    path.lineTo(r.left() + tab * 1.2, r.top() + r.height() * 0.2);
    path.lineTo(r.right(), r.top() + r.height() * 0.2);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(fill.darker(170), 1));
    p.setBrush(fill);
    p.drawPath(path);
}

// An arrow along the middle of r; heads at the ends asked for.
void DrawArrow(QPainter& p, QRectF r, bool headRight, bool headLeft, const QColor& color) {
    double mid = r.center().y();
    double head = r.height() * 0.45;
    p.setPen(QPen(color, r.height() * 0.22, Qt::SolidLine, Qt::RoundCap));
    // The shaft stops short of a tip that has a head, so its round cap stays inside the triangle.
    // With r 10 high, the head is 4.5 long and the shaft ends 2.7 before the tip.
    p.drawLine(QPointF(r.left() + (headLeft ? head * 0.6 : 0), mid),
               QPointF(r.right() - (headRight ? head * 0.6 : 0), mid));
    // The heads are filled only; the thick shaft pen would otherwise widen them.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    if (headRight) {
        QPolygonF tri{{r.right(), mid},
                      {r.right() - head, mid - head * 0.7},
                      {r.right() - head, mid + head * 0.7}};
        p.drawPolygon(tri);
    }
    if (headLeft) {
        QPolygonF tri{{r.left(), mid},
                      {r.left() + head, mid - head * 0.7},
                      {r.left() + head, mid + head * 0.7}};
        p.drawPolygon(tri);
    }
}

// Two small folders numbered 1 and 2 with an arrow between them.
QPixmap SyncPicture(QSize size, bool toRight, bool toLeft) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Folder size follows the height alone, while positions follow the width. A 100 by 40 picture
    // gets folders 31 wide at x 8 to 39 and 61 to 92, leaving the arrow x 44 to 56. The lane has a
    // positive width only when the picture is more than about 2.1 times as wide as it is high.
    double h = size.height() * 0.62;
    double w = h * 1.25;
    double top = (size.height() - h) / 2;
    QRectF left(size.width() * 0.08, top, w, h);
    QRectF right(size.width() * 0.92 - w, top, w, h);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(static_cast<int>(h * 0.55));
    p.setFont(f);
    for (auto [r, label] : {std::pair{left, "1"}, std::pair{right, "2"}}) {
        DrawFolderShape(p, r, QColor("#F2C14E"));
        // Set again in each round, because DrawFolderShape leaves its outline pen behind. The text
        // box starts a fifth lower to centre the number on the body, below the tab.
        p.setPen(QColor("#5A3D00"));
        p.drawText(r.adjusted(0, h * 0.2, 0, 0), Qt::AlignCenter, label);
    }
    QRectF lane(left.right() + size.width() * 0.05, top + h * 0.2,
                right.left() - left.right() - size.width() * 0.1, h * 0.6);
    DrawArrow(p, lane, toRight, toLeft, QColor("#1D6FD1"));
    return pixmap;
}

}  // namespace

QPixmap SyncToFolder2(QSize size) {
    return SyncPicture(size, true, false);
}
QPixmap SyncBothWays(QSize size) {
    return SyncPicture(size, true, true);
}
QPixmap SyncToFolder1(QSize size) {
    return SyncPicture(size, false, true);
}

QPixmap Stop(QSize size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    double d = std::min(size.width(), size.height()) * 0.8;
    QRectF r((size.width() - d) / 2, (size.height() - d) / 2, d, d);
    QPolygonF octagon;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees gives the octagon flat sides at top, bottom, left and right;
        // starting at 0 would put corners there.
        double a = (22.5 + 45.0 * i) * M_PI / 180.0;
        octagon << QPointF(r.center().x() + d / 2 * std::cos(a),
                           r.center().y() + d / 2 * std::sin(a));
    }
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor("#D32F2F"));
    p.drawPolygon(octagon);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(static_cast<int>(d * 0.3));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, "STOP");
    return pixmap;
}

QPixmap Folder(QSize size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free at each side for the outline.
    DrawFolderShape(p, QRectF(1, size.height() * 0.15, size.width() - 2, size.height() * 0.75),
                    QColor("#F2C14E"));
    return pixmap;
}

QPixmap Tip(QSize size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, and the picture stays at the top left of a size that is not
    // square. The base starts at 0.65 of d, just where the bulb ends.
    double d = std::min(size.width(), size.height());
    p.setPen(QPen(QColor("#8A6D00"), 1));
    p.setBrush(QColor("#FFE14D"));
    p.drawEllipse(QRectF(d * 0.2, d * 0.05, d * 0.6, d * 0.6));
    p.setBrush(QColor("#9E9E9E"));
    p.drawRect(QRectF(d * 0.36, d * 0.65, d * 0.28, d * 0.25));
    return pixmap;
}

QPixmap Status(QSize size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Two pixels less than the shorter side leave a one-pixel margin around the disc: an 18 by 18
    // picture gets a disc of 16.
    double d = std::min(size.width(), size.height()) - 2;
    QRectF r(1, 1, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#1D6FD1"));
    p.drawEllipse(r);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(static_cast<int>(d * 0.75));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, "i");
    return pixmap;
}

// The second folder is drawn later and so overlaps the first. Mirroring turns only the arrow; the
// folders keep their places.
QPixmap TitleDecoration(QSize size, bool mirrored) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    double w = size.width();
    double h = size.height();
    DrawFolderShape(p, QRectF(w * 0.05, h * 0.1, w * 0.6, h * 0.45), QColor("#F2C14E"));
    DrawFolderShape(p, QRectF(w * 0.35, h * 0.45, w * 0.6, h * 0.45), QColor("#7CC6FE"));
    DrawArrow(p, QRectF(w * 0.1, h * 0.62, w * 0.22, h * 0.2), !mirrored, mirrored,
              QColor("#1D6FD1"));
    return pixmap;
}

QIcon WindowIcon() {
    QIcon icon;
    // Each size is drawn afresh, so QIcon can choose a fitting picture rather than scale a single
    // one.
    for (int s : {16, 32, 48, 64})
        icon.addPixmap(TitleDecoration(QSize(s, s), false));
    return icon;
}

}  // namespace pairwell::icons
