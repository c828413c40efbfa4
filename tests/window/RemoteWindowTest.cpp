// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <sys/stat.h>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "WindowFixture.h"
#include "platform/FileSystemServices.h"
#include "remote/LoopbackSshd.h"
#include "remote/RemoteSide.h"

namespace pairwell::testing {
namespace {

// Drives the window's Remote dialogs and the compares that open an ssh folder. Tests replace the
// connectionTest and openRemote hooks and then call makeWindow, because set-up has already built a
// window by the time a test body runs.
class RemoteWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        // The hosts are filled in before the base set-up runs, so that whatever it builds sees
        // them. The dialog test below relies on exactly these two, with pi at index 1.
        sshHosts = {"nas", "pi"};
        WindowTest::SetUp();
    }

    // Clicks a Remote button and, once its dialog shows, acts on it; the dialog is cancelled
    // after act unless act closed it.
    void withDialog(const char* button, const std::function<void(QDialog*)>& act) {
        bool acted = false;
        std::function<void()> look;
        // Looks again every 10 ms until the active modal widget is the Remote dialog, so another
        // modal box or a slow start does not get act called on the wrong widget.
        look = [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->objectName() != "FormRemote") {
                QTimer::singleShot(10, look);
                return;
            }
            // Set before act runs: a failed ASSERT inside act returns from act alone, and the
            // dialog was still reached. The reject below then still closes it, which lets the
            // click return.
            acted = true;
            act(dialog);
            if (dialog->isVisible())
                dialog->reject();
        };
        // Queued before the click, because the click does not return while the modal dialog is
        // open; the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, look);
        click(find<QPushButton>(button));
        EXPECT_TRUE(acted);
    }

    // Type and name must both match, so a child of the right name but another class counts as
    // missing and is reported by name.
    template <typename T>
    static T* in(QDialog* dialog, const char* name) {
        T* w = dialog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static std::string textOf(QLineEdit* edit) { return edit->text().toStdString(); }
};

TEST_F(RemoteWindowTest, EachFolderHasItsRemoteButtonBesideBrowse) {
    for (const char* side : {"1", "2"}) {
        SCOPED_TRACE(side);
        auto* remote = find<QPushButton>((std::string("CommandRemote") + side).c_str());
        auto* browse = find<QPushButton>((std::string("CommandBrowse") + side).c_str());
        auto* combo = find<QComboBox>((std::string("Combo") + side).c_str());
        ASSERT_TRUE(remote && browse && combo);
        EXPECT_TRUE(remote->isVisibleTo(window.get()));
        EXPECT_EQ(remote->text(), "Remote...");
        // Geometry is relative to the parent widget, so these comparisons mean something while the
        // widgets share one. From left to right they demand combo, Browse, Remote, on one line and
        // within the client area.
        EXPECT_EQ(remote->geometry().top(), browse->geometry().top());
        EXPECT_GT(remote->geometry().left(), browse->geometry().right());
        EXPECT_GT(browse->geometry().left(), combo->geometry().right());
        EXPECT_LE(remote->geometry().right(), find<QWidget>("client")->width());
    }
    EXPECT_LT(find<QWidget>("CommandRemote1")->geometry().right(),
              find<QWidget>("Command3")->geometry().left());
}

