// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/ScratchMount.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"
#include "platform/Trash.h"

namespace pairwell::testing {
namespace {

namespace stdfs = std::filesystem;

// The effective user id in decimal, as it stands in the expected trash folder names: for user 1000
// the private trash of a disk is ".Trash-1000" and the shared one ".Trash/1000".
const std::string kUid = std::to_string(geteuid());

// An info file read as a file manager reads it: the group line, then key=value lines.
struct TrashInfo {
    std::string group;
    std::map<std::string, std::string> keys;
    int lines = 0;
};

// The first line becomes the group whatever it holds. Later lines count towards lines even without
// a '=', and a repeated key keeps its last value. So ExpectInfo has to look at both lines and
// keys.size() to notice a surplus or doubled line. An empty text leaves lines at 0 and the group
// empty.
TrashInfo ReadInfo(const std::string& path) {
    TrashInfo info;
    std::istringstream text(TempTree::read(path));
    std::string line;
    while (std::getline(text, line)) {
        if (info.lines++ == 0) {
            info.group = line;
            continue;
        }
        // Split at the first '=', so a value may hold more of them: "Path=a=b" gives the key
        // "Path" and the value "a=b".
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            info.keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return info;
}

// Checks the info file of a trashed file against the layout: the group, exactly the two
// keys, Path escaped and naming origin, a local deletion time of the last minute.
void ExpectInfo(const TrashResult& result, const std::string& origin) {
    // The info file is named after the entry in files/, not after the original file: an entry
    // "report.2.txt" belongs to "report.2.txt.trashinfo", while its Path still ends in
    // "report.txt".
    const TrashInfo info = ReadInfo(result.folder + "/info/" + result.name + ".trashinfo");
    EXPECT_EQ(info.group, "[Trash Info]");
    // One group line and two key lines. Together with the two distinct keys asked for below, this
    // rules out blank lines, remarks and doubled keys. A failed ASSERT in here leaves just this
    // helper, and the calling test goes on.
    EXPECT_EQ(info.lines, 3);
    ASSERT_EQ(info.keys.size(), 2u);
    const std::string path = info.keys.count("Path") ? info.keys.at("Path") : "";
    // Checked both ways: the comparison with EncodeTrashPath pins the exact spelling, the decoding
    // shows that the original path can be got back from it. A path that cannot be decoded gives
    // nullopt, which equals no string.
    EXPECT_EQ(path, EncodeTrashPath(origin));
    EXPECT_EQ(DecodeTrashPath(path), origin);
    const std::string date = info.keys.count("DeletionDate") ? info.keys.at("DeletionDate") : "";
    ASSERT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << date;
    std::tm local{};
    strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
    // strptime does not set the daylight saving flag. Left at 0 it would claim standard time, and
    // mktime would be an hour off in summer, far beyond the 60 seconds allowed. With -1 mktime
    // works out for itself what held at that time.
    local.tm_isdst = -1;
    EXPECT_LE(std::abs(std::difftime(std::time(nullptr), std::mktime(&local))), 60.0);
}

// The mask drops the file type but keeps setuid, setgid and sticky along with the permissions, so
// a comparison with 0700 also fails for a folder that carries one of those extra bits.
mode_t ModeOf(const std::string& path) {
    return TempTree::linkStatus(path).st_mode & 07777;
}

// Resolves links in the temporary root itself, which the expected paths must not contain. The path
// has to exist, otherwise canonical throws: tests take the origin before they move a file, or
// afterwards resolve the folder and append the name.
std::string Canonical(const std::string& path) {
    return stdfs::canonical(path).string();
}

// Each test gets three trees: data_ holds the home trash, tree_ the files to be trashed, and
// other_ the sources for replacements. Tests steer the code from outside through the environment,
// the table behind CopyCalls() and the hook behind TrashStepHook(). Those outlive a single test,
// so SetUp and TearDown put them into a known state.
class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Just a path so far: the folder is left for the trash code to make. Tests rely on that,
        // one by checking the mode it is made with, another by checking that it does not appear at
        // all when a disk has its own trash.
        share_ = data_.path("share");
        setenv("XDG_DATA_HOME", share_.c_str(), 1);
        fs_.bindRoots(tree_.root(), other_.root());
    }
    void TearDown() override {
        // Done here and not at the end of the tests, because a failed ASSERT or a skip leaves a
        // test early. Some of the replacement calls capture local variables of the test by
        // reference, which are gone by now, so they must not stay in the table.
        CopyCalls() = CopySystemCalls::real();
        TrashStepHook() = nullptr;
    }
    std::string homeTrash() const { return share_ + "/Trash"; }

    // A tmpfs at tree/name: a second file system, its top folder the mount point.
    std::string mountSecond(const std::string& name) {
        const std::string top = tree_.folder(name);
        mounts_.push_back(std::make_unique<ScratchMount>(ScratchMount::Tmpfs(top, 1024)));
        // Bound again: the first mount moves the process to a mount namespace of its own, and
        // handles opened before it still see the old one.
        fs_.bindRoots(tree_.root(), other_.root());
        return mounts_.back()->ok() ? top : std::string();
    }

