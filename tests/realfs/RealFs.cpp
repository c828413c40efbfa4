// SPDX-License-Identifier: GPL-3.0-or-later
#include "realfs/RealFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace pairwell::realfs {

namespace {

// Reads errno, so it has to follow the failing call directly; a close() in between could replace
// the reason.
std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Reads fd to its end and closes it, so the caller must not close it again. A pipe ends only when
// every copy of its write end is closed, which is why callers close their own copy first.
void Drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        into.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
}

// For a forked child. execvp returns only on failure, and _exit then leaves without running the
// parent's exit handlers or flushing its copied output buffers. 127 is what a shell reports for a
// command it cannot find.
[[noreturn]] void ExecOrDie(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (const auto& a : argv)
        raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    execvp(raw[0], raw.data());
    _exit(127);
}

// Signals are left to the program as a shell would leave them.
void ResetSignals() {
    // A blocked or ignored signal stays so across exec, so both the mask and the dispositions are
    // put back.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
        signal(s, SIG_DFL);
}

// Xor then multiply for each byte, wrapping at 64 bits: the order of the bytes counts, the size of
// the reads does not.
std::uint64_t Checksum(int fd) {
    std::uint64_t h = 1469598103934665603ull;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            h = (h ^ buffer[static_cast<std::size_t>(i)]) * 1099511628211ull;
    }
    return h;
}

// What one entry that is not a folder looks like; kept out of DigestFolder so that the
// recursion's frames stay small in trees thousands of levels deep.
[[gnu::noinline]] std::string DescribeEntry(int dir, const std::string& name,
                                            const struct stat& st) {
    // The text is compared as a whole, so a change of mode, size, time or content shows as a
    // difference. A file reads like "644 file 10 1000.0 1f2e": octal mode, size, modification
    // time, hexadecimal checksum.
    std::ostringstream text;
    text << std::oct << (st.st_mode & 07777) << std::dec << ' ';
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        // readlinkat adds no terminating zero, so the length must come from n; a failure, -1,
        // gives an empty target.
        ssize_t n = readlinkat(dir, name.c_str(), target, sizeof target);
        text << "link " << std::string(target, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    } else if (S_ISREG(st.st_mode)) {
        text << "file " << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec
             << ' ';
        // O_NOFOLLOW makes the open fail if the file was swapped for a link since it was examined;
        // a file that cannot be opened gets checksum 0.
        int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        text << std::hex << (fd >= 0 ? Checksum(fd) : 0);
        if (fd >= 0)
            close(fd);
    } else if (S_ISDIR(st.st_mode)) {
        // No time for a folder: adding an entry changes it, and a source and its copy would then
        // never match.
        text << "folder";
    } else {
        text << "special";
    }
    return text.str();
}

// Adds everything below dir to out, keyed by the path relative to the root. Going down by
// descriptor and single name keeps deep trees clear of the limit on path length. The caller still
// owns dir.
void DigestFolder(int dir, const std::string& prefix, std::map<std::string, std::string>& out) {
    // closedir also closes the descriptor its stream was made from, so the stream gets a
    // duplicate; dir is needed for the calls below.
    int copy = dup(dir);
    DIR* d = fdopendir(copy);
    if (d == nullptr) {
        close(copy);
        out[prefix + "?"] = "unreadable";
        return;
    }
    // All names are gathered and the stream closed before going down, so each level holds one
    // descriptor open and not two.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    for (const auto& name : names) {
        struct stat st {};
        std::string rel = prefix + name;
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out[rel] = "gone";
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            out[rel] = DescribeEntry(dir, name, st);
            continue;
        }
        // The slash in the key tells a folder from a file of the same name.
        out[rel + "/"] = DescribeEntry(dir, name, st);
        int child = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
            DigestFolder(child, rel + "/", out);
            close(child);
        }
    }
}

