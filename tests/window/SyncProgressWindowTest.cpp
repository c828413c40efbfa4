// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProgressBar>
#include <chrono>
#include <set>

#include "WindowFixture.h"

namespace pairwell::testing {
namespace {

using namespace std::chrono_literals;

class SyncProgressWindowTest : public WindowTest {
  protected:
    bool visible(const char* name) { return find<QWidget>(name)->isVisibleTo(window.get()); }
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    // Three rows, 20 bytes to copy.
    void compareThreeFiles(TempTree& first, TempTree& second) {
        first.file("a.txt", "aaaa");
        first.file("sub/b.txt", "bbbbbb");
        second.file("c.txt", "cccccccccc");
        setFolders(first.root(), second.root());
        clickCompare();
    }
};

// The bar and its figures stand over the status line while the pass runs, and only then: the
// status area is as it was before and after.
TEST_F(SyncProgressWindowTest, BarShowsFilesAndBytesDuringASyncAndIsGoneAfter) {
    // Every look at the clock is past the interval: each figure the pass has is painted.
    SyncClock::time_point t{};
    clock = [&t] { return t += 150ms; };
    makeWindow();
    compareThreeFiles(one, two);
    EXPECT_FALSE(visible("SyncProgressArea"));
    EXPECT_TRUE(visible("LabelShow"));
    // Left of the sync buttons, inside the panel.
    const QRect area = find<QWidget>("SyncProgressArea")->geometry();
    EXPECT_LT(area.right(), button("Command5")->geometry().left());
    EXPECT_LE(area.bottom(), find<QWidget>("Picture1")->height());

    std::vector<std::string> seen;  // the label's texts, each once
    std::set<std::string> files;
    int highestBar = -1;
    bool barFell = false;
    window->yielder().setOnYield([&] {
        if (!visible("SyncProgressArea"))
            return;
        const std::string shown = text("LabelSyncProgress");
        if (seen.empty() || seen.back() != shown)
            seen.push_back(shown);
        files.insert(shown.substr(0, shown.find('\n')));
        const int bar = find<QProgressBar>("SyncProgressBar")->value();
        barFell |= bar < highestBar;
        highestBar = std::max(highestBar, bar);
    });
    click(button("Command4"));
    window->yielder().setOnYield({});

    ASSERT_FALSE(seen.empty()) << "the progress was never shown during the pass";
    auto figures = [](const std::string& shown) { return shown.substr(shown.find('\n') + 1); };
    EXPECT_EQ(seen.front(), "\n0 B of 20 B, 0 of 3 files");
    EXPECT_EQ(figures(seen.back()), "20 B of 20 B, 3 of 3 files");
    for (const char* file : {"a.txt", "sub/b.txt", "c.txt"})
        EXPECT_TRUE(files.contains(file)) << file;
    EXPECT_FALSE(barFell);
    EXPECT_EQ(highestBar, 1000);
    EXPECT_FALSE(visible("SyncProgressArea"));
    EXPECT_EQ(dialogs.shown.back().text.rfind("Synchronization", 0), 0u);
    EXPECT_EQ(TempTree::read(two.path("sub/b.txt")), "bbbbbb");
}

// A long sync that ends while another window is in front is told on the desktop; a short one,
// or one the user watched to its end, is not.
TEST_F(SyncProgressWindowTest, LongSyncEndingUnseenIsToldOnTheDesktop) {
    struct Case {
        const char* name;
        std::chrono::seconds took;
        bool windowInFront;
        bool stopped;
        std::vector<std::pair<std::string, std::string>> notices;
    };
    const std::vector<Case> cases{
        {"long, unseen",
         11s,
         false,
         false,
         {{"Synchronization completed", "3 succeeded in 0:11."}}},
        {"short, unseen", 10s, false, false, {}},
        {"long, watched", 40s, true, false, {}},
        {"stopped after a while, unseen", 12s, false, true, {{"Synchronization stopped", ""}}},
    };
    QWidget other;
    other.setWindowTitle("another program");
    other.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree first;
        TempTree second;
        SyncClock::time_point t{};
        clock = [&t] { return t; };
        notifier.shown.clear();
        makeWindow();
        compareThreeFiles(first, second);
        QWidget* front = c.windowInFront ? static_cast<QWidget*>(window.get()) : &other;
        front->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(front));
        ASSERT_EQ(window->isActiveWindow(), c.windowInFront);
        bool passed = false;
        window->yielder().setOnYield([&] {
            if (passed || !visible("Command10"))
                return;
            passed = true;
            t += c.took;
            if (c.stopped)
                click(button("Command10"));
        });
        // The user is elsewhere: the notice comes before the result's box, which waits.
        std::size_t noticesAtTheBox = 0;
        dialogs.onMessage = [&](const FakeDialogs::Shown&) {
            noticesAtTheBox = notifier.shown.size();
        };
        click(button("Command4"));
        window->yielder().setOnYield({});
        dialogs.onMessage = nullptr;
        ASSERT_TRUE(passed);
        EXPECT_EQ(noticesAtTheBox, c.notices.size());
        ASSERT_EQ(notifier.shown.size(), c.notices.size());
        for (std::size_t k = 0; k < c.notices.size(); ++k) {
            EXPECT_EQ(notifier.shown[k].first, c.notices[k].first);
            if (!c.notices[k].second.empty()) {
                EXPECT_EQ(notifier.shown[k].second, c.notices[k].second);
            }
        }
    }
}

}  // namespace
}  // namespace pairwell::testing
