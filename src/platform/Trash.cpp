// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/SafeCopy.h"
#include "platform/UniqueFd.h"
#include "platform/UserFolders.h"

namespace pairwell {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
constexpr std::size_t kNameMax = 255;
// Beyond this many files of one name in one trash, trashing another of that name fails.
constexpr int kMaxAttempts = 100000;

// The mount and device a folder or file lies on; mount 0 where the kernel does not tell.
struct Place {
    std::uint64_t mount = 0;
    dev_t device = 0;
    bool known = false;
};

Place PlaceOf(int dirFd, const char* name, int flags) {
    struct statx sx {};
    Place place;
    if (statx(dirFd, name, flags, STATX_INO | STATX_MNT_ID, &sx) != 0) {
        struct stat st;
        if (errno != ENOSYS || fstatat(dirFd, name, &st, flags) != 0)
            return place;
        place.known = true;
        place.device = st.st_dev;
        return place;
    }
    place.known = true;
    place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    if (sx.stx_mask & STATX_MNT_ID)
        place.mount = sx.stx_mnt_id;
    return place;
}

// Same mount: a rename between the two can work (two mounts of one device refuse it).
bool SameMount(const Place& a, const Place& b) {
    return a.known && b.known && a.device == b.device &&
           (a.mount == 0 || b.mount == 0 || a.mount == b.mount);
}

// The path of an open folder as this process sees it, links resolved; "" when unknown.
std::string FolderPathOf(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(4096, '\0');
    const ssize_t n = readlink(link.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path[0] != '/')
        return {};
    path.resize(static_cast<std::size_t>(n));
    return path;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path.append(name);
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// A field of the mount table with its octal escapes ("\040" for a blank) undone.
std::string UnescapeMountField(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool PathWithin(std::string_view path, std::string_view folder) {
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The mount point of the mount holding folderPath at place: by the mount's number where the
// kernel gives it, else the deepest mount of that device above the folder. "" when not found.
std::string MountPointOf(const Place& place, const std::string& folderPath) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string device =
        std::to_string(major(place.device)) + ":" + std::to_string(minor(place.device));
    const std::string mount = std::to_string(place.mount);
    std::string line;
    std::string best;
    while (std::getline(table, line)) {
        std::vector<std::string_view> fields;
        std::string_view rest(line);
        while (fields.size() < 5 && !rest.empty()) {
            const std::size_t cut = rest.find(' ');
            fields.push_back(rest.substr(0, cut));
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        }
        if (fields.size() < 5)
            continue;
        if (place.mount != 0) {
            if (fields[0] == mount)
                return UnescapeMountField(fields[4]);
            continue;
        }
        std::string point = UnescapeMountField(fields[4]);
        // A later mount on the same point lies on top.
        if (fields[2] == device && PathWithin(folderPath, point) && point.size() >= best.size())
            best = std::move(point);
    }
    return best;
}

// Opens the folder name of dirFd, made with mode 0700 when missing. Never a link; with
// mustOwn, only a folder of this user.
Fd OpenOrMakeFolder(int dirFd, const char* name, bool mustOwn) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd fd(openat(dirFd, name, flags));
    if (!fd.ok() && errno == ENOENT) {
        if (mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST)
            return Fd();
        fd = Fd(openat(dirFd, name, flags));
    }
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || (mustOwn && st.st_uid != geteuid()))
        return Fd();
    return fd;
}

}  // namespace

// A trash folder ready to take files.
struct TrashFolders::Open {
    std::string folder;
    Fd files;
    Fd info;
    // The mount point it is at the top of, whose files it names by their path below it; ""
    // for the home trash, which names them by their whole path.
    std::string top;
};

