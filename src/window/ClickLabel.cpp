// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ClickLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace pairwell {

// Makes a label clickable by mouse and keyboard and colours it through its palette. A left press
// arms it, and the release emits clicked only if the pointer is still inside; with a focus policy
// set, Space or Enter emits the same signal. The modifiers are stored before clicked goes out, so
// a slot can read them.
ClickLabel::ClickLabel(QWidget* parent) : QLabel(parent) {
    // Without the fill, the Window colour set by setColors would not show behind the text.
    setAutoFillBackground(true);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    setTextFormat(Qt::PlainText);
}

void ClickLabel::setColors(const QColor& background, const QColor& text) {
    QPalette p = palette();
    if (p.color(QPalette::Window) == background && p.color(QPalette::WindowText) == text)
        return;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    setPalette(p);
}

void ClickLabel::setBackground(const QColor& background) {
    setColors(background, textColor());
}

void ClickLabel::setTextColor(const QColor& text) {
    setColors(background(), text);
}

void ClickLabel::setBold(bool bold) {
    if (font().bold() == bold)
        return;
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressedInside_ = true;
    emit pressed();
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    emit released();
    // Qt sends the release to the label that got the press, even when the pointer has left it.
    bool click =
        pressedInside_ && event->button() == Qt::LeftButton && rect().contains(event->pos());
    pressedInside_ = false;
    clickModifiers_ = event->modifiers();
    if (click)
        emit clicked();
}

void ClickLabel::mouseMoveEvent(QMouseEvent* event) {
    emit moved(event->pos());
}

void ClickLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad's Enter carries KeypadModifier, so that one is let through; Ctrl+Enter goes to
    // the base class.
    if (focusPolicy() == Qt::NoFocus || (event->modifiers() & ~Qt::KeypadModifier) != 0 ||
        (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)) {
        QLabel::keyPressEvent(event);
        return;
    }
    // Otherwise a key click would repeat the modifiers of an earlier Ctrl click.
    clickModifiers_ = {};
    emit clicked();
}

void ClickLabel::paintEvent(QPaintEvent* event) {
    // A label that takes the focus would draw its text through a text document, a hair off
    // the plain labels beside it; it draws the plain way instead.
    if (focusPolicy() == Qt::NoFocus || !pixmap().isNull() || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QRect room = contentsRect();
    room.adjust(margin(), margin(), -margin(), -margin());
    QStyleOption option;
    option.initFrom(this);
    const int flags = QStyle::visualAlignment(layoutDirection(), alignment()) |
                      (layoutDirection() == Qt::LeftToRight ? Qt::TextForceLeftToRight
                                                            : Qt::TextForceRightToLeft);
    style()->drawItemText(&painter, room, flags, option.palette, isEnabled(), text(),
                          foregroundRole());
    if (!hasFocus())
        return;
    // The classic dotted focus frame in the label's own text colour: styles fill theirs with
    // colours of the desktop palette.
    painter.setPen(QPen(textColor(), 1, Qt::DotLine));
    // A one-pixel pen draws past the width and height: at 100 by 20, only a 99 by 19 rectangle
    // keeps its right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace pairwell
