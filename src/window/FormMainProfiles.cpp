// SPDX-License-Identifier: GPL-3.0-or-later
// The folder-pair history, the task lists of the companion tool, and the file filter.
#include <QComboBox>
#include <QFile>

#include "profiles/FilterCaption.h"
#include "profiles/IniSettingsBackend.h"
#include "profiles/TaskListImport.h"
#include "profiles/ui/FormFilter.h"
#include "profiles/ui/PairComboMirror.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"

namespace pairwell {

// Keeps the folder boxes, the pair switches in the menu and the file filter in step with the
// profile saved for a folder pair. connectProfiles has to run first, because the loading and
// saving methods use the profiles_ it creates. Picking a pair restores its switches and filter
// through Combo1_Click; a comparison, the filter dialog or a switch saves them through
// SavePairProfile. After such a save MirrorPairLists brings both boxes up to date with the lists.
void FormMain::connectProfiles(SettingsBackend* settings) {
    if (!settings)
        ownSettings_ = std::make_unique<IniSettingsBackend>();
    // With a null pointer the window creates and owns an INI backend. The store has to exist
    // before profiles_, which is built on it.
    settingsStore_ = std::make_unique<SettingsStore>(settings ? *settings : *ownSettings_);
    profiles_ = std::make_unique<PairProfiles>(*settingsStore_);
    // A pick from the list, not a typed change, restores the pair's partner and filter.
    connect(Combo1, &QComboBox::activated, this, &FormMain::Combo1_Click);
    connect(LabelFileFilter, &ClickLabel::clicked, this, &FormMain::LabelFileFilter_Click);
}

void FormMain::loadHistoryAndTaskLists() {
    const int selection = profiles_->LoadPairHistory();
    // A folder the shell cannot name is skipped, rather than read as the file-system root.
    for (const std::string& folder : {shell_->programFolder(), shell_->documentsFolder()})
        if (!folder.empty())
            ImportTaskList(folder, profiles_->lists(), *fs_);
    MirrorPairLists(profiles_->lists(), *Combo1, *Combo2);
    if (selection == 0 && Combo1->count() > 0) {
        // setCurrentIndex does not emit activated, so Combo1_Click is called by hand to restore
        // the pair's switches and filter.
        Combo1->setCurrentIndex(0);
        Combo1_Click(0);
        // Comes after Combo1_Click and so replaces the partner chosen there with the first entry.
        if (Combo2->count() > 0)
            Combo2->setCurrentIndex(0);
    }
}

void FormMain::Combo1_Click(int index) {
    // Goes in holding the switches as they stand in the menu, and is read back after the call to
    // set the check marks.
    PairSwitches switches = pairSwitches();
    const int partner = profiles_->Combo1_Click(index, filter_, switches);
    mnuIgnoreHourShift->setChecked(switches.IgnoreHourShift);
    mnuRememberLastSync->setChecked(switches.RememberLastSync);
    mnuKeepReplacedInTrash->setChecked(switches.KeepReplacedInTrash);
    mnuConfirmBeforeSync->setChecked(switches.ConfirmBeforeSync);
    // Kept whole because pairSwitches starts from this copy: a field without a menu item passes
    // through to the next save unchanged.
    shownSwitches_ = switches;
    // A partner outside the second list, such as -1, leaves Combo2 as it is.
    if (partner >= 0 && partner < Combo2->count())
        Combo2->setCurrentIndex(partner);
    ShowFilterCaption();
}

void FormMain::recordComparedPair(const std::string& folder1, const std::string& folder2) {
    // The boxes are refreshed last, so they show the lists with this pair already recorded.
    profiles_->AddPairToHistory(folder1, folder2);
    profiles_->SavePairProfile(folder1, folder2, filter_, pairSwitches());
    MirrorPairLists(profiles_->lists(), *Combo1, *Combo2);
    ShowFilterCaption();
}

void FormMain::ShowFilterCaption() {
    // The namespace is spelled out because the plain name would find this method, which takes no
    // argument.
    const FilterCaption shown = pairwell::ShowFilterCaption(filter_);
    LabelFileFilter->setText(QString::fromStdString(shown.caption));
    LabelFileFilter->setToolTip(QString::fromStdString(shown.tip));
}

void FormMain::LabelFileFilter_Click() {
    // The filter decides what a running comparison or synchronisation takes part in.
    if (comparing() || busySyncing())
        return;
    {
        // The dialog is destroyed at the end of this block. The result of exec is not used, so
        // caption and profile are written from filter_ however the dialog was closed.
        FormFilter dialog(filter_, *dialogs_, this);
        dialog.Form_Load(frameGeometry());
        dialog.exec();
    }
    ShowFilterCaption();
    profiles_->SavePairProfile(comboText(Combo1), comboText(Combo2), filter_, pairSwitches());
    MirrorPairLists(profiles_->lists(), *Combo1, *Combo2);
}

bool FormMain::ignoreHourShift() const {
    return mnuIgnoreHourShift->isChecked();
}

ComparisonInputs FormMain::currentInputs() const {
    return {.folder1 = comboText(Combo1),
            .folder2 = comboText(Combo2),
            .filterExts = filter_.FilterExts(),
            .filterMode = filter_.FilterMode(),
            .ignoreHourShift = ignoreHourShift(),
            .remember = mnuRememberLastSync->isChecked(),
            .keepReplaced = mnuKeepReplacedInTrash->isChecked()};
}

PairSwitches FormMain::pairSwitches() const {
    PairSwitches switches = shownSwitches_;
    switches.IgnoreHourShift = ignoreHourShift();
    switches.RememberLastSync = mnuRememberLastSync->isChecked();
    switches.KeepReplacedInTrash = mnuKeepReplacedInTrash->isChecked();
    switches.ConfirmBeforeSync = mnuConfirmBeforeSync->isChecked();
    return switches;
}

void FormMain::PairSwitch_Click() {
    // Remembered for the pair in the boxes; without a pair it waits for the next comparison.
    const std::string folder1 = comboText(Combo1);
    const std::string folder2 = comboText(Combo2);
    if (folder1.empty() || folder2.empty())
        return;
    profiles_->SavePairProfile(folder1, folder2, filter_, pairSwitches());
    MirrorPairLists(profiles_->lists(), *Combo1, *Combo2);
}

void FormMain::mnuClearProfile_Click() {
    // A false result leaves both boxes untouched.
    if (profiles_->mnuClearProfile_Click(*dialogs_))
        MirrorPairLists(profiles_->lists(), *Combo1, *Combo2);
}

}  // namespace pairwell
