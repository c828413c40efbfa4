// SPDX-License-Identifier: GPL-3.0-or-later
// The direction panel: both copies of a row side by side and the choice of its direction.
#include <QButtonGroup>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/Twips.h"
#include "rowdetail/DirectionPanel.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/Palette.h"

namespace pairwell {

namespace {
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
}  // namespace

void FormMain::buildPanel() {
    Picture3 = new QWidget(client);
    Picture3->setObjectName("Picture3");
    Picture3->setGeometry(Twips::rect(3515, 3840, 8295, 2295));
    QPalette background = Picture3->palette();
    background.setColor(QPalette::Window, colors::kPanelPaper);
    Picture3->setPalette(background);
    Picture3->setAutoFillBackground(true);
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
    line->setGeometry(Twips::rect(0, 1290, 8280, 15));
    line->setAutoFillBackground(true);
    QPalette lineColor = line->palette();
    lineColor.setColor(QPalette::Window, colors::kFolderCaption);
    line->setPalette(lineColor);

    fixed("Label20", "File 1:", 120, 705);
    fixed("Label19", "File 2:", 120, 945);
    const int tops[2] = {705, 945};
    const char* names[2][4] = {{"LabelN11", "LabelN12", "LabelN13", "LabelN14"},
                               {"LabelN21", "LabelN22", "LabelN23", "LabelN24"}};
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
    Option2 = option("Option2", "Replace File 1 with File 2", 3800, 2720);
    Option3 = option("Option3", "Do not sync", 6520, 1700);
    auto* group = new QButtonGroup(Picture3);
    group->setExclusive(true);
    for (QRadioButton* o : {Option1, Option2, Option3})
        group->addButton(o);

    // Left of the buttons, in two lines at most; empty unless the memory judged the row.
    LabelState = value("LabelState", kStateLeft, kStateTop, kStateWidth);
    LabelState->setGeometry(Twips::rect(kStateLeft, kStateTop, kStateWidth, kStateHeight));
    LabelState->setWordWrap(true);
    LabelState->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    PanelOK = new QPushButton("OK", Picture3);
    PanelOK->setObjectName("Command2");
    PanelOK->setGeometry(Twips::rect(kOKLeft, kButtonTop, kButtonWidth, kButtonHeight));
    connect(PanelOK, &QPushButton::clicked, this, &FormMain::Command2_Click);
    PanelCancel = new QPushButton("Cancel", Picture3);
    PanelCancel->setObjectName("Command7");
    PanelCancel->setGeometry(Twips::rect(4320, kButtonTop, kButtonWidth, kButtonHeight));
    connect(PanelCancel, &QPushButton::clicked, this, &FormMain::Command7_Click);
    Picture3->hide();
}

void FormMain::sMAC_Click(int row) {
    ClearHover(row);
    ToggleSelect(row);
    panelFromKeyboard_ = false;
    OpenPanel(row);
}

void FormMain::OpenPanel(int row) {
    // A direction changed under a running pass would be verified against the wrong side.
    if (busySyncing())
        return;
    const CompareEntry* entry = entryOfRow(row);
    const std::optional<View> view = currentView();
    std::optional<PanelContents> contents;
    // A failed row of a sync's outcome opens read-only, to tell why it failed.
    if (const SyncedRow* failed = failedRowOf(row))
        contents = FillResultPanel(*entry, failed->row.SyncCode(), OutcomeText(*failed));
    else if (entry && OpensPanel(ArrowOf(view, entry->SyncCode())))
        contents = FillDetailPanel(store_, *view, view_.FirstRow + row);
    if (!contents)
        return;
    Picture3->move(Picture3->x(), Twips::px(PanelTopForRow(row)));
    PanelRow = static_cast<std::int16_t>(row);
    PanelEntry = view_.FirstRow + row;
    showPanel(*contents);
    Picture3->show();
    Picture3->raise();
}

void FormMain::showPanel(const PanelContents& p) {
    TextN1->setText(QFile::decodeName(p.TextN1.c_str()));
    TextN2->setText(QFile::decodeName(p.TextN2.c_str()));
    const std::string* values[2][4] = {{&p.LabelN11, &p.LabelN12, &p.LabelN13, &p.LabelN14},
                                       {&p.LabelN21, &p.LabelN22, &p.LabelN23, &p.LabelN24}};
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4; ++k)
            PanelValues[side][k]->setText(QString::fromStdString(*values[side][k]));
    LabelState->setText(QString::fromStdString(p.LabelState));
    // A reason from the system may be longer than the two lines the field has.
    LabelState->setToolTip(p.readOnly ? LabelState->text() : QString());
    const int okLeft = p.readOnly ? kOKLeftReadOnly : kOKLeft;
    PanelOK->setGeometry(Twips::rect(okLeft, kButtonTop, kButtonWidth, kButtonHeight));
    PanelCancel->setVisible(!p.readOnly);
    const int stateWidth = p.readOnly ? okLeft - 2 * kStateLeft : kStateWidth;
    LabelState->setGeometry(Twips::rect(kStateLeft, kStateTop, stateWidth, kStateHeight));
    Option1->setEnabled(p.option1Enabled);
    Option2->setEnabled(p.option2Enabled);
    Option3->setEnabled(!p.readOnly);
    QRadioButton* chosen = p.preselect == 1 ? Option1 : p.preselect == 2 ? Option2 : Option3;
    // A direction the panel does not offer for this entry falls back to "Do not sync".
    if (!chosen->isEnabled() && !p.readOnly)
        chosen = Option3;
    chosen->setChecked(true);
    if (auto captions = OptionCaptions(p.kind)) {
        Option1->setText(QString::fromStdString(captions->first));
        Option2->setText(QString::fromStdString(captions->second));
        PanelOffers = p.kind;
    }
}

void FormMain::Command2_Click() {
    if (busySyncing())
        return;
    const int option = Option1->isChecked() ? 1 : Option2->isChecked() ? 2 : 3;
    const std::optional<View> view = currentView();
    std::optional<SyncCode> written =
        ApplyDirection(store_, view, PanelEntry, ChosenCode(PanelOffers, option));
    if (written && PanelRow >= 0 && PanelRow < kGridRows)
        setText(sMAC[PanelRow], std::string(DirectionText(view, *written)));
    closePanel();
}

void FormMain::hidePanel() {
    Picture3->hide();
    PanelRow = -1;
}

void FormMain::Command7_Click() {
    closePanel();
}

}  // namespace pairwell
