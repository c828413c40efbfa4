/*
 * Stands in for the real dialogs so that code under test never waits for a user. A test fills the
 * answer queue beforehand, runs the code, then inspects the recorded boxes.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace pairwell::testing {

// Records every box shown and answers Yes/No questions from a queue (No when it runs dry).
class FakeDialogs : public Dialogs {
  public:
    struct Shown {
        std::string text;
        int style;
        std::string title;
    };

    void message(const std::string& text, int style, const std::string& title) override {
        shown.push_back({text, style, title});
    }
    bool askYesNo(const std::string& text, int style, const std::string& title) override {
        shown.push_back({text, style, title});
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    // The three pickers return an empty optional and record nothing, so a count of the recorded
    // boxes covers messages and questions only.
    std::optional<std::string> saveFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> openFile(const FileDialogRequest&) override { return {}; }
    std::optional<std::string> chooseFolder(const std::string&, int, int) override { return {}; }

    std::vector<Shown> shown;
    std::deque<bool> answers;
};

}  // namespace pairwell::testing
