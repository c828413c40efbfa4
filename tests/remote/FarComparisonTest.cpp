// SPDX-License-Identifier: GPL-3.0-or-later
// A comparison with one root served by an agent, as the engine opens and walks it.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "compare/CompareEngine.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "remote/AgentLinks.h"
#include "remote/RemoteSide.h"

namespace pairwell::testing {
namespace {

// Whether a folder was opened since the watch began: the far walk reading it opens it.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ < 0 ? -1 : inotify_add_watch(fd_, folder.c_str(), IN_OPEN)) {}
    ~OpenWatch() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ready() const { return watch_ >= 0; }
    bool opened() const {
        alignas(inotify_event) char buffer[4096];
        return read(fd_, buffer, sizeof buffer) > 0;
    }

  private:
    int fd_;
    int watch_;
};

// The rules of the comparison prune the far walk itself: a folder they ignore is never opened
// over there, not merely left out of what comes back.
TEST(FarComparisonTest, TheRulesPruneTheFarWalk) {
    TempTree here;
    TempTree there;
    here.file("a.txt", "a");
    there.file("a.txt", "a");
    there.file("skip/inner.txt", "s");
    there.file("kept/b.txt", "b");
    OpenWatch skip(there.path("skip"));
    OpenWatch kept(there.path("kept"));
    if (!skip.ready() || !kept.ready())
        GTEST_SKIP() << "inotify is not available: " << std::strerror(errno);

    const std::string root = "ssh://far" + there.root();
    RemoteSide::Opening opening =
        RemoteSide::Open(std::make_shared<ThreadAgentLink>(), there.root(), false, root);
    ASSERT_TRUE(opening.side) << opening.message;
    auto rules = std::make_shared<IgnoreRules>();
    ASSERT_FALSE(rules->addLines("rules", "skip/\n"));

    PosixFileSystem fs;
    CompareStore store;
    CompareOptions options;
    options.ignore = rules;
    options.side2 = std::shared_ptr<Side>(std::move(opening.side));
    store.Folder1 = here.root();
    store.Folder2 = root;
    ScriptedYielder yielder;
    CompareObserver quiet;
    CompareEngine engine(fs, yielder, store, options, quiet);
    ASSERT_TRUE(engine.Run().ok());

    EXPECT_EQ(store.NewCount(), 1);  // kept/b.txt
    EXPECT_EQ(store.SameCount(), 1);
    EXPECT_TRUE(kept.opened()) << "the far walk did not run";
    EXPECT_FALSE(skip.opened()) << "the far walk opened a folder the rules ignore";
}

}  // namespace
}  // namespace pairwell::testing
