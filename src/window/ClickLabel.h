// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QLabel>

namespace pairwell {

// A label that reports click, press, move and release, with its own background and text colours.
// Given a focus policy, it takes the focus from the keyboard, where Space or Enter clicks it.
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ClickLabel(QWidget* parent = nullptr);

    void setColors(const QColor& background, const QColor& text);
    void setBackground(const QColor& background);
    void setTextColor(const QColor& text);
    QColor background() const { return palette().color(QPalette::Window); }
    QColor textColor() const { return palette().color(QPalette::WindowText); }
    void setBold(bool bold);
    bool isBold() const { return font().bold(); }
    // The modifier keys held at the last click: Ctrl and Shift pick rows.
    Qt::KeyboardModifiers clickModifiers() const { return clickModifiers_; }

  signals:
    void clicked();
    void pressed();
    // The position is in the label's own coordinates; mouse tracking makes it arrive with no
    // button held.
    void moved(QPoint position);
    void released();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool pressedInside_ = false;
    Qt::KeyboardModifiers clickModifiers_;
};

}  // namespace pairwell
