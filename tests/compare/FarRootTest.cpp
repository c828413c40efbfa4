// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compare/CompareFixture.h"
#include "fixtures/MemorySide.h"

namespace pairwell::testing {
namespace {

const FileTime kTime{1'600'000'000, 0, true};

// Stands in for ssh and the far agent: answers what the test set for each root it is asked to
// open, and notes what it was asked.
struct FakeOpener {
    OpenedSide answer;
    std::vector<std::string> asked;  // the roots, in the order asked
    RemoteOpener opener() {
        return [this](const RemoteName& name, const std::string& root) {
            EXPECT_EQ(RemoteRootText(name), root);
            asked.push_back(root);
            OpenedSide opened = answer;
            if (opened.state == OpenedSide::State::Open)
                opened.side = std::make_shared<MemorySide>(root);
            return opened;
        };
    }
};

// A far folder is opened once the texts pass the checks that need no folder, and only when the
// folders before it passed theirs; its root is its canonical URL; what the far side says of the
// folder reads as it does for a folder here; a refused name never reaches the opener.
TEST(FarRootTest, AFolderOnAnotherMachineIsValidatedThroughItsOpener) {
    TempTree here;
    const std::string local = here.folder("local");
    using State = OpenedSide::State;
    const OpenedSide open{State::Open, nullptr, ""};
    struct Case {
        std::string text1, text2;
        OpenedSide answer;
        std::string message;
        std::vector<std::string> asked;
        std::string folder1 = {};  // checked when the folders pass
        std::string folder2 = {};
        bool withOpener = true;
        std::string farTaken = {};  // the far folder's text as taken, when the folders pass
    };
    const std::vector<Case> cases = {
        {local,
         "nas:/srv/p",
         open,
         "",
         {"ssh://nas/srv/p/"},
         local + "/",
         "ssh://nas/srv/p/",
         true,
         "ssh://nas/srv/p"},
        {"me@nas:photos",
         local,
         open,
         "",
         {"ssh://me@nas/~/photos/"},
         "ssh://me@nas/~/photos/",
         local + "/",
         true,
         "ssh://me@nas/~/photos"},
        {"ssh://nas:2222/",
         local,
         open,
         "",
         {"ssh://nas:2222/"},
         "ssh://nas:2222/",
         local + "/",
         true,
         "ssh://nas:2222/"},
        {local,
         "nas:/srv/p",
         {State::Missing, nullptr, ""},
         "Folder 2 did not exist!    ",
         {"ssh://nas/srv/p/"}},
        {"nas:/srv/p",
         local,
         {State::Unreadable, nullptr, ""},
         "Folder 1 could not be read!    ",
         {"ssh://nas/srv/p/"}},
        // As for two folders here: both must exist before either is found unreadable.
        {"nas:/srv/p",
         here.path("none"),
         {State::Unreadable, nullptr, ""},
         "Folder 2 did not exist!    ",
         {"ssh://nas/srv/p/"}},
        {local,
         "nas:/srv/p",
         {State::Failed, nullptr, "ssh could not reach nas: Connection refused"},
         "ssh could not reach nas: Connection refused",
         {"ssh://nas/srv/p/"}},
        {here.path("none"), "nas:/srv/p", open, "Folder 1 did not exist!    ", {}},
        {local,
         "ssh://-oProxyCommand=x/p",
         open,
         "'ssh://-oProxyCommand=x/p' is not a remote folder: ",
         {}},
        {"nas:/srv", "ssh://nas/srv/", open, "'Folder 1' and 'Folder 2' are same folder !    ", {}},
        {local,
         "nas:/srv",
         open,
         "'nas:/srv' is a folder on another machine, which cannot be opened here",
         {},
         "",
         "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text1 + "' '" + c.text2 + "'");
        PosixFileSystem fs;
        FakeOpener fake{c.answer, {}};
        const FolderValidation v = ValidateFolders(c.text1, c.text2, fs, FolderText::Exact,
                                                   c.withOpener ? fake.opener() : RemoteOpener());
        EXPECT_TRUE(v.message.starts_with(c.message)) << v.message;
        EXPECT_EQ(v.message.empty(), c.message.empty()) << v.message;
        EXPECT_EQ(fake.asked, c.asked);
        if (!v.ok())
            continue;
        EXPECT_EQ(v.Folder1, c.folder1);
        EXPECT_EQ(v.Folder2, c.folder2);
        // The history keeps a far folder by its canonical name, a folder here as typed.
        EXPECT_EQ(v.Side1 ? v.trimmed1 : v.trimmed2, c.farTaken);
        EXPECT_EQ(v.Side1 ? v.trimmed2 : v.trimmed1, v.Side1 ? c.text2 : c.text1);
        // The far folder's side comes back opened; a folder here gets none yet.
        for (const auto& [side, folder] : {std::pair{v.Side1, v.Folder1}, {v.Side2, v.Folder2}}) {
            EXPECT_EQ(static_cast<bool>(side), folder.starts_with("ssh://"));
            if (side) {
                EXPECT_EQ(side->root(), folder);
            }
        }
    }
}

// The comparison works on the side opened for a far root: its rows are the root's URL and the
// path below it, its files come from that side, never from a path of this machine so spelt.
TEST(FarRootTest, TheComparisonReadsTheOpenedSide) {
    TempTree here;
    here.file("same.txt", "x", kTime.seconds);
    here.file("only here.txt", "x", kTime.seconds);
    const std::string root = "ssh://nas/srv/p/";
    auto far = std::make_shared<MemorySide>(root);
    far->addFile("same.txt", "x", kTime).addFile("sub/only there.txt", "x", kTime);

    PosixFileSystem fs;
    CompareStore store;
    CompareOptions options;
    options.side2 = far;
    store.Folder1 = here.root();
    store.Folder2 = root;
    ScriptedYielder yielder;
    RecordingObserver observer;
    CompareEngine engine(fs, yielder, store, options, observer);
    ASSERT_TRUE(engine.Run().ok());

    EXPECT_EQ(store.Side2, far);
    EXPECT_GT(far->listed[""], 0);
    std::vector<std::string> newRows;
    store.NewList.forEach(
        [&](const CompareEntry& e) { newRows.push_back(e.File1() + " | " + e.File2()); });
    std::sort(newRows.begin(), newRows.end());
    EXPECT_EQ(newRows, (std::vector<std::string>{
                           here.path("only here.txt") + " | " + root + "only here.txt",
                           here.path("sub/only there.txt") + " | " + root + "sub/only there.txt",
                       }));
    ASSERT_EQ(store.SameCount(), 1);
    store.SameList.forEach([&](const CompareEntry& e) { EXPECT_EQ(e.File2(), root + "same.txt"); });
}

// A side handed in for another root than the comparison's ends it with an error, never a
// comparison of the wrong folder.
TEST(FarRootTest, ASideOfAnotherRootIsRefused) {
    TempTree here;
    PosixFileSystem fs;
    CompareStore store;
    CompareOptions options;
    options.side2 = std::make_shared<MemorySide>("ssh://nas/other/");
    store.Folder1 = here.root();
    store.Folder2 = "ssh://nas/srv/p/";
    ScriptedYielder yielder;
    RecordingObserver observer;
    CompareEngine engine(fs, yielder, store, options, observer);
    EXPECT_FALSE(engine.Run().ok());
}

// While a far side's listing comes in, the comparison tells how many files it holds so far, so
// that a window can show a listing that takes a while.
TEST(FarRootTest, AFarListingTellsItsFilesAsTheyComeIn) {
    TempTree here;
    here.file("a.txt", "x", kTime.seconds);
    const std::string root = "ssh://nas/srv/p/";
    auto far = std::make_shared<MemorySide>(root);
    // The far listing ends once its count was told (or after a long while), however busy the
    // machine.
    struct Observer : RecordingObserver {
        void listingGrew(int side, std::int64_t files) override {
            RecordingObserver::listingGrew(side, files);
            if (side == 2 && files == 41'230)
                told->store(true);
        }
        std::shared_ptr<std::atomic<bool>> told = std::make_shared<std::atomic<bool>>(false);
    } observer;
    far->lister = [told = observer.told] {
        // The filling thread is the listing's own: its stop (on whichever thread frees the
        // listing) waits for it.
        auto filler = std::make_shared<std::thread>();
        auto listing = std::make_unique<TreeListing>([filler] {
            if (filler->joinable())
                filler->join();
        });
        *filler = std::thread([raw = listing.get(), told] {
            raw->countFilled(41'230);
            for (int waited = 0; !told->load() && waited < 10'000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            TreeListing::FinishFolder(raw->root());
            raw->markBuilt(41'230);
        });
        return listing;
    };
    PosixFileSystem fs;
    CompareStore store;
    CompareOptions options;
    options.side2 = far;
    store.Folder1 = here.root();
    store.Folder2 = root;
    ScriptedYielder yielder;
    {
        CompareEngine engine(fs, yielder, store, options, observer);
        ASSERT_TRUE(engine.Run().ok());
    }
    EXPECT_NE(std::find(observer.listings.begin(), observer.listings.end(),
                        std::pair<int, std::int64_t>{2, 41'230}),
              observer.listings.end());
    for (const auto& [side, files] : observer.listings)
        EXPECT_TRUE(side == 1 || side == 2);
    EXPECT_EQ(store.NewCount(), 1);
}

}  // namespace
}  // namespace pairwell::testing
