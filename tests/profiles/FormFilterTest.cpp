// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "fixtures/FakeDialogs.h"
#include "profiles/FilterCaption.h"
#include "profiles/ui/FormFilter.h"

namespace pairwell {
namespace {

// Drives the filter dialog through its real widgets: tests find controls by object name, click and
// type as a user would, then read the dialog and the objects it edits. The dialog is built over
// the fixture's filter and ignoreText, so a test sets these before Open and checks them after
// closing. Showing fills the controls, OK writes both back once the input is valid, and Cancel or
// Escape leaves them as they were. Messages land in the fake dialogs, where text and style can be
// checked.
class FormFilterTest : public ::testing::Test {
  protected:
    // A control that is not found is reported under its name, but EXPECT_NE does not end the test,
    // so the caller still gets the null pointer.
    template <typename Widget>
    Widget* Find(const char* name) {
        auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* TextAddto() { return Find<QLineEdit>("TextAddto"); }
    QListWidget* List1() { return Find<QListWidget>("List1"); }
    QPlainTextEdit* TextIgnore() { return Find<QPlainTextEdit>("TextIgnore"); }

    // Showing is also what loads the filter into the controls, so the filter has to be set before
    // this call. The assertion leaves only this helper, not the test that called it.
    void Open() {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
    // QRadioButton reacts to clicks on its indicator and label only. The click goes 8 pixels from
    // the left edge at half height, because the centre of a wide button can lie beyond its text.
    void ClickOption(const char* option) {
        QRadioButton* radio = Find<QRadioButton>(option);
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    }
    // The box keeps its text after an add, so it is cleared first. The text is typed key by key
    // and therefore passes the box's key filter, which setText would bypass.
    void Add(const char* typed) {
        TextAddto()->clear();
        QTest::keyClicks(TextAddto(), typed);
        Click("Command1");
    }
    // Item rectangles are in viewport coordinates, so the click has to go to the viewport and not
    // to the list widget. The row must exist, as its item is used without a check.
    void SelectRow(int row) {
        QListWidget* list = List1();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    QStringList Entries() {
        QStringList entries;
        for (int i = 0; i < List1()->count(); ++i)
            entries << List1()->item(i)->text();
        return entries;
    }
    // Asks for the selection and not for the current row, since a list can have a current row with
    // nothing selected. -1 means no selection.
    int SelectedRow() {
        const auto selected = List1()->selectedItems();
        return selected.isEmpty() ? -1 : List1()->row(selected.front());
    }

    // These members stay above the dialog: members are built in the order of declaration, and the
    // dialog is handed all three when it is built.
    FileFilter filter;
    std::string ignoreText;
    testing::FakeDialogs dialogs;
    FormFilter dialog{filter, ignoreText, dialogs};
};

TEST_F(FormFilterTest, ControlsCarryTheirNamesAndCaptions) {
    EXPECT_EQ(dialog.windowTitle(), " Edit File filter Rules");
    EXPECT_TRUE(dialog.isModal());
    const std::pair<const char*, const char*> texts[] = {
        {"OptionOnly", "only copy the files with specific extensions:"},
        {"OptionExc", "Sync all excluding the files with specific extensions:"},
        {"Label2", "Add File Extension to the List:"},
        {"Label3", "Type in multi extensions "},
        {"Label4", "separated by comma"},
        {"Label5", "( jpg,bmp,gif,psd )"},
        {"Label1", "File Extensions List:"},
        {"Command1", "Add  to >>"},
        {"Command2", "<< Remove"},
        {"CommandOK", "OK"},
        {"Command3", "Cancel"},
        {"LabelIgnore", "Ignore rules:"},
        {"LabelIgnoreHint",
         "One rule a line, as in a .gitignore file:\nnode_modules/  *.tmp  !keep.tmp  /build/"},
    };
    for (auto [name, text] : texts) {
        SCOPED_TRACE(name);
        QWidget* widget = Find<QWidget>(name);
        ASSERT_NE(widget, nullptr);
        // Reading "text" as a property serves labels, push buttons and radio buttons alike,
        // without a cast for each kind.
        const QString shown = widget->property("text").toString();
        EXPECT_EQ(shown, QString::fromUtf8(text));
        EXPECT_TRUE(dialog.rect().contains(widget->geometry()));
    }
    EXPECT_NE(TextAddto(), nullptr);
    EXPECT_NE(List1(), nullptr);
    EXPECT_TRUE(dialog.rect().contains(TextIgnore()->geometry()));
}

TEST_F(FormFilterTest, NoControlCoversAnother) {
    Open();
    const QList<QWidget*> controls = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Without this the test would pass on a dialog with no direct children, as the loops below
    // would compare nothing.
    ASSERT_GE(controls.size(), 15);
    // Starting j at i + 1 compares each pair once and never a control with itself.
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            SCOPED_TRACE(
                (controls[i]->objectName() + " " + controls[j]->objectName()).toStdString());
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()));
        }
}

TEST_F(FormFilterTest, IsPlacedCentredAcrossTheMainWindowBelowItsTop) {
    // A dialog 500 wide would be put at 100 + (1024 - 500) / 2 = 362 in the first main window. The
    // second one lies left of the screen origin, so negative positions are covered too.
    const QRect mains[] = {{100, 50, 1024, 667}, {-300, 0, 400, 300}};
    for (const QRect& main : mains) {
        dialog.Form_Load(main);
        EXPECT_EQ(dialog.frameGeometry().left(),
                  main.left() + (main.width() - dialog.frameGeometry().width()) / 2);
        EXPECT_EQ(dialog.frameGeometry().top(), main.top() + 100);
    }
}

TEST_F(FormFilterTest, ShowingReadsTheActiveFilter) {
    // The second "gif" is dropped on loading, and mode 0 selects the excluding option.
    filter.set("/gif/png/gif", 0);
    Open();
    EXPECT_TRUE(Find<QRadioButton>("OptionExc")->isChecked());
    EXPECT_EQ(Entries(), (QStringList{"gif", "png"}));
    // The dialog has to close here, so that the next Open is a new showing that reads the changed
    // filter.
    Click("Command3");

    filter.set("/jpg", 1);
    Open();
    EXPECT_TRUE(Find<QRadioButton>("OptionOnly")->isChecked());
    EXPECT_EQ(Entries(), QStringList{"jpg"});
}

TEST_F(FormFilterTest, EntryBoxTakesOnlyCommasDigitsAndLetters) {
    Open();
    struct Case {
        const char* typed;
        const char* kept;
    };
    // Refused characters are dropped one at a time and typing goes on: "mp3;tar-gz_7z" loses ";",
    // "-" and "_". Upper case stays as typed in the box and is lowered only on adding.
    const Case cases[] = {
        {"JPG,Bmp", "JPG,Bmp"},
        {"a. b", "ab"},
        {"mp3;tar-gz_7z", "mp3targz7z"},
        {"*/\\\"+", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TextAddto()->clear();
        QTest::keyClicks(TextAddto(), QString::fromUtf8(c.typed));
        EXPECT_EQ(TextAddto()->text(), QString::fromUtf8(c.kept));
    }

    TextAddto()->clear();
    // The event carries its text explicitly. The character is a letter, yet it is refused because
    // it lies outside ASCII.
    QTest::sendKeyEvent(QTest::Click, TextAddto(), Qt::Key_Adiaeresis, QStringLiteral("ä"), {});
    QTest::keyClick(TextAddto(), Qt::Key_V, Qt::ControlModifier);  // no paste either
    EXPECT_EQ(TextAddto()->text(), "");
    QTest::keyClicks(TextAddto(), "abc");
    // Backspace is swallowed like a refused character, so "abc" stays. Home and Delete further
    // down do work and take off the "a".
    QTest::keyClick(TextAddto(), Qt::Key_Backspace);
    EXPECT_EQ(TextAddto()->text(), "abc");
    QTest::keyClick(TextAddto(), Qt::Key_Return);  // discarded: presses no button
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(TextAddto(), Qt::Key_Home);  // moving and deleting are no typing
    QTest::keyClick(TextAddto(), Qt::Key_Delete);
    EXPECT_EQ(TextAddto()->text(), "bc");
}

TEST_F(FormFilterTest, AddTakesNewLowerCaseEntriesAndKeepsTheText) {
    filter.set("/gif", 1);
    Open();
    Add("JPG,Bmp");
    EXPECT_EQ(Entries(), (QStringList{"gif", "jpg", "bmp"}));
    EXPECT_EQ(TextAddto()->text(), "JPG,Bmp");
    Add("jpg");
    // Empty pieces between commas are skipped, and "GIF" is lowered before the comparison, so it
    // matches the "gif" already listed.
    Add(",,GIF,");
    EXPECT_EQ(Entries(), (QStringList{"gif", "jpg", "bmp"}));
}

TEST_F(FormFilterTest, AddLooksAtTheFirst10001PiecesOnly) {
    Open();
    struct Case {
        int before;
        const char* last;
        bool taken;
    };
    // With 10000 pieces before it the last one is number 10001 and is still looked at. With 10001
    // before it, it is number 10002 and is left out.
    const Case cases[] = {{10000, "kept", true}, {10001, "dropped", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        QString typed;
        for (int i = 0; i < c.before; ++i)
            typed += QStringLiteral("x,");
        TextAddto()->setText(typed + QString::fromLatin1(c.last));
        Click("Command1");
        EXPECT_EQ(dialog.IsInList(QString::fromLatin1(c.last)), c.taken);
        EXPECT_TRUE(dialog.IsInList("x"));
    }
}

TEST_F(FormFilterTest, RemoveSelectsTheEntryBefore) {
    struct Case {
        const char* exts;
        int remove;
        QStringList left;
        int selected;
    };
    // Removing row r selects row r - 1, but not below 0: taking row 2 of three selects 1, and
    // taking row 0 selects the new row 0. An emptied list has no selection.
    const Case cases[] = {
        {"/a/b/c", 0, {"b", "c"}, 0}, {"/a/b/c", 2, {"a", "b"}, 1},
        {"/a/b/c", 1, {"a", "c"}, 0}, {"/a", 0, {}, -1},
        {"/a/b", -1, {"a", "b"}, -1},  // nothing selected: nothing removed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exts) + " remove " + std::to_string(c.remove));
        filter.set(c.exts, 0);
        Open();
        if (c.remove >= 0)
            SelectRow(c.remove);
        Click("Command2");
        EXPECT_EQ(Entries(), c.left);
        EXPECT_EQ(SelectedRow(), c.selected);
        Click("Command3");
    }
}

TEST_F(FormFilterTest, OkWritesTheListAndMode) {
    Open();
    ClickOption("OptionOnly");
    Add("jpg,bmp");
    Click("CommandOK");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(filter.FilterExts(), "/jpg/bmp");
    EXPECT_EQ(filter.FilterMode(), 1);
    EXPECT_EQ(ShowFilterCaption(filter).caption, "Only sync files with extensions:  .jpg .bmp");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FormFilterTest, OkWithOnlyAndAnEmptyListAsksForExtensions) {
    filter.set("", 0);
    Open();
    ClickOption("OptionOnly");
    Click("CommandOK");
    // An assertion, because the next lines index the first message. The refusal comes before
    // anything is written, so the dialog stays open and the mode is still 0.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Please input the file extensions.   ");
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(filter.FilterMode(), 0);
}

TEST_F(FormFilterTest, OkWithExcludingAndAnEmptyListClearsTheFilter) {
    // One entry is stored so that OK has something to clear. Excluding nothing is a valid choice,
    // unlike "only" with an empty list, and ends as the empty filter with mode 0.
    filter.set("/tmp", 1);
    Open();
    ClickOption("OptionExc");
    SelectRow(0);
    Click("Command2");
    Click("CommandOK");
    EXPECT_EQ(filter.FilterExts(), "");
    EXPECT_EQ(filter.FilterMode(), 0);
    EXPECT_EQ(ShowFilterCaption(filter).caption, "Sync all type of file.");
}

TEST_F(FormFilterTest, CancelAndEscapeLeaveTheFilter) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        filter.set("/jpg", 1);
        Open();
        ClickOption("OptionExc");
        Add("gif");
        // The key goes to the list, not the dialog, so this also checks that a child control lets
        // Escape through.
        if (escape)
            QTest::keyClick(List1(), Qt::Key_Escape);
        else
            Click("Command3");
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(filter.FilterExts(), "/jpg");
        EXPECT_EQ(filter.FilterMode(), 1);
    }
    Open();  // the next showing starts from the filter again, not from the edits
    EXPECT_EQ(Entries(), QStringList{"jpg"});
}

TEST_F(FormFilterTest, IgnoreRulesAreShownAndWrittenOnlyOnAValidOk) {
    ignoreText = "node_modules/\n*.tmp\n";
    filter.set("/jpg", 0);
    Open();
    EXPECT_EQ(TextIgnore()->toPlainText(), "node_modules/\n*.tmp\n");
    TextIgnore()->setPlainText("changed/");
    Click("Command3");
    EXPECT_EQ(ignoreText, "node_modules/\n*.tmp\n");  // Cancel leaves them

    struct Case {
        const char* typed;
        const char* message;  // "": accepted
        int cursorLine;       // where the cursor is put for a refused rule
    };
    const Case cases[] = {
        {"# output\n\nbuild/\nsrc/[abc\n*.o",
         "The ignore rule on line 4 is not valid: unterminated [ in rule\r\n\r\nsrc/[abc", 3},
        {"[", "The ignore rule on line 1 is not valid: unterminated [ in rule\r\n\r\n[", 0},
        {"  node_modules/\n!keep.tmp\n\u00fcn\u00efc\u00f8de/\n", "", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // All rows share one fixture, so messages, rules and filter are reset here. The text
        // "before" makes an unwanted write show up.
        dialogs.shown.clear();
        ignoreText = "before";
        filter.set("/jpg", 0);
        Open();
        ClickOption("OptionOnly");
        Add("png");
        TextIgnore()->setPlainText(QString::fromUtf8(c.typed));
        Click("CommandOK");
        if (*c.message) {
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].text, c.message);
            EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(TextIgnore()->textCursor().blockNumber(), c.cursorLine);
            // Neither the rules nor the extension filter were taken.
            EXPECT_EQ(ignoreText, "before");
            EXPECT_EQ(filter.FilterExts(), "/jpg");
            EXPECT_EQ(filter.FilterMode(), 0);
            // A refused OK leaves the dialog open. It is closed here so that the next row starts
            // with a new showing.
            Click("Command3");
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(ignoreText, c.typed);
            EXPECT_EQ(filter.FilterExts(), "/jpg/png");
            EXPECT_EQ(filter.FilterMode(), 1);
        }
    }
}

}  // namespace
}  // namespace pairwell
