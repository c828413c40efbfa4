// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Dialogs.h"

class QWidget;

namespace pairwell {

// Dialogs as Qt message boxes and file dialogs, modal over a parent window.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void message(const std::string& text, int style, const std::string& title) override;
    bool askYesNo(const std::string& text, int style, const std::string& title) override;
    bool askYesNoDefaultNo(const std::string& text, int style, const std::string& title) override;
    bool confirmSync(const std::string& plan, const std::string& details,
                     const std::string& title) override;
    std::optional<std::string> askSecret(const std::string& prompt,
                                         const std::string& title) override;
    std::optional<std::string> saveFile(const FileDialogRequest& request) override;
    std::optional<std::string> openFile(const FileDialogRequest& request) override;
    std::optional<std::string> chooseFolder(const std::string& prompt, int x, int y) override;

  private:
    // Not owned: it must outlive the calls made here, and null gives dialogs without a parent.
    QWidget* parent_;
};

}  // namespace pairwell
