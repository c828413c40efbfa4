// SPDX-License-Identifier: GPL-3.0-or-later
// Exports of the file lists, Open Text File, and the two folders' Browse, Remote and Open.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QScreen>

#include "platform/Twips.h"
#include "window/FormMain.h"
#include "window/FormRemote.h"
#include "window/ScreenPlacement.h"

namespace pairwell {

namespace {
constexpr int kPause = 301;
constexpr int kPauseAfterWrite = 20001;
}  // namespace

void FormMain::pause(int yields) {
    for (int i = 0; i < yields; ++i)
        yielder_.yield();
}

void FormMain::Export_Click(ExportKind kind) {
    if (ExportIsEmpty(store_, kind)) {
        message("No data to be export.     ", MessageStyle::Information);
        return;
    }
    // The lists as they are now: a run started during the pauses below must not change them.
    ExportNameStem = ExportKindName(kind) + " ";
    writeExport(BuildExportText(store_, kind), ExportNameStem + "Files",
                [kind](const std::string& path) { return ExportSavedMessage(kind, path); });
}

void FormMain::mnuExportSyncResults_Click() {
    if (syncControl_->lastSync().empty()) {
        message(kNoSyncResultsMessage, MessageStyle::Information);
        return;
    }
    writeExport(BuildSyncLogText(syncControl_->lastSync()), "Sync Results", SyncLogSavedMessage);
}

void FormMain::writeExport(const std::string& content, const std::string& name,
                           const std::function<std::string(const std::string&)>& savedMessage) {
    std::optional<std::string> chosen =
        dialogs_->saveFile({"Export file name to a text file", "Text Files (*.txt)", name, "txt"});
    const std::string path = chosen ? TrimBlanks(*chosen) : std::string();
    if (path.empty())
        return;
    // Whatever stands at the name, a link included, is asked about before it is replaced.
    if (fs_->entryExists(path) && !dialogs_->askYesNo("The same filename exist, overwrite it?",
                                                      MessageStyle::Exclamation, "Information"))
        return;
    pause(kPause);
    // The old file is replaced only by a complete new one.
    const std::string error = fs_->writeFileAtomically(path, content);
    if (!error.empty()) {
        message(error + "    ", MessageStyle::Critical);
        return;
    }
    pause(kPauseAfterWrite);
    message(savedMessage(path), MessageStyle::Information, "File Saved");
}

void FormMain::mnuOpen_Click() {
    std::optional<std::string> chosen =
        dialogs_->openFile({"Select a text file", "Text Files (*.txt);;All Files (*)", "", ""});
    const std::string path = chosen ? TrimBlanks(*chosen) : std::string();
    if (!path.empty())
        shell_->openTextFile(path);
}

void FormMain::CommandBrowse_Click(int side) {
    QComboBox* combo = side == 1 ? Combo1 : Combo2;
    // The chooser opens beside the Browse button of its folder, but never where its buttons
    // would lie off the screen.
    const QPoint beside =
        frameGeometry().topLeft() + QPoint(Twips::px(side == 1 ? 600 : 9240), Twips::px(1000));
    const QRect area = availableScreenArea();
    const QPoint at = area.isEmpty() ? beside : KeepInsideArea(beside, kChooserSize, area);
    std::optional<std::string> folder = dialogs_->chooseFolder(
        side == 1 ? "Please select Folder 1:" : "Please select Folder 2:", at.x(), at.y());
    if (!folder || folder->empty())
        return;
    std::string path = *folder;
    if (path.back() != kPathSeparator)
        path.push_back(kPathSeparator);
    combo->setEditText(QFile::decodeName(path.c_str()));
}

void FormMain::CommandRemote_Click(int side) {
    QComboBox* combo = side == 1 ? Combo1 : Combo2;
    FormRemote dialog(RemoteFolderChoice::FieldsForBox(comboText(combo)), sshHosts_(),
                      connectionTest_, *dialogs_, this);
    if (dialog.exec() == QDialog::Accepted)
        combo->setEditText(QString::fromStdString(dialog.url()));
}

QRect FormMain::availableScreenArea() const {
    if (availableArea_)
        return availableArea_();
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    return shown ? shown->availableGeometry() : QRect();
}

void FormMain::CmdOpenFolder_Click(int side) {
    QComboBox* combo = side == 1 ? Combo1 : Combo2;
    const std::string text = QFile::encodeName(combo->currentText()).toStdString();
    // Only a folder that exists, reached through links or not, is handed to the file manager.
    if (!fs_->folderReachable(text)) {
        message(
            "Folder " + std::to_string(side) + " is not an existing folder:\r\n" + text + "    ",
            MessageStyle::Exclamation);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    shell_->openFolder(text);
    QApplication::restoreOverrideCursor();
}

}  // namespace pairwell
