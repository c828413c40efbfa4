// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QMenu>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "WindowFixture.h"
#include "memory/ContentHashCache.h"
#include "memory/SyncMemory.h"

namespace pairwell::testing {
namespace {

// Reads through the real file system, each read after a pause, counting the bytes read, so
// that the window's status line can be looked at while a comparison reads. A file below
// flipBelow has a byte flipped in its first read, as a disk that lost what was written.
class SlowReads : public PosixFileSystem {
  public:
    // A failed open is passed on as null, so callers meet the same failure as with the real file
    // system. The wrapper keeps a reference to this object, which must therefore outlive the
    // readers it hands out.
    std::unique_ptr<FileReader> openForReading(const std::string& path) override {
        std::unique_ptr<FileReader> real = PosixFileSystem::openForReading(path);
        if (!real)
            return real;
        return std::make_unique<Reader>(std::move(real), *this, path);
    }
    // A plain member that the workers read, like the hook and the prefix below; the tests set them
    // before they start a comparison.
    std::chrono::milliseconds pause{0};
    // Atomic because workers add to it while they read. It grows over the whole test, so a check
    // needs the value from before or a known total.
    std::atomic<std::int64_t> bytesRead{0};
    // Called before the first read of a file, on the worker that reads it.
    std::function<void(const std::string&)> beforeFirstRead;
    // Compared as a prefix of the path; while it is empty no byte is altered.
    std::string flipBelow;

  private:
    class Reader : public FileReader {
      public:
        Reader(std::unique_ptr<FileReader> real, SlowReads& fs, std::string path)
            : real_(std::move(real)), fs_(fs), path_(std::move(path)) {}
        std::int64_t size() const override { return real_->size(); }
        FileTime modified() const override { return real_->modified(); }
        std::uint32_t permissions() const override { return real_->permissions(); }
        // Order matters here: the hook runs first, then the pause, then the real read, so what the
        // hook does to the file is done before its first byte is fetched. The hook runs once per
        // reader, so a file opened twice calls it twice.
        std::int64_t read(char* data, std::size_t size) override {
            if (!started_ && fs_.beforeFirstRead)
                fs_.beforeFirstRead(path_);
            started_ = true;
            std::this_thread::sleep_for(fs_.pause);
            const std::int64_t n = real_->read(data, size);
            // The end of the file or a failed read adds nothing to the count.
            if (n > 0)
                fs_.bytesRead += n;
            if (n > 0 && !flipped_ && !fs_.flipBelow.empty() && path_.starts_with(fs_.flipBelow)) {
                // The middle byte of the caller's buffer changes, while the file on disk and the
                // returned length stay as they are. For 10,000 bytes of 'b' that is index 5,000,
                // which becomes 'B'. Each reader does this once, on its first read that yields
                // data.
                data[n / 2] = static_cast<char>(data[n / 2] ^ 0x20);
                flipped_ = true;
            }
            return n;
        }
        bool unchanged() override { return real_->unchanged(); }
        std::optional<ContentKey> key() const override { return real_->key(); }
        std::optional<ContentKey> keyNow() override { return real_->keyNow(); }
        void readWhole() override { real_->readWhole(); }
        void dropCached() override { real_->dropCached(); }

