// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace pairwell {

// Message-box styles: the icon of the box.
namespace MessageStyle {
inline constexpr int Critical = 16;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
}  // namespace MessageStyle

struct FileDialogRequest {
    std::string title;
    std::string filter;         // e.g. "Text Files (*.txt)"
    std::string proposedName;   // file name or full path offered
    std::string defaultSuffix;  // "txt": appended when the user types none
};

// Every modal box and file dialog of the program; tests answer and record through a fake.
// Texts are UTF-8; an empty title means the application's title ("Pairwell").
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void message(const std::string& text, int style, const std::string& title = {}) = 0;
    // True for Yes.
    virtual bool askYesNo(const std::string& text, int style, const std::string& title = {}) = 0;
    // The same question where Yes risks the user's files: No is the default button.
    virtual bool askYesNoDefaultNo(const std::string& text, int style,
                                   const std::string& title = {}) {
        return askYesNo(text, style, title);
    }
    // What a sync is about to do, with Proceed and Cancel: true for Proceed. details (every
    // file named) is shown on request.
    virtual bool confirmSync(const std::string& plan, const std::string& details,
                             const std::string& title = {}) {
        (void)details;
        return askYesNo(plan, MessageStyle::Information, title);
    }
    // A secret typed in a box that hides it (a passphrase); nothing on Cancel.
    virtual std::optional<std::string> askSecret(const std::string& prompt,
                                                 const std::string& title = {}) {
        (void)prompt;
        (void)title;
        return std::nullopt;
    }
    // The chosen path, or nothing on Cancel.
    virtual std::optional<std::string> saveFile(const FileDialogRequest& request) = 0;
    virtual std::optional<std::string> openFile(const FileDialogRequest& request) = 0;
    // A folder chosen in a chooser titled prompt, placed at the screen point (x, y) in pixels.
    virtual std::optional<std::string> chooseFolder(const std::string& prompt, int x, int y) = 0;
};

}  // namespace pairwell
