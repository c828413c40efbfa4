// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "WindowFixture.h"
#include "fixtures/ScratchMount.h"

namespace pairwell::testing {
namespace {

// Drives the window's export and folder commands through their menu actions, with recorders in
// place of the dialogs and the shell. The export tests put rows straight into the window's store,
// script the chosen path and the answers, trigger the action, and then compare the written bytes
// and the boxes shown. Rows and answers must be in place before the trigger, because the tests
// look at the result as soon as it returns. A scripted file system later replaces the disk, to
// show that existence checks and writes go through the service the window was given. The last
// tests cover choosing and opening folders and text files.
class ExportTest : public WindowTest {
  protected:
    // Both paths are filled in even for a file on one side; it is the size text that marks a side
    // as having the file. A one-sided entry therefore has one size left unset.
    static CompareEntry Entry(const std::string& rel, bool side1, bool side2, SyncCode code) {
        CompareEntry e;
        e.setFile1("/one/" + rel);
        e.setFile2("/two/" + rel);
        if (side1)
            e.setSize1("1");
        if (side2)
            e.setSize2("2");
        e.setSyncCode(code);
        return e;
    }
    // The path has to be set before the trigger, since the action asks for it while it runs.
    void exportTo(const char* action, const std::string& path) {
        dialogs.chosenPath = path;
        window->findChild<QAction*>(action)->trigger();
    }
    // Builds the expected text of one section: heading, a line with one blank, the paths, another
    // such line, then the count after five blanks. The count comes from the list, so an empty
    // section still ends with a line that says 0.
    static std::string Section(const std::string& heading, std::vector<std::string> paths,
                               const std::string& ending) {
        std::string s = heading + "\r\n \r\n";
        for (const auto& p : paths)
            s += p + "\r\n";
        return s + " \r\n     " + std::to_string(paths.size()) + ending + "\r\n \r\n";
    }
    const std::string rule = std::string(148, '=') + "\r\n";
};

TEST_F(ExportTest, FilesAreWrittenByteForByte) {
    CompareStore& s = window->store();
    s.NewList.append(Entry("a.txt", true, false, SyncCode::CopyToFolder2));
    // The byte 0xE9 followed by a dot is not valid UTF-8. It must reach the file as that single
    // byte, which a detour through a Unicode string could change.
    s.NewList.append(Entry("sub/caf\xe9.txt", true, false, SyncCode::CopyToFolder2));
    // For modified files the proposed action decides the section: replacing in folder 2 lists
    // folder 1's path, and the reverse lists folder 2's. The excluded entry appears in neither
    // section, so each of them counts 1 although the list holds 3 entries.
    s.ChgList.append(Entry("newer1.txt", true, true, SyncCode::ReplaceFolder2));
    s.ChgList.append(
        Entry("turned.txt", true, true, SyncCode::ReplaceFolder1));  // turned around by hand
    s.ChgList.append(Entry("excluded.txt", true, true, SyncCode::Excluded));
    s.SameList.append(Entry("same.txt", true, true, SyncCode::Nothing));
    const std::string new1 =
        Section("New files in folder 1 :  ", {"/one/a.txt", "/one/sub/caf\xe9.txt"},
                " new files in folder 1.");
    const std::string new2 = Section("New files in folder 2 :  ", {}, " new files in folder 2.");
    const std::string mod1 = Section("Modified files in folder 1 :  ", {"/one/newer1.txt"},
                                     " modified files in folder 1.");
    const std::string mod2 = Section("Modified files in folder 2 :  ", {"/two/turned.txt"},
                                     " modified files in folder 2.");
    struct Case {
        const char* action;
        std::string expected;
        const char* saved;
    };
    // The combined export is the new and the modified exports joined, with one more ruled line
    // between them. Same files get a single section with the paths of folder 1.
    const Case cases[] = {
        {"mnuExportNew", new1 + rule + " \r\n" + new2, "New files name has export to file: "},
        {"mnuExportModify", mod1 + rule + " \r\n" + mod2,
         "Modified files name has export to file: "},
        {"mnuExportNewModify",
         new1 + rule + " \r\n" + new2 + " \r\n" + rule + " \r\n" + mod1 + rule + " \r\n" + mod2,
         "New and Modified files name has export to file: "},
        {"mnuExportSame",
         Section("Same files in folder 1 / folder 2 :  ", {"/one/same.txt"}, " same files."),
         "Same files name has export to file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        dialogs.shown.clear();
        std::string path = one.path(std::string(c.action) + ".txt");
        exportTo(c.action, path);
        EXPECT_EQ(TempTree::read(path), c.expected);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.saved + path);
        EXPECT_EQ(dialogs.shown[0].title, "File Saved");
    }
    EXPECT_EQ(dialogs.requests.back().title, "Export file name to a text file");
    EXPECT_EQ(dialogs.requests.back().proposedName, "Same Files");
    EXPECT_EQ(dialogs.requests.back().defaultSuffix, "txt");
}

TEST_F(ExportTest, EmptyListSaysSoWithoutADialog) {
    exportTo("mnuExportNew", one.path("x.txt"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "No data to be export.     ");
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Information);
    // A path was ready to be chosen, yet the save dialog was not opened: the empty list is noticed
    // before a name is asked for.
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(ExportTest, CancelNoAndYes) {
    window->store().SameList.append(Entry("same.txt", true, true, SyncCode::Nothing));
    // An empty optional stands for a cancelled dialog, which must end the export without any box.
    dialogs.chosenPath.reset();
    window->findChild<QAction*>("mnuExportSame")->trigger();
    EXPECT_TRUE(dialogs.shown.empty());

    // The old content is longer than the new export, so a file that was overwritten without being
    // shortened would show a tail of it.
    std::string path = one.file("old.txt", std::string(5000, 'o'));
    dialogs.answerWhenNone = false;
    exportTo("mnuExportSame", path);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "The same filename exist, overwrite it?");
    EXPECT_EQ(dialogs.shown[0].title, "Information");
    EXPECT_EQ(TempTree::read(path), std::string(5000, 'o'));

    dialogs.answerWhenNone = true;
    exportTo("mnuExportSame", path);
    EXPECT_EQ(TempTree::read(path).substr(0, 10), "Same files");
    // Searches for eleven letters 'o' in a row, which the export text does not contain but any
    // sizeable rest of the old file would.
    EXPECT_EQ(TempTree::read(path).find('o' + std::string(10, 'o')), std::string::npos);
}

// The names in a folder, sorted: what an export leaves beside its file.
TEST_F(ExportTest, FailedWriteLeavesTheOldFileAndSaysWhy) {
    // Long enough to overflow the small disk below.
    for (int i = 0; i < 3000; ++i)
        window->store().SameList.append(
            Entry("same" + std::to_string(i) + ".txt", true, true, SyncCode::Nothing));
    const std::string old(4000, 'o');
    struct Case {
        const char* what;
        std::string path;
        std::string folder;  // where the old file lies: nothing else may be left there
        int error;
    };
    // A folder standing at the name: the new file is complete, the rename over it fails.
    one.file("taken/list.txt/inside.txt", old);
    std::vector<Case> cases = {
        {"the folder is missing", one.path("no/such/folder/list.txt"), "", ENOENT},
        {"a folder holds the name", one.path("taken/list.txt"), one.path("taken"), EISDIR},
    };
    // A disk too small for the new file: its bytes cannot all be written and flushed.
    const std::string small = one.folder("small");
    std::optional<ScratchMount> mount;
    // Mounting needs root, so other users run the first two cases alone. The optional lives until
    // the end of the test and keeps the mount available while the cases use it.
    if (geteuid() == 0)
        mount.emplace(ScratchMount::Tmpfs(small, 32));
    if (mount && mount->ok()) {
        one.file("small/list.txt", old);
        ::chmod(one.path("small/list.txt").c_str(), 0640);
        cases.push_back({"the disk is full", one.path("small/list.txt"), small, ENOSPC});
    }
    dialogs.answerWhenNone = true;  // overwrite
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The names are taken before the export, so a temporary file that stays behind shows up as
        // a difference afterwards. An empty folder text means that there is no place to look at.
        const std::vector<std::string> before =
            c.folder.empty() ? std::vector<std::string>{} : TempTree::names(c.folder);
        dialogs.shown.clear();
        exportTo("mnuExportSame", c.path);
        ASSERT_FALSE(dialogs.shown.empty());
        // The last box is looked at because a question about overwriting may come before it.
        EXPECT_EQ(dialogs.shown.back().style, MessageStyle::Critical);
        // The box shows the system's text for the error of the step that failed, so that error
        // must not be lost to the clean-up that follows the failure.
        EXPECT_EQ(dialogs.shown.back().text, std::string(std::strerror(c.error)) + "    ");
        if (c.folder.empty())
            continue;
        EXPECT_EQ(TempTree::names(c.folder), before);  // no temporary file left behind
        if (c.error == ENOSPC) {
            // Comparing inside EXPECT_TRUE keeps thousands of letters out of the failure output.
            EXPECT_TRUE(TempTree::read(c.path) == old);
            struct stat st {};
            ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
            // The mask drops the file type bits and keeps the permissions with the special bits. A
            // failed export must leave the old file's mode alone as well.
            EXPECT_EQ(st.st_mode & 07777, 0640u);
        } else {
            EXPECT_TRUE(TempTree::read(c.path + "/inside.txt") == old);
        }
    }
    // Skipping comes last, so that the other cases have been checked and the report still tells
    // that one of them was left out.
    if (!mount || !mount->ok())
        GTEST_SKIP() << "no small disk could be mounted here: the full-disk case did not run";
}

TEST_F(ExportTest, ReplacementIsAWholeNewFileWithTheOldMode) {
    window->store().SameList.append(Entry("same.txt", true, true, SyncCode::Nothing));
    const std::string path = one.file("out/list.txt", std::string(5000, 'o'));
    ::chmod(path.c_str(), 0604);
    // A second name of the old file: an export written in place would change it too.
    ASSERT_EQ(::link(path.c_str(), one.path("out/alias.txt").c_str()), 0);
    dialogs.answerWhenNone = true;
    exportTo("mnuExportSame", path);
    EXPECT_EQ(TempTree::read(path),
              Section("Same files in folder 1 / folder 2 :  ", {"/one/same.txt"}, " same files."));
    // The second name still leads to the old bytes, so the export put a new file in place of the
    // old one and did not write into it.
    EXPECT_EQ(TempTree::read(one.path("out/alias.txt")), std::string(5000, 'o'));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mode has read for others but none for the group, which a newly created file would hardly
    // get by itself; it must have been taken over from the file replaced.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(TempTree::names(one.path("out")),
              (std::vector<std::string>{"alias.txt", "list.txt"}));
    EXPECT_EQ(dialogs.shown.back().title, "File Saved");
}

