// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pairwell::cli {
namespace {

using namespace std::chrono_literals;

// A progress on a memory stream with a clock the test moves.
class ProgressProbe {
  public:
    // The clock function holds this, so a probe must stay where it was built; a copy or a move
    // would leave the progress reading another object's time. The stream has to be open before the
    // progress is made on it.
    explicit ProgressProbe(bool terminal) {
        out_ = open_memstream(&text_, &size_);
        progress.emplace(out_, terminal, [this] { return now; });
    }
    // The order matters. The progress goes first, while the stream it was given is still open;
    // closing the stream then settles the buffer, and only after that may the buffer be freed,
    // which is the caller's duty with open_memstream.
    ~ProgressProbe() {
        progress.reset();
        std::fclose(out_);
        std::free(text_);
    }
    // A memory stream brings its pointer and size up to date only on a flush or a close, so
    // without the flush this could read a null or outdated buffer.
    std::string text() {
        std::fflush(out_);
        return std::string(text_, size_);
    }
    // Without a terminal each redraw ends in a line break, so the number of breaks is the number
    // of redraws.
    std::size_t lines() {
        const std::string t = text();
        return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    }

    // Starts at the clock's epoch and moves only when a test adds to it, so the outcome does not
    // hang on how fast the machine is.
    CliProgress::Clock::time_point now{};
    std::optional<CliProgress> progress;

  private:
    std::FILE* out_ = nullptr;
    char* text_ = nullptr;
    std::size_t size_ = 0;
};

// Sizes are given as text; a test passes an empty one for the side that has no file.
CompareEntry Row(SyncCode code, std::string size1, std::string size2) {
    CompareEntry e;
    e.setFile1("/a/f");
    e.setFile2("/b/f");
    e.setSyncCode(code);
    e.setSize1(size1);
    e.setSize2(size2);
    return e;
}

TEST(CliProgressTest, RedrawsAtMostOncePerIntervalAndShowsTheLastStateAtTheEnd) {
    ProgressProbe probe(false);
    CompareStore store;
    probe.progress->watchComparison(store);
    store.FilesLeft = 1000;
    probe.progress->tick();
    EXPECT_EQ(probe.text(), "counting: 1000 files\n");
    // 999 files within half an interval: no line more.
    for (int left = 999; left >= 1; --left) {
        // 999 steps of a 2000th come to just under half an interval, so none of these calls may
        // draw.
        probe.now += kProgressRedrawInterval / 2000;
        probe.progress->filesLeftChanged(left);
    }
    EXPECT_EQ(probe.lines(), 1u) << probe.text();
    // Now more than a full interval has passed since the first line. With 1 of 1000 files left the
    // line says 999.
    probe.now += kProgressRedrawInterval;
    probe.progress->filesLeftChanged(1);
    EXPECT_TRUE(probe.text().ends_with("\ncomparing: 999 of 1000 files\n")) << probe.text();
    // Reaching zero does not force a redraw by itself: no time has passed since the last line, so
    // the count stays at two.
    probe.progress->filesLeftChanged(0);
    EXPECT_EQ(probe.lines(), 2u) << probe.text();
    // The end draws the last state however soon it comes.
    probe.progress->finish();
    EXPECT_TRUE(probe.text().ends_with("\ncomparing: 1000 of 1000 files\n")) << probe.text();
    EXPECT_EQ(probe.lines(), 3u);
    // Nothing after the end.
    probe.now += 10s;
    // Ten seconds would be enough for a redraw, so only the end that came before keeps this tick
    // silent.
    probe.progress->tick();
    EXPECT_EQ(probe.lines(), 3u);
}

TEST(CliProgressTest, SyncShowsRowsBytesAndTheTimeLeftByBytes) {
    ProgressProbe probe(false);
    CompareStore store;
    store.NewList.append(Row(SyncCode::CopyToFolder2, "3072", ""));     // 3 KiB to folder 2
    store.NewList.append(Row(SyncCode::CopyToFolder1, "", "1024"));     // 1 KiB to folder 1
    store.NewList.append(Row(SyncCode::CopyToFolder2, "1048576", ""));  // 1 MiB
    probe.progress->watchComparison(store);
    // Left to right takes in the first and third rows only: 3072 + 1048576 bytes are 1027 KiB,
    // shown as 1.0 MiB. The row bound for folder 1 counts neither as a file nor in the bytes.
    probe.progress->watchSync(View::New, SyncMode::Left_to_Right);
    probe.progress->passStarted(SyncMode::Left_to_Right, 2);
    EXPECT_TRUE(probe.text().ends_with("copying: 0 of 2 files, 0 B of 1.0 MiB\n")) << probe.text();
    // 3 KiB of 1027 KiB in 2 s: the rest takes about 682 s more.
    probe.now += 2s;
    // 3 KiB in 2 s is 1.5 KiB a second; the 1024 KiB left need 682.67 s, which is shown cut down
    // to 11:22 and not rounded up.
    probe.progress->rowDone(0, true);
    EXPECT_TRUE(
        probe.text().ends_with("copying: 1 of 2 files, 3.0 KiB of 1.0 MiB, about 11:22 left\n"))
        << probe.text();
}

// A big file's bytes are shown as its copy writes them, not only once it is done.
TEST(CliProgressTest, BytesWrittenWithinABigFileAreShown) {
    ProgressProbe probe(false);
    CompareStore store;
    store.NewList.append(Row(SyncCode::CopyToFolder2, "2147483648", ""));  // 2 GiB
    probe.progress->watchComparison(store);
    probe.progress->watchSync(View::New, SyncMode::All);
    probe.progress->passStarted(SyncMode::All, 1);
    probe.now += 4s;
    // No row is done, so the files stay at 0 of 1 while half the bytes are in: 1 GiB took 4 s, so
    // the other takes 4 s too. The shifts are done on 64-bit values because 2 << 30 does not fit
    // an int.
    probe.progress->progress(
        SyncProgress{0, 1, std::int64_t{1} << 30, std::int64_t{2} << 30, {}, {}});
    EXPECT_TRUE(
        probe.text().ends_with("copying: 0 of 1 files, 1.0 GiB of 2.0 GiB, about 0:04 left\n"))
        << probe.text();
}

TEST(CliProgressTest, TerminalLineIsDrawnOverItselfAndWipedAtTheEnd) {
    ProgressProbe probe(true);
    CompareStore store;
    probe.progress->watchComparison(store);
    store.FilesLeft = 5;
    probe.progress->tick();
    probe.progress->finish();
    // Each draw goes back to the start of the line with \r and clears what is right of the new
    // text with \033[K, so a shorter text leaves no rest of a longer one. The end writes the same
    // pair without text and no line break.
    EXPECT_EQ(probe.text(), "\rcounting: 5 files\033[K\r\033[K");
}

TEST(CliProgressTest, SizesAndDurationsInShortForms) {
    EXPECT_EQ(FormatBytes(0), "0 B");
    // The last value before the unit changes; from there on one decimal is shown, as in 1536 /
    // 1024 = 1.5.
    EXPECT_EQ(FormatBytes(1023), "1023 B");
    EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
    EXPECT_EQ(FormatBytes(5LL << 30), "5.0 GiB");
    EXPECT_EQ(FormatDuration(7s), "0:07");
    EXPECT_EQ(FormatDuration(754s), "12:34");
    // 3723 s are 3600 + 2 * 60 + 3. Minutes get a leading zero only behind an hour, while the
    // seconds have two digits in every form.
    EXPECT_EQ(FormatDuration(3723s), "1:02:03");
}

}  // namespace
}  // namespace pairwell::cli
