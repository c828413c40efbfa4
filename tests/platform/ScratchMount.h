#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace pairwell::testing {

// Mounts made by a test, private to the test process so none outlives it. Mounting needs
// root; without it ok() is false and the caller skips or takes another road.
class ScratchMount {
  public:
    // A small tmpfs of sizeKiB at folder (which must exist): a disk that fills up.
    static ScratchMount Tmpfs(const std::string& folder, int sizeKiB) {
        ScratchMount m(folder);
        std::string options = "size=" + std::to_string(sizeKiB) + "k";
        m.ok_ = PrivateMounts() && mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        return m;
    }
    // folder made read-only in place by a read-only bind mount of itself: root ignores
    // permission bits, but not a read-only mount.
    static ScratchMount ReadOnly(const std::string& folder) {
        ScratchMount m(folder);
        m.ok_ = PrivateMounts() &&
                mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (m.ok_ && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                           nullptr) != 0) {
            umount2(folder.c_str(), MNT_DETACH);
            m.ok_ = false;
        }
        return m;
    }
    ScratchMount(ScratchMount&& other) noexcept : folder_(other.folder_), ok_(other.ok_) {
        other.ok_ = false;
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ~ScratchMount() {
        if (ok_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    bool ok() const { return ok_; }

  private:
    explicit ScratchMount(std::string folder) : folder_(std::move(folder)) {}

    static bool PrivateMounts() {
        static const bool done = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return done;
    }

    std::string folder_;
    bool ok_ = false;
};

// Makes folder refuse writes for the rest of the test: a read-only mount as root (root ignores
// permission bits), its permission bits otherwise. False when that cannot be done here.
inline bool MakeReadOnly(const std::string& folder, std::optional<ScratchMount>& mount) {
    if (geteuid() != 0)
        return chmod(folder.c_str(), 0555) == 0;
    mount.emplace(ScratchMount::ReadOnly(folder));
    return mount->ok();
}

}  // namespace pairwell::testing
