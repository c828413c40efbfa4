#include "window/FormMain.h"

namespace pairwell {

FormMain::FormMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FormMain");
    setWindowTitle(" Folder Comparison & Synchronization");
}

}  // namespace pairwell
