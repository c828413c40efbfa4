#include <QApplication>

#include "window/FormMain.h"
#include "window/TerminationSignals.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pairwell");
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    pairwell::FormMain window(arguments);
    pairwell::ExitOnTerminationSignals(window);
    window.show();
    return app.exec();
}
