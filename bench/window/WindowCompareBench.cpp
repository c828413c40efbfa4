// SPDX-License-Identifier: GPL-3.0-or-later
// Times the real window's comparison (through the Compare button, offscreen) on a tree pair.
//   pairwell-bench-window FOLDER1 FOLDER2 [REPEATS]
// Prints one line per run: the seconds from the click to the drawn result, and the counts.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "platform/LargeBlocks.h"
#include "window/FormMain.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pairwell-bench-window FOLDER1 FOLDER2 [REPEATS]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program itself starts.
    pairwell::GrowHeapsInLargeSteps();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pairwell");
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 1;
    pairwell::FormMain window;
    window.show();
    window.findChild<QComboBox*>("Combo1")->setEditText(QString::fromLocal8Bit(argv[1]));
    window.findChild<QComboBox*>("Combo2")->setEditText(QString::fromLocal8Bit(argv[2]));
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < repeats; ++i) {
            const long passesBefore = window.yielder().passes();
            QElapsedTimer timer;
            timer.start();
            window.findChild<QPushButton*>("Command3")->click();
            const double seconds = timer.nsecsElapsed() / 1e9;
            const auto& s = window.store();
            std::printf("%.4f seconds  new %d  modified %d  same %d  event-loop passes %ld\n",
                        seconds, s.NewCount(), s.ChgCount(), s.SameCount(),
                        window.yielder().passes() - passesBefore);
        }
        QApplication::quit();
    });
    return app.exec();
}