// A file system that answers for names it makes up, and records what would be written.
class ScriptedFileSystem : public PosixFileSystem {
  public:
    // Existing entries and reachable folders are two separate sets: a path put into one of them is
    // not known to the other question.
    bool entryExists(const std::string& path) override { return present.count(path) != 0; }
    bool folderReachable(const std::string& path) override { return folders.count(path) != 0; }
    // The call is recorded even when an error is set, so a failed write still counts as an
    // attempt. An empty result means success; any other text is the reason shown to the user.
    std::string writeFileAtomically(const std::string& path, const std::string& content) override {
        written.emplace_back(path, content);
        return writeError;
    }
    std::set<std::string> present, folders;
    std::vector<std::pair<std::string, std::string>> written;
    std::string writeError;
};

TEST_F(ExportTest, TargetAndWriteGoThroughTheFileSystem) {
    ScriptedFileSystem scripted;
    scripted.present = {"/virtual/old.txt"};
    window = std::make_unique<FormMain>(QStringList{},
                                        FormMainServices{&scripted, &dialogs, &shell, settings});
    window->store().SameList.append(Entry("same.txt", true, true, SyncCode::Nothing));
    const std::string content =
        Section("Same files in folder 1 / folder 2 :  ", {"/one/same.txt"}, " same files.");
    struct Case {
        const char* path;
        std::deque<bool> answers;
        std::string writeError;
        std::vector<std::string> shown;  // texts of the boxes, in order
        bool written;
    };
    // A new name is written without a question. An existing one asks first: No ends with one box
    // and no write, Yes writes and gives a second box. In the last row the write is attempted and
    // its reason, with four blanks added, replaces the notice of success.
    const Case cases[] = {
        {"/virtual/new.txt",
         {},
         "",
         {"Same files name has export to file: /virtual/new.txt"},
         true},
        {"/virtual/old.txt", {false}, "", {"The same filename exist, overwrite it?"}, false},
        {"/virtual/old.txt",
         {true},
         "",
         {"The same filename exist, overwrite it?",
          "Same files name has export to file: /virtual/old.txt"},
         true},
        {"/virtual/new.txt", {}, "Disk on fire", {"Disk on fire    "}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.writeError);
        dialogs.shown.clear();
        // Each case brings its own answers, so none is left over from the case before.
        dialogs.answers = c.answers;
        scripted.written.clear();
        scripted.writeError = c.writeError;
        exportTo("mnuExportSame", c.path);
        std::vector<std::string> shown;
        for (const auto& box : dialogs.shown)
            shown.push_back(box.text);
        EXPECT_EQ(shown, c.shown);
        using Written = std::vector<std::pair<std::string, std::string>>;
        // Compares path and content together, and the number of writes with them: one for an
        // attempted export, none after No.
        const Written expected = c.written ? Written{{c.path, content}} : Written{};
        EXPECT_EQ(scripted.written, expected);
    }
}

