// SPDX-License-Identifier: GPL-3.0-or-later
// The direction panel's widgets, laid out; the panel controller fills them and reads the choice.
#include <QButtonGroup>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/Twips.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/Palette.h"
#include "window/PanelController.h"

namespace pairwell {

using namespace panel_layout;

// Builds the direction panel as a hidden child of client, and opens it when a row's direction cell
// is clicked. The lambdas fixed, value, pathField and option each make one kind of widget at a
// place given in twips. Widgets that are filled or read later are kept in members such as TextN1,
// PanelValues and Option1. Picture3 is the parent of them all, so Qt deletes them together with
// it.
void FormMain::buildPanel() {
    Picture3 = new QWidget(client);
    Picture3->setObjectName("Picture3");
    Picture3->setGeometry(Twips::rect(3515, 3840, 8295, 2295));
    QPalette background = Picture3->palette();
    background.setColor(QPalette::Window, colors::kPanelPaper);
    Picture3->setPalette(background);
    // A plain QWidget leaves its background unpainted without this flag, and the Window colour set
    // above would not show.
    Picture3->setAutoFillBackground(true);
    // Qt hands a parent's font down to child widgets that set none of their own.
    QFont font = Picture3->font();
    font.setPointSizeF(8.25);
    Picture3->setFont(font);

    auto fixed = [this](const char* name, const char* caption, int left, int top) {
        ClickLabel* l = new ClickLabel(Picture3);
        l->setObjectName(name);
        l->setText(caption);
        l->setAutoFillBackground(false);
        l->setTextColor(colors::kTipText);
        l->setGeometry(Twips::rect(left, top, 600, 225));
        return l;
    };
    auto value = [this](const char* name, int left, int top, int width) {
        ClickLabel* l = new ClickLabel(Picture3);
        l->setObjectName(name);
        l->setAutoFillBackground(false);
        l->setTextColor(colors::kTabText);
        l->setGeometry(Twips::rect(left, top, width, 225));
        return l;
    };
    auto pathField = [this](const char* name, int top) {
        auto* field = new QLineEdit(Picture3);
        field->setObjectName(name);
        // Read-only rather than disabled: a long path can still be scrolled, selected and copied.
        field->setReadOnly(true);
        field->setFrame(false);
        field->setGeometry(Twips::rect(720, top, 7455, 225));
        QPalette p = field->palette();
        p.setColor(QPalette::Base, colors::kPanelPaper);
        p.setColor(QPalette::Text, colors::kTabText);
        field->setPalette(p);
        return field;
    };
    fixed("Label16", "File 1:", 120, 120);
    TextN1 = pathField("TextN1", 120);
    fixed("Label17", "File 2:", 120, 360);
    TextN2 = pathField("TextN2", 360);
    auto* line = new QFrame(Picture3);
    line->setObjectName("Line1");
    // The line is a filled strip, not a drawn frame: 15 twips are one pixel at 96 dots per inch.
    line->setGeometry(Twips::rect(0, 1290, 8280, 15));
    line->setAutoFillBackground(true);
    QPalette lineColor = line->palette();
    lineColor.setColor(QPalette::Window, colors::kFolderCaption);
    line->setPalette(lineColor);

    fixed("Label20", "File 1:", 120, 705);
    fixed("Label19", "File 2:", 120, 945);
    // The same tops as Label20 and Label19 above, so each row of values lines up with its caption;
    // change them together.
    const int tops[2] = {705, 945};
    const char* names[2][4] = {{"LabelN11", "LabelN12", "LabelN13", "LabelN14"},
                               {"LabelN21", "LabelN22", "LabelN23", "LabelN24"}};
    // Each column must end before the next begins: 720 + 700 = 1420 stays short of 1440, and 1440
    // + 2000 = 3440 short of 3480. The last ends at 4200 + 3900 = 8100, inside the panel's 8295.
    const int lefts[4] = {720, 1440, 3480, 4200};
    // The size field reaches to the panel's edge: the largest size a file can have fits.
    const int widths[4] = {700, 2000, 700, 3900};
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4; ++k)
            PanelValues[side][k] = value(names[side][k], lefts[k], tops[side], widths[k]);

    fixed("Label18", "Action:", 120, 1380);
    auto option = [this](const char* name, const char* caption, int left, int width) {
        auto* o = new QRadioButton(caption, Picture3);
        o->setObjectName(name);
        o->setGeometry(Twips::rect(left, 1380, width, 285));
        colors::SetFixedText(o, colors::kText);
        return o;
    };
    // As wide as the room up to the next option: the captions with arrows need all of it.
    Option1 = option("Option1", "Replace File 2 with File 1", 1080, 2720);
    // Starts exactly where Option1 ends, 1080 + 2720 = 3800. Option3 follows at 3800 + 2720 =
    // 6520, so a wider option would cover its neighbour.
    Option2 = option("Option2", "Replace File 1 with File 2", 3800, 2720);
    Option3 = option("Option3", "Do not sync", 6520, 1700);
    auto* group = new QButtonGroup(Picture3);
    // At most one of the three can be checked. None is checked here; the choice is set when the
    // panel is filled.
    group->setExclusive(true);
    for (QRadioButton* o : {Option1, Option2, Option3})
        group->addButton(o);

    // Left of the buttons, in two lines at most; empty unless the memory judged the row.
    LabelState = value("LabelState", kStateLeft, kStateTop, kStateWidth);
    // value() gives a height of 225, enough for one line, so the geometry is set again with the
    // height that wrapped text needs.
    LabelState->setGeometry(Twips::rect(kStateLeft, kStateTop, kStateWidth, kStateHeight));
    LabelState->setWordWrap(true);
    LabelState->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    PanelOK = new QPushButton("OK", Picture3);
    PanelOK->setObjectName("Command2");
    PanelOK->setGeometry(Twips::rect(kOKLeft, kButtonTop, kButtonWidth, kButtonHeight));
    PanelCancel = new QPushButton("Cancel", Picture3);
    PanelCancel->setObjectName("Command7");
    PanelCancel->setGeometry(Twips::rect(4320, kButtonTop, kButtonWidth, kButtonHeight));
    // Hiding the parent hides everything in it. keyPressEvent tests this visibility, so the
    // panel's keys stay off until it opens.
    Picture3->hide();
}

// The row is selected before the panel opens on it. The second argument tells a click, false, from
// Return in the grid, which passes true.
void FormMain::sMAC_Click(int row) {
    ClearHover(row);
    ToggleSelect(row);
    panelControl_->OpenPanel(row, false);
}

}  // namespace pairwell
