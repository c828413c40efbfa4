// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/WireIo.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace pairwell {

bool WriteAll(int fd, std::string_view bytes) {
    // SIGPIPE is held back on this thread alone and taken off if the write raised it: the
    // process's own handling of it stays as it was.
    sigset_t pipe;
    sigset_t old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    bool ok = true;
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    if (!ok && errno == EPIPE && !sigismember(&old, SIGPIPE)) {
        const int error = errno;
        const timespec none{};
        while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
        }
        errno = error;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

ssize_t ReadSome(int fd, char* data, std::size_t size) {
    ssize_t got;
    do
        got = ::read(fd, data, size);
    while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace pairwell
