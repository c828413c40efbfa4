// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <filesystem>
#include <optional>

#include "WindowFixture.h"
#include "fixtures/ScratchMount.h"

namespace pairwell::testing {
namespace {

// Runs syncs from the window and checks what it asks before the first copy: the plan, when the
// menu switch is on, and the question about free space. The fake dialogs record each text and give
// the answers queued beforehand, so a test sets the answers before it clicks a sync button. The
// results are then read from the real folders, the current view and the store's counts. The menu
// lookup can return null, so it is checked before use.
class SyncPreviewTest : public WindowTest {
  protected:
    QAction* confirm() { return window->findChild<QAction*>("mnuConfirmBeforeSync"); }
    void sync(const char* button) { click(find<QPushButton>(button)); }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
};

// With the switch on, the plan comes first: Cancel leaves both folders and the lists as they
// were, Proceed syncs; with it off (as it starts) no plan is shown.
TEST_F(SyncPreviewTest, ThePlanIsShownFirstAndOnlyProceedSyncs) {
    // The two contents are 8 and 9 bytes long, the sizes the plan gives below, so a mix-up of the
    // two directions would show.
    one.file("a.txt", "from one");
    two.file("sub/b.txt", "from two!");
    setFolders(one.root(), two.root());
    clickCompare();
    ASSERT_NE(confirm(), nullptr);
    EXPECT_TRUE(confirm()->isCheckable());
    EXPECT_FALSE(confirm()->isChecked());
    confirm()->trigger();
    ASSERT_TRUE(confirm()->isChecked());

    const struct {
        const char* name;
        bool proceed;
    } cases[] = {{"Cancel", false}, {"Proceed", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.previews.clear();
        dialogs.shown.clear();
        dialogs.answers = {c.proceed};
        sync("Command4");
        ASSERT_EQ(dialogs.previews.size(), 1u);
        const std::string& plan = dialogs.previews[0];
        // The comparison stops at the free space because that figure depends on the machine.
        EXPECT_TRUE(
            plan.starts_with("Double sync   'New and Modified Files'   between folder 1 "
                             "and folder 2:\r\n\r\nCopy to folder 2:   1  Files,  8 bytes"
                             "\r\n    a.txt\r\n\r\nCopy to folder 1:   1  Files,  9 bytes"
                             "\r\n    sub/b.txt\r\n\r\nFree space:   folder 1  "))
            << plan;
        EXPECT_NE(plan.find(",   folder 2  "), std::string::npos) << plan;
        EXPECT_EQ(dialogs.previewDetails[0],
                  "Copy to folder 2:\n    a.txt\n\nCopy to folder 1:\n    sub/b.txt");
        EXPECT_EQ(Exists(two.path("a.txt")), c.proceed);
        EXPECT_EQ(Exists(one.path("sub/b.txt")), c.proceed);
        if (c.proceed) {
            ASSERT_EQ(dialogs.shown.size(), 1u);  // the result, nothing else
            EXPECT_EQ(window->viewState().CurrentView, View::SyncAll);
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(window->viewState().CurrentView, View::NewChg);
            EXPECT_EQ(window->store().NewChgCount(), 2);
        }
    }

    // Off again: the sync starts at once.
    confirm()->trigger();
    // The earlier sync left both folders alike, so a new file is needed to give this one something
    // to copy.
    one.file("c.txt", "later");
    clickCompare();
    dialogs.previews.clear();
    sync("Command5");
    EXPECT_TRUE(dialogs.previews.empty());
    EXPECT_TRUE(Exists(two.path("c.txt")));
}

// On a target too small for the copies the window asks first, No the default: No copies
// nothing, Yes lets the copies meet the full disk as before.
TEST_F(SyncPreviewTest, CopiesThatDoNotFitAskBeforeAnyCopy) {
    ScratchMount small = ScratchMount::Tmpfs(two.root(), 128);
    if (!small.ok())
        GTEST_SKIP() << "no tmpfs here (needs root)";
    // 200 * 1024 is 204800 bytes, and the 4 bytes of small.txt hardly add to it, so the question
    // speaks of 204.8 kB, counted in thousands.
    one.file("big.bin", std::string(200 * 1024, 'b'));
    one.file("small.txt", "fits");
    setFolders(one.root(), two.root());
    clickCompare();
    // No comes first because it copies nothing, so Yes starts from the same lists without another
    // compare.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        dialogs.shown.clear();
        dialogs.answers = {yes};
        sync("Command5");
        ASSERT_FALSE(dialogs.shown.empty());
        const std::string& question = dialogs.shown[0].text;
        EXPECT_TRUE(
            question.starts_with("Not enough free space: the copies to folder 2 need 204.8 kB, "))
            << question;
        EXPECT_TRUE(question.ends_with(" free there.\r\n\r\nSynchronize anyway?")) << question;
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
        // This holds for both answers: after No the copy is never tried, and after Yes it fails on
        // the full disk and must leave no partial file under that name.
        EXPECT_FALSE(Exists(two.path("big.bin")));
        if (!yes) {
            EXPECT_EQ(dialogs.shown.size(), 1u);
            EXPECT_FALSE(Exists(two.path("small.txt")));
            EXPECT_EQ(window->viewState().CurrentView, View::NewChg);
        } else {
            EXPECT_TRUE(Exists(two.path("small.txt")));
            // The one failure is big.bin; a full disk does not keep the small file from being
            // copied.
            EXPECT_EQ(window->store().FailCount(), 1);
        }
    }
}

}  // namespace
}  // namespace pairwell::testing
