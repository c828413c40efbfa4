// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/AgentLinks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PosixFileSystem.h"
#include "remote/Agent.h"
#include "remote/WireIo.h"

namespace pairwell::testing {

ThreadAgentLink::ThreadAgentLink(PosixFileSystem* fs) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    ours_ = pair[0];
    // The thread owns pair[1] and closes it once ServeAgent returns. It uses fs until the
    // destructor joins it, so fs must outlive the link.
    serving_ = std::thread([fd = pair[1], fs] {
        ServeAgent(fd, fd, fs);
        ::close(fd);
    });
}

ThreadAgentLink::~ThreadAgentLink() {
    // The shutdown must precede the join: an agent still waiting for input would otherwise never
    // return.
    close();
    if (serving_.joinable())
        serving_.join();
    if (ours_ >= 0)
        ::close(ours_);
}

// The descriptor stays open until the destructor, so its number cannot be reused while another
// thread still reads from it.
void ThreadAgentLink::close() {
    // Wakes the reads blocked on either end; the agent meets the end of its input.
    if (ours_ >= 0)
        shutdown(ours_, SHUT_RDWR);
}

// Requests go straight to the agent over one socket pair; its answers take two, with a relay
// thread between them that counts the bytes.
CountedAgentLink::CountedAgentLink(PosixFileSystem* fs) {
    int requests[2];
    int answers[2];
    int relayed[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0)
        return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, answers) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, relayed) != 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        return;
    }
    requests_ = requests[0];
    answers_ = relayed[0];
    serving_ = std::thread([in = requests[1], out = answers[1], fs] {
        ServeAgent(in, out, fs);
        ::close(in);
        ::close(out);  // the relay meets the end of the answers
    });
    relay_ = std::thread([this, from = answers[0], to = relayed[1]] {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got <= 0)
                break;
            // Counted before being passed on, so whoever has received bytes finds them already in
            // the total.
            answered_.fetch_add(got);
            ssize_t sent = 0;
            while (sent < got) {
                // One send may take only part: of 65536 bytes read, if 40000 go, the next starts
                // at buffer + 40000 with 25536 left. MSG_NOSIGNAL turns a shut-down reader into an
                // error instead of a SIGPIPE that would end the process.
                const ssize_t put =
                    ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
                if (put <= 0)
                    break;
                sent += put;
            }
            if (sent < got)
                break;
        }
        ::close(from);
        ::close(to);
    });
}

CountedAgentLink::~CountedAgentLink() {
    close();
    if (serving_.joinable())
        serving_.join();
    if (relay_.joinable())
        relay_.join();
    if (requests_ >= 0)
        ::close(requests_);
    if (answers_ >= 0)
        ::close(answers_);
}

// Both ends are shut down: the first ends the agent's input, the second fails a relay blocked in
// send, which then frees an agent blocked on its answers.
void CountedAgentLink::close() {
    if (requests_ >= 0)
        shutdown(requests_, SHUT_RDWR);
    if (answers_ >= 0)
        shutdown(answers_, SHUT_RDWR);
}

ChildAgentLink::ChildAgentLink() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // dup2 clears close-on-exec on the copies, so the socket survives execl as standard input
        // and output only.
        dup2(pair[1], STDIN_FILENO);
        dup2(pair[1], STDOUT_FILENO);
        execl(PAIRWELL_CLI, PAIRWELL_CLI, "agent", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pair[1]);
    ours_ = pair[0];
}

ChildAgentLink::~ChildAgentLink() {
    close();
    if (ours_ >= 0)
        ::close(ours_);
}

// Blocks until the child exits. reaped_ keeps a collected pid from being waited for again, while
// status_ keeps the result for later calls.
std::string ChildAgentLink::whyEnded() {
    if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, 0) == pid_)
        reaped_ = true;
    if (reaped_ && WIFSIGNALED(status_))
        return "the far agent was killed by signal " + std::to_string(WTERMSIG(status_));
    return "the far agent ended";
}

void ChildAgentLink::close() {
    if (ours_ >= 0)
        shutdown(ours_, SHUT_RDWR);
    if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, 0) == pid_)
        reaped_ = true;
}

ScriptedLink::ScriptedLink(const std::string& says, std::string why) : why_(std::move(why)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Written before anyone reads, so says must fit in the pipe's buffer. Closing the write end
    // afterwards makes the reader meet end of input right after the script.
    WriteAll(fds[1], says);
    ::close(fds[1]);
    read_ = fds[0];
    sink_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
}

ScriptedLink::~ScriptedLink() {
    ::close(read_);
    ::close(sink_);
}

}  // namespace pairwell::testing
