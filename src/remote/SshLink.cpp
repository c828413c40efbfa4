// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/SshLink.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace pairwell {

namespace {

// Enough for ssh's last words, the far shell's and a few lines of a banner before them.
constexpr std::size_t kErrorTailBytes = 16 * 1024;
// How long whyEnded waits for ssh to finish saying why.
constexpr int kEndWaitMs = 2000;
// Between SIGTERM and SIGKILL: Stop ends a run within a second even if ssh hangs.
constexpr int kTermWaitMs = 300;

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// ssh's error output as a message: no carriage returns, no blank lines at the ends.
std::string Tidy(std::string text) {
    std::erase(text, '\r');
    const std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\n");
    return text.substr(first, last - first + 1);
}

std::string Joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty())
            line.push_back(' ');
        line += word;
    }
    return line;
}

// environ with the askpass program named for ssh, which then asks through it, never a terminal:
// "force", since "prefer" asks only where DISPLAY is set, and a Wayland session may have none.
std::vector<std::string> ChildEnvironment(const std::string& askpass) {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (!askpass.empty() &&
            (text.starts_with("SSH_ASKPASS=") || text.starts_with("SSH_ASKPASS_REQUIRE=")))
            continue;
        env.emplace_back(text);
    }
    if (!askpass.empty()) {
        env.push_back("SSH_ASKPASS=" + askpass);
        env.push_back("SSH_ASKPASS_REQUIRE=force");
    }
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::string FarProgram(const SshLinkOptions& options) {
    return options.remotePath.empty() ? "pairwell-cli" : options.remotePath;
}

std::variant<std::unique_ptr<SshLink>, RemoteRefusal> SshLink::Start(
    const RemoteName& name, const SshLinkOptions& options) {
    const std::vector<std::string> farCommand = {FarProgram(options), "agent"};
    auto built = BuildSshArguments(options.sshCommand, name, farCommand);
    if (auto* refused = std::get_if<RemoteRefusal>(&built))
        return *refused;
    std::vector<std::string> argv = std::move(std::get<0>(built));

    std::unique_ptr<SshLink> link(new SshLink());
    link->host_ = name.host;
    link->farProgram_ = farCommand.front();
    link->farCommand_ = Joined(farCommand);
    int toAgent[2];
    int fromAgent[2];
    int errors[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toAgent) != 0)
        return RemoteRefusal{std::string("ssh is not started: ") + std::strerror(errno)};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fromAgent) != 0) {
        const int error = errno;
        ::close(toAgent[0]);
        ::close(toAgent[1]);
        return RemoteRefusal{std::string("ssh is not started: ") + std::strerror(error)};
    }
    // From here on the link closes its own ends, whatever happens.
    link->output_ = toAgent[0];
    link->input_ = fromAgent[0];
    const bool errorsPiped = pipe2(errors, O_CLOEXEC) == 0;
    if (!errorsPiped || pipe2(link->wake_, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int fd : {toAgent[1], fromAgent[1]})
            ::close(fd);
        if (errorsPiped) {
            ::close(errors[0]);
            ::close(errors[1]);
        }
        return RemoteRefusal{std::string("ssh is not started: ") + std::strerror(error)};
    }
    link->errors_ = errors[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toAgent[1], 0);
    posix_spawn_file_actions_adddup2(&actions, fromAgent[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // ssh starts with the signals as a program expects them, whatever this process ignores.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // With an askpass program, ssh has no terminal to open: every question goes through it.
    link->ownSession_ = !options.askpass.empty();
    if (link->ownSession_)
        flags |= POSIX_SPAWN_SETSID;
    // Else the terminal's Ctrl+C reaches ssh too, which would cut the link under the stop of
    // this program: held back, the stop ends the copy under way, the verification still asks
    // the far side, and then ssh is ended by the link's close.
    sigset_t held;
    sigemptyset(&held);
    if (!link->ownSession_)
        sigaddset(&held, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &held);
    posix_spawnattr_setflags(&attributes, flags);
    std::vector<std::string> env = ChildEnvironment(options.askpass);
    std::vector<char*> argp = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int fd : {toAgent[1], fromAgent[1], errors[1]})
        ::close(fd);
    if (spawned != 0)
        return RemoteRefusal{"could not start '" + argv.front() + "': " + std::strerror(spawned)};
    link->pid_ = pid;
    link->drain_ = std::thread([raw = link.get()] { raw->drainErrors(); });
    return link;
}

