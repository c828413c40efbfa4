// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "platform/LargeBlocks.h"
#include "platform/LicenceNotice.h"
#include "window/FormMain.h"
#include "window/TerminationSignals.h"

namespace {

constexpr const char* kHelp =
    "usage: pairwell [FOLDER1,FOLDER2]\n"
    "       pairwell -h | --help | --version\n"
    "\n"
    "Compares two folder trees file by file and synchronises them, in a window.\n"
    "Two folders separated by a comma fill in both folder boxes at the start.\n"
    "\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and licence and exit\n"
    "\n"
    "pairwell-cli does the same from a terminal. See pairwell(1).\n";

// Answers before any Qt object exists, so help and version need no display. A folder pair always
// has its comma, so a whole argument that is one of these names no folder.
int PrintIfAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* text = nullptr;
        const char* notice = "";
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            text = kHelp;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            text = "pairwell " PAIRWELL_VERSION "\n";
            notice = pairwell::kLicenceNotice;
        }
        if (text == nullptr)
            continue;
        std::fputs(text, stdout);
        std::fputs(notice, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = PrintIfAsked(argc, argv); status >= 0)
        return status;
    pairwell::GrowHeapsInLargeSteps();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pairwell");
    QApplication::setApplicationVersion(PAIRWELL_VERSION);
    // Lets Wayland and X11 desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName("io.pairwell.Pairwell");
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    pairwell::FormMain window(arguments);
    pairwell::ExitOnTerminationSignals(window);
    window.show();
    return app.exec();
}
