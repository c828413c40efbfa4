// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "compare/ComparisonInputs.h"
#include "compare/FileFilter.h"
#include "platform/Dialogs.h"
#include "platform/FileSystemServices.h"
#include "platform/Shell.h"
#include "profiles/PairProfiles.h"
#include "profiles/SettingsBackend.h"

class QAction;
class QComboBox;
class QObject;
class QRect;
class QWidget;

namespace pairwell {

class ClickLabel;

// A folder box's text as a path: its blanks trimmed, in the file system's bytes.
std::string ComboText(QComboBox* combo);

// The window's widgets the history and the filter read and set, by their names.
struct ProfilesWidgets {
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    ClickLabel* LabelFileFilter = nullptr;
    // The pair's switches in the Profile menu.
    QAction* mnuIgnoreHourShift = nullptr;
    QAction* mnuRememberLastSync = nullptr;
    QAction* mnuKeepReplacedInTrash = nullptr;
    QAction* mnuConfirmBeforeSync = nullptr;
    QAction* mnuCompareByContent = nullptr;
    QAction* mnuVerifyByContent = nullptr;
};

// The run's state and services the history and the filter share with the rest of the window.
struct ProfilesShared {
    FileFilter& filter;
    std::string& ignoreText;  // the pair's ignore rules as typed, one a line
    FileSystemServices& fs;
    Dialogs& dialogs;
    Shell& shell;
};

// What the history and the filter ask of the window around them.
struct ProfilesWindowCalls {
    std::function<bool()> runsUnderWay;  // a comparison or a synchronisation runs
    std::function<QRect()> frameGeometry;
    QWidget* dialogParent = nullptr;
};

// The folder-pair history, the task lists of the companion tool, the file filter and the
// pair's switches.
class ProfilesController {
  public:
    // settings: the backend handed in, or nullptr for the program's own file.
    ProfilesController(ProfilesWidgets widgets, ProfilesShared shared, ProfilesWindowCalls calls,
                       SettingsBackend* settings);
    ~ProfilesController();

    // The folder box, the filter caption and the menu to their handlers; context owns the
    // connections.
    void connectControls(QObject* context);
    void loadHistoryAndTaskLists();
    void Combo1_Click(int index);
    void LabelFileFilter_Click();
    void mnuClearProfile_Click();
    // Any of the pair's switches in the Profile menu was clicked.
    void PairSwitch_Click();
    void recordComparedPair(const std::string& folder1, const std::string& folder2);
    // The folder boxes and the choices a comparison would be made from now.
    ComparisonInputs currentInputs() const;
    // Whether the next comparison judges same-size files by their bytes.
    bool compareByContent() const;
    // Whether a sync reads each copy back and checks its bytes.
    bool verifyByContent() const;

    PairProfiles& profiles() { return *profiles_; }
    SettingsStore& settings() { return *settingsStore_; }

  private:
    void ShowFilterCaption();
    bool ignoreHourShift() const;
    // The pair's switches as the menu shows them, for storing with the pair.
    PairSwitches pairSwitches() const;

    ProfilesWidgets w_;
    ProfilesShared shared_;
    ProfilesWindowCalls calls_;
    std::unique_ptr<SettingsBackend> ownSettings_;
    std::unique_ptr<SettingsStore> settingsStore_;
    std::unique_ptr<PairProfiles> profiles_;
    // The switches of the pair last picked, kept through saves of its filter.
    PairSwitches shownSwitches_;
};

}  // namespace pairwell