TEST_F(RemoteWindowTest, OkWritesTheNameTheDialogOpenedOnAndEdited) {
    setFolders("me@nas:/srv/p", one.root());
    withDialog("CommandRemote1", [&](QDialog* dialog) {
        auto* host = in<QComboBox>(dialog, "ComboHost");
        EXPECT_EQ(host->currentText(), "nas");
        ASSERT_EQ(host->count(), 2);
        EXPECT_EQ(host->itemText(1), "pi");
        EXPECT_EQ(textOf(in<QLineEdit>(dialog, "TextUser")), "me");
        EXPECT_EQ(textOf(in<QLineEdit>(dialog, "TextPort")), "");
        EXPECT_EQ(textOf(in<QLineEdit>(dialog, "TextPath")), "/srv/p");
        // Picks pi and leaves the user box alone, so "me" has to survive into the written name.
        host->setCurrentIndex(1);
        in<QLineEdit>(dialog, "TextPort")->setText("2222");
        in<QLineEdit>(dialog, "TextPath")->setText("photos 2027");
        click(in<QPushButton>(dialog, "CommandOK"));
        EXPECT_FALSE(dialog->isVisible());
    });
    // A path without a leading slash is taken from the home folder, hence "/~/" before it; the
    // space becomes %20, and the port 2222 stands after the host.
    EXPECT_EQ(find<QComboBox>("Combo1")->currentText(), "ssh://me@pi:2222/~/photos%202027");
    EXPECT_EQ(find<QComboBox>("Combo2")->currentText().toStdString(), one.root());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RemoteWindowTest, BoxesNamingNoFolderSayWhyAndTheDialogStays) {
    setFolders(one.root(), two.root());
    withDialog("CommandRemote2", [&](QDialog* dialog) {
        // A local folder in the box opens empty boxes.
        EXPECT_EQ(in<QComboBox>(dialog, "ComboHost")->currentText(), "");
        EXPECT_EQ(textOf(in<QLineEdit>(dialog, "TextPath")), "");
        in<QComboBox>(dialog, "ComboHost")->setEditText("nas");
        in<QLineEdit>(dialog, "TextPort")->setText("22x");
        click(in<QPushButton>(dialog, "CommandOK"));
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text,
                  "'ssh://nas:22x/~' is not a remote folder: the port '22x' is not a number");
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
        click(in<QPushButton>(dialog, "CommandCancel"));
    });
    EXPECT_EQ(find<QComboBox>("Combo2")->currentText().toStdString(), two.root());
}

TEST_F(RemoteWindowTest, TestConnectionShowsTheAnswerWhileTheWindowGoesOn) {
    // The connection test may run on a thread other than the window's, so both the hook and the
    // final checks take this lock before touching asked.
    std::mutex mutex;
    std::vector<RemoteName> asked;
    connectionTest = [&](const RemoteName& name, const std::atomic<bool>&) {
        std::lock_guard lock(mutex);
        asked.push_back(name);
        return ConnectionAnswer{false, "ssh could not reach nas: Permission denied (publickey)."};
    };
    makeWindow();
    setFolders("ssh://root@nas/srv", two.root());
    withDialog("CommandRemote1", [&](QDialog* dialog) {
        auto* test = in<QPushButton>(dialog, "CommandTest");
        auto* answer = in<QLabel>(dialog, "LabelAnswer");
        // No event loop runs between this click and the next check, so the label still holds the
        // interim text even though the hook answers at once. QTRY_COMPARE then processes events
        // until the answer arrives or its timeout passes.
        click(test);
        // The answer is shown on the dialog's own thread, after the click has returned.
        EXPECT_EQ(answer->text(), "Connecting to nas...");
        EXPECT_FALSE(test->isEnabled());
        QTRY_COMPARE(answer->text(),
                     QString("ssh could not reach nas: Permission denied (publickey)."));
        EXPECT_TRUE(test->isEnabled());
        // Boxes naming no folder start no test.
        in<QComboBox>(dialog, "ComboHost")->setEditText("-oProxyCommand=x");
        click(test);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find("starts with '-'"), std::string::npos);
    });
    std::lock_guard lock(mutex);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (RemoteName{"root", "nas", std::nullopt, "/srv", false}));
}

