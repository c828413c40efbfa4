// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"

#include <QStandardPaths>

namespace pairwell::testing {

// Sets up the window tests: SetUp creates the shared application before the window, which cannot
// exist without it. App's variables are static because QApplication needs argc and argv for its
// whole life.
QApplication& App() {
    static int argc = 1;
    static char name[] = "window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Read while QApplication is constructed, so it has to be set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        auto* a = new QApplication(argc, argv);
        QApplication::setApplicationName("Pairwell");
        return a;
    }();
    return *app;
}

void WindowTest::SetUp() {
    App();
    makeWindow();
}

void WindowTest::makeWindow(const QStringList& arguments) {
    // Destroys the old window first, so two never share the fakes.
    window.reset();
    window = std::make_unique<FormMain>(
        arguments, FormMainServices{fileSystem, &dialogs, &shell, settings, &notifier, clock,
                                    connectionTest, [this] { return sshHosts; }, openRemote});
    window->show();
}

void WindowTest::setFolders(const std::string& a, const std::string& b) {
    find<QComboBox>("Combo1")->setEditText(QString::fromStdString(a));
    find<QComboBox>("Combo2")->setEditText(QString::fromStdString(b));
}

void WindowTest::clickCompare() {
    click(find<QPushButton>("Command3"));
}

}  // namespace pairwell::testing