// Looks in fixed folders, the sbin ones included, because an ordinary PATH may leave those out.
// The first hit wins; an empty string means not found.
std::string FindTool(const std::string& name) {
    for (const char* dir :
         {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// ftruncate gives the file its length without writing it, so on most file systems the image takes
// up room only as it is filled. The cast comes before the shift so that 2048 MiB and more do not
// overflow an int.
bool MakeImage(const std::string& image, int sizeMiB, std::string& refusal) {
    int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(sizeMiB) << 20) != 0) {
        refusal = Errno(("image " + image).c_str());
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    return true;
}

// Returns the device now backed by the image, or an empty string with the reason in refusal. The
// caller has to detach it with losetup -d, or hand it to a Mount that will.
std::string AttachLoop(const std::string& image, std::string& refusal) {
    std::string out;
    if (!HaveTool("losetup")) {
        refusal = "losetup is not installed";
        return {};
    }
    if (RunTool({"losetup", "-f", "--show", image}, &out) != 0) {
        refusal = "losetup refused a loop device: " + out;
        return {};
    }
    // Cuts the newline after the device name; for blank output npos + 1 wraps to 0 and the whole
    // text goes.
    out.erase(out.find_last_not_of("\n ") + 1);
    return out;
}

}  // namespace

// Column 0 of a returned row is the tag itself. Empty columns are kept, so positions hold: "New",
// tab, tab, "x" gives three fields, the second empty.
std::vector<std::vector<std::string>> RunResult::tsvRows(const std::string& tag) const {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            // With no tab left, tab - start is still more than the rest of the line, and substr
            // stops at its end.
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields.front() == tag)
            rows.push_back(std::move(fields));
    }
    return rows;
}

std::string RunResult::describe() const {
    std::ostringstream text;
    if (timedOut)
        text << "killed at the test's time limit";
    else if (exited)
        text << "exit " << status;
    else
        text << "signal " << signal;
    text << "\n--- stdout ---\n"
         << out.substr(0, 4000) << "\n--- stderr ---\n"
         << err.substr(0, 4000);
    return text.str();
}

// Starts the program, drains its output on threads, runs the whileRunning hook, then polls for the
// end until the limit. A default result comes back if a pipe cannot be made.
RunResult RunCli(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> argv;
    // setpriv replaces itself with the program, so the pid given to whileRunning is still the
    // program's own.
    if (options.asNobody)
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    argv.push_back(PAIRWELL_CLI);
    argv.insert(argv.end(), args.begin(), args.end());

    // Close-on-exec keeps the pipe ends themselves out of the program; it gets only the dup2
    // copies, which do not carry the flag.
    int outPipe[2] = {-1, -1};
    int errPipe[2];
    if ((options.stdoutPath.empty() && pipe2(outPipe, O_CLOEXEC) != 0) ||
        pipe2(errPipe, O_CLOEXEC) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        // From here to ExecOrDie is the child. The fixed umask makes the modes of new files
        // independent of the caller's shell. chdir comes before the open, so a relative stdoutPath
        // is taken from cwd.
        ResetSignals();
        umask(022);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        // putenv keeps the pointer and makes no copy; the strings live in options until exec takes
        // over.
        for (const auto& pair : options.env)
            putenv(const_cast<char*>(pair.c_str()));
        int out = options.stdoutPath.empty()
                      ? outPipe[1]
                      : open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(errPipe[1], 2);
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        ExecOrDie(argv);
    }
    RunResult result;
    // The parent's write ends must go, or the readers would never see the end of the output.
    if (options.stdoutPath.empty())
        close(outPipe[1]);
    close(errPipe[1]);
    // Each pipe has its own reader: with one after the other, the program could block on a full
    // second pipe while the first was being waited on.
    std::thread outReader;
    if (options.stdoutPath.empty())
        outReader = std::thread(Drain, outPipe[0], std::ref(result.out));
    std::thread errReader(Drain, errPipe[0], std::ref(result.err));

    // Runs before any waitpid, so even a program that has already ended keeps its pid and a signal
    // cannot reach another process. The time limit starts only when the hook returns.
    if (options.whileRunning)
        options.whileRunning(pid);
    auto deadline = std::chrono::steady_clock::now() + options.limit;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            // A blocking wait, so that the killed child is reaped and status holds its signal.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The threads write into result through references, so both must be finished before it is read
    // or returned.
    if (outReader.joinable())
        outReader.join();
    errReader.join();
    result.exited = WIFEXITED(status);
    // -1 is no possible exit status, so a killed run cannot pass for one that ended with an
    // expected status.
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// Runs a tool to its end with both output streams in one pipe, so that error text can go into a
// refusal. Returns the exit status, 127 if the tool could not be started, -1 for a failed pipe or
// a death by signal.
int RunTool(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<std::string> full = argv;
        std::string path = FindTool(argv[0]);
        // If the fixed folders have no such tool, the bare name stays and execvp searches PATH.
        if (!path.empty())
            full[0] = path;
        ExecOrDie(full);
    }
    close(fds[1]);
    std::string text;
    // Drained before the wait: a tool with more output than the pipe holds would otherwise never
    // end.
    Drain(fds[0], text);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& name) {
    return !FindTool(name).empty();
}

