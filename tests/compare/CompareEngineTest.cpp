// SPDX-License-Identifier: GPL-3.0-or-later
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "compare/CompareFixture.h"
#include "compare/FileClassifier.h"
#include "compare/HomeTrash.h"

namespace pairwell::testing {
namespace {

// The real file system answering who a folder is and where it really lies, as the kernel
// tells it: stat with links followed, and realpath.
class ResolvingFileSystem : public PosixFileSystem {
  public:
    // Device and inode together name a folder: inode numbers are only unique within one device. A
    // path that is missing, or that leads to something other than a folder, has no identity.
    std::optional<FolderIdentity> folderIdentity(const std::string& path) override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return std::nullopt;
        return FolderIdentity{static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
    }
    // The result has no separator at its end, except for "/" itself. A path that cannot be
    // resolved gives an empty string, so callers must tell that apart from a folder. The buffer
    // has PATH_MAX bytes because realpath demands that much from its caller.
    std::string resolvedFolder(const std::string& path) override {
        char buffer[PATH_MAX];
        return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
    }
};

class ValidationTest : public CompareFixture {
  protected:
    ResolvingFileSystem resolving;
};

TEST_F(ValidationTest, ChecksInOrderAndStopsAtTheFirstFailure) {
    std::string a = one.root();
    std::string b = two.root();
    // The tree's root ends in a separator; this is the same folder without it, which must not pass
    // as a second one.
    std::string aNoSep = a.substr(0, a.size() - 1);
    // Exists but is a file, so it has to be refused with the same words as a missing folder.
    std::string file = one.file("plain.txt");
    struct Case {
        std::string text1, text2, message;
    };
    // The first row breaks the rule for both texts, and only folder 1 is named, because the checks
    // stop there. The row with blanks around the same path shows that texts are trimmed before the
    // two folders are compared.
    const Case cases[] = {
        {"", "", "Please enter 'Folder 1' !    "},
        {"   ", b, "Please enter 'Folder 1' !    "},
        {a, "  ", "Please enter 'Folder 2' !    "},
        {" " + a + " ", a, "'Folder 1' and 'Folder 2' are same folder !    "},
        {"/no/such/folder", b, "Folder 1 did not exist!    "},
        {file, b, "Folder 1 did not exist!    "},
        {a, "/no/such/folder", "Folder 2 did not exist!    "},
        {a, aNoSep, "'Folder 1' and 'Folder 2' are same folder !    "},
        {" " + a, b, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text1 + "' '" + c.text2 + "'");
        FolderValidation v = ValidateFolders(c.text1, c.text2, resolving);
        EXPECT_EQ(v.message, c.message);
        // The folders are looked at only when the check passed. The validated one ends in a
        // separator, while the trimmed text is what was typed without its outer blanks.
        if (v.ok()) {
            EXPECT_EQ(v.Folder1, a);
            EXPECT_EQ(v.trimmed1, TrimBlanks(c.text1));
        }
    }
}

TEST_F(ValidationTest, OverlappingRootsAreRefusedOnTheResolvedFolders) {
    const std::string base = one.root();
    const std::string A = base + "A";
    one.folder("A/inner");
    one.folder("B");
    // Its path begins with the whole path of A although it lies beside it, so a plain test for a
    // common start of the texts would wrongly call it inside.
    one.folder("A2");
    // The first argument is the target, the second the link's name below the tree's root.
    one.symlink(A, "link-to-A");
    one.symlink(A + "/inner", "link-to-inner");
    const std::string same = "'Folder 1' and 'Folder 2' are same folder !    ";
    const std::string twoInOne = "'Folder 2' is inside 'Folder 1' !    ";
    const std::string oneInTwo = "'Folder 1' is inside 'Folder 2' !    ";
    struct Case {
        std::string text1, text2, message;
    };
    // The row "link-to-inner/.." must end up at A, the parent of the link's target; dropping the
    // two parts from the text would give the base folder instead. The row with "/" covers a root
    // that already ends in its separator, where adding one more would match nothing.
    const Case cases[] = {
        {A, A, same},
        {A, A + "/", same},
        {A, A + "/inner", twoInOne},
        {A + "/inner", A, oneInTwo},
        {A, base + "link-to-A", same},
        {A, A + "/../A", same},
        {base + "link-to-A", A + "/inner", twoInOne},
        {A, base + "link-to-inner", twoInOne},
        {base + "link-to-inner/..", A, same},
        {"/", A, twoInOne},
        {A, base + "B", ""},
        {A, base + "A2", ""},
        {A + "2", A, ""},
    };
    // The platform's own answers take the same table once it gives folder identities.
    std::vector<FileSystemServices*> systems{&resolving};
    // Joins only if it knows the identity of a folder that surely exists; a platform that cannot
    // answer is left out of the table, not failed by it.
    if (posix.folderIdentity(one.root()))
        systems.push_back(&posix);
    for (FileSystemServices* system : systems) {
        for (const Case& c : cases) {
            SCOPED_TRACE("'" + c.text1 + "' '" + c.text2 + "'" +
                         (system == &posix ? " (platform)" : ""));
            EXPECT_EQ(ValidateFolders(c.text1, c.text2, *system).message, c.message);
        }
    }
}

TEST_F(ValidationTest, ExactTextsNameTheFolderWithItsBlanks) {
    // A folder whose name ends in a blank, next to one named the same without it, so that trimming
    // would lead to the wrong folder and not merely to a missing one.
    const std::string blank = one.folder("A ");
    one.folder("A");
    const std::string A = one.path("A");
    struct Case {
        std::string text1, text2, message, folder1;
    };
    // A blank in front changes the path as well, and nothing exists under it. Texts made of blanks
    // alone still count as not entered, even when taken exactly. In the third row the two names
    // differ by the blank only and are two separate folders, so there is no message.
    const Case cases[] = {
        {A + " ", two.root(), "", A + " /"},
        {" " + A, two.root(), "Folder 1 did not exist!    ", ""},
        {A, A + " ", "", A + "/"},
        {"", two.root(), "Please enter 'Folder 1' !    ", ""},
        {"   ", two.root(), "Please enter 'Folder 1' !    ", ""},
        {A, " ", "Please enter 'Folder 2' !    ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text1 + "' '" + c.text2 + "'");
        // Exact keeps the blanks, so "A " is checked as the folder "A /" and not as "A/".
        FolderValidation v = ValidateFolders(c.text1, c.text2, resolving, FolderText::Exact);
        EXPECT_EQ(v.message, c.message);
        if (v.ok()) {
            EXPECT_EQ(v.Folder1, c.folder1);
        }
    }
    // Typed texts keep losing their blanks: "A " is the folder A there.
    EXPECT_EQ(ValidateFolders(blank, two.root(), resolving).Folder1, A + "/");
}

TEST_F(ValidationTest, BindMountOfARootIsTheSameFolder) {
    const std::string A = one.folder("A");
    one.folder("A/inner");
    const std::string view = one.folder("view");
    // A bind mount has no link to resolve: only the folder's identity tells.
    const bool mounted = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount(A.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Each step needs the ones before it: root's rights, then a mount namespace of its own, then
    // private mounts so that nothing spreads to the rest of the system, and only then the bind.
    // The first refusal ends the chain and the test is skipped.
    if (!mounted)
        GTEST_SKIP() << "a bind mount was refused here";
    // The two paths resolve to different texts, yet both lead to one device and inode.
    EXPECT_EQ(ValidateFolders(A, view, resolving).message,
              "'Folder 1' and 'Folder 2' are same folder !    ");
    // Neither path is a start of the other here. The overlap shows only when the folders above
    // view/inner are compared with A by identity as well.
    EXPECT_EQ(ValidateFolders(A, view + "/inner", resolving).message,
              "'Folder 2' is inside 'Folder 1' !    ");
    EXPECT_EQ(ValidateFolders(view + "/inner", A, resolving).message,
              "'Folder 1' is inside 'Folder 2' !    ");
    // Takes the mount away so that the path leads to the plain folder again; MNT_DETACH does so
    // even if something still uses it.
    umount2(view.c_str(), MNT_DETACH);
}

// Records what the comparison asks of the platform about its roots, in order.
class RootRecordingFileSystem : public PosixFileSystem {
  public:
    // Notes that a listing took place but not of which folder, then does the real work, so the
    // comparison runs as usual.
    bool enumerate(const std::string& folder, const Visitor& visit) override {
        calls.push_back("enumerate");
        return PosixFileSystem::enumerate(folder, visit);
    }
    // Records the call only and passes nothing on to the base class.
    void bindRoots(const std::string& folder1, const std::string& folder2) override {
        calls.push_back("bind " + folder1 + " " + folder2);
    }
    // Answers with default traits, so what the comparison learns about the roots does not depend
    // on the disk the test runs on.
    RootTraits rootTraits(const std::string& root) override {
        calls.push_back("traits " + root);
        return {};
    }
    std::vector<std::string> calls;
};

TEST_F(ValidationTest, ComparisonBindsItsRootsOnceBeforeAnyListing) {
    one.file("a.txt");
    two.file("s/b.txt");
    RootRecordingFileSystem recording;
    fs = &recording;
    compare();
    // An assertion, not an expectation, as the lines below read the entries up to index 3. Four is
    // the least there can be: one bind, two traits and a first listing.
    ASSERT_GE(recording.calls.size(), 4u);
    EXPECT_EQ(recording.calls[0], "bind " + one.root() + " " + two.root());
    EXPECT_EQ(std::count_if(recording.calls.begin(), recording.calls.end(),
                            [](const std::string& c) { return c.starts_with("bind"); }),
              1);
    EXPECT_EQ(std::count_if(recording.calls.begin(), recording.calls.end(),
                            [](const std::string& c) { return c.starts_with("traits"); }),
              2);
    // With the bind at 0 and the two traits at 1 and 2, the first listing can come no earlier than
    // this.
    EXPECT_EQ(recording.calls[3], "enumerate");
    // The window walks without the count: the roots are bound all the same.
    recording.calls.clear();
    // The lists are emptied because the second walk would otherwise add to the results of the
    // first.
    store.ResetLists();
    engine().WalkAndJoin();
    ASSERT_FALSE(recording.calls.empty());
    EXPECT_TRUE(recording.calls[0].starts_with("bind"));
}

TEST(TopTrashFolderTest, OnlyTrashFoldersRightBelowTheRoot) {
    struct Case {
        std::string below;
        bool inTrash;
    };
    // Paths are relative to the root. A match needs the trash folder as the first part, something
    // below it, and either the plain name or a dash followed by digits only: "-1000" counts, a
    // bare "-" and "-10x" do not.
    const Case cases[] = {
        {".Trash/1000/files/a.txt", true},
        {".Trash-1000/files/a.txt", true},
        {".Trash-0/info/a.txt.trashinfo", true},
        {".Trash", false},  // a file of that name
        {".Trash-1000", false},
        {".Trash-/a.txt", false},
        {".Trash-10x/a.txt", false},
        {".Trashcan/a.txt", false},
        {"sub/.Trash-1000/a.txt", false},
        {"a.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below);
        EXPECT_EQ(InTopTrashFolder(c.below), c.inTrash);
    }
}

class TrashFolderTest : public CompareFixture {};

// Each file lies in one tree only, so each that takes part ends up in the list of new files; that
// makes this list a full record of what was compared.
TEST_F(TrashFolderTest, TrashedFilesTakeNoPartWhereSyncsMayTrash) {
    one.file(".Trash-1000/files/gone.txt");
    one.file(".Trash-1000/info/gone.txt.trashinfo");
    // The same name as a trash folder, but one level down, where it is an ordinary folder and must
    // be kept.
    one.file("sub/.Trash-1000/kept.txt");
    one.file("plain.txt");
    two.file(".Trash/1000/files/old.txt");
    two.file(".Trashcan/kept2.txt");
    // A root that holds the home folder holds the home trash too.
    one.file("home/.local/share/Trash/files/home.txt");
    // Starts like the home trash's path but is another folder, so the path has to match up to a
    // whole name.
    one.file("home/.local/share/Trash2/kept3.txt");
    // The full path in the spelling of the root, without a separator at the end.
    options.homeTrash = one.root() + "home/.local/share/Trash";
    // The same trees are compared twice, first with the trash taking part. That run proves that
    // the files missing from the second were left out by the option.
    for (bool leaveOut : {false, true}) {
        SCOPED_TRACE(leaveOut);
        // Without this the second pass would still hold the rows of the first.
        store.ResetLists();
        options.leaveOutTrash = leaveOut;
        compare();
        std::vector<std::string> found;
        store.NewList.forEach([&](const CompareEntry& e) {
            // A row has a path for both sides even if one file is missing. A copy towards folder 2
            // means the file is in folder 1, so its path is cut by that root's length, otherwise
            // by the other's.
            const std::string path = e.HasPath(0) && e.SyncCode() == SyncCode::CopyToFolder2
                                         ? e.File1().substr(one.root().size())
                                         : e.File2().substr(two.root().size());
            found.push_back(path);
        });
        std::sort(found.begin(), found.end());
        // In byte order, as sorted above: "-" comes before "/", and "/" before "c". Of these eight
        // files the option takes out four: two below .Trash-1000, one below .Trash and one in the
        // home trash.
        const std::vector<std::string> all = {".Trash-1000/files/gone.txt",
                                              ".Trash-1000/info/gone.txt.trashinfo",
                                              ".Trash/1000/files/old.txt",
                                              ".Trashcan/kept2.txt",
                                              "home/.local/share/Trash/files/home.txt",
                                              "home/.local/share/Trash2/kept3.txt",
                                              "plain.txt",
                                              "sub/.Trash-1000/kept.txt"};
        const std::vector<std::string> kept = {".Trashcan/kept2.txt",
                                               "home/.local/share/Trash2/kept3.txt", "plain.txt",
                                               "sub/.Trash-1000/kept.txt"};
        EXPECT_EQ(found, leaveOut ? kept : all);
    }
}

// The home trash is left out by its path as the comparison meets it: a root given through a link
// to the home folder spells it below the link.
TEST(HomeTrashAsComparedTest, SpeltBelowTheRootThatHoldsIt) {
    TempTree home;
    home.file("share/Trash/files/a.txt");
    home.folder("elsewhere");
    // A link to the data folder itself, so that the trash lies right below a root; the other link
    // leads one level higher.
    home.symlink(home.root() + "share", "link-to-share");
    home.symlink(home.root(), "link-to-home");
    const char* const saved = std::getenv("XDG_DATA_HOME");
    // Copied because a later setenv may make the pointer from getenv invalid; after that the
    // pointer only tells whether the variable was set at all.
    const std::string savedValue = saved ? saved : "";
    // The trash is looked for in the folder Trash below this variable's folder, so the test points
    // it into its own tree and leaves the user's alone.
    setenv("XDG_DATA_HOME", home.path("share").c_str(), 1);
    PosixFileSystem fs;
    const std::string trash = home.path("share/Trash");
    struct Case {
        const char* name;
        std::string folder1;
        std::string folder2;
        std::string expected;
    };
    // Both roots are tried, the second as well as the first. The part of the trash's path that
    // lies below the matching root is put behind the root as it was given: "link-to-home/" and
    // "share/Trash" become one path. If neither root holds the trash, its own path comes back
    // unchanged.
    const Case cases[] = {
        {"a root holding it, as it is", home.root(), home.path("elsewhere"), trash},
        {"a root through a link", home.path("link-to-home/"), home.path("elsewhere"),
         home.path("link-to-home/share/Trash")},
        {"the second root through a link", home.path("elsewhere"), home.path("link-to-share"),
         home.path("link-to-share/Trash")},
        {"no root holds it", home.path("elsewhere"), home.path("elsewhere"), trash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An expectation lets the test go on after a mismatch, so the environment is still
        // restored at the end.
        EXPECT_EQ(HomeTrashAsCompared(fs, c.folder1, c.folder2), c.expected);
    }
    // The folder named here does not exist, so there is nothing to resolve; the path is expected
    // back as it was put together.
    setenv("XDG_DATA_HOME", home.path("share/none").c_str(), 1);
    EXPECT_EQ(HomeTrashAsCompared(fs, home.root(), home.path("elsewhere")),
              home.path("share/none/Trash"));
    // Puts the process back as it was found. A variable that was not set is removed and not set to
    // an empty text, since the two are different states.
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace pairwell::testing