namespace {

using OpenTrash = TrashFolders::Open;

// The Path= of the entry leaf of folderPath in trash, before escaping.
std::string InfoPathOf(const OpenTrash& trash, const std::string& folderPath,
                       std::string_view leaf) {
    if (trash.top.empty())
        return JoinPath(folderPath, leaf);
    std::string_view below =
        std::string_view(folderPath).substr(trash.top == "/" ? 1 : trash.top.size());
    while (!below.empty() && below.front() == '/')
        below.remove_prefix(1);
    return below.empty() ? std::string(leaf) : JoinPath(std::string(below), leaf);
}

bool OpenParts(int trashFd, bool mustOwn, OpenTrash& trash) {
    trash.files = OpenOrMakeFolder(trashFd, "files", mustOwn);
    trash.info = OpenOrMakeFolder(trashFd, "info", mustOwn);
    return trash.files.ok() && trash.info.ok();
}

// The home trash, when it lies (or would, once made) on the mount of the file.
bool OpenHomeTrash(const Place& filePlace, OpenTrash& trash) {
    const std::string folder = HomeTrashFolder();
    if (folder.empty())
        return false;
    // Whether it is on the file's mount is asked of the deepest level that exists.
    std::string probe = folder;
    std::vector<std::string> missing;
    struct stat st;
    while (stat(probe.c_str(), &st) != 0) {
        const std::size_t cut = probe.rfind('/');
        if (errno != ENOENT || cut == std::string::npos || cut == 0)
            return false;
        missing.push_back(probe);
        probe.resize(cut);
    }
    if (!SameMount(PlaceOf(AT_FDCWD, probe.c_str(), 0), filePlace))
        return false;
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (mkdir(level->c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok() || !SameMount(PlaceOf(dir.get(), "", AT_EMPTY_PATH), filePlace) ||
        !OpenParts(dir.get(), false, trash))
        return false;
    trash.folder = folder;
    return true;
}

// The two trashes at the top of the file's mount, in the order they are to be tried:
// $topdir/.Trash/$uid where an administrator made $topdir/.Trash sticky, then $topdir/.Trash-$uid.
class TopTrashes {
  public:
    TopTrashes(const Place& filePlace, const std::string& folderPath) {
        top_ = MountPointOf(filePlace, folderPath);
        if (top_.empty() || !PathWithin(folderPath, top_))
            return;
        topFd_ = Fd(open(top_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!topFd_.ok() || !SameMount(PlaceOf(topFd_.get(), "", AT_EMPTY_PATH), filePlace)) {
            topFd_.reset();
            return;
        }
    }

    bool openShared(OpenTrash& trash) {
        if (!topFd_.ok())
            return false;
        Fd shared(openat(topFd_.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!shared.ok() || fstat(shared.get(), &st) != 0 || !(st.st_mode & S_ISVTX))
            return false;
        const std::string uid = std::to_string(geteuid());
        Fd own = OpenOrMakeFolder(shared.get(), uid.c_str(), true);
        return own.ok() && take(trash, own.get(), JoinPath(JoinPath(top_, ".Trash"), uid));
    }

    bool openPrivate(OpenTrash& trash) {
        if (!topFd_.ok())
            return false;
        const std::string name = ".Trash-" + std::to_string(geteuid());
        Fd own = OpenOrMakeFolder(topFd_.get(), name.c_str(), true);
        return own.ok() && take(trash, own.get(), JoinPath(top_, name));
    }

  private:
    bool take(OpenTrash& trash, int fd, std::string folder) {
        if (!OpenParts(fd, true, trash))
            return false;
        trash.folder = std::move(folder);
        trash.top = top_;
        return true;
    }

    std::string top_;
    Fd topFd_;
};

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Puts the file under name in files/: 0, or the errno of the refusal.
int PlaceEntry(TrashMode mode, int parentFd, const std::string& leaf, int filesFd,
               const std::string& name, const CopyWatch& watch = {}) {
    CopySystemCalls& calls = CopyCalls();
    switch (mode) {
        case TrashMode::Move: {
            if (calls.renameat2(parentFd, leaf.c_str(), filesFd, name.c_str(), RENAME_NOREPLACE) ==
                0)
                return 0;
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return errno;
            // No no-replace rename (some user-space drivers): the info file already holds the
            // name against other trashers, so only a stray file in files/ can be in the way.
            struct stat there;
            if (fstatat(filesFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                return EEXIST;
            return calls.renameat(parentFd, leaf.c_str(), filesFd, name.c_str()) == 0 ? 0 : errno;
        }
        case TrashMode::Link:
            return calls.linkat(parentFd, leaf.c_str(), filesFd, name.c_str(), 0) == 0 ? 0 : errno;
        case TrashMode::Copy: {
            struct stat opened;
            Fd source(OpenSourceFile(parentFd, leaf.c_str(), &opened));
            if (!source.ok())
                return errno;
            const CopyExpectation absent{.targetMustBeAbsent = true, .targetModified = {}};
            const CopyResult copied =
                CopyIntoFolder(source.get(), opened, filesFd, name, absent, watch);
            switch (copied.outcome) {
                case CopyOutcome::Copied:
                    return 0;
                case CopyOutcome::TargetChanged:
                    return EEXIST;
                case CopyOutcome::Stopped:
                    return ECANCELED;
                case CopyOutcome::Failed:
                    break;
            }
            return copied.error != 0 ? copied.error : EIO;
        }
    }
    return EINVAL;
}

FileStatus StatusOf(const struct stat& st) {
    return FileStatus{static_cast<std::int64_t>(st.st_size),
                      FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                               static_cast<std::int32_t>(st.st_mtim.tv_nsec), true}};
}

void Step(TrashStep step) {
    if (TrashStepHook())
        TrashStepHook()(step);
}

// What came of one trash folder: done (any outcome but a move to another mount), or try
// the next trash.
enum class Attempt { Done, NextTrash };

// result tells of the file now in trash's files/ under name, known again there by its inode.
void MarkTrashed(const OpenTrash& trash, const std::string& name, TrashResult& result) {
    struct stat placed;
    if (fstatat(trash.files.get(), name.c_str(), &placed, AT_SYMLINK_NOFOLLOW) == 0) {
        result.device = placed.st_dev;
        result.inode = placed.st_ino;
    }
    result.folder = trash.folder;
    result.name = name;
    result.outcome = TrashOutcome::Trashed;
}

// The info file infoName, made only where no other holds its name (EEXIST then).
Fd CreateInfoFile(const OpenTrash& trash, const std::string& infoName) {
    return Fd(openat(trash.info.get(), infoName.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Names the unnamed file fd infoName in info/: 0, or the errno of the refusal (EEXIST where
// another holds the name).
int NameInfoFile(const OpenTrash& trash, int fd, const std::string& infoName) {
    CopySystemCalls& calls = CopyCalls();
    if (calls.linkat(fd, "", trash.info.get(), infoName.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return errno;
    // Naming a handle needs a privilege; its entry in /proc does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return calls.linkat(AT_FDCWD, self.c_str(), trash.info.get(), infoName.c_str(),
                        AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

// Writes the info file infoName holding text (flushed with its folder when flush), made only
// where no other holds its name: 0, or the errno of the failure (EEXIST for a name taken).
// Written unnamed first where the file system can, then named: the folder's lock, which every
// worker keeping a copy queues for, is then held for the naming alone, not for making the file.
// Where it cannot be named (no /proc to name it through), it is made by name after all.
int WriteInfoFile(const OpenTrash& trash, const std::string& infoName, std::string_view text,
                  bool flush) {
    Fd unnamed(openat(trash.info.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    int named = -1;  // not tried
    if (unnamed.ok()) {
        if (!WriteAll(unnamed.get(), text) || (flush && CopyCalls().fsync(unnamed.get()) != 0))
            return errno != 0 ? errno : EIO;
        // A write error the device already reports fails the info file, as a failed flush does.
        if (!flush && !StartWriteback(unnamed.get()))
            return errno != 0 ? errno : EIO;
        named = NameInfoFile(trash, unnamed.get(), infoName);
        if (named == EEXIST)
            return named;
        // Closed as the file made by name is: a delayed write error fails it the same way.
        if (named == 0 && !unnamed.close()) {
            const int error = errno != 0 ? errno : EIO;
            unlinkat(trash.info.get(), infoName.c_str(), 0);
            return error;
        }
    }
    if (named != 0) {
        Fd info = CreateInfoFile(trash, infoName);
        if (!info.ok())
            return errno;
        if (!WriteAll(info.get(), text) || (flush && CopyCalls().fsync(info.get()) != 0) ||
            !info.close()) {
            const int error = errno != 0 ? errno : EIO;
            unlinkat(trash.info.get(), infoName.c_str(), 0);
            return error;
        }
    }
    if (flush && CopyCalls().fsync(trash.info.get()) != 0) {
        const int error = errno;
        unlinkat(trash.info.get(), infoName.c_str(), 0);
        return error;
    }
    return 0;
}

Attempt TrashInto(const OpenTrash& trash, const std::string& infoPath, int parentFd,
                  const std::string& leaf, TrashMode mode, bool flush, TrashResult& result,
                  const CopyWatch& watch) {
    const std::string text = TrashInfoText(infoPath, std::time(nullptr));
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::string name = TrashNameCandidate(leaf, attempt);
        const std::string infoName = name + std::string(kInfoSuffix);
        // Flushed, its folder too, before the file goes in: a file in files/ without its info
        // is lost to every file manager.
        if (const int failed = WriteInfoFile(trash, infoName, text, flush)) {
            if (failed == EEXIST)
                continue;
            result.error = failed;
            result.outcome = TrashOutcome::Failed;
            return Attempt::Done;
        }
        Step(TrashStep::InfoWritten);
        if (const int refused = PlaceEntry(mode, parentFd, leaf, trash.files.get(), name, watch)) {
            unlinkat(trash.info.get(), infoName.c_str(), 0);
            if (refused == EEXIST)
                continue;
            if (refused == EXDEV)
                return Attempt::NextTrash;
            result.error = refused;
            result.outcome =
                refused == ENOENT ? TrashOutcome::Missing
                : mode == TrashMode::Link &&
                        (refused == EPERM || refused == EOPNOTSUPP || refused == EMLINK)
                    ? TrashOutcome::LinkRefused
                    : TrashOutcome::Failed;
            return Attempt::Done;
        }
        // The entry in files/ made durable; on the common journalled file systems that also
        // settles its leaving the folder it came from.
        const int flushError = flush && CopyCalls().fsync(trash.files.get()) != 0 ? errno : 0;
        Step(TrashStep::EntryPlaced);
        MarkTrashed(trash, name, result);
        result.flushError = flushError;
        return Attempt::Done;
    }
    result.outcome = TrashOutcome::Failed;
    result.error = EEXIST;
    return Attempt::Done;
}

// The trash folders already found for the mount at place, where they take files of folderPath.
std::shared_ptr<const OpenTrash> KnownTrash(const TrashFolders& folders, const Place& place,
                                            const std::string& folderPath) {
    auto known = folders.find(place.device, place.mount);
    if (known && !known->top.empty() && !PathWithin(folderPath, known->top))
        return nullptr;
    return known;
}

Fd OpenTrashPart(const TrashResult& result, const char* part) {
    Fd trash(open(result.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!trash.ok())
        return trash;
    return Fd(openat(trash.get(), part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

std::string HomeTrashFolder() {
    const std::string data = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? std::string() : JoinPath(data, "Trash");
}

TrashFolders::TrashFolders() = default;
TrashFolders::~TrashFolders() = default;

std::shared_ptr<const TrashFolders::Open> TrashFolders::find(std::uint64_t device,
                                                             std::uint64_t mount) const {
    std::lock_guard lock(mutex_);
    const auto known = open_.find({device, mount});
    return known == open_.end() ? nullptr : known->second;
}

std::shared_ptr<const TrashFolders::Open> TrashFolders::keep(std::uint64_t device,
                                                             std::uint64_t mount, Open&& trash) {
    auto shared = std::make_shared<const Open>(std::move(trash));
    std::lock_guard lock(mutex_);
    return open_.emplace(std::make_pair(device, mount), std::move(shared)).first->second;
}

TrashResult TrashEntry(int parentFd, const std::string& leaf, TrashMode mode,
                       const std::string& givenFolderPath, bool flush, TrashFolders* folders,
                       const CopyWatch& watch) {
    TrashResult result;
    struct stat st;
    if (leaf.empty() || fstatat(parentFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result.error = leaf.empty() ? ENOENT : errno;
        result.outcome = result.error == ENOENT ? TrashOutcome::Missing : TrashOutcome::Failed;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.outcome = TrashOutcome::NotAFile;
        return result;
    }
    result.status = StatusOf(st);
    const Place place = PlaceOf(parentFd, "", AT_EMPTY_PATH);
    std::string folderPath = FolderPathOf(parentFd);
    if (folderPath.empty())
        folderPath = givenFolderPath;
    if (!place.known || folderPath.empty())
        return result;
    // The trash an earlier entry of this mount went to, while it takes files.
    if (folders)
        if (const auto known = KnownTrash(*folders, place, folderPath);
            known &&
            TrashInto(*known, InfoPathOf(*known, folderPath, leaf), parentFd, leaf, mode, flush,
                      result, watch) == Attempt::Done &&
            (result.outcome != TrashOutcome::Failed || result.error == ECANCELED))
            return result;
    // The trashes in the order the file's mount calls for; one on another mount after all
    // (a rename refused with EXDEV) gives way to the next.
    auto into = [&](OpenTrash& trash) {
        if (TrashInto(trash, InfoPathOf(trash, folderPath, leaf), parentFd, leaf, mode, flush,
                      result, watch) != Attempt::Done)
            return false;
        if (folders && result.ok())
            folders->keep(place.device, place.mount, std::move(trash));
        return true;
    };
    OpenTrash home;
    if (OpenHomeTrash(place, home) && into(home))
        return result;
    TopTrashes top(place, folderPath);
    OpenTrash shared;
    if (top.openShared(shared) && into(shared))
        return result;
    OpenTrash own;
    if (top.openPrivate(own) && into(own))
        return result;
    result.outcome = TrashOutcome::NoTrash;
    return result;
}

namespace {

// The trash of the mount at place for an entry of folderPath, as TrashEntry would try it first.
std::shared_ptr<const OpenTrash> TrashFor(const Place& place, const std::string& folderPath,
                                          TrashFolders& folders) {
    if (auto known = KnownTrash(folders, place, folderPath))
        return known;
    OpenTrash home;
    if (OpenHomeTrash(place, home))
        return folders.keep(place.device, place.mount, std::move(home));
    TopTrashes top(place, folderPath);
    OpenTrash shared;
    if (top.openShared(shared))
        return folders.keep(place.device, place.mount, std::move(shared));
    OpenTrash own;
    if (top.openPrivate(own))
        return folders.keep(place.device, place.mount, std::move(own));
    return nullptr;
}

}  // namespace

std::optional<TrashReservation> ReserveTrashName(int parentFd, const std::string& leaf,
                                                 const std::string& givenFolderPath,
                                                 TrashFolders& folders) {
    struct stat st;
    if (leaf.empty() || fstatat(parentFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    const Place place = PlaceOf(parentFd, "", AT_EMPTY_PATH);
    std::string folderPath = FolderPathOf(parentFd);
    if (folderPath.empty())
        folderPath = givenFolderPath;
    if (!place.known || folderPath.empty())
        return std::nullopt;
    TrashReservation reservation;
    reservation.trash = TrashFor(place, folderPath, folders);
    if (!reservation.trash)
        return std::nullopt;
    const OpenTrash& trash = *reservation.trash;
    reservation.flushedWhole = !TimesNeedChecking(trash.info.get());
    const std::string text = TrashInfoText(InfoPathOf(trash, folderPath, leaf), std::time(nullptr));
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        std::string name = TrashNameCandidate(leaf, attempt);
        const std::string infoName = name + std::string(kInfoSuffix);
        if (const int failed = WriteInfoFile(trash, infoName, text, false)) {
            if (failed == EEXIST)
                continue;
            return std::nullopt;
        }
        // A stray file in files/ under the name would refuse the move: the next name then.
        struct stat stray;
        if (fstatat(trash.files.get(), name.c_str(), &stray, AT_SYMLINK_NOFOLLOW) == 0) {
            unlinkat(trash.info.get(), infoName.c_str(), 0);
            continue;
        }
        reservation.name = std::move(name);
        Step(TrashStep::InfoWritten);
        return reservation;
    }
    return std::nullopt;
}

TrashResult MoveToReservedName(int parentFd, const std::string& leaf,
                               const TrashReservation& reservation, const std::string& folderPath,
                               TrashFolders& folders) {
    const OpenTrash& trash = *reservation.trash;
    TrashResult result;
    struct stat st;
    if (fstatat(parentFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        // Gone or no longer a plain file: TrashEntry tells which.
        ReleaseTrashName(reservation);
        return TrashEntry(parentFd, leaf, TrashMode::Move, folderPath, true, &folders);
    }
    result.status = StatusOf(st);
    if (PlaceEntry(TrashMode::Move, parentFd, leaf, trash.files.get(), reservation.name) != 0) {
        // Taken meanwhile, or a trash on another mount after all: the whole way, flushed.
        ReleaseTrashName(reservation);
        return TrashEntry(parentFd, leaf, TrashMode::Move, folderPath, true, &folders);
    }
    Step(TrashStep::EntryPlaced);
    MarkTrashed(trash, reservation.name, result);
    result.awaitsSettle = true;
    return result;
}

void ReleaseTrashName(const TrashReservation& reservation) {
    if (reservation.trash)
        unlinkat(reservation.trash->info.get(),
                 (reservation.name + std::string(kInfoSuffix)).c_str(), 0);
}

int FlushTrashFiles(const TrashFolders::Open& trash) {
    return CopyCalls().fsync(trash.files.get()) == 0 ? 0 : errno;
}

bool FlushTrashInfo(const TrashFolders::Open& trash) {
    return CopyCalls().syncfs(trash.info.get()) == 0;
}

namespace {

// The two folders of a trash entry, and whether files/ still holds the very file trashed.
struct TrashedFile {
    Fd files;
    Fd info;
    struct stat file {};
    bool found = false;
};

TrashedFile FindTrashed(const TrashResult& result) {
    TrashedFile trashed;
    if (!result.ok())
        return trashed;
    trashed.files = OpenTrashPart(result, "files");
    trashed.info = OpenTrashPart(result, "info");
    trashed.found = trashed.files.ok() && trashed.info.ok() &&
                    fstatat(trashed.files.get(), result.name.c_str(), &trashed.file,
                            AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(trashed.file.st_mode) && trashed.file.st_dev == result.device &&
                    trashed.file.st_ino == result.inode;
    return trashed;
}

}  // namespace

bool DiscardKeptEntry(int parentFd, const std::string& leaf, const TrashResult& kept) {
    TrashedFile trashed = FindTrashed(kept);
    struct stat here;
    if (!trashed.found || fstatat(parentFd, leaf.c_str(), &here, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(here.st_mode))
        return false;
    const struct stat& inTrash = trashed.file;
    const Fd& files = trashed.files;
    const Fd& info = trashed.info;
    // The entry in the trash may go only while the file it keeps is still in its place: the
    // same file under a second name, or the copy's twin.
    const bool sameFile =
        here.st_dev == inTrash.st_dev && here.st_ino == inTrash.st_ino && inTrash.st_nlink >= 2;
    const bool twin = here.st_ino != inTrash.st_ino && here.st_size == inTrash.st_size &&
                      here.st_mtim.tv_sec == inTrash.st_mtim.tv_sec &&
                      here.st_mtim.tv_nsec == inTrash.st_mtim.tv_nsec;
    if (!sameFile && !twin)
        return false;
    if (unlinkat(files.get(), kept.name.c_str(), 0) != 0)
        return false;
    unlinkat(info.get(), (kept.name + std::string(kInfoSuffix)).c_str(), 0);
    return true;
}

bool TrashHolds(const TrashResult& result) {
    const TrashedFile trashed = FindTrashed(result);
    struct stat infoFile;
    return trashed.found &&
           fstatat(trashed.info.get(), (result.name + std::string(kInfoSuffix)).c_str(), &infoFile,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(infoFile.st_mode);
}

std::string EncodeTrashPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') ||
                           std::string_view("/-_.!~*'()").find(c) != std::string_view::npos;
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::optional<std::string> DecodeTrashPath(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || digit(text[i + 1]) < 0 || digit(text[i + 2]) < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2])));
        i += 2;
    }
    return out;
}

std::string TrashInfoText(std::string_view path, std::time_t when) {
    std::tm local{};
    char date[32] = {};
    if (!localtime_r(&when, &local) ||
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        date[0] = '\0';
    return "[Trash Info]\nPath=" + EncodeTrashPath(path) + "\nDeletionDate=" + date + "\n";
}

std::string TrashNameCandidate(std::string_view leaf, int attempt) {
    std::size_t dot = leaf.rfind('.');
    if (dot == 0 || dot == std::string_view::npos)
        dot = leaf.size();  // a leading dot marks a hidden file, not an extension
    std::string_view stem = leaf.substr(0, dot);
    std::string_view extension = leaf.substr(dot);
    const std::string tag = attempt > 1 ? "." + std::to_string(attempt) : std::string();
    const std::size_t room = kNameMax - kInfoSuffix.size();
    if (extension.size() + tag.size() >= room) {
        stem = leaf;
        extension = {};
    }
    if (stem.size() + tag.size() + extension.size() > room) {
        std::size_t keep = room - tag.size() - extension.size();
        // Cut before a whole character, so that a UTF-8 name stays UTF-8.
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem = stem.substr(0, keep);
    }
    return std::string(stem).append(tag).append(extension);
}

std::function<void(TrashStep)>& TrashStepHook() {
    static std::function<void(TrashStep)> hook;
    return hook;
}

}  // namespace pairwell