// A missing root gives one entry with an empty key, which no real entry has, so it differs from an
// empty folder's empty map. A root that is itself a link is followed; links below it are only
// described. The root's own mode is not recorded.
std::map<std::string, std::string> Digest(const std::string& root) {
    std::map<std::string, std::string> out;
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {{"", "missing"}};
    DigestFolder(dir, "", out);
    close(dir);
    return out;
}

// A failed ASSERT here leaves only this function; the calling test goes on, marked as failed.
void WriteFile(const std::string& path, const std::string& content, std::int64_t seconds,
               std::int32_t nanoseconds) {
    MakeFolders(std::filesystem::path(path).parent_path());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << Errno(path.c_str());
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    // Last, because writing sets the modification time anew.
    SetTime(path, seconds, nanoseconds);
}

// Writes size bytes of repeatable noise from a 1 MiB block (2^18 words of 4 bytes). 200 << 20
// bytes take 200 writes; 600 << 10 take a single one, cut to 614400 bytes.
void WritePattern(const std::string& path, std::int64_t size, std::uint32_t seed,
                  std::int64_t seconds) {
    MakeFolders(std::filesystem::path(path).parent_path());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << Errno(path.c_str());
    std::vector<std::uint32_t> block(1 << 18);
    // The shifts below would turn 0 into 0 for ever, so the lowest bit is set. Seeds 2 and 3
    // therefore give the same content, while 1 and 2 differ.
    std::uint32_t x = seed | 1;
    for (auto& word : block) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        word = x;
    }
    const std::int64_t blockBytes = static_cast<std::int64_t>(block.size() * sizeof block[0]);
    for (std::int64_t done = 0; done < size; done += blockBytes) {
        // This replaces the seeded first word, so files of up to 4 bytes are alike for every seed.
        block[0] = static_cast<std::uint32_t>(done);  // no two blocks alike
        auto n = static_cast<std::size_t>(std::min(blockBytes, size - done));
        ASSERT_EQ(write(fd, block.data(), n), static_cast<ssize_t>(n));
    }
    close(fd);
    SetTime(path, seconds);
}

// A file that cannot be opened reads as empty, just like an empty one; Digest tells the two apart.
std::string ReadFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        Drain(fd, text);
    return text;
}

// Sets access and modification time alike, and on a link the link's own times, not its target's.
void SetTime(const std::string& path, std::int64_t seconds, std::int32_t nanoseconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << Errno(path.c_str());
}

void MakeFolders(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

// One name of the same shape is excepted and counts as an ordinary file.
bool IsProgramTemporaryName(const std::string& name) {
    return name.starts_with(".pairwell-") && name.ends_with(".part") &&
           name != ".pairwell-notes.part";
}

// Looks at the folder's own entries, not below them; a folder that cannot be read gives an empty
// list.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (IsProgramTemporaryName(name))
            found.push_back(name);
    }
    return found;
}

