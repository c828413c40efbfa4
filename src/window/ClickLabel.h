// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QLabel>

namespace pairwell {

// A label that reports click, press, move and release, with its own background and text colours.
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

  signals:
    void clicked();
    void pressed();
    void moved(QPoint position);
    void released();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    bool pressedInside_ = false;
};

}  // namespace pairwell