      private:
        std::unique_ptr<FileReader> real_;
        SlowReads& fs_;
        std::string path_;
        bool started_ = false;
        bool flipped_ = false;
    };
};

// The memory's folder (where the hash cache lives) in a scratch folder, the environment as it
// was afterwards.
class ContentCompareWindowTest : public WindowTest {
  protected:
    // The environment and the file system are put in place before the base class sets up, so that
    // the window starts with both.
    void SetUp() override {
        const char* old = std::getenv("XDG_STATE_HOME");
        // The value is copied because the pointer from getenv may not stay valid after setenv. The
        // optional keeps a variable that was unset apart from one that was set to nothing.
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_STATE_HOME", state.root().c_str(), 1);
        fileSystem = &slow;
        WindowTest::SetUp();
    }
    void TearDown() override {
        // The base class tears down first, while the variable still names the scratch folder; the
        // old value comes back after that.
        WindowTest::TearDown();
        if (saved_)
            setenv("XDG_STATE_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    // A missing action is recorded as a failure, but the null still goes back to the caller, since
    // an ASSERT cannot be used in a function that returns a value.
    QAction* action(const char* name) {
        QAction* a = window->findChild<QAction*>(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    std::string cacheFolder() const { return state.path("pairwell"); }
    // The content hashes are kept in the same file as the sync memory, so the tests look for and
    // damage the cache under the memory's file name.
    std::string memoryFile() const { return state.path("pairwell/") + SyncMemory::kFileName; }
    // The one row of the last comparison: in which list, and what it proposes.
    struct Row {
        bool same = false;
        SyncCode code = SyncCode::Nothing;
    };
    // Expects one row in the same and changed lists together; new files are not counted. A row in
    // the same list leaves the code at Nothing, so the code tells something only when same is
    // false.
    Row onlyRow() {
        CompareStore& store = window->store();
        EXPECT_EQ(store.SameCount() + store.ChgCount(), 1);
        Row row;
        row.same = store.SameCount() == 1;
        store.ChgList.forEach([&](const CompareEntry& e) { row.code = e.SyncCode(); });
        return row;
    }

    TempTree state;
    SlowReads slow;

  private:
    std::optional<std::string> saved_;
};

TEST_F(ContentCompareWindowTest, TheSwitchesSitInTheProfileMenuAndAreStoredPerPair) {
    QAction* content = action("mnuCompareByContent");
    QAction* verify = action("mnuVerifyByContent");
    ASSERT_TRUE(content && verify);
    EXPECT_TRUE(content->isCheckable() && verify->isCheckable());
    EXPECT_FALSE(content->isChecked() || verify->isChecked());  // off with no history
    auto* menu = find<QMenu>("mnuProfile");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    EXPECT_TRUE(items.contains(content) && items.contains(verify));

    TempTree three;
    TempTree four;
    setFolders(one.root(), two.root());
    // The first pair is compared with content on and verify off, which is what it should be
    // remembered with.
    content->trigger();
    clickCompare();
    // A pair typed in takes the switches shown; a click then stores its own.
    setFolders(three.root(), four.root());
    clickCompare();
    // The second pair took over content on from the first. Both switches are now turned the other
    // way after its comparison, so the two pairs differ in both of them.
    content->trigger();
    verify->trigger();
    EXPECT_FALSE(content->isChecked());
    EXPECT_TRUE(verify->isChecked());

    makeWindow();  // a new start from the same settings
    content = action("mnuCompareByContent");
    verify = action("mnuVerifyByContent");
    auto* combo1 = find<QComboBox>("Combo1");
    ASSERT_EQ(combo1->count(), 2);
    // Index 0 is the first pair, index 1 the second. Going back to 0 at the end shows that
    // visiting the second pair did not write its switches over those of the first.
    const struct {
        int index;
        bool content;
        bool verify;
    } pairs[] = {{0, true, false}, {1, false, true}, {0, true, false}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.index);
        // One key press moves the selection by one entry, as a user would do it, and the switches
        // must follow. No key is sent when the wanted pair is already selected.
        if (combo1->currentIndex() != p.index)
            QTest::keyClick(combo1, p.index > combo1->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo1->currentIndex(), p.index);
        EXPECT_EQ(content->isChecked(), p.content);
        EXPECT_EQ(verify->isChecked(), p.verify);
        EXPECT_FALSE(action("mnuRememberLastSync")->isChecked());
    }
}

TEST_F(ContentCompareWindowTest, ContentDecidesSameSizedFilesOnlyWhenTheSwitchIsOn) {
    const std::int64_t t = 1'600'000'000;
    // Both files are 4 bytes long in each row, so size cannot decide. By time, equal times hide
    // the differing byte, and equal bytes with times 100 seconds apart count as a change. By
    // content the bytes decide whether the files are the same, and the times merely give the
    // direction: the newer folder 2 replaces folder 1, while equal times leave a conflict.
    const struct {
        const char* name;
        bool byContent;
        const char* content2;
        std::int64_t time2;
        bool same;
        SyncCode code;
    } cases[] = {
        {"bytes differ, times equal, by time", false, "abcX", t, true, SyncCode::Nothing},
        {"bytes differ, times equal, by content", true, "abcX", t, false, SyncCode::Conflict},
        {"bytes equal, times differ, by time", false, "abcd", t + 100, false,
         SyncCode::ReplaceFolder1},
        {"bytes equal, times differ, by content", true, "abcd", t + 100, true, SyncCode::Nothing},
        {"bytes differ, folder 2 newer, by content", true, "abcX", t + 100, false,
         SyncCode::ReplaceFolder1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        one.file("f.bin", "abcd", t);
        two.file("f.bin", c.content2, c.time2);
        setFolders(one.root(), two.root());
        // Triggering flips the switch, so it is done only when the current state is not the wanted
        // one.
        if (action("mnuCompareByContent")->isChecked() != c.byContent)
            action("mnuCompareByContent")->trigger();
        const std::int64_t before = slow.bytesRead;
        clickCompare();
        const Row row = onlyRow();
        EXPECT_EQ(row.same, c.same);
        if (!c.same) {
            EXPECT_EQ(row.code, c.code);
        }
        EXPECT_TRUE(dialogs.shown.empty());
        if (!c.byContent) {
            EXPECT_EQ(slow.bytesRead, before);  // by time, no file is read
        }
    }
}

TEST_F(ContentCompareWindowTest, AnUnchangedPairIsJudgedFromTheCacheWithoutReading) {
    one.file("a.bin", std::string(4096, 'a'));
    two.file("a.bin", std::string(4096, 'a'), 1'600'000'100);
    setFolders(one.root(), two.root());
    action("mnuCompareByContent")->trigger();
    clickCompare();
    EXPECT_EQ(window->store().SameCount(), 1);
    // Both files are read whole once, 2 * 4096 = 8192 bytes. The counter is not reset, so the same
    // total after the second comparison means that it read nothing.
    EXPECT_EQ(slow.bytesRead, 2 * 4096);
    EXPECT_FALSE(action("mnuRememberLastSync")->isChecked());
    EXPECT_TRUE(std::filesystem::exists(memoryFile()));  // kept without the memory's switch
    makeWindow();                                        // the cache outlives the window
    clickCompare();
    EXPECT_EQ(window->store().SameCount(), 1);
    EXPECT_EQ(slow.bytesRead, 2 * 4096);
}

TEST_F(ContentCompareWindowTest, TheBytesReadAreShownWhileReadingAndGiveWayAfter) {
    // One MiB per file; three names on two sides give the 6.0 MiB that the status line must name
    // as the total.
    const std::size_t size = 1 << 20;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        one.file(name, std::string(size, 'x'));
        two.file(name, std::string(size, 'x'));
    }
    // The pause stretches the reading so that yields fall into it and the status line can be seen
    // changing.
    slow.pause = std::chrono::milliseconds(15);
    setFolders(one.root(), two.root());
    action("mnuCompareByContent")->trigger();
    std::vector<std::string> shown;
    window->yielder().setOnYield([&] {
        const std::string now = text("LabelTip");
        if (!now.empty() && (shown.empty() || shown.back() != now))
            shown.push_back(now);
    });
    clickCompare();
    window->yielder().setOnYield({});
    EXPECT_EQ(window->store().SameCount(), 3);
    // With nothing collected the loop below would check nothing and still pass.
    ASSERT_FALSE(shown.empty());
    for (const std::string& s : shown) {
        EXPECT_EQ(s.rfind("Reading content: ", 0), 0u) << s;
        EXPECT_TRUE(s.ends_with(" of 6.0 MiB")) << s;
    }
    EXPECT_EQ(text("LabelTip"), "");  // nothing left once the comparison is over
}

TEST_F(ContentCompareWindowTest, FilesChangedWhileReadAreNamedWithTheUnreadableFolders) {
    one.file("moving.bin", std::string(100'000, 'm'));
    two.file("moving.bin", std::string(100'000, 'm'));
    one.file("still.bin", "s");
    two.file("still.bin", "s");
    const std::string moving = one.path("moving.bin");
    // Matches folder 1's copy alone. The stream is a temporary and closes at the end of the
    // statement, so the four extra bytes are in the file before its first read, after the reader
    // was opened on the shorter file.
    slow.beforeFirstRead = [&](const std::string& path) {
        if (path == moving)
            std::ofstream(moving, std::ios::app) << "more";
    };
    slow.pause = std::chrono::milliseconds(15);
    setFolders(one.root(), two.root());
    action("mnuCompareByContent")->trigger();
    // A folder the walk could not read, filed while the contents are read.
    window->yielder().setOnYield([&] {
        // Waiting for the status line to speak of reading places the folder in the content phase.
        // The check for an empty list files it once, however many yields follow.
        if (window->store().UnreadableFolders.empty() &&
            text("LabelTip").starts_with("Reading content"))
            window->store().UnreadableFolders.push_back("/u/0/");
    });
    clickCompare();
    window->yielder().setOnYield({});
    // still.bin is the 1 same file. The two copies of moving.bin began with equal bytes, yet it is
    // in neither list, because a file that changed under the reader gets no verdict.
    EXPECT_EQ(window->store().SameCount(), 1);
    EXPECT_EQ(window->store().ChgCount(), 0);  // not judged
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // Both kinds of trouble share one box: the folders first, then the files, each with its own
    // heading and names.
    EXPECT_EQ(dialogs.shown[0].text,
              "1 folder could not be read; the files in it and their counterparts are not in the "
              "lists:\r\n\r\n/u/0/\r\n\r\n"
              "1 file changed while its content was read; compare again to judge it. Not in the "
              "lists:\r\n\r\n" +
                  moving);
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
}

// The pair's choice reaches the sync: a copy that reads back otherwise fails only when on.
TEST_F(ContentCompareWindowTest, VerifyCopiesByContentCatchesACopyThatReadsBackOtherwise) {
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verified by content" : "verified by size and time");
        TempTree from;
        TempTree to;
        from.file("bad.bin", std::string(10'000, 'b'));
        // Only reads below the target folder are altered, so the source is read correctly and the
        // copy appears to differ from it.
        slow.flipBelow = to.root();
        setFolders(from.root(), to.root());
        if (action("mnuVerifyByContent")->isChecked() != verify)
            action("mnuVerifyByContent")->trigger();
        clickCompare();
        ASSERT_EQ(window->store().NewCount(), 1);
        dialogs.shown.clear();
        click(find<QPushButton>("Command4"));
        // The bytes on disk are right in both passes, as this read does not go through the slow
        // file system. The size agrees too, so the altered byte goes unnoticed unless the content
        // is read back.
        EXPECT_EQ(TempTree::read(to.path("bad.bin")), std::string(10'000, 'b'));
        EXPECT_EQ(window->store().FailList.count(), verify ? 1 : 0);
        // The reason is looked up by the path of the source file, not by that of the copy.
        const FailReason* reason = window->store().FailReasonOf(from.path("bad.bin"));
        ASSERT_EQ(reason != nullptr, verify);
        if (reason) {
            EXPECT_EQ(reason->reason, "content differs after copy");
        }
        slow.flipBelow.clear();
    }
}

TEST_F(ContentCompareWindowTest, ADamagedCacheIsSaidOnceOnTheStatusLineAndTheComparisonGoesOn) {
    std::filesystem::create_directories(cacheFolder());
    std::ofstream(memoryFile()) << std::string(8192, 'z');
    // A separate cache opens the same damaged file first, to learn the message the window should
    // show without repeating its wording here. The ASSERT below makes sure that the file really
    // counts as damaged.
    ContentHashCache probe(cacheFolder());
    const HashCacheStatus expected = probe.open();
    ASSERT_FALSE(expected.ok());
    one.file("f.bin", "abcd");
    two.file("f.bin", "abcX");
    setFolders(one.root(), two.root());
    action("mnuCompareByContent")->trigger();
    clickCompare();
    // Conflict can come only from the differing last byte, so the files were read and judged
    // although the cache could not be used.
    EXPECT_EQ(onlyRow().code, SyncCode::Conflict);
    EXPECT_EQ(text("LabelTip"), expected.message);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(TempTree::read(memoryFile()), std::string(8192, 'z'));  // left as it was
}

}  // namespace
}  // namespace pairwell::testing
