// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileSystemServices.h"

namespace pairwell {

// How a file goes into the trash: moved there, or a second name (or a copy) put there while
// the file stays in its place.
enum class TrashMode { Move, Link, Copy };

// The trash folders a run of entries went to, kept open so that further entries on the same
// mount skip finding and opening them again. Safe to share between threads.
class TrashFolders {
  public:
    struct Open;
    TrashFolders();
    ~TrashFolders();
    std::shared_ptr<const Open> find(std::uint64_t device, std::uint64_t mount) const;
    // The trash kept, or the one kept before for that mount.
    std::shared_ptr<const Open> keep(std::uint64_t device, std::uint64_t mount, Open&& trash);

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const Open>> open_;
};

// Puts the entry leaf of the folder parentFd (an O_PATH handle will do) into the trash of the
// file system holding it: the home trash when that lies on the same mount, else the one at the
// top of the mount. The info file is written and flushed first; it reserves the name.
// folderPath spells the folder without links where the kernel cannot (a folder too deep for
// a path); "" leaves it to the kernel. flush false leaves the info file and the two folders
// unflushed, for a caller that flushes the whole file system before anything relies on them.
// folders, when given, remembers the trash used for the next entries of its mount. A copy
// (TrashMode::Copy) follows watch: once stopped it fails with ECANCELED, nothing left behind.
TrashResult TrashEntry(int parentFd, const std::string& leaf, TrashMode mode,
                       const std::string& folderPath = {}, bool flush = true,
                       TrashFolders* folders = nullptr, const CopyWatch& watch = {});

// A name taken in a trash by the info file written there for a file still in its place.
struct TrashReservation {
    std::shared_ptr<const TrashFolders::Open> trash;
    std::string name;  // in files/; the info file is info/<name>.trashinfo
    // A flush of the whole file system makes the info file durable there: false for file
    // systems served from user space or over the network, which may not pass it on.
    bool flushedWhole = false;
};

// Writes the info file of the entry leaf of parentFd, a plain file, into the trash TrashEntry
// would take, unflushed; nothing when there is no such trash or the entry is no plain file.
std::optional<TrashReservation> ReserveTrashName(int parentFd, const std::string& leaf,
                                                 const std::string& folderPath,
                                                 TrashFolders& folders);
// Moves the entry into the trash under the name reserved, its info file made durable before
// (by the caller); a trash refusing that name gives way to TrashEntry. The files/ folder is
// left unflushed. The reservation is spent either way.
TrashResult MoveToReservedName(int parentFd, const std::string& leaf,
                               const TrashReservation& reservation, const std::string& folderPath,
                               TrashFolders& folders);
// Removes the info file of a reservation not used.
void ReleaseTrashName(const TrashReservation& reservation);
// Flushes the files/ folder of a trash moved into: 0, or the flush's errno.
int FlushTrashFiles(const TrashFolders::Open& trash);
// Flushes the info files of reservations on the file system of trash, at once.
bool FlushTrashInfo(const TrashFolders::Open& trash);

// Removes a Link or Copy entry from the trash while leaf in parentFd is still the file it kept.
bool DiscardKeptEntry(int parentFd, const std::string& leaf, const TrashResult& kept);

// Whether the trash still holds the file of result, under its name, beside its info file.
bool TrashHolds(const TrashResult& result);

// The home trash folder: $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash.
std::string HomeTrashFolder();

// A path's bytes in the escaped form of URIs (RFC 2396): '/' and the unreserved characters
// as they are, every other byte as %XX.
std::string EncodeTrashPath(std::string_view path);
// The bytes back from the escaped form; nothing when an escape is broken.
std::optional<std::string> DecodeTrashPath(std::string_view text);

// The content of an info file for a file once at path (escaped here), trashed at when.
std::string TrashInfoText(std::string_view path, std::time_t when);

// The name tried in files/ at attempt 1, 2, ...: leaf itself, then "stem.2.ext" and on, cut
// so that the info file's name still fits a file name.
std::string TrashNameCandidate(std::string_view leaf, int attempt);

// The steps after which a crash leaves the trash in a new state; tests stop there.
enum class TrashStep { InfoWritten, EntryPlaced };
// Called after each step; empty but in tests.
std::function<void(TrashStep)>& TrashStepHook();

}  // namespace pairwell
