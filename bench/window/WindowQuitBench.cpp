// SPDX-License-Identifier: GPL-3.0-or-later
// Times quitting the real window (offscreen) after a comparison of a tree pair.
//   pairwell-bench-quit FOLDER1 FOLDER2
// Prints the seconds of the comparison, from Exit to the end of the event loop, and from there
// to the window gone.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "platform/LargeBlocks.h"
#include "window/FormMain.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pairwell-bench-quit FOLDER1 FOLDER2\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program itself starts.
    pairwell::GrowHeapsInLargeSteps();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pairwell");
    auto window = std::make_unique<pairwell::FormMain>();
    window->show();
    window->findChild<QComboBox*>("Combo1")->setEditText(QString::fromLocal8Bit(argv[1]));
    window->findChild<QComboBox*>("Combo2")->setEditText(QString::fromLocal8Bit(argv[2]));
    QElapsedTimer timer;
    QTimer::singleShot(0, [&] {
        timer.start();
        window->findChild<QPushButton*>("Command3")->click();
        std::printf("compare %.4f s  entries %d\n", timer.nsecsElapsed() / 1e9,
                    window->store().SameCount() + window->store().NewChgCount());
        // The wall clock at Exit, for the time until the process is gone: bench/quit-time.sh.
        std::printf("exit at %lld ns\n",
                    static_cast<long long>(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch()) *
                        1000000LL);
        std::fflush(stdout);
        timer.start();
        window->findChild<QAction*>("mnuExit")->trigger();
    });
    app.exec();
    const double loop = timer.nsecsElapsed() / 1e9;
    timer.start();
    window.reset();
    std::printf("exit to loop end %.4f s  window destroyed %.4f s\n", loop,
                timer.nsecsElapsed() / 1e9);
    return 0;
}
