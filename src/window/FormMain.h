// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QSize>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/CompareStore.h"
#include "compare/ComparisonInputs.h"
#include "compare/FileFilter.h"
#include "grid/GridView.h"
#include "grid/ViewState.h"
#include "platform/DesktopNotifier.h"
#include "platform/Dialogs.h"
#include "platform/FileSystemServices.h"
#include "platform/GuiYielder.h"
#include "platform/Shell.h"
#include "profiles/PairProfiles.h"
#include "profiles/SettingsBackend.h"
#include "remote/ConnectionTest.h"
#include "remote/SideOpener.h"
#include "rowdetail/RowMenu.h"
#include "sync/SyncCallback.h"
#include "sync/SyncProgress.h"
#include "sync/SyncState.h"
#include "window/CompareController.h"
#include "window/ExportLists.h"
#include "window/GridPainter.h"
#include "window/GridScroll.h"
#include "window/GridSelection.h"
#include "window/PanelController.h"
#include "window/ProfilesController.h"
#include "window/SyncController.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QKeyEvent;
class QMouseEvent;
class QProgressBar;
class QWheelEvent;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace pairwell {

class ClickLabel;
struct PanelContents;

// What the window works with; tests hand in fakes, the program leaves them empty for the real
// ones.
struct FormMainServices {
    FileSystemServices* fs = nullptr;
    Dialogs* dialogs = nullptr;
    Shell* shell = nullptr;
    SettingsBackend* settings = nullptr;
    DesktopNotifier* notifier = nullptr;
    std::function<SyncClock::time_point()> now{};  // what syncs are timed by
    // The Remote dialog's Test Connection; ssh for real.
    ConnectionTest connectionTest{};
    // The hosts the Remote dialog offers; those of the user's ssh config for real.
    std::function<std::vector<std::string>()> sshHosts{};
    // Opens a far folder's side for a comparison; ssh for real, asking through this program.
    RemoteOpener openRemote{};
};

// The program's main window: folder boxes, Compare, the 25-row grid with its view tabs, and the
// sync buttons. It owns the run's state; the logic lives in the engine libraries.
class FormMain : public QMainWindow {
    Q_OBJECT
  public:
    // arguments: the command line without the program name.
    explicit FormMain(const QStringList& arguments = {}, FormMainServices services = {},
                      QWidget* parent = nullptr);
    ~FormMain() override;

    // State, open to the window's tests.
    CompareStore& store() { return store_; }
    ViewState& viewState() { return view_; }
    FileFilter& filter() { return filter_; }
    std::string& ignoreText() { return ignoreText_; }
    GuiYielder& yielder() { return yielder_; }
    const std::string& CmdFolder1() const { return CmdFolder1_; }
    bool comparing() const { return compareControl_->comparing(); }
    SyncState& syncState() { return syncControl_->state(); }
    PairProfiles& profiles() { return profilesControl_->profiles(); }

    // The one procedure that draws the grid.
    void RefreshGrid(std::optional<View> view) { grid_->RefreshGrid(view); }
    void ClearGridRows() { grid_->ClearGridRows(); }
    // Sets the scroll bar's maximum (and the page mode) for a list of count entries.
    void ResetGridScroll(std::int32_t count) { scroll_->ResetGridScroll(count); }

    // The room a folder chooser takes, title bar included; it is kept inside the screen by it.
    static constexpr QSize kChooserSize{640, 480};
    // The screen area the choosers must stay inside; the screen's available area unless set.
    void setAvailableScreenArea(std::function<QRect()> area) { availableArea_ = std::move(area); }

  public slots:
    void Command3_Click() { compareControl_->Command3_Click(); }
    void mnuCompare_Click() { Command3_Click(); }
    void VScroll1_Change() { scroll_->VScroll1_Change(); }
    void CheckShowPath1_Click() { RefreshGrid(currentView()); }
    void CheckShowPath2_Click() { RefreshGrid(currentView()); }
    void mnuContents_Click();
    void mnuAbout_Click();
    void mnuExit_Click();
    void sMAC_Click(int row);
    // The four exports: one handler, told apart by the kind of list.
    void Export_Click(ExportKind kind);
    // The rows of the last sync with their outcomes and reasons.
    void mnuExportSyncResults_Click();
    void mnuOpen_Click();
    void CommandBrowse_Click(int side);
    // The Remote dialog for a folder box: opened on the box's far folder, OK writes its name.
    void CommandRemote_Click(int side);
    void CmdOpenFolder_Click(int side);
    void Command2_Click() { panelControl_->Command2_Click(); }
    void Command7_Click() { panelControl_->Command7_Click(); }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildLayout();
    // The desktop palette's colours, kept as they are while the window is not active.
    void KeepActiveColours();
    void buildTopArea(QWidget* client);
    void buildPicture1(QWidget* client);
    void buildGrid(QWidget* picture1);
    void buildMenus();
    void PlaceMainWindow();
    void Form_Load(const QStringList& arguments);
    void Form_Activate();

