#include <QApplication>

#include "WindowFixture.h"

namespace pairwell::testing {
namespace {

class ExportTest : public WindowTest {
  protected:
    static CompareEntry Entry(const std::string& rel, bool side1, bool side2, SyncCode code) {
        CompareEntry e;
        e.File1 = "/one/" + rel;
        e.File2 = "/two/" + rel;
        if (side1)
            e.Size1 = "1";
        if (side2)
            e.Size2 = "2";
        e.SyncCode = code;
        return e;
    }
    void exportTo(const char* action, const std::string& path) {
        dialogs.chosenPath = path;
        window->findChild<QAction*>(action)->trigger();
    }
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
    s.NewList.append(Entry("sub/caf\xe9.txt", true, false, SyncCode::CopyToFolder2));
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
    EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(ExportTest, CancelNoAndYes) {
    window->store().SameList.append(Entry("same.txt", true, true, SyncCode::Nothing));
    dialogs.chosenPath.reset();
    window->findChild<QAction*>("mnuExportSame")->trigger();
    EXPECT_TRUE(dialogs.shown.empty());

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
    EXPECT_EQ(TempTree::read(path).find('o' + std::string(10, 'o')), std::string::npos);
}

TEST_F(ExportTest, FailedWriteLeavesTheOldFileAndSaysWhy) {
    window->store().SameList.append(Entry("same.txt", true, true, SyncCode::Nothing));
    exportTo("mnuExportSame", one.path("no/such/folder/list.txt"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Critical);
    EXPECT_TRUE(dialogs.shown[0].text.ends_with("    "));
}

using FoldersTest = WindowTest;

TEST_F(FoldersTest, BrowsedFolderGetsOneSeparatorAndCancelKeepsTheBox) {
    struct Case {
        std::optional<std::string> chosen;
        const char* action;
        const char* combo;
        QString expected;
    };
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
    EXPECT_EQ(dialogs.folderPrompt, "Please select Folder 2:");
    click(find<QPushButton>("CommandBrowse1"));
    EXPECT_EQ(dialogs.folderPrompt, "Please select Folder 1:");
}

TEST_F(FoldersTest, OpenFolderStartsOnlyAnExistingFolder) {
    setFolders(one.root(), "  ");
    window->findChild<QAction*>("mnuOpenFolder1")->trigger();
    EXPECT_EQ(shell.opened, (std::vector<std::string>{one.root()}));
    window->findChild<QAction*>("mnuOpenFolder2")->trigger();
    setFolders(one.path("missing"), "");
    window->findChild<QAction*>("mnuOpenFolder1")->trigger();
    EXPECT_EQ(shell.opened.size(), 1u);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FoldersTest, OpenTextFileHandsTheChosenFileToTheEditor) {
    dialogs.chosenPath.reset();
    window->findChild<QAction*>("mnuOpen")->trigger();
    EXPECT_TRUE(shell.opened.empty());
    dialogs.chosenPath = "  " + one.file("list.txt") + " ";
    window->findChild<QAction*>("mnuOpen")->trigger();
    EXPECT_EQ(shell.opened, (std::vector<std::string>{one.path("list.txt")}));
    EXPECT_EQ(dialogs.requests.back().title, "Select a text file");
}

}  // namespace
}  // namespace pairwell::testing
