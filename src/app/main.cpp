#include <QApplication>

#include "window/FormMain.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pairwell");
    pairwell::FormMain window;
    window.show();
    return app.exec();
}
