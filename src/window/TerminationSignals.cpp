// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "window/FormMain.h"

namespace pairwell {

namespace {

// Shares its indices with gPrevious, whose size must grow with this list.
constexpr int kSignals[] = {SIGTERM, SIGHUP};
// File-wide because a signal handler gets no context pointer; gPipe[0] >= 0 also marks that an
// instance is active.
int gPipe[2] = {-1, -1};
struct sigaction gPrevious[2];

extern "C" void OnTerminationSignal(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] ssize_t written = write(gPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // A second instance returns here with notifier_ null, so its destructor leaves the active
    // one's pipe and handlers alone. O_NONBLOCK keeps the handler from hanging and lets drain()
    // end.
    if (gPipe[0] >= 0 || pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    notifier_ = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &gPrevious[i]);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    // Handlers go back before the pipe closes, or a late signal would write to a closed or reused
    // descriptor.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &gPrevious[i], nullptr);
    delete notifier_;
    close(gPipe[0]);
    close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TerminationSignals::drain() {
    char bytes[64];
    // Empties the pipe so the notifier does not fire again; signals that pile up before this yield
    // one received().
    while (read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    emit received();
}

void ExitOnTerminationSignals(FormMain& window) {
    auto* watcher = new TerminationSignals(&window);
    QObject::connect(watcher, &TerminationSignals::received, &window, &FormMain::mnuExit_Click);
}

}  // namespace pairwell