using FoldersTest = WindowTest;

TEST_F(FoldersTest, BrowsedFolderGetsOneSeparatorAndCancelKeepsTheBox) {
    struct Case {
        std::optional<std::string> chosen;
        const char* action;
        const char* combo;
        QString expected;
    };
    // The rows build on each other: the last one cancels and expects the text that the third put
    // into Combo2. The root "/" and a path that already ends in a separator get no second one.
    const Case cases[] = {
        {"/", "mnuFolder1", "Combo1", "/"},
        {"/media/usb", "mnuFolder1", "Combo1", "/media/usb/"},
        {"/media/usb/", "mnuFolder2", "Combo2", "/media/usb/"},
        {std::nullopt, "mnuFolder2", "Combo2", "/media/usb/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        dialogs.chosenPath = c.chosen;
        window->findChild<QAction*>(c.action)->trigger();
        EXPECT_EQ(find<QComboBox>(c.combo)->currentText(), c.expected);
    }
    // The prompt belongs to the cancelled row, the last to ask; it names the folder by number even
    // though nothing was chosen.
    EXPECT_EQ(dialogs.folderPrompt, "Please select Folder 2:");
    click(find<QPushButton>("CommandBrowse1"));
    EXPECT_EQ(dialogs.folderPrompt, "Please select Folder 1:");
}

TEST_F(FoldersTest, OpenFolderStartsOnlyAnExistingFolder) {
    // A blank text and, further down, a missing path are both refused: two boxes for them, while
    // the list of opened folders stays at the one that exists.
    setFolders(one.root(), "  ");
    window->findChild<QAction*>("mnuOpenFolder1")->trigger();
    EXPECT_EQ(shell.opened, (std::vector<std::string>{one.root()}));
    window->findChild<QAction*>("mnuOpenFolder2")->trigger();
    setFolders(one.path("missing"), "");
    window->findChild<QAction*>("mnuOpenFolder1")->trigger();
    EXPECT_EQ(shell.opened.size(), 1u);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
    // No busy cursor may remain, whether the folder was opened or refused.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FoldersTest, OpenFolderAsksTheFileSystemWhetherTheFolderIsThere) {
    ScriptedFileSystem scripted;
    // Neither path needs to be on the disk: the first is opened only because the scripted file
    // system says that it is reachable, and the second is refused because it does not.
    scripted.folders = {"/virtual/there"};
    window = std::make_unique<FormMain>(QStringList{},
                                        FormMainServices{&scripted, &dialogs, &shell, settings});
    setFolders("/virtual/there", "/virtual/gone");
    window->findChild<QAction*>("mnuOpenFolder1")->trigger();
    window->findChild<QAction*>("mnuOpenFolder2")->trigger();
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"/virtual/there"}));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Folder 2 is not an existing folder:\r\n/virtual/gone    ");
}

TEST_F(FoldersTest, OpenTextFileHandsTheChosenFileToTheEditor) {
    // Cancelling the dialog must not start the editor, not even with an empty name.
    dialogs.chosenPath.reset();
    window->findChild<QAction*>("mnuOpen")->trigger();
    EXPECT_TRUE(shell.opened.empty());
    // The chosen path has blanks around it and must arrive at the shell without them.
    dialogs.chosenPath = "  " + one.file("list.txt") + " ";
    window->findChild<QAction*>("mnuOpen")->trigger();
    EXPECT_EQ(shell.opened, (std::vector<std::string>{one.path("list.txt")}));
    EXPECT_EQ(dialogs.requests.back().title, "Select a text file");
}

}  // namespace
}  // namespace pairwell::testing
