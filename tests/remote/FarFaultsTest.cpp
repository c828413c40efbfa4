// SPDX-License-Identifier: GPL-3.0-or-later
// What a sync promises for its copies holds with a folder on the far side of the loopback sshd,
// as the target and as the source: a disk that fills, a folder that refuses writes, a link
// planted in a parent folder, a temporary left by a killed run. Each case mounts first and
// starts its sshd after, so that the far agent sees the mounts.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/ScratchMount.h"
#include "platform/TemporaryName.h"
#include "remote/LoopbackSshd.h"

namespace pairwell::testing {
namespace {

// The temporaries of this program in folder, by name.
std::vector<std::string> TemporariesIn(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* entry = readdir(listing))
            if (std::string_view(entry->d_name).starts_with(".pairwell-"))
                found.emplace_back(entry->d_name);
        closedir(listing);
    }
    return found;
}

// A temporary named as a run that was killed would have left it: its creator is long gone.
std::string StaleTemporaryName() {
    for (std::uint32_t pid = 4'000'000; pid > 3'000'000; --pid)
        if (!ProcessStartTime(pid))
            return TemporaryFileName(pid, 12345, 1);
    return TemporaryFileName(3'999'999, 12345, 1);
}

struct Fault {
    std::string what;
    bool farIsTarget = true;
    // Makes the fault in the target's folder (and beside it, in spare); false: not here.
    std::function<bool(TempTree& target, TempTree& spare, std::optional<ScratchMount>& mount)> make;
    // Files of the source: name and size.
    std::vector<std::pair<std::string, std::size_t>> files;
    int status = 0;
    std::vector<std::string> said;       // parts of the error output
    std::vector<std::string> landed;     // files the target must hold afterwards
    std::vector<std::string> notLanded;  // files it must not
    std::function<void(TempTree& target, TempTree& spare)> check;
};

TEST(FarFaultsTest, ASyncWithAFarFolderKeepsEveryPromiseOfALocalOne) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the faults are mounts, which need root";
    const std::string stale = StaleTemporaryName();
    const std::vector<Fault> faults = {
        {"the far disk is too small",
         true,
         [](TempTree& target, TempTree&, std::optional<ScratchMount>& mount) {
             mount.emplace(ScratchMount::Tmpfs(target.root(), 512));
             return mount->ok();
         },
         {{"big.bin", 2 << 20}},
         2,
         {"need", "nothing synchronised"},
         {},
         {"big.bin"},
         {}},
        {"the disk here is too small, the far folder the source",
         false,
         [](TempTree& target, TempTree&, std::optional<ScratchMount>& mount) {
             mount.emplace(ScratchMount::Tmpfs(target.root(), 512));
             return mount->ok();
         },
         {{"big.bin", 2 << 20}},
         2,
         {"need", "nothing synchronised"},
         {},
         {"big.bin"},
         {}},
        {"the far folder refuses writes",
         true,
         [](TempTree& target, TempTree&, std::optional<ScratchMount>& mount) {
             return MakeReadOnly(target.root(), mount);
         },
         {{"a.txt", 10}, {"sub/b.txt", 20}},
         1,
         {"Read-only file system"},
         {},
         {"a.txt", "sub/b.txt"},
         {}},
        {"the folder here refuses writes, the far folder the source",
         false,
         [](TempTree& target, TempTree&, std::optional<ScratchMount>& mount) {
             return MakeReadOnly(target.root(), mount);
         },
         {{"a.txt", 10}},
         1,
         {"Read-only file system"},
         {},
         {"a.txt"},
         {}},
        {"a link planted where the far side has a folder",
         true,
         [](TempTree& target, TempTree& spare, std::optional<ScratchMount>&) {
             return symlink(spare.root().c_str(), target.path("sub").c_str()) == 0;
         },
         {{"sub/b.txt", 20}, {"a.txt", 10}},
         1,
         {"sub/b.txt"},
         {"a.txt"},
         {},
         [](TempTree&, TempTree& spare) {
             EXPECT_NE(access(spare.path("b.txt").c_str(), F_OK), 0) << "written through a link";
         }},
        {"a link planted here, the far folder the source",
         false,
         [](TempTree& target, TempTree& spare, std::optional<ScratchMount>&) {
             return symlink(spare.root().c_str(), target.path("sub").c_str()) == 0;
         },
         {{"sub/b.txt", 20}, {"a.txt", 10}},
         1,
         {"sub/b.txt"},
         {"a.txt"},
         {},
         [](TempTree&, TempTree& spare) {
             EXPECT_NE(access(spare.path("b.txt").c_str(), F_OK), 0) << "written through a link";
         }},
        {"a temporary left on the far side by a killed run",
         true,
         [&stale](TempTree& target, TempTree&, std::optional<ScratchMount>&) {
             target.file(stale, "left over");
             return true;
         },
         {{"a.txt", 10}},
         0,
         {},
         {"a.txt"},
         {},
         [](TempTree& target, TempTree&) { EXPECT_EQ(TemporariesIn(target.root()).size(), 0u); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        TempTree local;
        TempTree far;
        TempTree spare;
        TempTree& source = fault.farIsTarget ? local : far;
        TempTree& target = fault.farIsTarget ? far : local;
        std::optional<ScratchMount> mount;
        for (const auto& [name, size] : fault.files)
            source.file(name, std::string(size, 'x'), 1'600'000'000);
        if (!fault.make(target, spare, mount)) {
            ADD_FAILURE() << "the fault could not be made here";
            continue;
        }
        LoopbackSshd sshd;
        if (!sshd.ready())
            GTEST_SKIP() << sshd.why();
        std::string farRoot = far.root();
        if (farRoot.size() > 1 && farRoot.back() == '/')
            farRoot.pop_back();
        const std::string farName = "ssh://root@127.0.0.1:" + std::to_string(sshd.port()) + farRoot;
        const std::vector<std::string> argv = {PAIRWELL_CLI,
                                               "sync",
                                               "--mode",
                                               fault.farIsTarget ? "left" : "right",
                                               "--ssh-command=" + sshd.sshCommand(),
                                               std::string("--remote-path=") + PAIRWELL_CLI,
                                               local.root(),
                                               farName};
        std::string out;
        std::string err;
        EXPECT_EQ(RunProgram(argv, out, err), fault.status) << out << err;
        for (const std::string& part : fault.said)
            EXPECT_NE(err.find(part), std::string::npos) << err;
        for (const std::string& name : fault.landed)
            EXPECT_EQ(TempTree::read(target.path(name)), TempTree::read(source.path(name))) << name;
        for (const std::string& name : fault.notLanded)
            EXPECT_NE(access(target.path(name).c_str(), F_OK), 0) << name;
        // Never a temporary left behind, in the target's folders or beside them.
        for (const std::string& folder : {target.root(), target.path("sub/"), spare.root()})
            for (const std::string& name : TemporariesIn(folder))
                EXPECT_EQ(name, stale) << "left in " << folder;
        if (fault.check)
            fault.check(target, spare);
    }
}

}  // namespace
}  // namespace pairwell::testing