// inotify reports only what happens after the watch is added, so this must exist before the
// program starts. It covers the folder itself, not its subfolders. On failure fd_ is left at -1.
CreationWatch::CreationWatch(const std::string& folder) : folder_(folder) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ >= 0 &&
        inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

CreationWatch::~CreationWatch() {
    if (fd_ >= 0)
        close(fd_);
}

// Waits for a matching name that is still there 5 ms after its event was read, so that a file
// which comes and goes at once is not taken. Until that is settled, other matching names are
// passed over.
bool CreationWatch::waitFor(const std::function<bool(const std::string&)>& match,
                            std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kLasting = std::chrono::milliseconds(5);
    const auto deadline = Clock::now() + limit;
    std::string candidate;  // matched, and not yet seen to last
    Clock::time_point lasts;
    alignas(inotify_event) char buffer[8192];
    while (Clock::now() < deadline) {
        if (!candidate.empty() && Clock::now() >= lasts) {
            struct stat st;
            // A name renamed away sends none of the watched events, so only this look at the
            // folder notices that it has gone.
            if (lstat((folder_ + "/" + candidate).c_str(), &st) == 0)
                return true;
            candidate.clear();
        }
        pollfd p{fd_, POLLIN, 0};
        // With a candidate pending the wait is 1 ms instead of 5, so that its check is not late.
        if (poll(&p, 1, candidate.empty() ? 5 : 1) <= 0)
            continue;
        ssize_t n = read(fd_, buffer, sizeof buffer);
        // One read can return several events, each a header followed by len bytes of name. Events
        // without a name, such as a queue overflow, have len 0. A failed read, -1, skips the loop.
        for (ssize_t at = 0; at < n;) {
            auto* event = reinterpret_cast<inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len == 0)
                continue;
            const std::string name = event->name;
            if (event->mask & IN_DELETE) {
                if (name == candidate)
                    candidate.clear();
            } else if (candidate.empty() && match(name)) {
                candidate = name;
                lasts = Clock::now() + kLasting;
            }
        }
    }
    return false;
}

// Holds the program still while action changes the trees, so the change falls in the middle of a
// copy. On false, action has not run, and the caller has to check for that.
bool PauseAtCopy(pid_t pid, CreationWatch& watch, const std::function<void()>& action) {
    if (!watch.waitFor(IsProgramTemporaryName, std::chrono::seconds(10)))
        return false;
    kill(pid, SIGSTOP);
    action();
    kill(pid, SIGCONT);
    return true;
}

// Done once per process by the static initialiser; later calls repeat the first answer. Children
// inherit the namespace, so the program and the tools see the tests' mounts.
bool EnterPrivateMounts(std::string& refusal) {
    static std::string why = [] {
        if (geteuid() != 0)
            return std::string("not root: mounting needs root");
        if (unshare(CLONE_NEWNS) != 0)
            return Errno("unshare(CLONE_NEWNS)");
        // Only after unshare, so that the change stays in the new namespace. Without it, mounts
        // made here could spread to the rest of the system where / is shared.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return Errno("making / private");
        return std::string();
    }();
    refusal = why;
    return why.empty();
}

// The size is a hard limit, which lets a test run out of room: 1 gives "size=1m,mode=0755". That
// mode lets runs as another user enter.
std::unique_ptr<Mount> Mount::Tmpfs(const std::string& folder, int sizeMiB, std::string& refusal,
                                    const std::string& moreOptions) {
    MakeFolders(folder);
    std::string options = "size=" + std::to_string(sizeMiB) + "m,mode=0755";
    if (!moreOptions.empty())
        options += "," + moreOptions;
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        refusal = Errno(("tmpfs at " + folder).c_str());
        return nullptr;
    }
    return std::unique_ptr<Mount>(new Mount(folder, "tmpfs", ""));
}