    // The view tabs: one handler for the four, told apart by their number 1 to 4.
    void ViewTab_Click(int tab) { scroll_->ViewTab_Click(tab); }
    void ResetTabHover();
    void ImageOpenFolder_MouseMove(int side);
    void Form_MouseMove();
    void Picture1_MouseMove();
    void Picture2_MouseMove(QMouseEvent* event);
    void Picture2_Click();
    void Grid_Wheel(QWheelEvent* event) { scroll_->Grid_Wheel(event); }
    // A key pressed while the grid has the focus; true when the key was the grid's.
    bool Grid_KeyPress(QKeyEvent* event);
    void SelectRowByKey(int row) { selection_->SelectRowByKey(row); }
    void paintGridFocus();
    void FolderBox_Return();
    // A drag from a file manager over a folder box; true when the event was the box's to take.
    bool FolderBox_Drag(QComboBox* combo, QEvent* event);
    QRect availableScreenArea() const;

    // Grid rows under the pointer, and the direction panel.
    void connectGridCells();
    std::optional<View> currentView() const { return view_.CurrentView; }
    // The grid's painter and its selection, on its cells, the status line and the rows' state.
    void buildGridPainter();
    const CompareEntry* entryOfRow(int row) const { return grid_->entryOfRow(row); }
    const SyncedRow* failedRowOf(int row) const { return grid_->failedRowOf(row); }
    void Cell_Click(int row) { selection_->Cell_Click(row); }
    // Null-safe: a last move or click over the grid's strips may come while the window is torn
    // down.
    void ClearHover(int row) {
        if (selection_)
            selection_->ClearHover(row);
    }
    void HighlightHover(int row) { selection_->HighlightHover(row); }
    void ToggleSelect(int row) {
        if (selection_)
            selection_->ToggleSelect(row);
    }
    std::int32_t currentEntry() const { return selection_->currentEntry(); }
    bool rowMarked(int row) const { return grid_->rowMarked(row); }
    bool MarkRow_Click(int row, Qt::KeyboardModifiers modifiers) {
        return selection_->MarkRow_Click(row, modifiers);
    }
    // The row menu: a right click on a row, or the Menu key on the selected one.
    void Row_ContextMenu(int row, QPoint globalPos);
    void Grid_MenuKey();
    void openRowMenu(std::int32_t entry, QPoint globalPos);
    void RowMenu_Click(RowAction action);
    // The program "Compare Text Side by Side" starts, picked in a file dialog.
    void mnuDiffTool_Click();
    void buildPanel();
    // Asks for a file name proposed as name, and writes content there whole or not at all.
    void writeExport(const std::string& content, const std::string& name,
                     const std::function<std::string(const std::string&)>& savedMessage);
    void hidePanel() { panelControl_->hidePanel(); }
    // The direction panel, on its widgets and the grid's direction cells.
    void buildPanelController();
    void stopForClosing();
    void leaveListsToTheSystem();

    // The history, the filter and the pair's switches, on the window's widgets and services.
    void buildProfilesController(SettingsBackend* settings);
    // The folder boxes and the choices a comparison would be made from now.
    ComparisonInputs currentInputs() const { return profilesControl_->currentInputs(); }
    void resetPendingCounters();
    void syncAfterCompare();
    // The sync controller, on the window's widgets, state and calls.
    void buildSyncController(const FormMainServices& services);
    // The sync's progress in the status area, over the status line while a pass runs.
    void buildSyncProgress(QWidget* picture1);
    // Null-safe: the widgets still send events while the window is taken down.
    bool busySyncing() const { return syncControl_ && syncControl_->busy(); }
    void stopRunningSync() {
        if (syncControl_)
            syncControl_->stop();
    }

    // The compare controller, on the window's widgets, state and calls.
    void buildCompareController();

    void setText(ClickLabel* label, const std::string& text);
    // Yields to the event loop a number of times in a row.
    void pause(int yields);
    std::string comboText(QComboBox* combo) const;
    void message(const std::string& text, int style, const std::string& title = {});

    // Services: the ones handed in, or the window's own.
    std::unique_ptr<FileSystemServices> ownFs_;
    std::unique_ptr<Dialogs> ownDialogs_;
    std::unique_ptr<Shell> ownShell_;
    std::unique_ptr<DesktopNotifier> ownNotifier_;
    FileSystemServices* fs_;
    Dialogs* dialogs_;
    Shell* shell_;
    GuiYielder yielder_;

