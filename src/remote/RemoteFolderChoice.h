// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "remote/ConnectionTest.h"
#include "remote/RemoteFields.h"

namespace pairwell {

// The Remote dialog's logic: the boxes it opens with, the name its OK gives, its Test
// Connection run on a thread of its own so the window goes on answering meanwhile.
class RemoteFolderChoice {
  public:
    // answered: called on the test's thread once an answer waits in takeAnswer().
    RemoteFolderChoice(std::vector<std::string> hosts, ConnectionTest test,
                       std::function<void()> answered);
    // Cancels a test under way and waits for its thread.
    ~RemoteFolderChoice();
    RemoteFolderChoice(const RemoteFolderChoice&) = delete;
    RemoteFolderChoice& operator=(const RemoteFolderChoice&) = delete;

    // The hosts to pick from: the ssh config's.
    const std::vector<std::string>& hosts() const { return hosts_; }
    // The boxes for what a folder box holds: its remote folder, else empty.
    static RemoteFields FieldsForBox(std::string_view boxText);
    // OK: the canonical name for the folder box, or why the boxes name no folder.
    static std::variant<std::string, RemoteRefusal> accept(const RemoteFields& fields);
    // Test Connection: starts the test of the boxes' folder; why not where the boxes name none.
    // A test already under way is not started again.
    std::optional<RemoteRefusal> startTest(const RemoteFields& fields);
    bool testing() const { return testing_; }
    // The last test's answer, once; nothing while none waits.
    std::optional<ConnectionAnswer> takeAnswer();

  private:
    void join();

    std::vector<std::string> hosts_;
    ConnectionTest test_;
    std::function<void()> answered_;
    std::thread worker_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> testing_{false};
    std::mutex mutex_;
    std::optional<ConnectionAnswer> answer_;
};

}  // namespace pairwell