// Binds the folder onto itself, so that it alone becomes read-only. This takes two calls, because
// the kernel ignores MS_RDONLY on the first bind.
std::unique_ptr<Mount> Mount::ReadOnlyBind(const std::string& folder, std::string& refusal) {
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        refusal = Errno(("bind mount of " + folder).c_str());
        return nullptr;
    }
    // Owned before the remount, so a failure there undoes the bind through the destructor.
    std::unique_ptr<Mount> m(new Mount(folder, "bind", ""));
    if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        refusal = Errno(("read-only remount of " + folder).c_str());
        return nullptr;
    }
    return m;
}

std::unique_ptr<Mount> Mount::ExfatFuse(const std::string& image, const std::string& folder,
                                        int sizeMiB, std::string& refusal) {
    if (!HaveTool("mkfs.exfat") || !HaveTool("mount.exfat-fuse")) {
        refusal = "mkfs.exfat or mount.exfat-fuse is not installed (exfatprogs, exfat-fuse)";
        return nullptr;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        refusal = Errno("/dev/fuse");
        return nullptr;
    }
    std::string out;
    if (!MakeImage(image, sizeMiB, refusal))
        return nullptr;
    if (RunTool({"mkfs.exfat", image}, &out) != 0) {
        refusal = "mkfs.exfat failed: " + out;
        return nullptr;
    }
    std::string loop = AttachLoop(image, refusal);
    if (loop.empty())
        return nullptr;
    MakeFolders(folder);
    if (RunTool({"mount.exfat-fuse", loop, folder}, &out) != 0) {
        refusal = "mount.exfat-fuse refused: " + out;
        // No Mount owns the device yet, so it is detached by hand.
        RunTool({"losetup", "-d", loop});
        return nullptr;
    }
    return std::unique_ptr<Mount>(new Mount(folder, "exfat-fuse", loop));
}

// Tries the kernel's vfat on a loop device first, then fusefat on the image file itself.
std::unique_ptr<Mount> Mount::Fat32(const std::string& image, const std::string& folder,
                                    int sizeMiB, std::string& refusal) {
    if (!HaveTool("mkfs.vfat")) {
        refusal = "mkfs.vfat is not installed (dosfstools)";
        return nullptr;
    }
    std::string out;
    if (!MakeImage(image, sizeMiB, refusal))
        return nullptr;
    if (RunTool({"mkfs.vfat", "-F", "32", image}, &out) != 0) {
        refusal = "mkfs.vfat failed: " + out;
        return nullptr;
    }
    MakeFolders(folder);
    // Kept apart from refusal, since a missing loop device only leads on to fusefat.
    std::string loopRefusal;
    std::string loop = AttachLoop(image, loopRefusal);
    if (!loop.empty()) {
        if (mount(loop.c_str(), folder.c_str(), "vfat", 0, "") == 0)
            return std::unique_ptr<Mount>(new Mount(folder, "vfat", loop));
        // Detached before fusefat opens the image, so that the file is not in use by two routes at
        // once.
        RunTool({"losetup", "-d", loop});
    }
    if (!HaveTool("fusefat") || access("/dev/fuse", R_OK | W_OK) != 0) {
        refusal = "the kernel refused vfat and fusefat or /dev/fuse is missing";
        return nullptr;
    }
    if (RunTool({"fusefat", "-o", "rw+", image, folder}, &out) != 0) {
        refusal = "fusefat refused: " + out;
        return nullptr;
    }
    // No loop device here; the empty string tells the destructor to skip the detach.
    return std::unique_ptr<Mount>(new Mount(folder, "fusefat", ""));
}

std::unique_ptr<Mount> Mount::Ext4(const std::string& image, const std::string& folder, int sizeMiB,
                                   const std::vector<std::string>& mkfsOptions,
                                   std::string& refusal) {
    if (!HaveTool("mkfs.ext4")) {
        refusal = "mkfs.ext4 is not installed (e2fsprogs)";
        return nullptr;
    }
    std::string out;
    if (!MakeImage(image, sizeMiB, refusal))
        return nullptr;
    // -F lets mkfs.ext4 work on a plain file, which is not a block device.
    std::vector<std::string> mkfs{"mkfs.ext4", "-q", "-F"};
    mkfs.insert(mkfs.end(), mkfsOptions.begin(), mkfsOptions.end());
    mkfs.push_back(image);
    if (RunTool(mkfs, &out) != 0) {
        refusal = "mkfs.ext4 failed: " + out;
        return nullptr;
    }
    return Ext4Again(image, folder, refusal);
}