    TempTree data_;
    TempTree tree_;
    TempTree other_;
    std::string share_;
    PosixFileSystem fs_;
    // Declared last, so destroyed first: the mounts go while tree_, which holds their mount
    // points, and fs_ still exist. Moving this above the trees would turn that order round.
    std::vector<std::unique_ptr<ScratchMount>> mounts_;
};

TEST_F(TrashTest, FileOnTheHomeFileSystemGoesToTheHomeTrashMadePrivate) {
    const std::string file = tree_.file("docs/a.txt", "content");
    const ino_t inode = TempTree::linkStatus(file).st_ino;
    // Taken before the move, since afterwards nothing is left at this path to resolve.
    const std::string origin = Canonical(file);

    const TrashResult result = fs_.moveToTrash(file);
    ASSERT_EQ(result.outcome, TrashOutcome::Trashed) << result.error;
    EXPECT_EQ(result.folder, homeTrash());
    EXPECT_EQ(result.name, "a.txt");
    // symlink_status does not follow links, so even a dangling link left at the old place would
    // count as something still there.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(file)));
    // Moved, not copied: the same file, now in files/.
    EXPECT_EQ(TempTree::linkStatus(homeTrash() + "/files/a.txt").st_ino, inode);
    EXPECT_EQ(TempTree::read(homeTrash() + "/files/a.txt"), "content");
    ExpectInfo(result, origin);
    // The list includes the data folder itself, which had to be made on the way. A folder made
    // with the usual 0777 under a umask of 022 would show up as 0755 here.
    for (const std::string& made :
         {share_, homeTrash(), homeTrash() + "/files", homeTrash() + "/info"})
        EXPECT_EQ(ModeOf(made), 0700u) << made;
    EXPECT_EQ(ModeOf(homeTrash() + "/info/a.txt.trashinfo"), 0600u);

    EXPECT_TRUE(fs_.inTrash(result));
    // Taken out by a plain rename, as another program might do it, which leaves the info file
    // behind. inTrash therefore has to look for the entry in files/; a glance at the info alone
    // would still say yes.
    stdfs::rename(homeTrash() + "/files/a.txt", tree_.path("docs/a.txt"));
    EXPECT_FALSE(fs_.inTrash(result));  // restored: no longer in the trash
}

TEST_F(TrashTest, PathsOutsideTheBoundRootsWorkToo) {
    TempTree loose;
    const std::string file = loose.file("b.txt", "b");
    // A fresh object without bindRoots, so the file has to be reached with no root to start from.
    // The home trash is still found, as its place comes from the environment.
    const TrashResult result = PosixFileSystem().moveToTrash(file);
    ASSERT_EQ(result.outcome, TrashOutcome::Trashed) << result.error;
    EXPECT_EQ(result.folder, homeTrash());
    ExpectInfo(result, Canonical(loose.root()) + "/b.txt");
}

TEST_F(TrashTest, SameNamesAreAllKeptEachWithItsOwnInfo) {
    // A stray file in files/ without its info (another program crashed) is never overwritten.
    stdfs::create_directories(homeTrash() + "/files");
    // The file gets the default content "x", which the end of the test looks for to see that the
    // stray was not overwritten.
    TempTree::setTime(tree_.file("stray.txt"), 1);
    stdfs::copy_file(tree_.path("stray.txt"), homeTrash() + "/files/stray.txt");
    struct Case {
        std::string file;
        std::string expectedName;
    };
    // The number goes before the last extension, so "archive.tar.gz" becomes "archive.tar.2.gz". A
    // leading dot starts no extension: ".hidden" becomes ".hidden.2". Counting starts at 2 and
    // passes over taken names, so the third report gets 3. The case order matters, as each result
    // depends on the entries before it. "stray.txt" has no info file yet must give way, so a name
    // has to be free in files/ too.
    const std::vector<Case> cases = {
        {"one/report.txt", "report.txt"},
        {"two/report.txt", "report.2.txt"},
        {"three/report.txt", "report.3.txt"},
        {"one/.hidden", ".hidden"},
        {"two/.hidden", ".hidden.2"},
        {"one/archive.tar.gz", "archive.tar.gz"},
        {"two/archive.tar.gz", "archive.tar.2.gz"},
        {"one/stray.txt", "stray.2.txt"},
        {"one/noext", "noext"},
        {"two/noext", "noext.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The content tells the source folder, so two files of the same name cannot be mistaken
        // for each other when read back.
        const std::string file = tree_.file(c.file, "from " + c.file);
        const std::string origin = Canonical(file);
        const TrashResult result = fs_.moveToTrash(file);
        ASSERT_EQ(result.outcome, TrashOutcome::Trashed) << result.error;
        EXPECT_EQ(result.name, c.expectedName);
        EXPECT_EQ(TempTree::read(homeTrash() + "/files/" + c.expectedName), "from " + c.file);
        ExpectInfo(result, origin);
    }
    EXPECT_EQ(TempTree::read(homeTrash() + "/files/stray.txt"), "x");
    // Ten info files for eleven entries in files/: the stray has none and must not be given one.
    EXPECT_EQ(TempTree::names(homeTrash() + "/info").size(), cases.size());
}

TEST_F(TrashTest, LongNamesAreCutSoTheirInfoFileStillFits) {
    // 125 two-byte characters and an extension: about the longest name there is.
    std::string longName;
    // 125 characters of two bytes make 250 bytes, and 254 with ".txt". That fits the usual limit
    // of 255 bytes for a name, but the info file would need 264 with its ten bytes of
    // ".trashinfo", so the stem has to be shortened.
    for (int i = 0; i < 125; ++i)
        longName += "\xc3\xa9";
    longName.resize(250);
    longName += ".txt";
    for (const char* folder : {"one/", "two/"}) {
        SCOPED_TRACE(folder);
        const std::string file = tree_.file(folder + longName, folder);
        const TrashResult result = fs_.moveToTrash(file);
        ASSERT_EQ(result.outcome, TrashOutcome::Trashed) << result.error;
        // With ten bytes for ".trashinfo" and four for ".txt", at most 241 bytes remain for the
        // stem. That is odd, so a cut by bytes alone would split a two-byte character. The second
        // file needs room for its number as well.
        EXPECT_LE(result.name.size() + std::string(".trashinfo").size(), 255u);
        EXPECT_TRUE(result.name.ends_with(".txt")) << result.name;
        // Cut between characters: the name is still two-byte characters before its tag.
        const std::string stem = result.name.substr(0, result.name.find('.'));
        EXPECT_EQ(stem.size() % 2, 0u);
        EXPECT_EQ(TempTree::read(homeTrash() + "/files/" + result.name), folder);
        // The info keeps the uncut name: it is what a restore has to bring back, and the shortened
        // entry no longer tells it.
        ExpectInfo(result, Canonical(tree_.path(folder)) + "/" + longName);
    }
}

TEST_F(TrashTest, OddNamesAreEscapedInTheInfoAndKeptExactlyInFiles) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    // The escaped forms are spelled out by hand, so they check EncodeTrashPath independently of
    // ExpectInfo, which calls it for its own expectation. Escaping works on bytes and not on
    // characters: names that are no valid UTF-8 pass too, and a two-byte letter becomes two
    // escapes. The line feed must be escaped, or the Path value would run over two lines.
    const std::vector<Case> cases = {
        {"with blank.txt", "with%20blank.txt"},
        {"100%.txt", "100%25.txt"},
        {"line\nfeed", "line%0Afeed"},
        {std::string("\xff\xfe latin1 \xe9.bin"), "%FF%FE%20latin1%20%E9.bin"},
        {"\xc3\xbcml\xc3\xa4ut", "%C3%BCml%C3%A4ut"},
        {"a+b=c&d#e?f;g", "a%2Bb%3Dc%26d%23e%3Ff%3Bg"},
        {"keep-_.!~*'()", "keep-_.!~*'()"},
    };
    const std::string folder = Canonical(tree_.folder("odd"));
    for (const Case& c : cases) {
        // The trace shows the escaped form, since raw names with line feeds or invalid bytes would
        // garble the test output.
        SCOPED_TRACE(EncodeTrashPath(c.name));
        const std::string file = tree_.file("odd/" + c.name, c.escaped);
        const TrashResult result = fs_.moveToTrash(file);
        ASSERT_EQ(result.outcome, TrashOutcome::Trashed) << result.error;
        EXPECT_EQ(result.name, c.name);
        EXPECT_EQ(TempTree::read(homeTrash() + "/files/" + c.name), c.escaped);
        TrashInfo info = ReadInfo(homeTrash() + "/info/" + c.name + ".trashinfo");
        // The folder and the name are joined by a plain slash, so this also shows that slashes are
        // kept as they are and not turned into "%2F".
        EXPECT_EQ(info.keys["Path"], EncodeTrashPath(folder) + "/" + c.escaped);
        ExpectInfo(result, folder + "/" + c.name);
    }
    // An escape cut short and one with digits that are not hexadecimal both make the whole path
    // undecodable, with no partial result.
    EXPECT_EQ(DecodeTrashPath("broken%2"), std::nullopt);
    EXPECT_EQ(DecodeTrashPath("bad%zzhex"), std::nullopt);
}

TEST_F(TrashTest, AFileDeeperThanAPathCanSpellIsTrashedToo) {
    // Made and removed a name at a time: the whole path is longer than the kernel takes.
    const std::string level(200, 'd');
    // 25 levels of 200 characters and a slash add 5025 bytes to the root, more than the 4096 Linux
    // takes in one path, while each single name stays below 255.
    constexpr int kLevels = 25;
    struct Chain {
        std::string level;
        std::vector<int> fds;
        // Goes from the deepest folder up, because a folder can be removed only when it is empty.
        // Removing "f.txt" fails harmlessly where there is none. It also runs when an ASSERT ends
        // the test halfway, with however many levels exist by then. It needs the root handle in
        // fds[0]: with an empty vector, size() - 1 would wrap round.
        ~Chain() {
            for (std::size_t i = fds.size() - 1; i > 0; --i) {
                unlinkat(fds[i], "f.txt", 0);
                unlinkat(fds[i - 1], level.c_str(), AT_REMOVEDIR);
                close(fds[i]);
            }
            close(fds[0]);
        }
    } chain{level, {open(tree_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}};
    std::string folder = tree_.root();
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_EQ(mkdirat(chain.fds.back(), level.c_str(), 0755), 0);
        chain.fds.push_back(
            openat(chain.fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // No slash is put between the root and the first level, so tree_.root() has to end in one.
        // The string is built just to be passed to moveToTrash; the folders themselves are made
        // through handles.
        folder += level + "/";
    }
    const int out = openat(chain.fds.back(), "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(out, "bottom", 6), 6);
    close(out);
    ASSERT_GT(folder.size(), 5000u);

    const TrashResult result = fs_.moveToTrash(folder + "f.txt");
    ASSERT_EQ(result.outcome, TrashOutcome::Trashed) << result.error;
    EXPECT_EQ(result.folder, homeTrash());
    EXPECT_EQ(TempTree::read(homeTrash() + "/files/f.txt"), "bottom");
    // Asked through the handle of the deepest folder, as a call with the whole path would fail for
    // its length and prove nothing.
    EXPECT_NE(faccessat(chain.fds.back(), "f.txt", F_OK, AT_SYMLINK_NOFOLLOW), 0);
    // Only the root is resolved: canonical could not handle the whole path. The levels below it
    // are real folders made above, so they can be appended unchanged.
    ExpectInfo(result,
               Canonical(tree_.root()) + "/" + folder.substr(tree_.root().size()) + "f.txt");
}

TEST_F(TrashTest, WhatIsNoFileIsLeftWhereItIs) {
    tree_.file("real/a.txt", "real");
    tree_.symlink(tree_.path("real"), "linked");
    tree_.symlink(tree_.path("real/a.txt"), "link.txt");
    tree_.folder("folder");
    struct Case {
        std::string path;
        std::vector<TrashOutcome> outcomes;
    };
    // Where two outcomes are listed, either will do: what matters is that the file behind the link
    // is not trashed. A trailing slash asks for a folder, so "a.txt/" is no file even though
    // "a.txt" is one.
    const std::vector<Case> cases = {
        {tree_.path("missing.txt"), {TrashOutcome::Missing}},
        {tree_.path("folder"), {TrashOutcome::NotAFile}},
        {tree_.path("link.txt"), {TrashOutcome::NotAFile}},
        {tree_.path("real/a.txt/"), {TrashOutcome::NotAFile}},
        // Below a bound root no link is followed on the way to the file.
        {tree_.path("linked/a.txt"), {TrashOutcome::Missing, TrashOutcome::Failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TrashOutcome outcome = fs_.moveToTrash(c.path).outcome;
        EXPECT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), outcome), c.outcomes.end())
            << static_cast<int>(outcome);
        // Keeping must judge a path just as moving does. Asking second is fine because the refused
        // move has changed nothing.
        EXPECT_EQ(fs_.keepInTrash(c.path).outcome, outcome);
    }
    EXPECT_EQ(TempTree::read(tree_.path("real/a.txt")), "real");
    EXPECT_TRUE(stdfs::is_symlink(tree_.path("link.txt")));
    EXPECT_TRUE(stdfs::is_directory(tree_.path("folder")));
    EXPECT_TRUE(TempTree::names(homeTrash() + "/files").empty());
    EXPECT_TRUE(TempTree::names(homeTrash() + "/info").empty());
}

TEST_F(TrashTest, TheHomeTrashFollowsTheDataFolderOfTheUser) {
    struct Case {
        const char* dataHome;  // nullptr: unset
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/data/home", "/data/home/Trash"},
        {"/data/home/", "/data/home/Trash"},
        {nullptr, "/home/someone/.local/share/Trash"},
        {"", "/home/someone/.local/share/Trash"},
        {"relative/data", "/home/someone/.local/share/Trash"},  // not absolute: ignored
    };
    // The old value is copied into a string, as the pointer from getenv may become invalid once
    // setenv changes the variable. The destructor puts it back on the way out of the test, or
    // removes the variable if there was none. XDG_DATA_HOME needs no such care: SetUp sets it anew
    // for each test.
    struct RestoreHome {
        std::optional<std::string> home;
        ~RestoreHome() {
            if (home)
                setenv("HOME", home->c_str(), 1);
            else
                unsetenv("HOME");
        }
    } restore{std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt};
    setenv("HOME", "/home/someone", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome ? c.dataHome : "(unset)");
        if (c.dataHome)
            setenv("XDG_DATA_HOME", c.dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        // The environment changes between the rounds within one process, so a folder remembered
        // from an earlier call would fail here.
        EXPECT_EQ(HomeTrashFolder(), c.expected);
    }
}

TEST_F(TrashTest, OnASecondFileSystemTheTopFolderGetsAPrivateTrash) {
    // A blank in the mount point: the mount table escapes it.
    const std::string top = mountSecond("usb disk");
    if (top.empty())
        GTEST_SKIP() << "mounting a tmpfs was refused";
    const std::string file = tree_.file("usb disk/docs/deep/a.txt", "on the disk");
    const TrashResult result = fs_.moveToTrash(file);
    ASSERT_EQ(result.outcome, TrashOutcome::Trashed) << result.error;
    // A rename cannot cross file systems, so a move without copying needs a trash on the same
    // disk. There is no ".Trash" at the top here, which leaves the folder named after the user.
    const std::string trash = Canonical(top) + "/.Trash-" + kUid;
    EXPECT_EQ(result.folder, trash);
    EXPECT_EQ(TempTree::read(trash + "/files/a.txt"), "on the disk");
    // Relative to the top folder, so the disk's trash still holds when mounted elsewhere.
    ExpectInfo(result, "docs/deep/a.txt");
    for (const std::string& made : {trash, trash + "/files", trash + "/info"}) {
        EXPECT_EQ(ModeOf(made), 0700u) << made;
        EXPECT_EQ(TempTree::linkStatus(made).st_uid, geteuid()) << made;
    }
    EXPECT_FALSE(stdfs::exists(share_));  // the home trash is not touched
    EXPECT_TRUE(fs_.inTrash(result));
}

TEST_F(TrashTest, TheSharedTrashIsUsedOnlyWhenItIsAStickyFolder) {
    struct Case {
        std::string name;
        mode_t mode;        // of $topdir/.Trash, made as a folder
        bool link = false;  // $topdir/.Trash a link to a sticky folder instead
        bool shared;        // the file goes to $topdir/.Trash/$uid
    };
    const std::vector<Case> cases = {
        {"sticky", 01777, false, true},
        {"notsticky", 0777, false, false},
        {"link", 01777, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case mounts a file system of its own, so the ".Trash" of one cannot influence the
        // next.
        const std::string top = mountSecond(c.name);
        if (top.empty())
            GTEST_SKIP() << "mounting a tmpfs was refused";
        if (c.link) {
            stdfs::create_directory(top + "/elsewhere");
            // Set by chmod because the umask applies when a folder is made, and because
            // create_directory does not ask for the sticky bit. The link case points to a folder
            // that would pass if it stood there itself, so the refusal must come from the link.
            chmod((top + "/elsewhere").c_str(), c.mode);
            stdfs::create_directory_symlink("elsewhere", top + "/.Trash");
        } else {
            stdfs::create_directory(top + "/.Trash");
            chmod((top + "/.Trash").c_str(), c.mode);
        }
        const std::string file = tree_.file(c.name + "/sub/f.txt", c.name);
        const TrashResult result = fs_.moveToTrash(file);
        ASSERT_EQ(result.outcome, TrashOutcome::Trashed) << result.error;
        const std::string canonical = Canonical(top);
        const std::string trash =
            c.shared ? canonical + "/.Trash/" + kUid : canonical + "/.Trash-" + kUid;
        EXPECT_EQ(result.folder, trash);
        EXPECT_EQ(TempTree::read(trash + "/files/f.txt"), c.name);
        EXPECT_EQ(ModeOf(trash), 0700u);
        ExpectInfo(result, "sub/f.txt");
        if (c.link) {
            // Nothing may have been made through the link, not even an empty user folder, before
            // the choice fell on the private trash.
            EXPECT_TRUE(TempTree::names(top + "/elsewhere").empty());
        }
    }
}

TEST_F(TrashTest, APrivateTrashThatIsALinkOrAnotherUsersIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    struct Case {
        std::string name;
        bool link;
    };
    for (const Case& c : {Case{"linked", true}, Case{"foreign", false}}) {
        SCOPED_TRACE(c.name);
        const std::string top = mountSecond(c.name);
        if (top.empty())
            GTEST_SKIP() << "mounting a tmpfs was refused";
        const std::string planted = top + "/planted";
        // The planted folder is complete, with files/ and info/, so the linked case cannot be
        // refused merely because something is missing.
        stdfs::create_directories(planted + "/files");
        stdfs::create_directories(planted + "/info");
        const std::string trash = top + "/.Trash-" + kUid;
        if (c.link) {
            stdfs::create_directory_symlink(planted, trash);
        } else {
            stdfs::create_directory(trash);
            // The user running this is root, so a folder of user 54321 is a foreign one, although
            // root could write to it. Ownership has to be checked as such, not by trying to write.
            ASSERT_EQ(chown(trash.c_str(), 54321, 54321), 0);
        }
        const std::string file = tree_.file(c.name + "/f.txt", "stays");
        // The home trash is no way out either: it lies on another file system. The file has to
        // stay where it is.
        EXPECT_EQ(fs_.moveToTrash(file).outcome, TrashOutcome::NoTrash);
        EXPECT_EQ(TempTree::read(file), "stays");
        EXPECT_TRUE(TempTree::names(planted + "/files").empty());
        EXPECT_TRUE(TempTree::names(planted + "/info").empty());
        if (!c.link) {
            EXPECT_TRUE(TempTree::names(trash).empty());
        }
    }
}

TEST_F(TrashTest, AFailedMoveLeavesTheFileInPlaceAndNoInfoBehind) {
    const std::string file = tree_.file("a.txt", "stays");
    // Played: the move into files/ refused after the info file was written.
    CopyCalls().renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = EIO;
        return -1;
    };
    TrashResult result = fs_.moveToTrash(file);
    EXPECT_EQ(result.outcome, TrashOutcome::Failed);
    EXPECT_EQ(result.error, EIO);
    // The real calls must be back before the second half, or its moves would fail for the played
    // reason and not for the read-only mounts.
    CopyCalls() = CopySystemCalls::real();
    EXPECT_EQ(TempTree::read(file), "stays");
    EXPECT_TRUE(TempTree::names(homeTrash() + "/info").empty());
    EXPECT_TRUE(TempTree::names(homeTrash() + "/files").empty());

    // For real: a trash whose files/ refuses writes, and one that refuses its info file.
    const std::string top = mountSecond("disk");
    if (top.empty())
        GTEST_SKIP() << "mounting a tmpfs was refused";
    const std::string trash = top + "/.Trash-" + kUid;
    stdfs::create_directories(trash + "/files");
    stdfs::create_directories(trash + "/info");
    const std::string onDisk = tree_.file("disk/b.txt", "stays too");
    // The two folders break the move at different points. With files/ read-only the info file can
    // still be written and has to be taken back; with the whole trash read-only not even that can
    // be made. Which outcome and error follow is left open, as just ok() is asked.
    for (const std::string& readOnly : {trash + "/files", trash}) {
        SCOPED_TRACE(readOnly);
        // Belongs to one round, so the first read-only mount is given up before the second folder
        // is tried.
        std::optional<ScratchMount> guard;
        if (!MakeReadOnly(readOnly, guard))
            GTEST_SKIP() << "a read-only mount was refused";
        result = fs_.moveToTrash(onDisk);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(fs_.inTrash(result));
        EXPECT_EQ(TempTree::read(onDisk), "stays too");
        EXPECT_TRUE(TempTree::names(trash + "/info").empty());
        EXPECT_TRUE(TempTree::names(trash + "/files").empty());
    }
}

TEST_F(TrashTest, KeptInTrashTheOldCopySurvivesTheReplacement) {
    const std::string target = tree_.file("a.txt", "old", 1'600'000'000);
    const std::string source = other_.file("a.txt", "new", 1'700'000'000);
    const ino_t oldInode = TempTree::linkStatus(target).st_ino;

    const TrashResult kept = fs_.keepInTrash(target);
    ASSERT_EQ(kept.outcome, TrashOutcome::Trashed) << kept.error;
    EXPECT_EQ(TempTree::read(target), "old");  // still in place: a second name in the trash
    // Two names for one inode: the old content is kept without copying it, and with no moment at
    // which the target is missing.
    EXPECT_EQ(TempTree::linkStatus(target).st_nlink, 2u);
    ExpectInfo(kept, Canonical(target));

    const CopyExpectation seen{.targetMustBeAbsent = false,
                               .targetModified = FileTime{1'600'000'000, 0, true}};
    // The copy has to put a new file under the target's name. Writing into the existing one would
    // change the trashed copy too, since both names share one inode; the content and inode checks
    // below would show that.
    ASSERT_EQ(fs_.copyFile(source, target, tree_.root(), seen), CopyResult::Copied);
    EXPECT_EQ(TempTree::read(target), "new");
    EXPECT_EQ(TempTree::read(kept.folder + "/files/a.txt"), "old");
    EXPECT_EQ(TempTree::linkStatus(kept.folder + "/files/a.txt").st_ino, oldInode);
    EXPECT_TRUE(fs_.inTrash(kept));
    // Replaced: the trash holds the only old copy now, and taking it back is refused.
    EXPECT_FALSE(fs_.discardKept(target, kept));
    EXPECT_EQ(TempTree::read(kept.folder + "/files/a.txt"), "old");
}

// An info file written unnamed that cannot be named (no /proc to name it through, no privilege
// to name the handle) is made by name instead, and the copy is kept all the same.
TEST_F(TrashTest, AnInfoFileThatCannotBeNamedIsMadeByName) {
    const std::string target = tree_.file("a.txt", "old", 1'600'000'000);
    int refused = 0;
    // Refuses both ways of naming an open file: by an empty name, which stands for the handle
    // itself, and by its entry in /proc. Other calls go through to the real linkat, because the
    // link that keeps the old copy is made through this table as well.
    CopyCalls().linkat = [&refused](int from, const char* name, int to, const char* as, int flags) {
        const std::string_view given(name);
        if (given.empty() || given.starts_with("/proc/self/fd/")) {
            ++refused;
            errno = ENOENT;
            return -1;
        }
        return linkat(from, name, to, as, flags);
    };
    const TrashResult kept = fs_.keepInTrash(target);
    ASSERT_EQ(kept.outcome, TrashOutcome::Trashed) << kept.error;
    ExpectInfo(kept, Canonical(target));
    // The complete list is compared, so an info file left under some temporary name would be
    // noticed too.
    EXPECT_EQ(TempTree::names(homeTrash() + "/info"), std::vector<std::string>{"a.txt.trashinfo"});
    EXPECT_EQ(TempTree::read(kept.folder + "/files/a.txt"), "old");
    // Comes after the other checks, so those count even where no unnamed file was tried and the
    // refusal was not put to use.
    if (refused == 0)
        GTEST_SKIP() << "this file system makes no unnamed files: the info file was made by name";
    EXPECT_EQ(refused, 2);  // the handle, then its entry in /proc
}

TEST_F(TrashTest, AKeptCopyIsTakenBackWhenTheReplacementFails) {
    using Keep = TrashResult (PosixFileSystem::*)(const std::string&);
    // Both ways of keeping have to behave alike for the caller. The first round must clear up
    // completely, as the second uses the same file and the same home trash.
    for (Keep keep : {&PosixFileSystem::keepInTrash, &PosixFileSystem::copyToTrash}) {
        SCOPED_TRACE(keep == &PosixFileSystem::keepInTrash ? "link" : "copy");
        const std::string target = tree_.file("a.txt", "old", 1'600'000'000, 5);
        const TrashResult kept = (fs_.*keep)(target);
        ASSERT_EQ(kept.outcome, TrashOutcome::Trashed) << kept.error;
        EXPECT_EQ(TempTree::read(kept.folder + "/files/" + kept.name), "old");
        // The five nanoseconds given at creation must survive. A link shares them anyway, whereas
        // the copy has to carry the time over in full precision and not just in seconds.
        EXPECT_EQ(TempTree::linkStatus(kept.folder + "/files/" + kept.name).st_mtim.tv_nsec, 5);

        EXPECT_TRUE(fs_.discardKept(target, kept));
        EXPECT_EQ(TempTree::read(target), "old");
        // Back to a single name: the second one in the trash is gone, and the target itself was
        // not touched.
        EXPECT_EQ(TempTree::linkStatus(target).st_nlink, 1u);
        EXPECT_FALSE(fs_.inTrash(kept));
        EXPECT_TRUE(TempTree::names(homeTrash() + "/files").empty());
        EXPECT_TRUE(TempTree::names(homeTrash() + "/info").empty());
    }
}

TEST_F(TrashTest, WithoutHardLinksKeepingSaysSoAndTheCopyDoesTheWork) {
    const std::string target = tree_.file("a.txt", "old", 1'600'000'000);
    // Played: a file system that makes no hard links (FAT, exFAT answer EPERM).
    CopyCalls().linkat = [](int, const char*, int, const char*, int) {
        errno = EPERM;
        return -1;
    };
    const TrashResult refused = fs_.keepInTrash(target);
    // An outcome of its own, distinct from Failed, tells the caller that copyToTrash can still do
    // the job.
    EXPECT_EQ(refused.outcome, TrashOutcome::LinkRefused);
    EXPECT_TRUE(TempTree::names(homeTrash() + "/info").empty());

    const TrashResult copied = fs_.copyToTrash(target);
    ASSERT_EQ(copied.outcome, TrashOutcome::Trashed) << copied.error;
    EXPECT_EQ(TempTree::read(target), "old");
    // The copy gets the plain name and not "a.2.txt", which shows that the refused attempt left no
    // name occupied. linkat still fails at this point, so the copy has to get its info file in
    // place without it.
    EXPECT_EQ(TempTree::read(copied.folder + "/files/a.txt"), "old");
    EXPECT_EQ(TempTree::linkStatus(copied.folder + "/files/a.txt").st_mtim.tv_sec, 1'600'000'000);
    ExpectInfo(copied, Canonical(target));
    EXPECT_TRUE(fs_.inTrash(copied));
}

// A replacement that keeps the old copy, killed after each step: whatever it left, the file
// is still in its place (old or new, never gone, so never taken for a deletion), and the
// trash never holds a file without its info.
TEST_F(TrashTest, ACrashAtAnyStepOfAReplacementNeverLosesTheFile) {
    enum class Crash { AfterInfo, AfterEntry, BeforeRename, Never };
    struct Case {
        std::string name;
        TrashMode mode;
        Crash crash;
    };
    const std::vector<Case> cases = {
        {"link-info", TrashMode::Link, Crash::AfterInfo},
        {"link-entry", TrashMode::Link, Crash::AfterEntry},
        {"link-rename", TrashMode::Link, Crash::BeforeRename},
        {"link-none", TrashMode::Link, Crash::Never},
        {"copy-info", TrashMode::Copy, Crash::AfterInfo},
        {"copy-entry", TrashMode::Copy, Crash::AfterEntry},
        {"copy-rename", TrashMode::Copy, Crash::BeforeRename},
        {"copy-none", TrashMode::Copy, Crash::Never},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = tree_.file(c.name + "/f.txt", "old", 1'600'000'000);
        const std::string source = other_.file(c.name + ".txt", "new", 1'700'000'000);
        // The crash is a child that ends in the middle of the work, while the parent looks at what
        // is on disk. The child leaves by _exit throughout: a return would run the rest of the
        // loop and the fixture's destructors in a second process, on the same folders.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Set after the fork, so it exists in the child alone and the parent's hook stays
            // empty.
            TrashStepHook() = [&c](TrashStep step) {
                if ((c.crash == Crash::AfterInfo && step == TrashStep::InfoWritten) ||
                    (c.crash == Crash::AfterEntry && step == TrashStep::EntryPlaced))
                    _exit(0);
            };
            PosixFileSystem fs;
            fs.bindRoots(tree_.root(), other_.root());
            const TrashResult kept =
                c.mode == TrashMode::Link ? fs.keepInTrash(target) : fs.copyToTrash(target);
            // For BeforeRename this is the planned end, after the old copy is kept and before the
            // replacement starts. The exit status is 1 if keeping failed, so a failure is not
            // taken for a crash that went to plan.
            if (!kept.ok() || c.crash == Crash::BeforeRename)
                _exit(kept.ok() ? 0 : 1);
            const CopyExpectation seen{.targetMustBeAbsent = false,
                                       .targetModified = FileTime{1'600'000'000, 0, true}};
            _exit(fs.copyFile(source, target, tree_.root(), seen) == CopyResult::Copied ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Status 0 covers a planned crash as well as a full run. If a hook did not fire, the child
        // would go on to replace the file, and the check of the content below would find "new"
        // where "old" is due.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        const std::string now = TempTree::read(target);
        EXPECT_EQ(now, c.crash == Crash::Never ? "new" : "old");
        const std::vector<std::string> files = TempTree::names(homeTrash() + "/files");
        // Checked in one direction only: an info file without an entry is allowed, as that is what
        // a crash right after writing it can leave. An entry without info would have lost its
        // origin.
        for (const std::string& name : files)
            EXPECT_TRUE(stdfs::exists(homeTrash() + "/info/" + name + ".trashinfo")) << name;
        const bool keptOld = c.crash != Crash::AfterInfo;
        // After AfterInfo the entry has not been placed yet, so files/ is empty. In the other
        // cases exactly one entry, the old content, has to be there.
        EXPECT_EQ(files.size(), keptOld ? 1u : 0u);
        if (keptOld && !files.empty()) {
            EXPECT_EQ(TempTree::read(homeTrash() + "/files/" + files[0]), "old");
        }
        // The cases share the name "f.txt" and count the entries, so each has to start with no
        // trash.
        stdfs::remove_all(homeTrash());
    }
}

// The FUSE exFAT driver makes no hard links and has no no-replace rename: a real file system
// for the refused link and the plain-rename road of a move.
TEST_F(TrashTest, OnExfatAFileIsMovedOrCopiedButNeverLinked) {
    auto shell = [](const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    };
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting an image needs root";
    if (!shell("command -v mkfs.exfat") || !shell("command -v mount.exfat-fuse"))
        GTEST_SKIP() << "exfatprogs or exfat-fuse is not installed";
    const std::string top = mountSecond("scratch");  // the private mount namespace
    if (top.empty())
        GTEST_SKIP() << "no private mount namespace here";
    const std::string image = data_.path("disk.img");
    if (!shell("truncate -s 16M " + image) || !shell("mkfs.exfat " + image))
        GTEST_SKIP() << "the exFAT image could not be made";
    // Opened as a pipe because the name of the loop device is needed, and the shell helper throws
    // output away. A failed start or an empty answer leaves device empty, which ends in the skip
    // below.
    FILE* pipe = popen(("losetup -f --show " + image + " 2>/dev/null").c_str(), "r");
    char device[64] = {};
    if (!pipe || !fgets(device, sizeof device, pipe))
        device[0] = '\0';
    if (pipe)
        pclose(pipe);
    std::string loop = device;
    if (!loop.empty() && loop.back() == '\n')
        loop.pop_back();
    if (loop.empty())
        GTEST_SKIP() << "no loop device";
    struct Detach {
        std::string loop, point;
        bool mounted = false;
        // Unmounts first, since the loop device is in use until then. MNT_DETACH works even while
        // handles into the file system are open, where a plain unmount would fail as busy. The
        // object is made before the mount is tried, so the loop device is given back when that is
        // refused; mounted keeps it from unmounting what was not mounted.
        ~Detach() {
            if (mounted)
                umount2(point.c_str(), MNT_DETACH);
            std::system(("losetup -d " + loop + " >/dev/null 2>&1").c_str());
        }
    } detach{loop, tree_.folder("usb")};
    if (!shell("mount.exfat-fuse " + loop + " " + detach.point))
        GTEST_SKIP() << "the FUSE exFAT mount was refused";
    detach.mounted = true;

    const std::string target = tree_.file("usb/music/a.txt", "old");
    EXPECT_EQ(fs_.keepInTrash(target).outcome, TrashOutcome::LinkRefused);
    // No modes are checked here, unlike on the tmpfs: exFAT stores neither owner nor permission
    // bits.
    const std::string trash = Canonical(detach.point) + "/.Trash-" + kUid;
    EXPECT_TRUE(TempTree::names(trash + "/info").empty());

    const TrashResult copied = fs_.copyToTrash(target);
    ASSERT_EQ(copied.outcome, TrashOutcome::Trashed) << copied.error;
    EXPECT_EQ(copied.folder, trash);
    EXPECT_EQ(TempTree::read(target), "old");
    ExpectInfo(copied, "music/a.txt");

    const TrashResult moved = fs_.moveToTrash(target);
    ASSERT_EQ(moved.outcome, TrashOutcome::Trashed) << moved.error;
    EXPECT_EQ(moved.name, "a.2.txt");  // the copy holds the first name
    EXPECT_FALSE(stdfs::exists(target));
    EXPECT_EQ(TempTree::read(trash + "/files/a.2.txt"), "old");
    ExpectInfo(moved, "music/a.txt");
    EXPECT_TRUE(fs_.inTrash(copied) && fs_.inTrash(moved));
}

// Files moved after their room was made ahead go to the trash as each would alone, their info
// files made durable before the first of them moves; the room of a file not moved is given
// back, and a name taken meanwhile by a stray file gives way to the next one.
TEST_F(TrashTest, RoomMadeAheadTakesTheFilesAsEachAloneWould) {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i)
        files.push_back(
            tree_.file("docs/f" + std::to_string(i) + ".txt", "content " + std::to_string(i)));
    const std::string kept = files[4];     // never moved
    const std::string strayed = files[5];  // its name taken in files/ before it moves
    int flushes = 0;
    std::vector<std::string> unflushedMoves;
    CopySystemCalls& calls = CopyCalls();
    // Counts and then calls the real syncfs, so the flush still happens. The counter is what the
    // rename below uses to tell whether the info files were flushed before a file moves.
    calls.syncfs = [&](int fd) {
        ++flushes;
        return ::syncfs(fd);
    };
    calls.renameat2 = [&](int from, const char* old, int to, const char* name, unsigned flags) {
        if (flushes == 0)
            unflushedMoves.push_back(old);
        return ::renameat2(from, old, to, name, flags);
    };
    fs_.reserveTrash(files);
    // One flush for six files: making room ahead pays for durability once, not per file.
    EXPECT_EQ(flushes, 1);
    // Another program's file in files/ under the name reserved.
    tree_.file("stray.txt", "stray");
    // The reservation made an info file for "f5.txt" but left the name free in files/, so another
    // program can still take it. The later move must notice that and go on to "f5.2.txt", without
    // replacing the stray.
    stdfs::rename(tree_.path("stray.txt"), homeTrash() + "/files/f5.txt");
    for (const std::string& file : files) {
        if (file == kept)
            continue;
        SCOPED_TRACE(file);
        const TrashResult result = fs_.moveToTrash(file);
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(stdfs::exists(file));
        EXPECT_TRUE(fs_.inTrash(result));
        // Picks the digit out of the name: the last five characters of "f3.txt" are "3.txt", and
        // the first of them is "3", which gives "content 3".
        EXPECT_EQ(TempTree::read(homeTrash() + "/files/" + result.name),
                  "content " + file.substr(file.size() - 5, 1));
        ExpectInfo(result,
                   Canonical(tree_.path("docs")) + "/" + stdfs::path(file).filename().string());
        if (file == strayed) {
            EXPECT_EQ(result.name, "f5.2.txt");
        }
    }
    // Gives back the room that was not used. Afterwards neither "f4.txt", which stayed in place,
    // nor "f5.txt", whose name went to the stray, may have an info file. An info left for "f5.txt"
    // would pass the stray off as a file trashed from docs/.
    fs_.settleTrash();
    EXPECT_EQ(unflushedMoves, std::vector<std::string>{});
    EXPECT_EQ(TempTree::read(kept), "content 4");
    EXPECT_FALSE(stdfs::exists(homeTrash() + "/info/f4.txt.trashinfo"));
    EXPECT_EQ(TempTree::read(homeTrash() + "/files/f5.txt"), "stray");
    EXPECT_FALSE(stdfs::exists(homeTrash() + "/info/f5.txt.trashinfo"));
}

}  // namespace
}  // namespace pairwell::testing