// While ssh reaches a far folder the status line says so; what the far side answers reads as a
// local folder's answer would, or in ssh's words, and the status line is as it was after.
TEST_F(RemoteWindowTest, CompareSaysItConnectsAndWhatTheFarSideAnswered) {
    struct Case {
        std::string what;
        OpenedSide opened;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"ssh failed",
         {OpenedSide::State::Failed, nullptr, "ssh could not reach nas: Connection refused"},
         "ssh could not reach nas: Connection refused"},
        {"far folder missing",
         {OpenedSide::State::Missing, nullptr, ""},
         "Folder 2 did not exist!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> statusWhileOpening;
        std::vector<RemoteName> opened;
        // Records the status line at the moment the folder is opened. The root arrives in URL form
        // with a trailing slash, although the box held "me@nas:/srv/photos".
        openRemote = [&](const RemoteName& name, const std::string& root) {
            statusWhileOpening.push_back(text("LabelTip"));
            opened.push_back(name);
            EXPECT_EQ(root, "ssh://me@nas/srv/photos/");
            return c.opened;
        };
        makeWindow();
        // The record of shown boxes outlives the window, so without this the second case would
        // also count the box of the first.
        dialogs.shown.clear();
        const std::string tipBefore = text("LabelTip");
        setFolders(one.root(), "me@nas:/srv/photos");
        clickCompare();
        // One call, although two folders are compared: the local one does not go through this
        // hook.
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], (RemoteName{"me", "nas", std::nullopt, "/srv/photos", false}));
        EXPECT_EQ(statusWhileOpening, std::vector<std::string>{"Connecting to nas..."});
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].text.find(c.message), std::string::npos)
            << dialogs.shown[0].text;
        EXPECT_EQ(text("LabelTip"), tipBefore);
        EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
        EXPECT_FALSE(window->comparing());
    }
}

// ssh may hang while it reaches the host: the window goes on answering, and Stop ends the
// wait at once, with no box to say so.
TEST_F(RemoteWindowTest, StopWhileAFarFolderIsReachedEndsTheWaitAtOnce) {
    // Shared with the hook, which may still be polling it after the compare has returned and this
    // test has ended.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Gives up after two seconds of its own, so that a window waiting on it fails, not hangs.
    openRemote = [release](const RemoteName&, const std::string&) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!*release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // If the abandoned answer were shown after all, this text would land in dialogs.shown and
        // fail the check for no boxes.
        return OpenedSide{OpenedSide::State::Failed, nullptr, "never shown"};
    };
    makeWindow();
    setFolders("nas:/srv", two.root());
    std::string statusAtStop;
    // Fires while clickCompare is still waiting, which works because the window keeps handling
    // events during the wait.
    QTimer::singleShot(200, [&] {
        statusAtStop = text("LabelTip");
        EXPECT_EQ(find<QPushButton>("Command3")->text(), "Stop");
        click(find<QPushButton>("Command3"));
    });
    const auto start = std::chrono::steady_clock::now();
    clickCompare();
    // Stop comes after about 200 ms and the hook gives up after 2 s. The limit of 1 s lies between
    // them, so a window that waited for the hook would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    *release = true;
    EXPECT_EQ(statusAtStop, "Connecting to nas...");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
    EXPECT_FALSE(window->comparing());
}