// With windows_names the driver refuses to create names that Windows does not allow.
std::unique_ptr<Mount> Mount::NtfsWindowsNames(const std::string& image, const std::string& folder,
                                               int sizeMiB, std::string& refusal) {
    if (!HaveTool("mkntfs") || !HaveTool("ntfs-3g")) {
        refusal = "mkntfs or ntfs-3g is not installed (ntfs-3g)";
        return nullptr;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        refusal = Errno("/dev/fuse");
        return nullptr;
    }
    std::string out;
    if (!MakeImage(image, sizeMiB, refusal))
        return nullptr;
    if (RunTool({"mkntfs", "-q", "-F", "-Q", image}, &out) != 0) {
        refusal = "mkntfs failed: " + out;
        return nullptr;
    }
    std::string loop = AttachLoop(image, refusal);
    if (loop.empty())
        return nullptr;
    MakeFolders(folder);
    if (RunTool({"ntfs-3g", "-o", "windows_names", loop, folder}, &out) != 0) {
        refusal = "ntfs-3g refused: " + out;
        RunTool({"losetup", "-d", loop});
        return nullptr;
    }
    return std::unique_ptr<Mount>(new Mount(folder, "ntfs-3g", loop));
}

// Mounts an image that already holds ext4, without formatting, so files from an earlier mount are
// still there. That earlier Mount must be gone first, or two devices would write to one image.
std::unique_ptr<Mount> Mount::Ext4Again(const std::string& image, const std::string& folder,
                                        std::string& refusal) {
    std::string loop = AttachLoop(image, refusal);
    if (loop.empty())
        return nullptr;
    MakeFolders(folder);
    if (mount(loop.c_str(), folder.c_str(), "ext4", 0, "") != 0) {
        refusal = Errno(("ext4 mount of " + loop).c_str());
        RunTool({"losetup", "-d", loop});
        return nullptr;
    }
    return std::unique_ptr<Mount>(new Mount(folder, "ext4", loop));
}

Mount::~Mount() {
    // A plain unmount first: a FUSE driver then ends, which a lazy one may leave for later.
    if (umount2(folder_.c_str(), 0) != 0)
        umount2(folder_.c_str(), MNT_DETACH);
    // After the unmount, since a mounted file system keeps its device busy.
    if (!loop_.empty())
        RunTool({"losetup", "-d", loop_});
}

// Builds a scratch tmpfs at t/ and, beside it, d/ on whatever file system holds /tmp. A skip here
// still leads to TearDown, which therefore copes with an empty base_ and no scratch_.
void RealFsTest::SetUp() {
    std::string refusal;
    if (!EnterPrivateMounts(refusal))
        GTEST_SKIP() << "no private mounts: " << refusal;
    // mkdtemp writes the final name into this array, and makes the folder with mode 0700, hence
    // the chmod.
    char pattern[] = "/tmp/pairwell-realfs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    chmod(base_.c_str(), 0755);  // the unprivileged runs must reach the trees
    root_ = base_ + "/t/";
    disk_ = base_ + "/d/";
    MakeFolders(disk_);
    scratch_ = Mount::Tmpfs(root_, 1500, refusal);
    if (!scratch_)
        GTEST_SKIP() << refusal;
}

// The order matters: cleanups first, then the mounts from newest to oldest, since a later one may
// lie inside an earlier one, then the scratch tmpfs beneath them. remove_all comes last, or it
// would delete inside file systems still mounted.
void RealFsTest::TearDown() {
    for (auto& cleanup : cleanups_)
        cleanup();
    while (!mounts_.empty())
        mounts_.pop_back();
    scratch_.reset();
    if (!base_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
}

}  // namespace pairwell::realfs
