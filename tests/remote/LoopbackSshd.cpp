// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/LoopbackSshd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace pairwell::testing {
namespace {

// Gives tests a private sshd and a way to run a program and collect its output. The constructor
// makes the keys with RunProgram, writes the configuration files, starts the daemon and polls its
// port until it answers. If a step fails, it records the reason in why_ and leaves pid_ at -1.
// pid_ is above 0 only for a running daemon; ready() and the destructor both depend on that.
constexpr const char* kSshd = "/usr/sbin/sshd";

// Binding to port 0 lets the kernel choose a port, which getsockname then reads back. The socket
// is closed before returning because sshd has to bind the port itself. The answer is 0 when no
// port could be had.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool Answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

// Starts argv with stdin from /dev/null, stdout into outFd (or /dev/null when -1), stderr
// appended to errPath.
pid_t Start(const std::vector<std::string>& argv, int outFd, const std::string& errPath) {
    // The pointers refer to the strings in argv, and the array is built before the fork, so the
    // child has only to open, redirect and execute.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = outFd >= 0 ? outFd : open("/dev/null", O_WRONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stream buffers inherited from the test. RunProgram
        // hands the 127 on as an ordinary exit status.
        _exit(127);
    }
    return pid;
}

}  // namespace

// Output comes through a pipe and error output through a temporary file, so there is only one
// stream to drain and the child cannot block on the other.
int RunProgram(const std::vector<std::string>& argv, std::string& out, std::string& err) {
    out.clear();
    err.clear();
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    char errPath[] = "/tmp/pairwell-run-err-XXXXXX";
    int errFd = mkstemp(errPath);
    if (errFd < 0)
        return -1;
    close(errFd);
    pid_t pid = Start(argv, pipeFds[1], errPath);
    // Without this close the parent would itself hold the write end, and the read loop would never
    // see the end of the output.
    close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // A failed fork must not reach waitpid, where -1 means any child. A child killed by a signal
    // also ends up as -1 below.
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        status = -1;
    err = TempTree::read(errPath);
    unlink(errPath);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LoopbackSshd::LoopbackSshd() {
    if (geteuid() != 0) {
        why_ = "sshd serves other users only when started as root";
        return;
    }
    if (access(kSshd, X_OK) != 0) {
        why_ = "openssh-server is not installed";
        return;
    }
    std::string out, err;
    for (const char* key : {"host_key", "client_key"})
        if (RunProgram({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", tree_.path(key)}, out,
                       err) != 0) {
            why_ = "ssh-keygen failed: " + err;
            return;
        }
    port_ = FreePort();
    std::string port = std::to_string(port_);
    std::string hostKey = TempTree::read(tree_.path("host_key.pub"));
    // An address with a port is written in brackets here. The newline that ends the .pub file
    // separates the two entries, and the stream closes with the statement, before sshd starts.
    std::ofstream(tree_.path("known_hosts"))
        << "[127.0.0.1]:" << port << " " << hostKey << "[::1]:" << port << " " << hostKey;
    std::ofstream(tree_.path("authorized_keys")) << TempTree::read(tree_.path("client_key.pub"));
    // StrictModes no: the keys live in a temporary folder that others may list.
    std::ofstream(tree_.path("sshd_config"))
        << "Port " << port << "\nListenAddress 127.0.0.1\nListenAddress [::1]\n"
        << "HostKey " << tree_.path("host_key") << "\nAuthorizedKeysFile "
        << tree_.path("authorized_keys") << "\nStrictModes no\nUsePAM no\n"
        << "PermitRootLogin prohibit-password\nPidFile none\n";
    std::ofstream(tree_.path("ssh_config"))
        << "Host *\n  BatchMode yes\n  IdentityFile " << tree_.path("client_key")
        << "\n  IdentitiesOnly yes\n  UserKnownHostsFile " << tree_.path("known_hosts")
        << "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
        << "  ConnectTimeout 5\n  LogLevel ERROR\n";
    mkdir("/run/sshd", 0755);  // sshd's own empty folder for its unprivileged child
    // -D keeps sshd in the foreground, so pid_ is the daemon itself and can be stopped and waited
    // for. -e sends its log to stderr, which Start directs to sshd.log.
    pid_ = Start({kSshd, "-D", "-e", "-f", tree_.path("sshd_config")}, -1, tree_.path("sshd.log"));
    // Up to 100 tries with 50 ms between them wait about five seconds.
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
        if (Answers(port_))
            return;
        int status = 0;
        // A daemon that has exited is reaped here; -1 ends the loop and keeps its old pid from
        // being signalled later.
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "sshd did not come up: " + TempTree::read(tree_.path("sshd.log"));
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

// Waiting after the signal leaves no zombie and lets sshd end before tree_ is destroyed, which
// happens after this body.
LoopbackSshd::~LoopbackSshd() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// The file name is appended directly, so root() must end with a slash. The quotes keep a path with
// spaces as one argument.
std::string LoopbackSshd::sshCommand() const {
    return "ssh -F '" + tree_.root() + "ssh_config'";
}

}  // namespace pairwell::testing
