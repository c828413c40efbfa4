// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/RemoteFolderChoice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pairwell {
namespace {

// Exercises the logic behind a dialog for choosing a remote folder: filling its boxes, accepting
// them, and trying the connection on another thread. The threaded tests pass in a fake connection
// test that blocks until it is released or cancelled, which lets them look at the choice while a
// test is under way. Each declares the fake before the choice, because the worker uses it until
// the choice is destroyed.
TEST(RemoteFolderChoiceTest, TheBoxesOpenOnTheFolderBoxsRemoteFolder) {
    struct Case {
        std::string box;
        RemoteFields fields;
    };
    // A local path, an empty box and a remote name that is refused all leave the boxes empty.
    // "./a:b" counts as local although it holds a colon.
    const std::vector<Case> cases = {
        {"ssh://me@nas:2222/srv/photos", {"nas", "me", "2222", "/srv/photos"}},
        {"  me@nas:photos  ", {"nas", "me", "", "~/photos"}},
        {"/home/me/photos", {}},
        {"./a:b", {}},
        {"", {}},
        {"ssh://-oProxyCommand=x/p", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        EXPECT_EQ(RemoteFolderChoice::FieldsForBox(c.box), c.fields);
    }
}

TEST(RemoteFolderChoiceTest, OkGivesTheCanonicalNameOrTheRefusal) {
    auto ok = RemoteFolderChoice::accept({"nas", "me", "2222", "~/photos"});
    ASSERT_TRUE(std::holds_alternative<std::string>(ok));
    EXPECT_EQ(std::get<std::string>(ok), "ssh://me@nas:2222/~/photos");
    auto refused = RemoteFolderChoice::accept({"nas", "", "22x", "/p"});
    ASSERT_TRUE(std::holds_alternative<RemoteRefusal>(refused));
    // The message quotes the URL the boxes would have made, bad port included, followed by the
    // reason.
    EXPECT_EQ(std::get<RemoteRefusal>(refused).message,
              "'ssh://nas:22x/p' is not a remote folder: the port '22x' is not a number");
}

// A fake test the test releases: it records what it was asked and waits.
struct HeldTest {
    // Guards the fields below while the worker may still be running.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<RemoteName> asked;
    bool sawCancel = false;

    ConnectionTest test() {
        // The closure keeps a pointer to this object, so the object must outlive every call of it.
        return [this](const RemoteName& name, const std::atomic<bool>& cancelled) {
            std::unique_lock lock(mutex);
            asked.push_back(name);
            changed.notify_all();
            // Cancelling sets only the flag and does not signal changed, so the wait wakes every
            // 10 ms to look at it.
            while (!released && !cancelled)
                changed.wait_for(lock, std::chrono::milliseconds(10));
            sawCancel = cancelled;
            return ConnectionAnswer{true, "Connected to " + name.host};
        };
    }
    void waitAsked(std::size_t count) {
        std::unique_lock lock(mutex);
        // Gives up after 5 seconds, so a test that never starts fails in the checks that follow
        // and does not hang the run.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return asked.size() >= count; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

TEST(RemoteFolderChoiceTest, TheTestRunsOnItsOwnThreadOnceAtATime) {
    HeldTest held;
    std::promise<void> answered;
    RemoteFolderChoice choice({"nas"}, held.test(), [&] { answered.set_value(); });
    ASSERT_FALSE(choice.startTest({"nas", "me", "", "/srv"}));
    // Without this wait the checks below could run before the worker has entered the fake.
    held.waitAsked(1);
    EXPECT_TRUE(choice.testing());
    EXPECT_FALSE(choice.takeAnswer());
    // A second click while the first test runs starts none.
    EXPECT_FALSE(choice.startTest({"pi", "", "", "/"}));
    held.release();
    ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(choice.testing());
    EXPECT_EQ(choice.takeAnswer(), (ConnectionAnswer{true, "Connected to nas"}));
    // Taking the answer empties it, so it is handed out once.
    EXPECT_FALSE(choice.takeAnswer());
    ASSERT_EQ(held.asked.size(), 1u);
    EXPECT_EQ(held.asked[0], (RemoteName{"me", "nas", std::nullopt, "/srv", false}));
}

TEST(RemoteFolderChoiceTest, BoxesNamingNoFolderStartNoTest) {
    HeldTest held;
    RemoteFolderChoice choice({}, held.test(), [] {});
    std::optional<RemoteRefusal> refused = choice.startTest({"", "", "", "/srv"});
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->message.find("the host is empty"), std::string::npos);
    EXPECT_FALSE(choice.testing());
    EXPECT_TRUE(held.asked.empty());
}

TEST(RemoteFolderChoiceTest, ClosingTheDialogCancelsTheTestUnderWay) {
    HeldTest held;
    bool answered = false;
    {
        RemoteFolderChoice choice({}, held.test(), [&] { answered = true; });
        ASSERT_FALSE(choice.startTest({"nas", "", "", "/srv"}));
        held.waitAsked(1);
    }
    // Both values are read without a lock, so the destructor must have waited for the worker to
    // finish.
    EXPECT_TRUE(held.sawCancel);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace pairwell
