// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace pairwell {

// Types statfs gives for the file systems the program treats apart.
inline constexpr long kMsdosMagic = 0x4d44;
inline constexpr long kExfatMagic = 0x2011BAB0;
inline constexpr long kFuseMagic = 0x65735546;
inline constexpr long kNtfsMagic = 0x5346544e;  // the old ntfs and ntfs3 drivers alike
inline constexpr long kCifsMagic = static_cast<long>(0xFF534D42);
inline constexpr long kSmb2Magic = static_cast<long>(0xFE534D42);
inline constexpr long kSmbMagic = 0x517B;

// File systems that keep nanoseconds: ext2/3/4, XFS, Btrfs, tmpfs, ramfs, f2fs, ZFS, overlay,
// bcachefs.
inline bool KeepsNanoseconds(long type) {
    switch (static_cast<unsigned long>(type) & 0xffffffffUL) {
        case 0xEF53UL:
        case 0x58465342UL:
        case 0x9123683EUL:
        case 0x01021994UL:
        case 0x858458F6UL:
        case 0xF2F52010UL:
        case 0x2FC12FC1UL:
        case 0x794C7630UL:
        case 0xCA451A4EUL:
            return true;
        default:
            return false;
    }
}

// Local file systems of the kernel, which keep a time set on an open file through its close
// and a rename. Drivers in user space and shares may stamp the file again, and are checked.
inline bool KeepsSetTimes(long type) {
    return KeepsNanoseconds(type) || type == kMsdosMagic || type == kExfatMagic ||
           type == kNtfsMagic;
}

// File systems whose flush as a whole (syncfs) reaches their disk: the kernel's own. A driver
// in user space is never asked (its flush is refused unanswered), nor is a share's server.
inline bool FlushesWholeToDisk(long type) {
    return KeepsSetTimes(type);
}

}  // namespace pairwell