    // State of the run.
    CompareStore store_;
    ViewState view_;
    FileFilter filter_;
    std::string ignoreText_;  // the pair's ignore rules as typed, one a line
    std::string CmdFolder1_;
    std::string CmdFolder2_;
    GridRowState rows_;
    std::int32_t PointerY = 0;  // twips, from the last move over a cell or the grid's strips
    // What the row menu was opened for: its view, its entry and the entries it sets.
    std::optional<View> MenuView;
    std::int32_t MenuEntry = -1;
    std::vector<std::int32_t> MenuSelection;
    bool closing_ = false;       // the window was closed: runs stop, nothing new starts
    std::string ExportNameStem;  // first words of the name an export proposes
    std::function<QRect()> availableArea_;
    ConnectionTest connectionTest_;
    std::function<std::vector<std::string>()> sshHosts_;
    // As the comparison asks: a stop ends ssh.
    decltype(CompareWindowCalls::openRemote) openRemote_;
    // The sync's controller reads the comparison's: declared after it, it goes first.
    std::unique_ptr<GridPainter> grid_;
    std::unique_ptr<GridSelection> selection_;
    std::unique_ptr<GridScroll> scroll_;
    std::unique_ptr<PanelController> panelControl_;
    std::unique_ptr<ProfilesController> profilesControl_;
    std::unique_ptr<CompareController> compareControl_;
    std::unique_ptr<SyncController> syncControl_;

    // Widgets, by their names (tests find them by objectName); the controllers get theirs
    // handed in.
    QWidget* client = nullptr;
    ClickLabel* Label1 = nullptr;
    std::array<QWidget*, 2> Image1{};
    std::array<ClickLabel*, 2> Label13{};
    ClickLabel* ImageOpenFolder1 = nullptr;
    ClickLabel* ImageOpenFolder2 = nullptr;
    QPushButton* CmdOpenFolder1 = nullptr;
    QPushButton* CmdOpenFolder2 = nullptr;
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QPushButton* CommandBrowse1 = nullptr;
    QPushButton* CommandBrowse2 = nullptr;
    QPushButton* CommandRemote1 = nullptr;
    QPushButton* CommandRemote2 = nullptr;
    QPushButton* Command3 = nullptr;
    QWidget* Picture1 = nullptr;
    ClickLabel* LabelNewFile = nullptr;
    ClickLabel* LabelChgFile = nullptr;
    ClickLabel* LabelNewChgFile = nullptr;
    ClickLabel* LabelAllFile = nullptr;
    ClickLabel* LabelFileFilter = nullptr;
    std::array<ClickLabel*, 4> LabelMark{};
    ClickLabel* lblComparing = nullptr;
    QWidget* Picture2 = nullptr;
    std::array<ClickLabel*, kGridRows> sTYPE{}, sFile1{}, sMD1{}, sSize1{}, sMAC{}, sFile2{},
        sMD2{}, sSize2{};
    QCheckBox* CheckShowPath1 = nullptr;
    QCheckBox* CheckShowPath2 = nullptr;
    QScrollBar* VScroll1 = nullptr;
    QLineEdit* TextFileName = nullptr;
    ClickLabel* LabelTip1 = nullptr;
    ClickLabel* Image2 = nullptr;
    ClickLabel* LabelShow = nullptr;
    ClickLabel* LabelMemory = nullptr;    // whether the lists were judged by the memory
    QWidget* SyncProgressArea = nullptr;  // shown only while a sync's pass runs
    QProgressBar* SyncProgressBar = nullptr;
    ClickLabel* LabelSyncProgress = nullptr;  // the file under way, then the figures
    ClickLabel* Image3 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command8 = nullptr;
    QPushButton* Command9 = nullptr;
    QPushButton* Command10 = nullptr;
    QCheckBox* CheckSync = nullptr;
    ClickLabel* LabelTip = nullptr;
    QWidget* Picture3 = nullptr;
    QLineEdit* TextN1 = nullptr;
    QLineEdit* TextN2 = nullptr;
    std::array<std::array<ClickLabel*, 4>, 2> PanelValues{};  // LabelN11..N14, LabelN21..N24
    ClickLabel* LabelState = nullptr;  // the memory's verdict on the panel's row
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QPushButton* PanelOK = nullptr;      // "Command2" in the panel
    QPushButton* PanelCancel = nullptr;  // "Command7"
    QMenu* RowMenuPopup = nullptr;       // "RowMenu", built anew for each row it opens on
    QAction* mnuCompare = nullptr;
    QAction* mnuDoubleSync = nullptr;
    QAction* mnuLeftSync = nullptr;
    QAction* mnuRightSync = nullptr;
    QAction* mnuIgnoreHourShift = nullptr;      // checkable; the pair's whole-hour shift choice
    QAction* mnuRememberLastSync = nullptr;     // checkable; two-way sync with memory
    QAction* mnuKeepReplacedInTrash = nullptr;  // checkable; overwritten copies to the trash
    QAction* mnuConfirmBeforeSync = nullptr;    // checkable; the plan shown before a sync
    QAction* mnuCompareByContent = nullptr;     // checkable; same-size files judged by bytes
    QAction* mnuVerifyByContent = nullptr;      // checkable; copies read back and checked
    QAction* mnuExportSyncResults = nullptr;    // enabled once a sync ran

    std::array<ClickLabel*, 4> tabs() const {
        return {LabelNewFile, LabelChgFile, LabelNewChgFile, LabelAllFile};
    }
    // The eight cells of one grid row, left to right.
    std::array<ClickLabel*, 8> rowCells(int row) const;
};

}  // namespace pairwell
