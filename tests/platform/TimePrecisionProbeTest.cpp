// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures/ScratchMount.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "platform/TimePrecisionProbe.h"

namespace pairwell::testing {
namespace {

// Finds how finely a folder keeps file times by comparing a time that was set with the time read
// back. The first test gives such pairs straight to the calculation, with no disk involved. The
// second runs the whole probe on a mounted tmpfs, on a read-only folder inside it and on a missing
// path, and is skipped where the mounts cannot be made.
constexpr std::int64_t kSecond = 1'000'000'000;
// Odd, so that a 2 s step has to move it; an even second would come back unchanged and look like a
// 1 s step.
constexpr time_t kOdd = 1'600'000'001;

TEST(TimePrecisionProbeTest, StepToldFromTheTimeReadBack) {
    struct Case {
        const char* name;
        timespec kept;
        std::optional<std::int64_t> step;
    };
    const timespec set{kOdd, 123'456'789};
    // Distance alone does not decide: kOdd + 1 with 0 ns is under 0.88 s away but means a 2 s
    // step.
    const std::vector<Case> cases = {
        {"kept whole", {kOdd, 123'456'789}, 1},
        {"100 ns, as NTFS and SMB", {kOdd, 123'456'700}, 100},
        {"rounded to 100 ns", {kOdd, 123'456'800}, 100},
        {"1 us", {kOdd, 123'456'000}, 1'000},
        {"10 ms, as kernel exFAT", {kOdd, 120'000'000}, 10'000'000},
        {"whole seconds, cut", {kOdd, 0}, kSecond},
        {"2 s, cut to the even second below", {kOdd - 1, 0}, 2 * kSecond},
        {"2 s, rounded up", {kOdd + 1, 0}, 2 * kSecond},
        {"a last digit off is never finer than the distance", {kOdd, 123'456'788}, 10},
        {"stamped with the clock instead", {kOdd + 86'400, 5}, std::nullopt},
        {"2 s away proves nothing", {kOdd + 2, 123'456'789}, std::nullopt},
        {"before it, far", {kOdd - 3, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimePrecisionKept(set, c.kept), c.step);
    }
}

// On a real file system: what tmpfs keeps, and nothing from a folder that refuses the file;
// neither leaves its temporary file behind.
TEST(TimePrecisionProbeTest, ProbeWritesItsOwnTemporaryAndRemovesIt) {
    TempTree tree;
    const std::string mounted = tree.folder("tmpfs");
    ScratchMount tmpfs = ScratchMount::Tmpfs(mounted, 1024);
    if (!tmpfs.ok())
        GTEST_SKIP() << "mounting a tmpfs was refused here";
    // Made after the mount, which would hide a folder created earlier.
    const std::string closed = tree.folder("tmpfs/closed");
    // Declared after tmpfs so that it is unmounted first, being inside it.
    std::optional<ScratchMount> readOnly;
    if (!MakeReadOnly(closed, readOnly))
        GTEST_SKIP() << "a read-only folder could not be made here";
    PosixFileSystem fs;
    EXPECT_EQ(fs.probeTimePrecision(mounted), std::optional<std::int64_t>(1));
    EXPECT_EQ(fs.probeTimePrecision(closed), std::nullopt);
    EXPECT_EQ(fs.probeTimePrecision(tree.path("missing")), std::nullopt);
    EXPECT_EQ(TempTree::names(mounted), std::vector<std::string>{"closed"});
    EXPECT_TRUE(TempTree::names(closed).empty());
}

}  // namespace
}  // namespace pairwell::testing
