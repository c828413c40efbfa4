// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/LargeBlocks.h"
#include "platform/LicenceNotice.h"
#include "platform/QtDialogs.h"
#include "remote/SshQuestion.h"
#include "window/FormMain.h"
#include "window/TerminationSignals.h"

namespace {

constexpr const char* kHelp =
    "usage: pairwell [FOLDER1,FOLDER2]\n"
    "       pairwell -h | --help | --version\n"
    "       pairwell --askpass PROMPT\n"
    "\n"
    "Compares two folder trees file by file and synchronises them, in a window.\n"
    "Two folders separated by a comma fill in both folder boxes at the start.\n"
    "\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and licence and exit\n"
    "  --askpass PROMPT\n"
    "              ask ssh's question PROMPT in a dialog and print the answer, as the\n"
    "              SSH_ASKPASS program the window names for ssh\n"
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

// ssh starts its askpass program as "PROGRAM PROMPT", SSH_ASKPASS naming the program: started
// so, this program is asked ssh's question and names no folders. No prompt of ssh starts with
// '-', so --help and --version stay theirs whatever the environment.
bool StartedAsAskpass(int argc, char** argv, std::string& prompt) {
    if (argc == 3 && std::strcmp(argv[1], "--askpass") == 0) {
        prompt = argv[2];
        return true;
    }
    const char* askpass = std::getenv("SSH_ASKPASS");
    struct stat named {};
    struct stat self {};
    if (argc != 2 || argv[1][0] == '-' || askpass == nullptr || stat(askpass, &named) != 0 ||
        stat("/proc/self/exe", &self) != 0 || named.st_dev != self.st_dev ||
        named.st_ino != self.st_ino)
        return false;
    prompt = argv[1];
    return true;
}

// The answer goes to ssh on the standard output and nowhere else.
int AnswerAskpass(int argc, char** argv, const std::string& prompt) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pairwell");
    pairwell::QtDialogs dialogs;
    const char* kind = std::getenv("SSH_ASKPASS_PROMPT");
    std::string answer;
    const int status = pairwell::AnswerSshQuestion(prompt, kind ? kind : "", dialogs, answer);
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string prompt; StartedAsAskpass(argc, argv, prompt))
        return AnswerAskpass(argc, argv, prompt);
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
