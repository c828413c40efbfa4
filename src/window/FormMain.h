#pragma once

#include <QMainWindow>

namespace pairwell {

// The program's main window.
class FormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FormMain(QWidget* parent = nullptr);
};

}  // namespace pairwell
