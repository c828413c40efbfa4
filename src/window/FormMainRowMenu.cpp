// SPDX-License-Identifier: GPL-3.0-or-later
// The row menu: the files of a row opened, their paths copied, the pair compared as text, and
// the direction of every selected row set at once.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <algorithm>

#include "grid/RowSelection.h"
#include "profiles/DiffTool.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"

namespace pairwell {

namespace {

// Opens a menu for a grid row and carries out the action picked from it. A right click arrives
// through Row_ContextMenu and the Menu key through Grid_MenuKey; both end in openRowMenu, which
// stores the view, the entry and the selection in MenuView, MenuEntry and MenuSelection and builds
// the items that DescribeRowMenu lists. RowMenu_Click runs later, when an item is triggered, and
// works on those stored values rather than on the current selection. mnuDiffTool_Click sets the
// program used to compare two files as text.
const char* ActionName(RowAction action) {
    switch (action) {
        case RowAction::OpenFile1:
            return "mnuOpenFile1";
        case RowAction::OpenFile2:
            return "mnuOpenFile2";
        case RowAction::OpenFolder1:
            return "mnuOpenFolder1";
        case RowAction::OpenFolder2:
            return "mnuOpenFolder2";
        case RowAction::CopyPath1:
            return "mnuCopyPath1";
        case RowAction::CopyPath2:
            return "mnuCopyPath2";
        case RowAction::CompareText:
            return "mnuCompareText";
        case RowAction::DirectionRight:
            return "mnuDirectionRight";
        case RowAction::DirectionLeft:
            return "mnuDirectionLeft";
        case RowAction::DirectionNone:
            return "mnuDirectionNone";
    }
    return "";
}

// Right is 1, left is 2 and everything else is 3. RowMenu_Click gets here only with the three
// direction actions, since the others have returned by then.
int DirectionOfAction(RowAction action) {
    return action == RowAction::DirectionRight ? 1 : action == RowAction::DirectionLeft ? 2 : 3;
}

}  // namespace

// row counts from the top of the visible grid, and view_.FirstRow turns it into an entry of the
// list: row 3 with first row 20 is entry 23. A row with no entry behind it opens no menu.
void FormMain::Row_ContextMenu(int row, QPoint globalPos) {
    if (!entryOfRow(row))
        return;
    // A row outside the selection becomes the selected row, as a click makes it; a selected
    // one keeps the selection the menu then acts on.
    if (!rowMarked(row) && currentEntry() != view_.FirstRow + row) {
        ClearHover(row);
        ToggleSelect(row);
    }
    openRowMenu(view_.FirstRow + row, globalPos);
}

void FormMain::Grid_MenuKey() {
    // The window system follows the Menu key's press with a menu request of its own.
    if (RowMenuPopup && RowMenuPopup->isVisible())
        return;
    // The range is tested first because SelectedRow is -1 until a row is selected, and it serves
    // as an index into sFile1 below. The row must also hold an entry and either look selected or
    // be marked.
    if (rows_.SelectedRow < 0 || rows_.SelectedRow >= kGridRows || !entryOfRow(rows_.SelectedRow) ||
        (!rows_.SelectedRowLooksSelected && !rowMarked(rows_.SelectedRow)))
        return;
    ClickLabel* cell = sFile1[rows_.SelectedRow];
    // A key press has no pointer position, so the menu opens at the lower left corner of the row's
    // first file cell.
    openRowMenu(view_.FirstRow + rows_.SelectedRow, cell->mapToGlobal(QPoint(0, cell->height())));
}

void FormMain::openRowMenu(std::int32_t entry, QPoint globalPos) {
    MenuView = currentView();
    MenuEntry = entry;
    // RowMenu_Click looks entries up here with binary_search, so the list has to be in ascending
    // order. With nothing selected it holds just the entry of the menu.
    MenuSelection = SelectedEntries(view_, currentEntry());
    if (MenuSelection.empty())
        MenuSelection = {entry};
    // Both callers have found an entry behind the row, so the index is valid here.
    const CompareEntry& e = ListOfView(store_, MenuView)[entry];
    RowMenuFacts facts;
    facts.directionsFree = !busySyncing() && !comparing();
    // Only a modified pair is checked for text and for a diff tool; for other rows both facts keep
    // their defaults.
    if (IsModifiedPair(MenuView, e)) {
        facts.textPair = IsTextPair(*fs_, e);
        facts.diffTool = !DiffToolToStart(profilesControl_->settings(), *shell_).empty();
    }
    const RowMenu description = DescribeRowMenu(store_, MenuView, entry, MenuSelection, facts);

    // The menu open before may still be handling the click that closed it.
    if (RowMenuPopup) {
        // deleteLater leaves the old menu a child of the window until the event loop runs. Without
        // its name, a search for RowMenu finds only the new one.
        RowMenuPopup->setObjectName({});
        RowMenuPopup->hide();
        RowMenuPopup->deleteLater();
    }
    RowMenuPopup = new QMenu(this);
    RowMenuPopup->setObjectName("RowMenu");
    QMenu* directions = nullptr;
    // -1 means no item has been added yet, which keeps a separator from opening the menu. Groups
    // 0, 0, 1 give one separator, before the third item.
    int group = -1;
    for (const RowMenuItem& item : description.items) {
        // The first direction item creates the submenu, with a separator before it; later ones go
        // into the same submenu.
        if (item.inDirectionMenu && !directions) {
            RowMenuPopup->addSeparator();
            directions = RowMenuPopup->addMenu(QString::fromStdString(description.directionTitle));
            directions->setObjectName("mnuSetDirection");
        } else if (!item.inDirectionMenu && group >= 0 && item.group != group) {
            RowMenuPopup->addSeparator();
        }
        group = item.group;
        QMenu* into = item.inDirectionMenu ? directions : RowMenuPopup;
        QAction* action = into->addAction(QString::fromStdString(item.text));
        action->setObjectName(ActionName(item.action));
        action->setEnabled(item.enabled);
        // The action is captured by value, because description is gone by the time an item is
        // triggered.
        connect(action, &QAction::triggered, this, [this, a = item.action] { RowMenu_Click(a); });
    }
    // The submenu's own entry is greyed out when none of its directions can be chosen.
    if (directions)
        directions->menuAction()->setEnabled(
            std::any_of(description.items.begin(), description.items.end(),
                        [](const RowMenuItem& i) { return i.inDirectionMenu && i.enabled; }));
    // popup returns at once, unlike exec, so a run may start or the view may change before an item
    // is picked. RowMenu_Click therefore checks again.
    RowMenuPopup->popup(globalPos);
}

void FormMain::RowMenu_Click(RowAction action) {
    // The lists may have been compared again while the menu was open.
    const CompareTable& list = ListOfView(store_, MenuView);
    if (MenuView != currentView() || MenuEntry < 0 || MenuEntry >= list.count())
        return;
    const CompareEntry& e = list[MenuEntry];
    auto open = [this](bool opened, const std::string& path) {
        if (!opened)
            message("Could not open\r\n" + path + "    ", MessageStyle::Exclamation);
    };
    switch (action) {
        case RowAction::OpenFile1:
        case RowAction::OpenFile2: {
            const std::string path = action == RowAction::OpenFile1 ? e.File1() : e.File2();
            open(shell_->openFile(path), path);
            return;
        }
        case RowAction::OpenFolder1:
        case RowAction::OpenFolder2: {
            const std::string folder =
                ContainingFolder(action == RowAction::OpenFolder1 ? e.File1() : e.File2());
            open(shell_->openFolder(folder), folder);
            return;
        }
        case RowAction::CopyPath1:
            shell_->copyPath(e.File1());
            return;
        case RowAction::CopyPath2:
            shell_->copyPath(e.File2());
            return;
        case RowAction::CompareText: {
            // Looked up again at the click, as the setting may have changed since the menu was
            // built. An empty name counts as a failed start.
            const std::string tool = DiffToolToStart(profilesControl_->settings(), *shell_);
            if (tool.empty() || !shell_->startProgram(tool, {e.File1(), e.File2()}))
                message("Could not start the diff tool " + tool + "    ",
                        MessageStyle::Exclamation);
            return;
        }
        case RowAction::DirectionRight:
        case RowAction::DirectionLeft:
        case RowAction::DirectionNone:
            // Only the directions go on below the switch; the other actions have returned.
            break;
    }
    // Tested again because the items were enabled when the menu opened, and a run may have begun
    // since.
    if (busySyncing() || comparing())
        return;
    SetDirectionOfEntries(store_, MenuView, MenuSelection, DirectionOfAction(action));
    // The direction is set for the whole stored selection, but only drawn rows have a label to
    // rewrite, so the loop goes over rows and looks each one up in the selection.
    for (int r = 0; r < grid_->drawnRows(); ++r) {
        const CompareEntry* shown = entryOfRow(r);
        if (shown &&
            std::binary_search(MenuSelection.begin(), MenuSelection.end(), view_.FirstRow + r))
            setText(sMAC[r], std::string(DirectionText(MenuView, shown->SyncCode())));
    }
}

void FormMain::mnuDiffTool_Click() {
    FileDialogRequest request;
    request.title = "Choose the program that compares two text files side by side";
    request.proposedName = DiffToolToStart(profilesControl_->settings(), *shell_);
    // A cancelled dialog or an empty name keeps the program set before.
    if (std::optional<std::string> chosen = dialogs_->openFile(request); chosen && !chosen->empty())
        SetConfiguredDiffTool(profilesControl_->settings(), *chosen);
}

}  // namespace pairwell