SshLink::~SshLink() {
    close();
}

void SshLink::drainErrors() {
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{errors_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        const ssize_t n = read(errors_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard lock(mutex_);
        errorTail_.append(buffer, static_cast<std::size_t>(n));
        if (errorTail_.size() > kErrorTailBytes)
            errorTail_.erase(0, errorTail_.size() - kErrorTailBytes);
    }
    std::lock_guard lock(mutex_);
    errorsDone_ = true;
    errorsEnded_.notify_all();
}

bool SshLink::reap(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        {
            std::lock_guard lock(endMutex_);
            if (status_)
                return true;
            if (pid_ <= 0)
                return false;
            int status = 0;
            const pid_t reaped = waitpid(pid_, &status, waitMs < 0 ? 0 : WNOHANG);
            if (reaped == pid_) {
                status_ = status;
                return true;
            }
            if (reaped < 0 && errno != EINTR)
                return false;
        }
        if (waitMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        if (waitMs >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string SshLink::errorText(int waitMs) {
    std::unique_lock lock(mutex_);
    errorsEnded_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return errorsDone_; });
    return Tidy(errorTail_);
}

std::string SshLink::whyEnded() {
    const bool closedHere = [this] {
        std::lock_guard lock(endMutex_);
        return closed_;
    }();
    const std::string text = errorText(closedHere ? 0 : kEndWaitMs);
    const bool ended = reap(closedHere ? 0 : kEndWaitMs);
    const std::string said = text.empty() ? std::string() : ": " + text;
    if (closedHere)
        return "the connection to " + host_ + " was closed";
    if (!ended)
        return "the connection to " + host_ + " ended" + said;
    const int status = *status_;
    if (WIFSIGNALED(status))
        return "ssh to " + host_ + " was ended by signal " + std::to_string(WTERMSIG(status)) +
               said;
    const int code = WEXITSTATUS(status);
    // 127 is the far shell's "command not found"; 255 is ssh's own failure, whatever it says.
    if (code == 127 || (code != 255 && text.find("not found") != std::string::npos))
        return farProgram_ + " was not found on " + host_ + ": ssh ran '" + farCommand_ +
               "' there" + (text.empty() ? std::string() : " and the far shell answered: " + text) +
               ". Install the pairwell package on " + host_ +
               ", or name the far program with --remote-path PATH";
    if (code == 255)
        return "ssh could not reach " + host_ + (text.empty() ? " (exit status 255)" : said);
    if (code == 0)
        return "the agent on " + host_ + " ended the connection" + said;
    return "the far program on " + host_ + " ended with exit status " + std::to_string(code) + said;
}

void SshLink::interrupt() {
    std::lock_guard lock(endMutex_);
    if (interrupted_ || closed_ || status_ || pid_ <= 0)
        return;
    interrupted_ = true;
    for (int fd : {input_, output_})
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
    const pid_t target = ownSession_ ? -pid_ : pid_;
    kill(target, SIGTERM);
    // Not reaped here, so the pid stays ssh's until close() reaps it.
    for (int waited = 0; waited < kTermWaitMs; waited += 10) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(target, SIGKILL);
}

void SshLink::close() {
    std::lock_guard lock(endMutex_);
    if (closed_)
        return;
    closed_ = true;
    // Wakes a read or a write blocked on either end: it meets the end or fails at once.
    for (int fd : {input_, output_})
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
    if (pid_ > 0 && !status_) {
        const pid_t target = ownSession_ ? -pid_ : pid_;
        kill(target, SIGTERM);
        if (!reap(kTermWaitMs)) {
            kill(target, SIGKILL);
            reap(-1);
        }
    }
    if (drain_.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &stop, 1);
        drain_.join();
    }
    CloseFd(input_);
    CloseFd(output_);
    CloseFd(errors_);
    CloseFd(wake_[0]);
    CloseFd(wake_[1]);
}

}  // namespace pairwell
