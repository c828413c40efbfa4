// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/CompareEngine.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "sync/SyncCommand.h"
#include "sync/SyncContext.h"
#include "sync/SyncState.h"

namespace pairwell::testing {
namespace {

// Folder 2 as a disk that lies: a file read back from it has one byte flipped, the first read
// of bad.bin only, as a cache would show the bytes written while the disk holds others.
class FlipsOnReadBack : public PosixFileSystem {
  public:
    std::unique_ptr<FileReader> openForReading(const std::string& path) override {
        auto reader = PosixFileSystem::openForReading(path);
        if (reader && !folder2.empty() && path.starts_with(folder2) && path.ends_with("bad.bin"))
            return std::make_unique<Flipping>(std::move(reader));
        return reader;
    }
    std::string folder2;

  private:
    class Flipping : public FileReader {
      public:
        explicit Flipping(std::unique_ptr<FileReader> inner) : inner_(std::move(inner)) {}
        std::int64_t size() const override { return inner_->size(); }
        FileTime modified() const override { return inner_->modified(); }
        std::uint32_t permissions() const override { return inner_->permissions(); }
        std::int64_t read(char* data, std::size_t size) override {
            const std::int64_t got = inner_->read(data, size);
            if (got > 0 && !flipped_) {
                data[got / 2] = static_cast<char>(data[got / 2] ^ 0x20);
                flipped_ = true;
            }
            return got;
        }
        bool unchanged() override { return inner_->unchanged(); }

      private:
        std::unique_ptr<FileReader> inner_;
        bool flipped_ = false;
    };
};

class Quiet : public CompareObserver {};

// With verification by content every copy is read back and compared byte for byte: a copy
// whose bytes on the disk are not its source's fails with that reason, and the others pass.
TEST(ContentVerifyTest, ACopyReadBackOtherwiseFailsAndTheRestPass) {
    for (bool byContent : {false, true}) {
        SCOPED_TRACE(byContent ? "by content" : "by size and time");
        TempTree one;
        TempTree two;
        one.file("bad.bin", std::string(300000, 'b'));
        one.file("good.bin", std::string(300000, 'g'));
        one.file("sub/empty", "");
        FlipsOnReadBack fs;
        fs.folder2 = two.root();
        CompareStore store;
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        CompareOptions options;
        ScriptedYielder yielder;
        Quiet quiet;
        ASSERT_TRUE(CompareEngine(fs, yielder, store, options, quiet).Run().ok());
        SyncState state;
        SyncCallback callback;
        SyncContext ctx{store, options, fs, yielder, state, callback};
        ctx.verifyContent = byContent;
        RunSyncCommand(ctx, SyncMode::Left_to_Right, View::NewChg);
        std::vector<std::string> failed;
        store.FailList.forEach([&](const CompareEntry& e) { failed.push_back(e.File1()); });
        if (!byContent) {
            EXPECT_TRUE(failed.empty());
            continue;
        }
        EXPECT_EQ(failed, std::vector<std::string>{one.path("bad.bin")});
        ASSERT_EQ(store.FailReasons.size(), 1u);
        EXPECT_EQ(store.FailReasons[0].reason, "content differs after copy");
        EXPECT_EQ(store.SyncLRList.count(), 2);
    }
}

// Judged by content, a file replaced on the target between the comparison and the sync is not
// overwritten: the copy expects the target the comparison read.
TEST(ContentVerifyTest, ATargetReplacedAfterTheComparisonIsKept) {
    TempTree one;
    TempTree two;
    one.file("doc.txt", "new words", 1'700'000'100);
    two.file("doc.txt", "old words", 1'700'000'000);
    PosixFileSystem fs;
    CompareStore store;
    store.Folder1 = one.root();
    store.Folder2 = two.root();
    CompareOptions options;
    options.byContent = true;
    ScriptedYielder yielder;
    Quiet quiet;
    ASSERT_TRUE(CompareEngine(fs, yielder, store, options, quiet).Run().ok());
    ASSERT_EQ(store.ChgCount(), 1);
    two.file("doc.txt", "saved meanwhile", 1'700'000'050);
    SyncState state;
    SyncCallback callback;
    SyncContext ctx{store, options, fs, yielder, state, callback};
    ctx.verifyContent = true;
    RunSyncCommand(ctx, SyncMode::Left_to_Right, View::NewChg);
    EXPECT_EQ(TempTree::read(two.path("doc.txt")), "saved meanwhile");
    EXPECT_EQ(store.FailList.count(), 1);
}

}  // namespace
}  // namespace pairwell::testing
