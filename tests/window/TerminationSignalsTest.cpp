// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <cstring>

#include "WindowFixture.h"
#include "window/TerminationSignals.h"

namespace pairwell::testing {
namespace {

using TerminationSignalsTest = WindowTest;

// Raises real signals in the test process and checks that the window closes: in the middle of a
// comparison, where the yield hook raises the signal, and when idle, where processEvents lets the
// window act on it.
TEST_F(TerminationSignalsTest, StopARunningComparisonAsClosingTheWindowDoes) {
    for (int i = 0; i < 60; ++i)
        one.file("f" + std::to_string(i));
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        makeWindow();
        ExitOnTerminationSignals(*window);
        // With a longer interval the hook could miss the moment when the count is exactly 5.
        window->yielder().setInterval(std::chrono::milliseconds(0));
        setFolders(one.root(), two.root());
        bool sent = false;
        window->yielder().setOnYield([&] {
            if (!sent && window->store().NewCount() == 5) {
                sent = true;
                std::raise(signal);
            }
        });
        clickCompare();
        window->yielder().setOnYield({});
        ASSERT_TRUE(sent);
        EXPECT_FALSE(window->comparing());
        EXPECT_TRUE(window->store().StopCompare);
        EXPECT_LT(window->store().NewCount(), 60);  // stopped after the file in hand
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(dialogs.shown.empty());
    }
}

TEST_F(TerminationSignalsTest, CloseAnIdleWindowAndHandTheSignalBackWhenGone) {
    ExitOnTerminationSignals(*window);
    std::raise(SIGTERM);
    QApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    window.reset();
    struct sigaction now {};
    // A null new action only reads the current one; SIG_DFL shows that destroying the window took
    // its handler out.
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace pairwell::testing
