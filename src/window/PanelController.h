// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "compare/CompareStore.h"
#include "grid/GridView.h"
#include "grid/ViewState.h"
#include "rowdetail/DirectionPanel.h"
#include "sync/SyncCallback.h"

class QLineEdit;
class QObject;
class QPushButton;
class QRadioButton;
class QWidget;

namespace pairwell {

class ClickLabel;

namespace panel_layout {
// The state line and OK, in twips; a failed row's panel, with nothing to choose, has OK alone
// at the right and its reason across the room before it.
constexpr int kStateLeft = 120;
constexpr int kStateTop = 1700;
constexpr int kStateWidth = 2520;
constexpr int kStateHeight = 570;
constexpr int kOKLeft = 2760;
constexpr int kOKLeftReadOnly = 6960;
constexpr int kButtonTop = 1765;
constexpr int kButtonWidth = 1215;
constexpr int kButtonHeight = 375;
}  // namespace panel_layout

// The direction panel's widgets, and the grid's it returns to, by their names.
struct PanelWidgets {
    QWidget* Picture3 = nullptr;  // the panel
    QLineEdit* TextN1 = nullptr;
    QLineEdit* TextN2 = nullptr;
    std::array<std::array<ClickLabel*, 4>, 2> PanelValues{};  // LabelN11..N14, LabelN21..N24
    ClickLabel* LabelState = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QPushButton* PanelOK = nullptr;             // "Command2"
    QPushButton* PanelCancel = nullptr;         // "Command7"
    QWidget* Picture2 = nullptr;                // the grid, which gets the focus back
    std::array<ClickLabel*, kGridRows> sMAC{};  // the grid's direction cells
};

// What the panel asks of the window around it.
struct PanelWindowCalls {
    std::function<bool()> syncing;
    // The entry drawn in a grid row; nullptr for a blank row.
    std::function<const CompareEntry*(int)> entryOfRow;
    // The last sync's row behind a failed grid row; nullptr for any other.
    std::function<const SyncedRow*(int)> failedRowOf;
};

// The direction panel: both copies of a row side by side and the choice of its direction.
class PanelController {
  public:
    PanelController(PanelWidgets widgets, CompareStore& store, ViewState& view,
                    PanelWindowCalls calls);

    // OK and Cancel to their handlers; context owns the connections.
    void connectControls(QObject* context);
    // The panel of a grid row, where its entry offers one; from the keyboard, the focus goes to
    // the chosen option and comes back to the grid when the panel closes.
    void OpenPanel(int row, bool fromKeyboard);
    void Command2_Click();
    void Command7_Click() { closePanel(); }
    // Gone without a word, as when the lists change under it.
    void hidePanel();

  private:
    // OK and Cancel: the panel goes, and the focus back to the grid where the keys were at work.
    void closePanel();
    void showPanel(const PanelContents& contents);

    PanelWidgets w_;
    CompareStore& store_;
    ViewState& view_;
    PanelWindowCalls calls_;
    std::int16_t PanelRow = -1;
    bool panelFromKeyboard_ = false;  // opened by Enter on the grid, which gets the focus back
    std::int32_t PanelEntry = 0;
    PanelKind PanelOffers = PanelKind::ChgSame;  // the choices the option captions name
};

}  // namespace pairwell