// Stop while the window's own ssh reaches the host ends that ssh too, even one that ignores
// SIGTERM and never answers: no ssh is left running, or asking, after the run that started it,
// nor after the window, were it closed at once.
TEST_F(RemoteWindowTest, StopEndsTheSshThatReachesTheFarFolder) {
    for (const bool closeAtOnce : {false, true}) {
        SCOPED_TRACE(closeAtOnce ? "window closed at once" : "window left open");
        const std::string pidFile = two.path("ssh.pid");
        // Both passes use the same path. A pid left from the first pass would make the second
        // click Stop before its own ssh had started.
        std::remove(pidFile.c_str());
        // An ignored signal stays ignored across exec, so sleep ignores SIGTERM as well. exec also
        // keeps the process id, so the number written by the shell is the one sleep runs under.
        const std::string fakeSsh = one.file(
            "fake ssh", "#!/bin/sh\ntrap '' TERM\necho $$ > '" + pidFile + "'\nexec sleep 1000\n");
        chmod(fakeSsh.c_str(), 0755);
        // The inner quotes are needed because the script's file name contains a space.
        setenv("PAIRWELL_SSH", ("'" + fakeSsh + "'").c_str(), 1);
        // With the hook empty, the window uses its own way of starting ssh, which takes the
        // command from the variable. The variable is removed once the window is built, so later
        // tests do not inherit it.
        openRemote = {};
        makeWindow();
        unsetenv("PAIRWELL_SSH");
        setFolders("nas:/srv", two.root());
        // Stop once ssh runs, however long a busy machine takes to start it.
        pid_t ssh = 0;
        const auto given = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // While the file is missing or empty the read leaves ssh at 0 and the timer is set again.
        // After 10 s it clicks Stop regardless, so that the compare ends and the assertion below
        // can report the failure.
        std::function<void()> stopOnceStarted = [&] {
            std::ifstream(pidFile) >> ssh;
            if (ssh <= 0 && std::chrono::steady_clock::now() < given) {
                QTimer::singleShot(20, stopOnceStarted);
                return;
            }
            click(find<QPushButton>("Command3"));
        };
        QTimer::singleShot(20, stopOnceStarted);
        clickCompare();
        // Must stop the test here: kill with a pid of 0 addresses the test's own process group,
        // and the code below would send it SIGKILL.
        ASSERT_GT(ssh, 0) << "the fake ssh never started";
        EXPECT_TRUE(dialogs.shown.empty());
        if (closeAtOnce) {
            // No grace period in this pass: by the time the window is destroyed, ssh must already
            // be gone.
            window.reset();
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            // Signal 0 delivers nothing and just asks whether the process exists. A dead child
            // that has not been waited for still exists, so ssh must be reaped as well as killed.
            while (kill(ssh, 0) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(kill(ssh, 0), 0) << "ssh still runs after the Stop";
        // Clean-up for a failed run, which would otherwise leave a sleep of 1000 seconds behind.
        if (kill(ssh, 0) == 0)
            kill(ssh, SIGKILL);
    }
}

// The window through the real ssh, an sshd of the test and the built agent: a far folder is
// compared and synced both ways as a folder here is.
TEST_F(RemoteWindowTest, AFarFolderThroughSshIsComparedAndSyncedBothWays) {
    LoopbackSshd sshd;
    // Skips instead of failing on a machine where the test's sshd cannot run, and gives the
    // reason.
    if (!sshd.ready())
        GTEST_SKIP() << sshd.why();
    openRemote = SshRemoteOpener({sshd.sshCommand(), PAIRWELL_CLI, {}, {}});
    makeWindow();
    // One file exists on each side alone, and m.txt is on both with Folder 1's copy 100 seconds
    // newer. That gives two new entries and one changed, and the three files the sync reports.
    one.file("a.txt", "from here");
    two.file("sub/b.txt", "from there");
    one.file("m.txt", "newer", 1'700'000'100);
    two.file("m.txt", "older", 1'700'000'000);
    // The tree's root is an absolute path, so its own leading slash separates it from the port.
    // The trailing separator is cut here, and the stored folder is expected to have it back.
    const std::string far = "ssh://root@127.0.0.1:" + std::to_string(sshd.port()) +
                            WithoutTrailingSeparators(two.root());
    setFolders(one.root(), far);
    clickCompare();
    // The streamed text is evaluated only when the assertion fails, that is when a first box
    // exists to be read.
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text;
    EXPECT_EQ(window->store().Folder2, far + "/");
    EXPECT_EQ(window->store().NewCount(), 2);
    EXPECT_EQ(window->store().ChgCount(), 1);
    click(find<QPushButton>("Command4"));
    // The copies are read straight from the local trees: the sshd serves this same machine, so the
    // far folder is two's directory on disk.
    EXPECT_EQ(TempTree::read(two.path("a.txt")), "from here");
    EXPECT_EQ(TempTree::read(one.path("sub/b.txt")), "from there");
    EXPECT_EQ(TempTree::read(two.path("m.txt")), "newer");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("Succeed:   3  Files."), std::string::npos)
        << dialogs.shown[0].text;
}

}  // namespace
}  // namespace pairwell::testing
