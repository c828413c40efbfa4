// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/RemoteFolderChoice.h"

namespace pairwell {

RemoteFolderChoice::RemoteFolderChoice(std::vector<std::string> hosts, ConnectionTest test,
                                       std::function<void()> answered)
    : hosts_(std::move(hosts)), test_(std::move(test)), answered_(std::move(answered)) {}

RemoteFolderChoice::~RemoteFolderChoice() {
    // Set before the join, so that a test that watches the flag can end early and answered_ is
    // skipped if not yet reached. The join then keeps the members alive until the worker is
    // through with them.
    cancelled_ = true;
    join();
}

void RemoteFolderChoice::join() {
    // Not joinable before the first test or once joined; join() would throw then.
    if (worker_.joinable())
        worker_.join();
}

RemoteFields RemoteFolderChoice::FieldsForBox(std::string_view boxText) {
    while (!boxText.empty() && (boxText.front() == ' ' || boxText.front() == '\t'))
        boxText.remove_prefix(1);
    while (!boxText.empty() && (boxText.back() == ' ' || boxText.back() == '\t'))
        boxText.remove_suffix(1);
    FolderName parsed = ParseFolderName(boxText);
    if (auto* name = std::get_if<RemoteName>(&parsed))
        return FieldsOfName(*name);
    // A local path or a refused name leaves every box empty.
    return {};
}

std::variant<std::string, RemoteRefusal> RemoteFolderChoice::accept(const RemoteFields& fields) {
    std::variant<RemoteName, RemoteRefusal> named = NameOfFields(fields);
    if (auto* refusal = std::get_if<RemoteRefusal>(&named))
        return *refusal;
    return ToUrl(std::get<RemoteName>(named));
}

std::optional<RemoteRefusal> RemoteFolderChoice::startTest(const RemoteFields& fields) {
    std::variant<RemoteName, RemoteRefusal> named = NameOfFields(fields);
    if (auto* refusal = std::get_if<RemoteRefusal>(&named))
        return *refusal;
    // While a test runs, a second request is dropped, and the caller gets the same nullopt as for
    // a started one.
    if (testing_)
        return std::nullopt;
    // The last test's thread has said its answer: nothing is left for it to do.
    join();
    // Set before the thread exists: set later, it could overwrite the worker's false and block
    // every further test.
    testing_ = true;
    worker_ = std::thread([this, name = std::get<RemoteName>(named)] {
        ConnectionAnswer answer =
            test_ ? test_(name, cancelled_) : ConnectionAnswer{false, "No connection test is set."};
        {
            std::lock_guard lock(mutex_);
            answer_ = std::move(answer);
        }
        // Cleared only after the answer is stored, so answered_, called on this worker thread, can
        // lead straight to takeAnswer.
        testing_ = false;
        if (answered_ && !cancelled_)
            answered_();
    });
    return std::nullopt;
}

std::optional<ConnectionAnswer> RemoteFolderChoice::takeAnswer() {
    std::lock_guard lock(mutex_);
    std::optional<ConnectionAnswer> answer = std::move(answer_);
    // A moved-from optional still holds a value; without the reset the next call would return a
    // hollow answer.
    answer_.reset();
    return answer;
}

}  // namespace pairwell
