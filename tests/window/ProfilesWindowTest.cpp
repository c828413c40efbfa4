// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

#include "WindowFixture.h"
#include "profiles/IniSettingsBackend.h"
#include "profiles/SettingsStore.h"

namespace pairwell::testing {
namespace {

// Works the main window through its widgets and checks which folder pairs, filters, ignore rules
// and switches a later window gets back. The settings slots P0, P1 and so on are the shared state:
// some tests fill them through a SettingsStore before makeWindow() and then read the boxes and
// labels, others act in the window and read the slots back. A slot's text joins its fields with
// ten equals signs: Folder 1, Folder 2, extensions, filter mode, then the switches. A restart is
// played by building another window on the same settings, so settings have to be in place before
// makeWindow().
class ProfilesWindowTest : public WindowTest {
  protected:
    // Runs the filter dialog through the label: answer() works the open dialog and closes it.
    void editFilter(const std::function<void(QDialog&)>& answer) {
        // The timer has to be queued before the click: the click does not return until the modal
        // dialog closes, so the callback can only run from the dialog's own event loop. An answer
        // that left the dialog open would hang the test. A failed ASSERT here leaves only the
        // lambda, not the calling test.
        QTimer::singleShot(0, [answer] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            answer(*dialog);
        });
        QTest::mouseClick(label("LabelFileFilter"), Qt::LeftButton);
    }
    static void ChooseOnly(QDialog& d, const char* typed) {
        // QRadioButton reacts only within its indicator and text. The default click lands in the
        // widget's centre, which can miss both when the button is wider than its text, so the
        // click is aimed near the left edge.
        QTest::mouseClick(d.findChild<QRadioButton*>("OptionOnly"), Qt::LeftButton, {},
                          QPoint(4, 4));
        // The typed extension counts only once Command1 has added it, so that click comes before
        // CommandOK. Capitals are fine: "TXT" comes back as "/txt".
        QTest::keyClicks(d.findChild<QLineEdit*>("TextAddto"), typed);
        d.findChild<QPushButton*>("Command1")->click();
        d.findChild<QPushButton*>("CommandOK")->click();
    }
    QComboBox* combo(int side) { return find<QComboBox>(side == 1 ? "Combo1" : "Combo2"); }
};

TEST_F(ProfilesWindowTest, PairAndFilterComeBackAfterARestart) {
    std::string iniPath = one.path("settings/profiles.ini");
    IniSettingsBackend ini(QString::fromStdString(iniPath));
    // The window is built on whatever settings points to at that moment, so this precedes
    // makeWindow().
    settings = &ini;
    makeWindow();
    // Only keep.txt passes the filter set below. Without it skip.bin would count as new too, as
    // would the ini file, whose path lies inside the same tree.
    one.file("keep.txt");
    one.file("skip.bin");
    setFolders(one.root(), two.root());
    editFilter([](QDialog& d) { ChooseOnly(d, "TXT"); });
    EXPECT_EQ(text("LabelFileFilter"), "Only sync files with extensions:  .txt");
    clickCompare();
    EXPECT_EQ(window->store().NewCount(), 1);  // the filter took part in the comparison

    // The first window goes before a second backend opens the same path, so the values checked
    // below have come through the file and not from the old window.
    window.reset();
    IniSettingsBackend reopened(QString::fromStdString(iniPath));
    settings = &reopened;
    makeWindow();
    ASSERT_EQ(combo(1)->count(), 1);
    EXPECT_EQ(combo(1)->currentText().toStdString(), TrimBlanks(one.root()));
    EXPECT_EQ(combo(2)->currentText().toStdString(), two.root());
    // Extensions are kept with a leading slash each and shown with a dot: "/txt" here, ".txt" in
    // the label. Mode 1 means only these extensions, mode 0 all but these.
    EXPECT_EQ(window->filter().FilterExts(), "/txt");
    EXPECT_EQ(window->filter().FilterMode(), 1);
    EXPECT_EQ(text("LabelFileFilter"), "Only sync files with extensions:  .txt");
}

TEST_F(ProfilesWindowTest, IgnoreRulesLeaveTheirFilesOutAndComeBackWithThePair) {
    TempTree settingsFolder;  // beside the trees: a file in them would be compared
    std::string iniPath = settingsFolder.path("profiles.ini");
    IniSettingsBackend ini(QString::fromStdString(iniPath));
    settings = &ini;
    makeWindow();
    one.file("node_modules/x.js");
    one.file("node_modules/lib/y.js");
    one.file("a.tmp");
    one.file("keep.txt");
    two.file("node_modules/z.js");
    // Three lines but two rules: the line starting with # is a comment, hence the "2 ignore rules"
    // expected in the label.
    const QString rules = QStringLiteral("# tools\nnode_modules/\n*.tmp\n");
    // Only the files the comparison lists, by their paths below the roots.
    const auto listed = [this] {
        std::vector<std::string> names;
        for (const CompareTable* list :
             {&window->store().NewList, &window->store().ChgList, &window->store().SameList})
            for (std::int32_t i = 0; i < list->count(); ++i) {
                const CompareEntry& e = (*list)[i];
                // An entry found only in Folder 2 has an empty File1, so its name is taken from
                // File2.
                const std::string path = e.File1().empty() ? e.File2() : e.File1();
                // Keeps what follows the last slash, so node_modules/lib/y.js would be listed as
                // y.js. Without a slash, npos + 1 wraps to 0 and the whole path stays.
                names.push_back(path.substr(path.rfind('/') + 1));
            }
        return names;
    };
    setFolders(one.root(), two.root());
    editFilter([&rules](QDialog& d) {
        d.findChild<QPlainTextEdit*>("TextIgnore")->setPlainText(rules);
        d.findChild<QPushButton*>("CommandOK")->click();
    });
    EXPECT_EQ(text("LabelFileFilter"), "Sync all type of file, 2 ignore rules.");
    clickCompare();
    // The folder rule covers nested files (lib/y.js) and both sides: z.js exists only in Folder 2
    // and is left out as well.
    EXPECT_EQ(listed(), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(window->store().NewCount(), 1);

    QString shown;
    // Opened only to read the text, then left through Command3, the cancel button. The rules must
    // come back character for character, comment line and last newline included.
    editFilter([&shown](QDialog& d) {
        shown = d.findChild<QPlainTextEdit*>("TextIgnore")->toPlainText();
        d.findChild<QPushButton*>("Command3")->click();
    });
    EXPECT_EQ(shown, rules);

    window.reset();
    IniSettingsBackend reopened(QString::fromStdString(iniPath));
    settings = &reopened;
    makeWindow();
    EXPECT_EQ(window->ignoreText(), rules.toStdString());
    EXPECT_EQ(text("LabelFileFilter"), "Sync all type of file, 2 ignore rules.");
    // Emptied so that the text read before the restart cannot satisfy the next check if the dialog
    // never opens.
    shown.clear();
    editFilter([&shown](QDialog& d) {
        shown = d.findChild<QPlainTextEdit*>("TextIgnore")->toPlainText();
        d.findChild<QPushButton*>("Command3")->click();
    });
    EXPECT_EQ(shown, rules);
    clickCompare();
    EXPECT_EQ(listed(), std::vector<std::string>{"keep.txt"});
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ProfilesWindowTest, AStoredBadIgnoreRuleComparesNothing) {
    one.file("keep.txt");
    SettingsStore store(memorySettings);
    const std::string key = "SOFTWARE\\ZivavaZiruFolderCS1993\\P0";
    store.CreateRegKey(key);
    // The twenty equals signs are two separators around an empty extensions field; the closing 0
    // is the filter mode.
    store.SetRegValue(key, "",
                      TrimBlanks(one.root()) + "==========" + two.root() + "====================0");
    store.SetRegValue(key, "IgnoreRules", "*.o\nsrc/[abc\n");
    makeWindow();
    clickCompare();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.starts_with("The ignore rule on line 2 is not valid: "))
        << dialogs.shown[0].text;
    // keep.txt exists only in Folder 1, so a comparison that had gone ahead would have counted 1.
    EXPECT_EQ(window->store().NewCount(), 0);
    EXPECT_FALSE(window->comparing());
    EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
}

TEST_F(ProfilesWindowTest, CancelledFilterDialogStillFilesThePair) {
    setFolders("/a/one", "/b/two");
    editFilter([](QDialog& d) { d.findChild<QPushButton*>("Command3")->click(); });
    EXPECT_EQ(window->filter().FilterExts(), "");
    SettingsStore store(memorySettings);
    // No comparison has run and the dialog was cancelled, yet the pair is in P0 with no extensions
    // and mode 0.
    EXPECT_EQ(store.GetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P0", ""),
              "/a/one==========/b/two====================0");
}

TEST_F(ProfilesWindowTest, CommandLineRunKeepsStoredPairs) {
    SettingsStore store(memorySettings);
    store.CreateRegKey("SOFTWARE\\ZivavaZiruFolderCS1993\\P0");
    store.SetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P0", "", "/stored/a==========/stored/b");
    // Both folders travel in a single argument, separated by a comma.
    makeWindow({QString::fromStdString(one.root() + "," + two.root())});
    EXPECT_EQ(combo(1)->count(), 0);  // the history is not loaded in such a run
    clickCompare();
    // Although the history was not loaded, the new pair must not land on P0: it goes to the next
    // free slot, P1.
    EXPECT_EQ(store.GetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P0", ""),
              "/stored/a==========/stored/b");
    EXPECT_EQ(store.GetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P1", ""),
              TrimBlanks(one.root()) + "==========" + two.root() + "====================0");
}

TEST_F(ProfilesWindowTest, PickingAFolder1EntryRestoresItsPartnerAndFilter) {
    SettingsStore store(memorySettings);
    // The first slot has no filter fields at all, the second allows only two extensions and the
    // third excludes one.
    const char* slotTexts[] = {"/a1==========/b1", "/a2==========/b2==========/jpg/png==========1",
                               "/a3==========/b3==========/tmp==========0"};
    for (int i = 0; i < 3; ++i) {
        std::string key = "SOFTWARE\\ZivavaZiruFolderCS1993\\P" + std::to_string(i);
        store.CreateRegKey(key);
        store.SetRegValue(key, "", slotTexts[i]);
    }
    makeWindow();
    ASSERT_EQ(combo(1)->count(), 3);
    EXPECT_EQ(combo(2)->currentText(), "/b1");
    // A key press makes QComboBox emit activated(), which setCurrentIndex() would not.
    QTest::keyClick(combo(1), Qt::Key_Down);  // a pick from the list, as a person makes it
    EXPECT_EQ(combo(2)->currentText(), "/b2");
    EXPECT_EQ(text("LabelFileFilter"), "Only sync files with extensions:  .jpg .png");
    QTest::keyClick(combo(1), Qt::Key_Down);
    EXPECT_EQ(combo(2)->currentText(), "/b3");
    EXPECT_EQ(text("LabelFileFilter"), "Sync all files excluding:  .tmp");
    EXPECT_EQ(label("LabelFileFilter")->toolTip(), "Copy all files excluding:  .tmp");
}

TEST_F(ProfilesWindowTest, HourShiftIsRememberedPerPairBesideItsFilter) {
    QAction* shift = window->findChild<QAction*>("mnuIgnoreHourShift");
    ASSERT_NE(shift, nullptr);
    EXPECT_TRUE(shift->isCheckable());
    EXPECT_FALSE(shift->isChecked());  // off with no history

    SettingsStore store(memorySettings);
    const std::string key0 = "SOFTWARE\\ZivavaZiruFolderCS1993\\P0";
    const std::string key1 = "SOFTWARE\\ZivavaZiruFolderCS1993\\P1";
    store.CreateRegKey(key0);
    store.SetRegValue(key0, "", "/a1==========/b1==========/jpg==========1==========1");
    store.CreateRegKey(key1);
    // This text stops after the filter mode; the missing hour shift field reads as off.
    store.SetRegValue(key1, "", "/a2==========/b2==========/png==========0");  // older form
    makeWindow();
    // makeWindow() replaced the window, so the action found earlier belongs to the old one and has
    // to be looked up again.
    shift = window->findChild<QAction*>("mnuIgnoreHourShift");
    EXPECT_TRUE(shift->isChecked());
    QTest::keyClick(combo(1), Qt::Key_Down);
    EXPECT_FALSE(shift->isChecked());
    EXPECT_EQ(text("LabelFileFilter"), "Sync all files excluding:  .png");

    shift->trigger();  // the user's click stores it for the pair in the boxes
    EXPECT_TRUE(shift->isChecked());
    EXPECT_EQ(store.GetRegValue(key1, ""), "/a2==========/b2==========/png==========0==========1");
    QTest::keyClick(combo(1), Qt::Key_Up);
    shift->trigger();
    // Switching off drops the last field rather than writing 0, which leaves the older four-field
    // form.
    EXPECT_EQ(store.GetRegValue(key0, ""), "/a1==========/b1==========/jpg==========1");
    QTest::keyClick(combo(1), Qt::Key_Down);
    EXPECT_TRUE(shift->isChecked());

    // A comparison files its pair with the choice in force.
    setFolders(one.root(), two.root());
    // setFolders() changes only the folders. The filter /png with mode 0 and the hour shift still
    // come from the pair picked last, and P2 is filed with them.
    clickCompare();
    EXPECT_EQ(store.GetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P2", ""),
              TrimBlanks(one.root()) + "==========" + two.root() +
                  "==========/png==========0==========1");
}

TEST_F(ProfilesWindowTest, MemorySwitchesAreRestoredAndStoredWithThePair) {
    // Each switch has its own field after the hour shift's; a click keeps the others' fields.
    const std::string key0 = "SOFTWARE\\ZivavaZiruFolderCS1993\\P0";
    const std::string key1 = "SOFTWARE\\ZivavaZiruFolderCS1993\\P1";
    const struct {
        const char* action;
        // The fields run hour shift, remember, keep, confirm, and off fields at the end are not
        // written. The second pair starts at 0, 0, 1: clicking remember gives 0, 1, 1, clicking
        // confirm gives 0, 0, 1, 1, and clicking keep turns the last one off, so nothing is left.
        const char* switchesAfterClick;  // the second pair's switch fields
    } cases[] = {
        {"mnuRememberLastSync", "==========0==========1==========1"},
        {"mnuKeepReplacedInTrash", ""},
        {"mnuConfirmBeforeSync", "==========0==========0==========1==========1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // Starts each case with empty settings; otherwise the P2 filed by the case before would
        // still be there.
        memorySettings = MemorySettingsBackend();
        SettingsStore store(memorySettings);
        store.CreateRegKey(key0);
        store.SetRegValue(
            key0, "", "/a1==========/b1==========/jpg==========1==========1==========1==========1");
        store.CreateRegKey(key1);
        store.SetRegValue(
            key1, "", "/a2==========/b2==========/png==========0==========0==========0==========1");
        makeWindow();
        QAction* remember = window->findChild<QAction*>("mnuRememberLastSync");
        QAction* keep = window->findChild<QAction*>("mnuKeepReplacedInTrash");
        ASSERT_NE(remember, nullptr);
        ASSERT_NE(keep, nullptr);
        EXPECT_TRUE(remember->isCheckable() && keep->isCheckable());
        EXPECT_TRUE(remember->isChecked() && keep->isChecked());
        QTest::keyClick(combo(1), Qt::Key_Down);
        EXPECT_FALSE(remember->isChecked());
        EXPECT_TRUE(keep->isChecked());

        window->findChild<QAction*>(c.action)->trigger();
        const std::string filter = "==========/png==========0";
        EXPECT_EQ(store.GetRegValue(key1, ""), "/a2==========/b2" + filter + c.switchesAfterClick);
        QTest::keyClick(combo(1), Qt::Key_Up);  // each pair keeps its own
        EXPECT_TRUE(remember->isChecked() && keep->isChecked());
        // Returns to the second pair, so that the switches in force for the comparison are the
        // ones just clicked.
        QTest::keyClick(combo(1), Qt::Key_Down);

        // A comparison files its pair with the switches in force.
        setFolders(one.root(), two.root());
        clickCompare();
        EXPECT_EQ(
            store.GetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P2", ""),
            TrimBlanks(one.root()) + "==========" + two.root() + filter + c.switchesAfterClick);
    }
}

TEST_F(ProfilesWindowTest, TaskListPairsAreOfferedAtStart) {
    // The program's folder becomes the tree that receives MOVRA.tkl. Both are set up before
    // makeWindow(), because the list is read at start.
    shell.program = one.root().substr(0, one.root().size() - 1);
    std::string line = "/data/src*.*,/data/dst";
    // Counting from 0, the line already holds fields 0 and 1, and the loop adds 2 to 22. Field 12
    // supplies the "Daily" in the expected /data/dst/Backup_Daily, while the *.* after the source
    // folder is cut off.
    for (int f = 2; f <= 22; ++f)
        line += f == 12 ? ",Daily" : f == 22 ? ",3" : ",x";
    one.file("MOVRA.tkl", "header\r\n" + line + "\r\n");
    makeWindow();
    ASSERT_EQ(combo(1)->count(), 1);
    EXPECT_EQ(combo(1)->itemText(0), "/data/src");
    EXPECT_EQ(combo(2)->itemText(0), "/data/dst/Backup_Daily");
}

TEST_F(ProfilesWindowTest, ClearProfilesHistoryEmptiesTheBoxes) {
    setFolders(one.root(), two.root());
    clickCompare();
    ASSERT_EQ(combo(1)->count(), 1);
    // The question is first answered no, which must leave the history alone, and then yes.
    dialogs.answerWhenNone = false;
    window->findChild<QAction*>("mnuClearProfile")->trigger();
    EXPECT_EQ(combo(1)->count(), 1);
    dialogs.answerWhenNone = true;
    window->findChild<QAction*>("mnuClearProfile")->trigger();
    EXPECT_EQ(combo(1)->count(), 0);
    EXPECT_EQ(dialogs.shown.back().text, "This operation will delete all prifiles, Continue?");
    // A new window shows that the stored slots are gone too, not just the entries in the boxes.
    makeWindow();
    EXPECT_EQ(combo(1)->count(), 0);
}

}  // namespace
}  // namespace pairwell::testing
