// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "remote/SshConfigHosts.h"

namespace pairwell {
namespace {

using testing::TempTree;

// Checks which host names SshConfigHosts draws from an ssh config and the files it includes. Each
// table row lists files to write below a temporary home folder and the names expected back. The
// first test writes a row's files to disk, reads them through the real PosixFileSystem and
// compares the lists; the second covers an include named by an absolute path.
struct HostsCase {
    std::string what;
    // Files below the home folder; ".ssh/config" is the one read first.
    std::vector<std::pair<std::string, std::string>> files;
    // Compared as a whole vector, so order and repeats count: "Host nas" then "Host pi nas" must
    // give nas, pi. Empty means no host is offered.
    std::vector<std::string> hosts;
};

TEST(SshConfigHostsTest, OffersTheHostsNamedOneByOne) {
    const std::vector<HostsCase> cases = {
        {"one host a line and several on one",
         {{".ssh/config", "Host nas\nHost web1 web2\n"}},
         {"nas", "web1", "web2"}},
        {"patterns for many hosts left out",
         {{".ssh/config", "Host *\nHost *.lan nas ?x !bad pi[12] ok\n"}},
         {"nas", "pi[12]", "ok"}},
        {"keyword in any case, '=' and indentation",
         {{".ssh/config", "  host=nas\nHOST\tpi\n\tHost = box\n"}},
         {"nas", "pi", "box"}},
        {"comments and quotes",
         {{".ssh/config", "# Host old\nHost \"my box\" other # Host gone\n"}},
         {"my box", "other"}},
        {"each host once, first place kept",
         {{".ssh/config", "Host nas\nHost pi nas\n"}},
         {"nas", "pi"}},
        {"keywords starting with Host are not Host lines",
         {{".ssh/config",
           "Match host x\n  HostName 10.0.0.1\nHostKeyAlgorithms ssh-ed25519\nHosts y\n"}},
         {}},
        {"Windows line ends", {{".ssh/config", "Host nas\r\nHost pi\r\n"}}, {"nas", "pi"}},
        {"an include below the ssh folder, its files in name order, dot files left out",
         {{".ssh/config", "Include config.d/*\nHost main\n"},
          {".ssh/config.d/b", "Host bee\n"},
          {".ssh/config.d/a", "Host ay\n"},
          {".ssh/config.d/.hidden", "Host hidden\n"}},
         {"ay", "bee", "main"}},
        {"an include in the home folder, inside a Host block",
         {{".ssh/config", "Host nas\n  Include ~/more.conf\n"}, {"more.conf", "Host pi\n"}},
         {"nas", "pi"}},
        {"a wildcard folder in the middle of an include",
         {{".ssh/config", "Include */hosts\n"},
          {".ssh/work/hosts", "Host office\n"},
          {".ssh/home/hosts", "Host attic\n"}},
         {"attic", "office"}},
        {"an include of nothing, the rest still read",
         {{".ssh/config", "Include missing.conf nowhere/*\nHost nas\n"}},
         {"nas"}},
        {"a file including itself ends", {{".ssh/config", "Host nas\nInclude config\n"}}, {"nas"}},
        {"no config at all", {}, {}},
    };
    for (const HostsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree for each case, so that no file of an earlier row can be picked up by a later
        // wildcard or include.
        TempTree home;
        // A row without files writes nothing, which leaves the config path naming a file that does
        // not exist.
        for (const auto& [name, content] : c.files)
            home.file(name, content);
        PosixFileSystem fs;
        // Cut one character short of root()'s length, since the joins below add their own slash.
        const std::string root = home.path("").substr(0, home.root().size() - 1);
        EXPECT_EQ(SshConfigHosts(fs, root + "/.ssh/config", root + "/.ssh", root), c.hosts);
    }
}

TEST(SshConfigHostsTest, AnIncludeWithAnAbsoluteNameIsReadWhereItStands) {
    // Two trees, so the included file lies outside both the home and the ssh folder and only its
    // absolute name leads to it.
    TempTree home, elsewhere;
    const std::string other = elsewhere.file("hosts.conf", "Host far\n");
    home.file(".ssh/config", "Include " + other + "\n");
    PosixFileSystem fs;
    EXPECT_EQ(SshConfigHosts(fs, home.path(".ssh/config"), home.path(".ssh"), home.path("")),
              std::vector<std::string>{"far"});
}

}  // namespace
}  // namespace pairwell
