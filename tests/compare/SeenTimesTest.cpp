// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compare/CompareFixture.h"
#include "compare/RememberedFiles.h"
#include "compare/SeenTimes.h"

namespace pairwell::testing {
namespace {

// Checks that the precision of a folder's times can be read from the times themselves, and what a
// compare then makes of it. SeenTimes is fed one time after another and answers with 1 ns, 1 s or
// 2 s; the first test drives it alone. The fixture test builds two trees on disk, runs compare()
// over them and reads the tolerance, the same files and the changed rows from store. Its cases
// share one fixture, so trees and options are set anew before each compare.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kBase = 1'700'000'000;  // even

FileTime At(std::int64_t seconds, std::int32_t nanoseconds = 0) {
    return FileTime{seconds, nanoseconds, true};
}

// Eight times are the fewest that show a coarse precision here: seven whole seconds still give 1
// ns. One fractional time, even 1 ns beside twelve whole ones, rules it out.
TEST(SeenTimesTest, WholeOrEvenSecondsOfEnoughFilesShowTheirPrecision) {
    struct Case {
        const char* name;
        std::vector<FileTime> times;
        std::int64_t precision;
    };
    // Starts at kBase + 1, so a step of 2 gives odd seconds only, and those rows expect 1 s, not 2
    // s.
    auto many = [](int count, std::int64_t step, std::int32_t nanoseconds) {
        std::vector<FileTime> times;
        for (int i = 0; i < count; ++i)
            times.push_back(At(kBase + 1 + i * step, nanoseconds));
        return times;
    };
    // Often supplies the eighth time: many(7, 1, 0) with At(-3) reaches eight, while
    // FileTime::zero() does not count and leaves seven.
    auto with = [](std::vector<FileTime> times, FileTime extra) {
        times.push_back(extra);
        return times;
    };
    const std::vector<Case> cases = {
        {"none", {}, 1},
        {"whole seconds", many(8, 1, 0), kSecond},
        {"even seconds", with(many(7, 2, 0), At(kBase)), kSecond},  // kBase + 1 is odd
        {"all even", with(many(8, 2, 0), At(kBase)), kSecond},
        {"only even ones", many(8, 2, 0), kSecond},
        {"fractional times", many(8, 1, 500'000'000), 1},
        {"one fractional among whole ones", with(many(12, 1, 0), At(kBase, 1)), 1},
        {"one too few", many(7, 1, 0), 1},
        {"a single whole second", many(1, 1, 0), 1},
        {"unreadable times prove nothing", with(many(7, 1, 0), FileTime::zero()), 1},
        {"before the epoch", with(many(7, 1, 0), At(-3)), kSecond},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Times add up inside the object, so each case needs a new one.
        SeenTimes seen;
        for (const FileTime& time : c.times)
            seen.add(time);
        EXPECT_EQ(seen.precisionNs(), c.precision);
    }
    // kBase + 1 + 2i is odd: only even seconds all through show 2 s.
    SeenTimes even;
    for (int i = 0; i < 8; ++i)
        even.add(At(kBase + 2 * i));
    EXPECT_EQ(even.precisionNs(), 2 * kSecond);
    even.add(At(-2));
    EXPECT_EQ(even.precisionNs(), 2 * kSecond);
    // The answer follows each added time: one odd second after nine even ones brings 2 s down to 1
    // s.
    even.add(At(kBase + 1));
    EXPECT_EQ(even.precisionNs(), kSecond);
}

// The walk reads folder by folder here: a file system built on the real one lists no trees.
class FolderByFolder : public PosixFileSystem {};

class SeenPrecisionTest : public CompareFixture {
  protected:
    // Empties both roots but leaves them in place. A file left from the case before would add its
    // time to Folder 2's and could change the precision seen.
    void clearTrees() {
        for (const TempTree* tree : {&one, &two}) {
            std::filesystem::remove_all(tree->root());
            std::filesystem::create_directories(tree->root());
        }
    }
    // Cuts the root off File1, so that keys such as sub/f0.txt match the tables wherever the
    // temporary trees lie. The map also makes the order of the rows irrelevant.
    std::map<std::string, SyncCode> changed() const {
        std::map<std::string, SyncCode> out;
        store.ChgList.forEach([&](const CompareEntry& e) {
            out[e.File1().substr(one.root().size())] = e.SyncCode();
        });
        return out;
    }
};

// Folder 2's file system says nanoseconds; its times say whole seconds. Copies that differ only
// below the second are then the same; real changes, and what the memory says, stay.
TEST_F(SeenPrecisionTest, SideOfWholeSecondsMakesCopiesSameButKeepsRealChanges) {
    struct Case {
        const char* name;
        int files;           // Folder 2's files: copies cut to the second, and real.txt
        std::int64_t step;   // seconds between their times
        bool oneFractional;  // Folder 2 has one more file, with a fractional time
        std::optional<std::int64_t> window;
        bool memory;  // edited.txt changed in Folder 2, both.txt on both sides since the last sync
        std::int64_t tolerance;
        int same;
        std::map<std::string, SyncCode> changed;
    };
    const std::map<std::string, SyncCode> realChange = {{"real.txt", SyncCode::ReplaceFolder2}};
    // Adds the copies to the rows expected: where the tolerance stays below their 100 ms
    // difference, Folder 1's copy is newer and replaces Folder 2's.
    auto copiesAnd = [](int count, std::map<std::string, SyncCode> rows) {
        for (int i = 0; i < count; ++i)
            rows["sub/f" + std::to_string(i) + ".txt"] = SyncCode::ReplaceFolder2;
        return rows;
    };
    // With 8 files Folder 2 holds seven copies and real.txt, just enough times to tell. Step 2
    // gives kBase + 10, 12 up to 22, and real.txt at kBase + 100 is even too, hence 2 s.
    const std::vector<Case> cases = {
        {"whole seconds", 8, 1, false, std::nullopt, false, kSecond, 7, realChange},
        {"even seconds", 8, 2, false, std::nullopt, false, 2 * kSecond, 7, realChange},
        {"one file too few to tell", 7, 1, false, std::nullopt, false, 1, 0,
         copiesAnd(6, realChange)},
        {"a fractional time on the side", 8, 1, true, std::nullopt, false, 1, 0,
         copiesAnd(7, realChange)},
        {"an explicit window wins", 8, 1, false, 0, false, 0, 0, copiesAnd(7, realChange)},
        {"the memory's verdicts stay",
         8,
         1,
         false,
         std::nullopt,
         true,
         kSecond,
         7,
         // real.txt, of no record and made anew on both sides, is a conflict too.
         {{"real.txt", SyncCode::Conflict},
          {"edited.txt", SyncCode::ReplaceFolder1},
          {"both.txt", SyncCode::Conflict}}},
    };
    PosixFileSystem listing;
    FolderByFolder folders;
    // Both pointers are cast to the base because a braced list needs one common type. Each way of
    // walking must give the same results.
    for (FileSystemServices* walk :
         {static_cast<FileSystemServices*>(&listing), static_cast<FileSystemServices*>(&folders)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (walk == &listing ? ", listed" : ", folder by folder"));
            clearTrees();
            // Makes one copy fewer than c.files, as real.txt below is the last of them.
            for (int i = 0; i + 1 < c.files; ++i) {
                const std::string name = "sub/f" + std::to_string(i) + ".txt";
                const std::int64_t seconds = kBase + 10 + i * c.step;
                // Same content on both sides, with Folder 1 ahead by 100 ms and i ns: the same
                // under a 1 s tolerance, newer under 1 ns or 0.
                one.file(name, "copy", seconds, 100'000'000 + i);
                two.file(name, "copy", seconds, 0);
            }
            one.file("real.txt", "edited later", kBase + 500, 300'000'000);
            two.file("real.txt", "old", kBase + 100, 0);
            // Lies in Folder 2 only, so it spoils the whole seconds without adding a row to the
            // changed ones.
            if (c.oneFractional)
                two.file("only2.txt", "x", kBase, 5);
            RememberedFiles records;
            if (c.memory) {
                // Folder 1 as recorded; Folder 2 resized since, though older.
                one.file("edited.txt", "abc", kBase + 600, 300'000'000);
                // Six bytes against the three recorded show a change here, so this file replaces
                // Folder 1's, although that one is 200 s newer.
                two.file("edited.txt", "abcdef", kBase + 400, 0);
                records.add("edited.txt", {3, At(kBase + 600, 300'000'000), At(kBase + 600)});
                one.file("both.txt", "abcd", kBase + 700, 100'000'000);
                // Four and six bytes against the three recorded: both sides changed, so this is a
                // conflict and the later time does not decide.
                two.file("both.txt", "abcdef", kBase + 702, 0);
                records.add("both.txt", {3, At(kBase + 600, 300'000'000), At(kBase + 600)});
                options.remembered = &records;
            }
            options.timeWindowNs = c.window;
            fs = walk;
            compare();
            // records ends with this pass of the loop, so the shared options must not keep
            // pointing to it.
            options.remembered = nullptr;

            EXPECT_EQ(store.ComparedTimeRule.toleranceNs, c.tolerance);
            EXPECT_EQ(store.SameCount(), c.same);
            EXPECT_EQ(changed(), c.changed);
            EXPECT_EQ(store.NewChgCount(), store.NewCount() + store.ChgCount());
        }
    }
}

}  // namespace
}  // namespace pairwell::testing
