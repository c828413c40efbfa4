// SPDX-License-Identifier: GPL-3.0-or-later
// The folder-pair history, the task lists of the companion tool, and the file filter.
#include "window/ProfilesController.h"

#include <QAction>
#include <QComboBox>
#include <QFile>

#include "compare/Text.h"
#include "profiles/FilterCaption.h"
#include "profiles/IniSettingsBackend.h"
#include "profiles/PairIgnoreRules.h"
#include "profiles/TaskListImport.h"
#include "profiles/ui/FormFilter.h"
#include "profiles/ui/PairComboMirror.h"
#include "window/ClickLabel.h"

namespace pairwell {

// Keeps the two folder boxes, the pair's menu switches and the file filter in step with the stored
// pair profiles. Loading fills the lists from history and task lists and copies them into the
// boxes; picking a first folder brings back its partner, filter, ignore rules and switches. A
// comparison, a closed filter dialog or a clicked switch saves the profile, and the boxes are then
// mirrored again from the lists. The menu items hold the current switch states, with
// shownSwitches_ as the base they are laid over.
std::string ComboText(QComboBox* combo) {
    return TrimBlanks(QFile::encodeName(combo->currentText()).toStdString());
}

ProfilesController::ProfilesController(ProfilesWidgets widgets, ProfilesShared shared,
                                       ProfilesWindowCalls calls, SettingsBackend* settings)
    : w_(widgets), shared_(shared), calls_(std::move(calls)) {
    // A backend passed in stays the caller's; only the default one is owned here.
    if (!settings)
        ownSettings_ = std::make_unique<IniSettingsBackend>();
    // The order matters: the store is built on the backend and the profiles on the store.
    settingsStore_ = std::make_unique<SettingsStore>(settings ? *settings : *ownSettings_);
    profiles_ = std::make_unique<PairProfiles>(*settingsStore_);
}

// Defaulted in the source file because unique_ptr needs the complete types to delete what it owns.
ProfilesController::~ProfilesController() = default;

void ProfilesController::connectControls(QObject* context) {
    // A pick from the list, not a typed change, restores the pair's partner and filter.
    QObject::connect(w_.Combo1, &QComboBox::activated, context,
                     [this](int index) { Combo1_Click(index); });
    QObject::connect(w_.LabelFileFilter, &ClickLabel::clicked, context,
                     [this] { LabelFileFilter_Click(); });
}

void ProfilesController::loadHistoryAndTaskLists() {
    const int selection = profiles_->LoadPairHistory();
    // A folder the shell cannot name is skipped, rather than read as the file-system root.
    for (const std::string& folder :
         {shared_.shell.programFolder(), shared_.shell.documentsFolder()})
        if (!folder.empty())
            ImportTaskList(folder, profiles_->lists(), shared_.fs);
    // Mirrored once, after both the history and the task lists are in, so that the boxes show them
    // together.
    MirrorPairLists(profiles_->lists(), *w_.Combo1, *w_.Combo2);
    if (selection == 0 && w_.Combo1->count() > 0) {
        w_.Combo1->setCurrentIndex(0);
        // Called directly, because setCurrentIndex in code does not emit activated, the signal
        // that runs this handler for a user's pick.
        Combo1_Click(0);
        if (w_.Combo2->count() > 0)
            w_.Combo2->setCurrentIndex(0);
    }
}

void ProfilesController::Combo1_Click(int index) {
    // Starts from the states now in the menu; PickFolder1 updates them in place, and the menu
    // items then take over the result.
    PairSwitches switches = pairSwitches();
    const int partner = profiles_->PickFolder1(index, shared_.filter, switches, shared_.ignoreText);
    w_.mnuIgnoreHourShift->setChecked(switches.IgnoreHourShift);
    w_.mnuRememberLastSync->setChecked(switches.RememberLastSync);
    w_.mnuKeepReplacedInTrash->setChecked(switches.KeepReplacedInTrash);
    w_.mnuConfirmBeforeSync->setChecked(switches.ConfirmBeforeSync);
    w_.mnuCompareByContent->setChecked(switches.CompareByContent);
    w_.mnuVerifyByContent->setChecked(switches.VerifyByContent);
    // Keeps the whole set, including values that have no menu item, for pairSwitches() to start
    // from.
    shownSwitches_ = switches;
    // A partner outside the list, such as -1, leaves the second box as it is.
    if (partner >= 0 && partner < w_.Combo2->count())
        w_.Combo2->setCurrentIndex(partner);
    ShowFilterCaption();
}

void ProfilesController::recordComparedPair(const std::string& folder1,
                                            const std::string& folder2) {
    // The pair enters the history before its profile is saved, and the boxes are refreshed after
    // both.
    profiles_->AddPairToHistory(folder1, folder2);
    profiles_->SavePairProfile(folder1, folder2, shared_.filter, pairSwitches(),
                               shared_.ignoreText);
    MirrorPairLists(profiles_->lists(), *w_.Combo1, *w_.Combo2);
    ShowFilterCaption();
}

void ProfilesController::ShowFilterCaption() {
    // The namespace is spelled out because the member of the same name hides the free function.
    const FilterCaption shown = pairwell::ShowFilterCaption(
        shared_.filter, ReadPairIgnoreRules(shared_.ignoreText).count());
    w_.LabelFileFilter->setText(QString::fromStdString(shown.caption));
    w_.LabelFileFilter->setToolTip(QString::fromStdString(shown.tip));
}

void ProfilesController::LabelFileFilter_Click() {
    // The filter decides what a running comparison or synchronisation takes part in.
    if (calls_.runsUnderWay())
        return;
    {
        FormFilter dialog(shared_.filter, shared_.ignoreText, shared_.dialogs, calls_.dialogParent);
        dialog.Form_Load(calls_.frameGeometry());
        // Blocks until the dialog is closed. Its result is not looked at, so the caption and the
        // profile are refreshed however it was closed.
        dialog.exec();
    }
    ShowFilterCaption();
    profiles_->SavePairProfile(ComboText(w_.Combo1), ComboText(w_.Combo2), shared_.filter,
                               pairSwitches(), shared_.ignoreText);
    MirrorPairLists(profiles_->lists(), *w_.Combo1, *w_.Combo2);
}

bool ProfilesController::ignoreHourShift() const {
    return w_.mnuIgnoreHourShift->isChecked();
}

ComparisonInputs ProfilesController::currentInputs() const {
    // Takes the values as they stand at the call; later changes in the window do not reach the
    // returned copy. Designated initialisers must keep the order in which the fields are declared.
    return {.folder1 = ComboText(w_.Combo1),
            .folder2 = ComboText(w_.Combo2),
            .filterExts = shared_.filter.FilterExts(),
            .filterMode = shared_.filter.FilterMode(),
            .ignoreHourShift = ignoreHourShift(),
            .remember = w_.mnuRememberLastSync->isChecked(),
            .keepReplaced = w_.mnuKeepReplacedInTrash->isChecked()};
}

bool ProfilesController::compareByContent() const {
    return w_.mnuCompareByContent->isChecked();
}

bool ProfilesController::verifyByContent() const {
    return w_.mnuVerifyByContent->isChecked();
}

PairSwitches ProfilesController::pairSwitches() const {
    // Starting from the last picked set carries over values without a menu item; a default set
    // would lose them on the next save. A switch added to the menu has to be read here and
    // restored in Combo1_Click.
    PairSwitches switches = shownSwitches_;
    switches.IgnoreHourShift = ignoreHourShift();
    switches.RememberLastSync = w_.mnuRememberLastSync->isChecked();
    switches.KeepReplacedInTrash = w_.mnuKeepReplacedInTrash->isChecked();
    switches.ConfirmBeforeSync = w_.mnuConfirmBeforeSync->isChecked();
    switches.CompareByContent = compareByContent();
    switches.VerifyByContent = verifyByContent();
    return switches;
}

void ProfilesController::PairSwitch_Click() {
    // Remembered for the pair in the boxes; without a pair it waits for the next comparison.
    const std::string folder1 = ComboText(w_.Combo1);
    const std::string folder2 = ComboText(w_.Combo2);
    // One empty box is enough to skip the save, as a profile belongs to two folders.
    if (folder1.empty() || folder2.empty())
        return;
    profiles_->SavePairProfile(folder1, folder2, shared_.filter, pairSwitches(),
                               shared_.ignoreText);
    MirrorPairLists(profiles_->lists(), *w_.Combo1, *w_.Combo2);
}

void ProfilesController::mnuClearProfile_Click() {
    // The boxes are refreshed only when ClearHistory reports true; otherwise they keep their
    // entries.
    if (profiles_->ClearHistory(shared_.dialogs))
        MirrorPairLists(profiles_->lists(), *w_.Combo1, *w_.Combo2);
}

}  // namespace pairwell
