// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/FormMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include "platform/DBusNotifier.h"
#include "platform/PosixFileSystem.h"
#include "platform/QtDialogs.h"
#include "platform/QtShell.h"
#include "platform/Twips.h"
#include "platform/UserFolders.h"
#include "remote/RemoteSide.h"
#include "remote/SshConfigHosts.h"
#include "window/ClickLabel.h"
#include "window/CommandLine.h"
#include "window/Icons.h"
#include "window/Palette.h"

namespace pairwell {

namespace {

// Builds the main window's widgets in fixed positions, wires them to their handlers and joins the
// controllers that do the work. The constructor picks the services, then creates widgets, painter,
// menus and controllers in an order where each step uses what earlier ones made. Controllers are
// handed widget pointers, shared state such as the store, view and filter, and small callbacks
// into the window. A click thus goes to a window method or straight to a controller, and a
// controller reaches its neighbours through those callbacks. The destructor cuts the signals that
// could still arrive while the widgets are taken down.
constexpr int kClientWidth = 15240;
constexpr int kClientHeight = 9480;
constexpr int kWindowWidth = 15360;
constexpr int kWindowHeight = 10000;

// The parent owns the label through Qt, so callers keep the plain pointer and do not delete it.
// The object name is the same as the member's name, with an index for labels kept in arrays.
ClickLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* label = new ClickLabel(parent);
    label->setObjectName(name);
    label->setText(text);
    label->setGeometry(geometry);
    return label;
}

// A label that only shows its parent's colour.
ClickLabel* MakeTransparentLabel(QWidget* parent, const char* name, const QString& text,
                                 QRect geometry) {
    ClickLabel* label = MakeLabel(parent, name, text, geometry);
    label->setAutoFillBackground(false);
    return label;
}

// Buttons take the focus by Tab only. A click on one leaves the focus where it was, for example in
// a folder box that is being edited.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The icon size is set to the picture's own size, because a button otherwise draws its icon at the
// style's default size and would shrink a larger picture.
QPushButton* MakePictureButton(QWidget* parent, const char* name, const QPixmap& picture,
                               QRect geometry) {
    QPushButton* button = MakeButton(parent, name, QString(), geometry);
    button->setIcon(QIcon(picture));
    button->setIconSize(picture.size());
    return button;
}

// Desktop styles draw larger boxes than the classic ones; the caption then closes up a little
// rather than lose its last words. The classic look already lets the caption run this far past
// its room, the bearing of its last letter, and stays as it is.
constexpr int kCaptionSlack = 2;

// Tries letter spacings from 100 percent down to 81 and keeps the first at which the caption fits
// the room plus the slack. With a room of 270 and a caption 280 wide, the limit is 272: 98 percent
// gives about 274, 97 percent about 272 and fits. If none fits, 81 is kept. The box needs its
// final geometry, font and text before the call, since the room and the width are measured from
// them.
void FitCaption(QCheckBox* box) {
    QStyleOptionButton option;
    // initFrom copies only what a plain widget knows, such as its rectangle and state; the caption
    // has to be added by hand.
    option.initFrom(box);
    option.text = box->text();
    const int room =
        box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    QFont font = box->font();
    for (int spacing = 100; spacing > 80; --spacing) {
        font.setLetterSpacing(QFont::PercentageSpacing, spacing);
        if (QFontMetrics(font).horizontalAdvance(box->text()) <= room + kCaptionSlack)
            break;
    }
    // The loop sets at least 100, so a value of 100 here means the first try fitted. The box then
    // gets no font of its own.
    if (font.letterSpacing() != 100)
        box->setFont(font);
}

// Qt paints a child's background only when auto fill is on. Without that call the new palette
// colour would not show and the parent would be seen through the widget.
void SetWidgetBackground(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

}  // namespace

// The build order matters. The layout comes before the painter and the controllers, which are
// given its widgets, and the menus before the controllers that are given their actions. The
// compare controller comes before the sync controller, which is built from the compared inputs it
// holds. Form_Load runs last, when the callbacks between the controllers have something to call.
FormMain::FormMain(const QStringList& arguments, FormMainServices services, QWidget* parent)
    : QMainWindow(parent) {
    // A service passed in is used but not owned, so it must outlive the window. For a missing one
    // the window creates its own and keeps it in the matching own member. Either way fs_, dialogs_
    // and shell_ are set before a builder dereferences them.
    if (!services.fs)
        ownFs_ = std::make_unique<PosixFileSystem>();
    if (!services.dialogs)
        ownDialogs_ = std::make_unique<QtDialogs>(this);
    if (!services.shell)
        ownShell_ = std::make_unique<QtShell>();
    fs_ = services.fs ? services.fs : ownFs_.get();
    dialogs_ = services.dialogs ? services.dialogs : ownDialogs_.get();
    shell_ = services.shell ? services.shell : ownShell_.get();
    if (!services.notifier)
        ownNotifier_ = std::make_unique<DBusNotifier>();
    // ssh asks its questions through this very program, in a dialog: there is no terminal.
    const char* sshCommand = std::getenv("PAIRWELL_SSH");
    // getenv returns null when the variable is unset, and a std::string cannot be built from a
    // null pointer, so an unset variable becomes an empty command.
    const SshLinkOptions ssh{
        sshCommand ? sshCommand : "",
        {},
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
        {}};
    connectionTest_ = services.connectionTest;
    // The lambda holds its own copy of the ssh options, because it is called long after this
    // constructor's local is gone.
    if (!connectionTest_)
        connectionTest_ = [ssh](const RemoteName& name, const std::atomic<bool>& cancelled) {
            return TestSshConnection(name, ssh, cancelled);
        };
    // A supplied opener takes only a name and a root, so the wrapper accepts the stop flag and
    // drops it. Both branches give openRemote_ the same three-argument shape, and callers need not
    // know which one they got.
    if (services.openRemote)
        openRemote_ = [open = services.openRemote](const RemoteName& name, const std::string& root,
                                                   std::shared_ptr<const std::atomic<bool>>) {
            return open(name, root);
        };
    else
        openRemote_ = [ssh](const RemoteName& name, const std::string& root,
                            std::shared_ptr<const std::atomic<bool>> stop) {
            // Each call works on a fresh copy of the options, so the stop flag of one connection
            // does not end up in another. The flag is shared, which keeps it alive for as long as
            // the opener's options hold it.
            SshLinkOptions stoppable = ssh;
            stoppable.stop = std::move(stop);
            return SshRemoteOpener(std::move(stoppable))(name, root);
        };
    sshHosts_ = services.sshHosts;
    if (!sshHosts_)
        sshHosts_ = [this] {
            const std::string home = HomeFolder();
            // Without a home folder there is no place to look for the configuration. Going on
            // would build the path "/.ssh/config" at the root of the file system, so the host list
            // is empty instead.
            if (home.empty())
                return std::vector<std::string>{};
            return SshConfigHosts(*fs_, home + "/.ssh/config", home + "/.ssh", home);
        };
    // The yielder is given this callback before the compare controller exists, hence the null
    // check. Afterwards it brings the comparison's captions up to date before events are handled.
    yielder_.setBeforeEvents([this] {
        if (compareControl_)
            compareControl_->flushComparisonCaptions();
    });

    setObjectName("FormMain");
    setWindowTitle(" Folder Comparison & Synchronization");
    // The installed theme icon where there is one; the painted one when run from the build.
    setWindowIcon(QIcon::fromTheme("io.pairwell.Pairwell", icons::WindowIcon()));
    // The scale has to be set before buildLayout, which turns twips into pixels as it places each
    // widget. A change after that would not move widgets already placed. With no screen, Twips
    // keeps the scale it had.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        Twips::setDpi(screen->logicalDotsPerInchX());
    buildLayout();
    buildGridPainter();
    ClearGridRows();
    connectGridCells();
    KeepActiveColours();
    buildMenus();
    buildPanelController();
    buildCompareController();
    buildSyncController(services);
    buildProfilesController(services.settings);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &FormMain::leaveListsToTheSystem);
    Form_Load(arguments);
}

// The controllers and other members are destroyed before the QWidget base deletes the child
// widgets. For that short time the widgets are alive while the objects behind their handlers are
// gone, so their connections are cut here first.
FormMain::~FormMain() {
    // The folder boxes outlive the window's own state while the widgets are taken down, and a
    // box losing the focus then still reports an edited entry as picked.
    Combo1->disconnect(this);
    Combo2->disconnect(this);
    // A last move or wheel over a cell would ask a painter already gone to paint.
    for (int r = 0; r < kGridRows; ++r)
        for (ClickLabel* cell : rowCells(r)) {
            cell->disconnect(this);
            // An event filter is not a signal connection, so disconnect leaves it in place and it
            // has to be removed separately.
            cell->removeEventFilter(this);
        }
}

// The order is left to right as on screen: four cells for folder 1 including the number, then the
// direction cell at index 4, then three for folder 2. The row is not checked and must lie between
// 0 and kGridRows - 1.
std::array<ClickLabel*, 8> FormMain::rowCells(int row) const {
    return {sTYPE[row], sFile1[row], sMD1[row], sSize1[row],
            sMAC[row],  sFile2[row], sMD2[row], sSize2[row]};
}

// Creates the widgets from the outside in. The other builders rely on the members set here and in
// the helpers it calls, so it runs before them and only once.
void FormMain::buildLayout() {
    client = new QWidget(this);
    client->setObjectName("client");
    // Sizes are in twips, 1440 to the inch. At 96 dots per inch one pixel is 15 twips, so a width
    // of 15240 comes to 1016 pixels and a height of 9480 to 632.
    client->setFixedSize(Twips::px(kClientWidth), Twips::px(kClientHeight));
    SetWidgetBackground(client, colors::kFormBackground);
    // Without tracking, Qt reports mouse moves only while a button is held. The event filter needs
    // plain moves as well to notice that the mouse has left a label for the background.
    client->setMouseTracking(true);
    client->installEventFilter(this);
    setCentralWidget(client);
    QFont font = client->font();
    // Set before the children are created. They inherit this font, the title and the Compare
    // button derive theirs from it, and FitCaption measures a caption with it.
    font.setPointSizeF(7.5);
    client->setFont(font);
    buildTopArea(client);
    buildPicture1(client);

    LabelTip = MakeLabel(client, "LabelTip", QString(), Twips::rect(240, 9000, 14775, 255));
    LabelTip->setAlignment(Qt::AlignCenter);
    LabelTip->setColors(colors::kFormBackground, colors::kTipText);

    buildPanel();
}

void FormMain::KeepActiveColours() {
    // Out of focus, desktop styles dim the palette's colours; among the window's fixed colours,
    // which never dim, dimmed buttons and boxes read as disabled ones.
    QPalette p = QApplication::palette(this);
    p.setResolveMask(0);  // the rest follows the desktop as before
    // With the resolve mask cleared, setColor marks just the entries written here as the window's
    // own. Those are the inactive colours, each a copy of its active one. The disabled group is
    // left alone, so controls that really are disabled still look it.
    for (int r = 0; r < QPalette::NColorRoles; ++r) {
        const auto role = static_cast<QPalette::ColorRole>(r);
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    }
    setPalette(p);
}

// Builds the strip above the lists: title, folder captions, folder boxes, their buttons and the
// Compare button. Widgets come in pairs, and most handlers take the folder number 1 or 2, so one
// method serves both sides.
void FormMain::buildTopArea(QWidget* parent) {
    Label1 = MakeTransparentLabel(parent, "Label1", "Folder Comparison and Synchronization",
                                  Twips::rect(4560, 120, 5895, 375));
    QFont titleFont = Label1->font();
    titleFont.setPointSize(15);
    // Wide desktop fonts would clip the 15-point title in its fixed box.
    titleFont.setLetterSpacing(QFont::PercentageSpacing, 94);
    Label1->setFont(titleFont);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setTextColor(colors::kTitleText);

    const QRect imageRects[2] = {Twips::rect(3960, 0, 480, 480), Twips::rect(10560, 15, 480, 480)};
    for (int i = 0; i < 2; ++i) {
        auto* image = MakeTransparentLabel(parent, i == 0 ? "Image1_0" : "Image1_1", QString(),
                                           imageRects[i]);
        image->setPixmap(icons::TitleDecoration(imageRects[i].size(), i == 1));
        Image1[i] = image;
    }
    const char* folderCaptions[2] = {"Folder 1:", "Folder 2:"};
    // Each centred over its folder box.
    const QRect captionRects[2] = {Twips::rect(1838, 590, 1215, 255),
                                   Twips::rect(10478, 590, 1215, 255)};
    for (int i = 0; i < 2; ++i) {
        Label13[i] = MakeTransparentLabel(parent, i == 0 ? "Label13_0" : "Label13_1",
                                          folderCaptions[i], captionRects[i]);
        Label13[i]->setBold(true);
        Label13[i]->setAlignment(Qt::AlignCenter);
        Label13[i]->setTextColor(colors::kFolderCaption);
    }

    const QRect folderIcon1 = Twips::rect(240, 550, 240, 240);
    const QRect folderIcon2 = Twips::rect(12955, 550, 240, 240);
    ImageOpenFolder1 = MakeTransparentLabel(parent, "ImageOpenFolder1", QString(), folderIcon1);
    ImageOpenFolder1->setPixmap(icons::Folder(folderIcon1.size()));
    ImageOpenFolder2 = MakeTransparentLabel(parent, "ImageOpenFolder2", QString(), folderIcon2);
    ImageOpenFolder2->setPixmap(icons::Folder(folderIcon2.size()));
    // The folder is first shown as a plain icon label. A mouse move over it calls the handler with
    // the folder's number; the real button for the same place is created below and starts hidden.
    connect(ImageOpenFolder1, &ClickLabel::moved, this, [this] { ImageOpenFolder_MouseMove(1); });
    connect(ImageOpenFolder2, &ClickLabel::moved, this, [this] { ImageOpenFolder_MouseMove(2); });

    const QRect openRect1 = Twips::rect(250, 520, 300, 285);
    const QRect openRect2 = Twips::rect(12955, 520, 300, 285);
    // Lies almost exactly over the icon label, and being created later it covers that label once
    // shown. The picture is 0.7 of the button's size to leave room for the frame: at 96 dots per
    // inch a button of 20 by 19 pixels gets a picture of about 14 by 13.
    CmdOpenFolder1 = MakePictureButton(parent, "CmdOpenFolder1",
                                       icons::Folder(openRect1.size() * 0.7), openRect1);
    CmdOpenFolder1->setToolTip("Open folder 1");
    CmdOpenFolder1->hide();
    CmdOpenFolder2 = MakePictureButton(parent, "CmdOpenFolder2",
                                       icons::Folder(openRect2.size() * 0.7), openRect2);
    CmdOpenFolder2->setToolTip("Open folder 2");
    CmdOpenFolder2->hide();

    Combo1 = new QComboBox(parent);
    Combo1->setObjectName("Combo1");
    Combo1->setEditable(true);
    // By default Return in an editable combo box adds the typed text to its list. NoInsert stops
    // that, so the folder history changes only where the code changes it.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    // The caption above is centred by its own numbers, so both move together. This box has its
    // middle at 240 + 4410 / 2 = 2445, and the caption at 1838 + 1215 / 2 = 2445.5. For the second
    // folder the two are 11085 and 11085.5.
    Combo1->setGeometry(Twips::rect(240, 800, 4410, 315));
    Combo2 = new QComboBox(parent);
    Combo2->setObjectName("Combo2");
    Combo2->setEditable(true);
    Combo2->setInsertPolicy(QComboBox::NoInsert);
    Combo2->setGeometry(Twips::rect(8880, 800, 4410, 315));

    // Desktop styles draw an editable box of this height flat, without its history arrow.
    QStyle* folderBoxStyle = QStyleFactory::create("Fusion");
    // A widget does not take ownership of the style it is given. The window becomes the parent, so
    // the one style object shared by both boxes is freed with it.
    folderBoxStyle->setParent(this);
    // The line edit inside an editable box is a widget with events of its own. The filter goes on
    // both, otherwise the window would miss what happens over the text or what happens over the
    // arrow.
    for (QComboBox* combo : {Combo1, Combo2}) {
        combo->setStyle(folderBoxStyle);
        combo->setAcceptDrops(true);
        combo->installEventFilter(this);
        combo->lineEdit()->installEventFilter(this);
        connect(combo->lineEdit(), &QLineEdit::returnPressed, this, &FormMain::FolderBox_Return);
    }

    CommandBrowse1 =
        MakeButton(parent, "CommandBrowse1", "Browse...", Twips::rect(4685, 805, 855, 315));
    CommandBrowse1->setToolTip("Browse and select the folder 1");
    CommandBrowse2 =
        MakeButton(parent, "CommandBrowse2", "Browse...", Twips::rect(13325, 805, 855, 315));
    CommandBrowse2->setToolTip("Browse and select the folder 2");
    CommandRemote1 =
        MakeButton(parent, "CommandRemote1", "Remote...", Twips::rect(5570, 805, 855, 315));
    CommandRemote1->setToolTip("Select a folder 1 on another machine, reached through ssh");
    CommandRemote2 =
        MakeButton(parent, "CommandRemote2", "Remote...", Twips::rect(14210, 805, 855, 315));
    CommandRemote2->setToolTip("Select a folder 2 on another machine, reached through ssh");
    // Browse and open are also reached from the Profile menu, which calls the same two methods
    // with the same folder numbers. A change in either method therefore affects the button and the
    // menu item alike.
    connect(CommandBrowse1, &QPushButton::clicked, this, [this] { CommandBrowse_Click(1); });
    connect(CommandBrowse2, &QPushButton::clicked, this, [this] { CommandBrowse_Click(2); });
    connect(CommandRemote1, &QPushButton::clicked, this, [this] { CommandRemote_Click(1); });
    connect(CommandRemote2, &QPushButton::clicked, this, [this] { CommandRemote_Click(2); });
    connect(CmdOpenFolder1, &QPushButton::clicked, this, [this] { CmdOpenFolder_Click(1); });
    connect(CmdOpenFolder2, &QPushButton::clicked, this, [this] { CmdOpenFolder_Click(2); });

    Command3 = MakeButton(parent, "Command3", "Compare", Twips::rect(6720, 720, 1815, 450));
    // Starts from a copy of the button's font, so that only the weight changes and the inherited
    // size and family stay.
    QFont bold = Command3->font();
    bold.setBold(true);
    Command3->setFont(bold);
    Command3->setToolTip("Compare the folder 1 and folder 2");
    connect(Command3, &QPushButton::clicked, this, &FormMain::Command3_Click);
}

// Builds the main panel from top to bottom: the tabs with their marks, the grid, the tip and
// status lines, and the sync buttons with their stop buttons. Positions are relative to this
// panel, not to the window.
void FormMain::buildPicture1(QWidget* parent) {
    Picture1 = new QWidget(parent);
    Picture1->setObjectName("Picture1");
    Picture1->setGeometry(Twips::rect(240, 1290, 14775, 7700));
    SetWidgetBackground(Picture1, colors::kPanelBackground);
    Picture1->setMouseTracking(true);
    Picture1->installEventFilter(this);

    struct TabSpec {
        ClickLabel** label;
        const char* name;
        const char* caption;
        int left, width;
    };
    // Each entry holds the address of the member it fills, so the loop can create the label and
    // store it with one assignment. The members are unset until their turn in the loop has passed.
    const TabSpec tabSpecs[] = {
        {&LabelNewFile, "LabelNewFile", "New Files ( 0 ) ", 120, 1950},
        {&LabelChgFile, "LabelChgFile", "Modified Files ( 0 )  ", 2160, 2250},
        {&LabelNewChgFile, "LabelNewChgFile", "New and Modified Files ( 0 )  ", 4500, 3000},
        {&LabelAllFile, "LabelAllFile", "Unchanged Files ( 0 ) ", 7590, 2100},
        {&LabelFileFilter, "LabelFileFilter", "File Filter:  Sync all type of files.", 9780, 4900},
    };
    // The first four entries are the list tabs: each gets a click handler with its view number,
    // from 1 to 4, and a mark. The fifth shows the file filter; it shares the look but gets
    // neither here.
    for (int i = 0; i < 5; ++i) {
        const TabSpec& s = tabSpecs[i];
        ClickLabel* tab =
            MakeLabel(Picture1, s.name, s.caption, Twips::rect(s.left, 70, s.width, 255));
        tab->setColors(colors::kPanelBackground, colors::kTabText);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFocusPolicy(Qt::TabFocus);
        tab->setAlignment(Qt::AlignCenter);
        // The tab itself is the context of these three connections, so they end with it and the
        // captured pointer cannot outlive the label. Bold lasts while the mouse button is down;
        // the hover colour is only switched on here.
        connect(tab, &ClickLabel::pressed, tab, [tab] { tab->setBold(true); });
        connect(tab, &ClickLabel::released, tab, [tab] { tab->setBold(false); });
        connect(tab, &ClickLabel::moved, tab, [tab] { tab->setTextColor(colors::kTabHover); });
        if (i < 4) {
            connect(tab, &ClickLabel::clicked, this, [this, i] { ViewTab_Click(i + 1); });
            static const char* markNames[] = {"LabelMark1", "LabelMark2", "LabelMark3",
                                              "LabelMark4"};
            // The mark is a coloured bar just under its tab, 60 twips in from each side. For the
            // second tab it starts at 2160 + 60 = 2220 and is 2250 - 120 = 2130 wide. Its top at
            // 330 clears the tab's bottom edge at 70 + 255 = 325.
            ClickLabel* mark = MakeLabel(Picture1, markNames[i], QString(),
                                         Twips::rect(s.left + 60, 330, s.width - 120, 60));
            mark->setColors(colors::kMarker, colors::kMarker);
            mark->hide();
            LabelMark[i] = mark;
        }
        *s.label = tab;
    }
    // Has the same rectangle as the Unchanged Files tab and is created after it, so it covers that
    // tab whenever it is shown. If one of the two is moved, the other must follow.
    lblComparing =
        MakeLabel(Picture1, "lblComparing", "Comparing ...", Twips::rect(7590, 70, 2100, 255));
    lblComparing->setColors(colors::kPanelBackground, colors::kProgressText);
    lblComparing->setAlignment(Qt::AlignCenter);
    lblComparing->setBold(true);
    lblComparing->hide();

    buildGrid(Picture1);

    const QRect tipIcon = Twips::rect(10, 6980, 285, 285);
    Image2 = MakeTransparentLabel(Picture1, "Image2", QString(), tipIcon);
    Image2->setPixmap(icons::Tip(tipIcon.size()));
    LabelTip1 =
        MakeTransparentLabel(Picture1, "LabelTip1", QString(), Twips::rect(300, 6980, 4095, 555));
    LabelTip1->setWordWrap(true);
    LabelTip1->setTextColor(colors::kText);
    connect(LabelTip1, &ClickLabel::moved, this, [this] { LabelTip->setText(QString()); });
    const QRect statusIcon = Twips::rect(60, 7200, 240, 240);
    Image3 = MakeTransparentLabel(Picture1, "Image3", QString(), statusIcon);
    Image3->setPixmap(icons::Status(statusIcon.size()));
    Image3->hide();
    LabelShow =
        MakeTransparentLabel(Picture1, "LabelShow", QString(), Twips::rect(400, 7190, 3900, 255));
    LabelShow->setBold(true);
    LabelShow->setTextColor(colors::kText);
    LabelShow->hide();
    // Under the status line, left of the sync buttons; shown only for lists judged by memory.
    LabelMemory =
        MakeTransparentLabel(Picture1, "LabelMemory", QString(), Twips::rect(400, 7445, 4000, 225));
    LabelMemory->setTextColor(colors::kText);
    LabelMemory->hide();

    const QRect left = Twips::rect(4440, 7100, 1695, 450);
    const QRect both = Twips::rect(6330, 7100, 2055, 450);
    const QRect right = Twips::rect(8590, 7100, 1695, 450);
    // The rectangles are already in pixels here, so 10 and 8 are pixels too, not twips. They leave
    // a border between the picture and the button's edge.
    const QSize inner(left.width() - 10, left.height() - 8);
    const QSize innerBoth(both.width() - 10, both.height() - 8);
    // Each sync button shares its rectangle with a stop button: Command5 with Command9, Command4
    // with Command10, Command6 with Command8. The numbers follow no order, so check the pair
    // before changing which one is shown. The stop buttons start hidden.
    Command5 = MakePictureButton(Picture1, "Command5", icons::SyncToFolder2(inner), left);
    Command4 = MakePictureButton(Picture1, "Command4", icons::SyncBothWays(innerBoth), both);
    Command6 = MakePictureButton(Picture1, "Command6", icons::SyncToFolder1(inner), right);
    Command9 = MakePictureButton(Picture1, "Command9", icons::Stop(inner), left);
    Command10 = MakePictureButton(Picture1, "Command10", icons::Stop(innerBoth), both);
    Command8 = MakePictureButton(Picture1, "Command8", icons::Stop(inner), right);
    for (QPushButton* stop : {Command8, Command9, Command10})
        stop->hide();

    CheckSync = new QCheckBox("Run bi-directional sync immediately after compared.", Picture1);
    CheckSync->setObjectName("CheckSync");
    CheckSync->setGeometry(Twips::rect(10560, 7125, 4215, 375));
    colors::SetFixedText(CheckSync, colors::kText);
    // Has to come after setGeometry, since the room for the caption is measured from the box's
    // current rectangle.
    FitCaption(CheckSync);
    buildSyncProgress(Picture1);
}

// Builds the grid out of single labels, kGridRows for each column. The labels are made once and
// stay in place; scrolling shows other entries in the same cells.
void FormMain::buildGrid(QWidget* parent) {
    Picture2 = new QWidget(parent);
    Picture2->setObjectName("Picture2");
    Picture2->setGeometry(Twips::rect(0, 460, 14775, 6480));
    SetWidgetBackground(Picture2, colors::kPanelBackground);
    Picture2->setMouseTracking(true);
    // Reached by Tab only: a click on a row leaves the focus where it was, as it always did.
    Picture2->setFocusPolicy(Qt::TabFocus);
    Picture2->installEventFilter(this);

    struct Header {
        const char* name;
        const char* caption;
        int left, width;
        bool resetsTabs;
    };
    const Header headers[] = {
        {"Label6", "No.", 80, 480, true},           {"Label11", "Folder 1", 590, 1200, true},
        {"Label10", "Show Path", 2050, 1100, true}, {"Label7", "Modified", 3935, 1200, true},
        {"Label8", "Size", 5590, 900, true},        {"Label5", "Sync Direction", 6595, 1620, true},
        {"Label12", "Folder 2", 8300, 1200, true},  {"Label15", "Show Path", 9785, 1100, false},
        {"Label9", "Modified", 11790, 1200, false}, {"Label14", "Size", 13440, 900, false},
    };
    // The first seven headers also react to mouse moves by calling ResetTabHover, and the last
    // three do not. The direction header is centred because the cells under it are; the others
    // keep the label's default alignment.
    for (const Header& h : headers) {
        ClickLabel* label = MakeTransparentLabel(Picture2, h.name, h.caption,
                                                 Twips::rect(h.left, 30, h.width, 210));
        label->setBold(true);
        label->setTextColor(colors::kText);
        if (std::string_view(h.name) == "Label5")
            label->setAlignment(Qt::AlignCenter);
        if (h.resetsTabs)
            connect(label, &ClickLabel::moved, this, &FormMain::ResetTabHover);
    }
    CheckShowPath1 = new QCheckBox(Picture2);
    CheckShowPath1->setObjectName("CheckShowPath1");
    CheckShowPath1->setGeometry(Twips::rect(1800, 20, 240, 225));
    colors::SetFixedText(CheckShowPath1, colors::kText);
    // The clicked signal comes from the user and not from setChecked, so code can set the box
    // without running the handler. The words beside it are a header label of their own, starting
    // at 2050 just after the box ends at 2040.
    connect(CheckShowPath1, &QCheckBox::clicked, this, &FormMain::CheckShowPath1_Click);
    CheckShowPath2 = new QCheckBox(Picture2);
    CheckShowPath2->setObjectName("CheckShowPath2");
    CheckShowPath2->setGeometry(Twips::rect(9535, 20, 240, 225));
    colors::SetFixedText(CheckShowPath2, colors::kText);
    connect(CheckShowPath2, &QCheckBox::clicked, this, &FormMain::CheckShowPath2_Click);

    struct Column {
        std::array<ClickLabel*, kGridRows>* cells;
        const char* name;
        int left, width;
        Qt::Alignment align;
    };
    // Each column starts 30 twips after the one before it ends: the first covers 60 to 540 and the
    // next starts at 570. The last ends at 14400, short of the scroll bar at 14460. Widening a
    // column means moving those to its right and their headers.
    const Column columns[] = {
        {&sTYPE, "sTYPE", 60, 480, Qt::AlignRight},
        {&sFile1, "sFile1", 570, 3330, Qt::AlignLeft},
        {&sMD1, "sMD1", 3930, 1620, Qt::AlignLeft},
        {&sSize1, "sSize1", 5580, 960, Qt::AlignRight},
        {&sMAC, "sMAC", 6570, 1680, Qt::AlignHCenter},
        {&sFile2, "sFile2", 8280, 3480, Qt::AlignLeft},
        {&sMD2, "sMD2", 11790, 1620, Qt::AlignLeft},
        {&sSize2, "sSize2", 13440, 960, Qt::AlignRight},
    };
    for (const Column& c : columns) {
        for (int r = 0; r < kGridRows; ++r) {
            QString name = QString("%1_%2").arg(c.name).arg(r);
            // Rows are 240 twips apart and 195 high, which leaves a gap of 45. Row 3 starts at 260
            // + 720 = 980 and ends at 1175. The object name carries the row, as in "sFile1_3"; the
            // temporary bytes behind it live until MakeLabel has returned, and by then the label
            // has its own copy.
            ClickLabel* cell = MakeLabel(Picture2, name.toLatin1().constData(), QString(),
                                         Twips::rect(c.left, 260 + 240 * r, c.width, 195));
            cell->setAlignment(c.align | Qt::AlignVCenter);
            (*c.cells)[r] = cell;
        }
    }
    VScroll1 = new QScrollBar(Qt::Vertical, Picture2);
    VScroll1->setObjectName("VScroll1");
    // Runs from the top of row 0 to the bottom of row 24: 260 + 240 * 24 + 195 = 6215, just above
    // the file name line at 6250. The 24 is written out, so a change to kGridRows has to be
    // repeated here.
    VScroll1->setGeometry(Twips::rect(14460, 260, 255, 240 * 24 + 195));
    // An empty range leaves nothing to scroll while no list is shown.
    VScroll1->setRange(0, 0);
    connect(VScroll1, &QScrollBar::valueChanged, this, &FormMain::VScroll1_Change);
    VScroll1->installEventFilter(this);
    // Some desktop styles draw the handle in the text colour, made for their own dark
    // background; over the fixed light one it takes the fixed dark text.
    QPalette bar = VScroll1->palette();
    // Active and inactive are both set so that the handle keeps its colour when the window loses
    // the focus. The disabled colour is left to the desktop.
    bar.setColor(QPalette::Active, QPalette::Text, colors::kText);
    bar.setColor(QPalette::Inactive, QPalette::Text, colors::kText);
    VScroll1->setPalette(bar);

    // A read-only line edit, not a label, so the text can be selected and copied. Without a frame
    // and with the panel's colour as its base it still looks like plain text.
    TextFileName = new QLineEdit(Picture2);
    TextFileName->setObjectName("TextFileName");
    TextFileName->setReadOnly(true);
    TextFileName->setFrame(false);
    TextFileName->setGeometry(Twips::rect(60, 6250, 14340, 225));
    QPalette p = TextFileName->palette();
    p.setColor(QPalette::Base, colors::kPanelBackground);
    p.setColor(QPalette::Text, colors::kText);
    TextFileName->setPalette(p);
}

// Creates the menus and stores the actions the controllers are given later. Handlers that use a
// controller look it up through the window when they are triggered, which is why the menus can be
// built before the controllers exist.
void FormMain::buildMenus() {
    QMenuBar* bar = menuBar();
    auto menu = [bar](const char* name, const char* caption) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(name);
        // Qt hides a separator at the start or end of a menu by default. The menus here begin with
        // one, and some also end with one, so collapsing is turned off to keep them visible.
        m->setSeparatorsCollapsible(false);
        m->addSeparator();
        return m;
    };
    // An item without a key gets an empty sequence, which means no shortcut. The action is added
    // to the menu and to the window, so a key given here must be free across the whole window and
    // not just within its menu.
    auto item = [this](QMenu* m, const char* name, const char* caption, QKeySequence key = {}) {
        QAction* a = m->addAction(caption);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);  // shortcuts work with the menu closed
        return a;
    };
    QMenu* file = menu("mnuFile", "&File");
    connect(item(file, "mnuExportNew", "&Export New Files to a Text File", Qt::Key_F3),
            &QAction::triggered, this, [this] { Export_Click(ExportKind::New); });
    connect(item(file, "mnuExportModify", "&Export Modifies Files to a Text File", Qt::Key_F4),
            &QAction::triggered, this, [this] { Export_Click(ExportKind::Modified); });
    connect(item(file, "mnuExportNewModify", "&Export New and Modified Files to a Text File",
                 Qt::Key_F5),
            &QAction::triggered, this, [this] { Export_Click(ExportKind::NewAndModified); });
    connect(item(file, "mnuExportSame", "&Export Same Files to a Text File", Qt::Key_F6),
            &QAction::triggered, this, [this] { Export_Click(ExportKind::Same); });
    mnuExportSyncResults =
        item(file, "mnuExportSyncResults", "Export Sync &Results to a Text File");
    // Starts disabled, as there are no results before the first sync. The action is handed to the
    // sync controller in buildSyncController.
    mnuExportSyncResults->setEnabled(false);
    connect(mnuExportSyncResults, &QAction::triggered, this, &FormMain::mnuExportSyncResults_Click);
    file->addSeparator();
    connect(item(file, "mnuOpen", "Open Text File", Qt::Key_F7), &QAction::triggered, this,
            &FormMain::mnuOpen_Click);
    file->addSeparator();
    connect(item(file, "mnuExit", "E&xit"), &QAction::triggered, this, &FormMain::mnuExit_Click);

    QMenu* profile = menu("mnuProfile", "&Profile");
    connect(item(profile, "mnuFolder1", "Browse Folder 1", Qt::CTRL | Qt::Key_F1),
            &QAction::triggered, this, [this] { CommandBrowse_Click(1); });
    connect(item(profile, "mnuFolder2", "Browse Folder 2", Qt::CTRL | Qt::Key_F2),
            &QAction::triggered, this, [this] { CommandBrowse_Click(2); });
    profile->addSeparator();
    connect(item(profile, "mnuOpenFolder1", "Open Folder 1", Qt::CTRL | Qt::Key_F4),
            &QAction::triggered, this, [this] { CmdOpenFolder_Click(1); });
    connect(item(profile, "mnuOpenFolder2", "Open Folder 2", Qt::CTRL | Qt::Key_F5),
            &QAction::triggered, this, [this] { CmdOpenFolder_Click(2); });
    profile->addSeparator();
    connect(item(profile, "mnuClearProfile", "Clear Profiles History", Qt::CTRL | Qt::Key_F3),
            &QAction::triggered, this, [this] { profilesControl_->mnuClearProfile_Click(); });
    profile->addSeparator();
    // The pair's switches: checkable, stored with the pair. Only the user's own click stores a
    // choice; a pair picked from the history sets them.
    auto pairSwitch = [&](const char* name, const char* caption, const char* tip,
                          QMenu* in = nullptr) {
        // The switch goes into the Profile menu unless another menu is named. Confirm Before Sync
        // passes the Operate menu, yet it is handled as a switch of the pair like the rest.
        QAction* a = item(in ? in : profile, name, caption);
        a->setCheckable(true);
        a->setStatusTip(tip);
        // The triggered signal is not sent by setChecked, whereas toggled would be. With toggled,
        // loading a pair's switches from the history would count as the user's choice and be
        // stored again.
        connect(a, &QAction::triggered, this, [this] { profilesControl_->PairSwitch_Click(); });
        return a;
    };
    mnuIgnoreHourShift = pairSwitch(
        "mnuIgnoreHourShift", "Ignore &Hour Shift",
        "Take file times exactly one whole hour apart as the same time (FAT disks written in "
        "another time zone or before a daylight-saving change)");
    mnuRememberLastSync = pairSwitch(
        "mnuRememberLastSync", "&Remember Last Sync",
        "Remember the files of the last sync: a file deleted on one side is deleted on the other, "
        "and files changed on both sides are shown as conflicts");
    mnuKeepReplacedInTrash = pairSwitch(
        "mnuKeepReplacedInTrash", "&Keep Replaced Files in Trash",
        "Move the old copy a sync overwrites to the trash, where a file manager can restore it");
    mnuCompareByContent = pairSwitch(
        "mnuCompareByContent", "Compare by &Content",
        "Read files of the same size on both sides and compare their bytes: equal content is the "
        "same whatever the times. Hashes of files read are kept, so an unchanged file is not "
        "read again");
    mnuVerifyByContent = pairSwitch(
        "mnuVerifyByContent", "&Verify Copies by Content",
        "Read each copy back from the disk after a sync writes it and check its bytes against "
        "the source's");
    profile->addSeparator();

    QMenu* operate = menu("mnuOperate", "&Operate");
    mnuCompare = item(operate, "mnuCompare", "&Compare", Qt::CTRL | Qt::Key_F6);
    connect(mnuCompare, &QAction::triggered, this, &FormMain::mnuCompare_Click);
    operate->addSeparator();
    // The three sync items get no handler here. They are handed to the sync controller, together
    // with the sync and stop buttons.
    mnuDoubleSync = item(operate, "mnuDoubleSync", "&Double Synchronize - Folder 1 <-> Folder 2",
                         Qt::CTRL | Qt::Key_F7);
    mnuLeftSync = item(operate, "mnuLeftSync", "&Left Synchronize - Folder 1 -> Folder 2",
                       Qt::CTRL | Qt::Key_F8);
    mnuRightSync = item(operate, "mnuRightSync", "&Right Synchronize - Folder 1 <- Folder 2",
                        Qt::CTRL | Qt::Key_F9);
    operate->addSeparator();
    mnuConfirmBeforeSync = pairSwitch(
        "mnuConfirmBeforeSync", "Confirm &Before Sync",
        "Show what a sync will copy, delete and leave, with the free space of each target, and "
        "ask before it starts",
        operate);
    operate->addSeparator();
    connect(item(operate, "mnuDiffTool", "Choose &Diff Tool..."), &QAction::triggered, this,
            &FormMain::mnuDiffTool_Click);

    // The View menu is shown but not available; its items have no handlers.
    QMenu* viewMenu = menu("mnuView", "&View");
    item(viewMenu, "mnuNewFile", "&New Files", Qt::Key_F8);
    item(viewMenu, "mnuChangedFile", "&Changed Files", Qt::Key_F9);
    item(viewMenu, "mnuAllFile", "&All Files", Qt::Key_F11);
    viewMenu->addSeparator();
    viewMenu->menuAction()->setEnabled(false);
    // Disabling the menu alone would not be enough. Its items were also added to the window, where
    // F8, F9 and F11 would stay active, so each action is disabled as well.
    for (QAction* a : viewMenu->actions())
        a->setEnabled(false);

    QMenu* help = menu("mnuHelp", "&Help");
    connect(item(help, "mnuContents", "&How to use ?", Qt::Key_F1), &QAction::triggered, this,
            &FormMain::mnuContents_Click);
    help->addSeparator();
    connect(item(help, "mnuAbout", "About", Qt::Key_F12), &QAction::triggered, this,
            &FormMain::mnuAbout_Click);
}

// Needs the grid's labels to exist, because the painter is handed pointers to them. From here on
// cells are filled through the painter, which reads the store and the view that the compare and
// sync controllers are given too.
void FormMain::buildGridPainter() {
    GridWidgets widgets;
    widgets.sTYPE = sTYPE;
    widgets.sFile1 = sFile1;
    widgets.sMD1 = sMD1;
    widgets.sSize1 = sSize1;
    widgets.sMAC = sMAC;
    widgets.sFile2 = sFile2;
    widgets.sMD2 = sMD2;
    widgets.sSize2 = sSize2;
    widgets.CheckShowPath1 = CheckShowPath1;
    widgets.CheckShowPath2 = CheckShowPath2;
    widgets.LabelTip1 = LabelTip1;
    widgets.Image2 = Image2;
    widgets.Image3 = Image3;
    widgets.LabelShow = LabelShow;
    widgets.LabelMemory = LabelMemory;
    widgets.LabelMark = LabelMark;
    GridWindowCalls calls;
    // Null-safe: the sync controller is built after the painter.
    calls.syncedRowOf = [this](const CompareEntry& e) -> const SyncedRow* {
        if (!syncControl_ || syncControl_->lastSync().empty())
            return nullptr;
        return syncControl_->lastSync().find(e);
    };
    // The painter comes first, since the selection and the scrolling are both constructed from it.
    // They share its store and view, so the three work on the same list and position.
    grid_ = std::make_unique<GridPainter>(widgets, store_, view_, rows_, std::move(calls));
    selection_ = std::make_unique<GridSelection>(*grid_, rows_, store_, view_, TextFileName);
    scroll_ = std::make_unique<GridScroll>(*grid_, store_, view_, VScroll1, tabs());
}

void FormMain::buildPanelController() {
    PanelWidgets widgets;
    widgets.Picture3 = Picture3;
    widgets.TextN1 = TextN1;
    widgets.TextN2 = TextN2;
    widgets.PanelValues = PanelValues;
    widgets.LabelState = LabelState;
    widgets.Option1 = Option1;
    widgets.Option2 = Option2;
    widgets.Option3 = Option3;
    widgets.PanelOK = PanelOK;
    widgets.PanelCancel = PanelCancel;
    widgets.Picture2 = Picture2;
    widgets.sMAC = sMAC;
    PanelWindowCalls calls;
    // The panel controller asks the window for these answers each time it needs them. It keeps no
    // copy of the sync state or of the entry behind a row, either of which could be out of date
    // after a scroll or a run.
    calls.syncing = [this] { return busySyncing(); };
    calls.entryOfRow = [this](int row) { return entryOfRow(row); };
    calls.failedRowOf = [this](int row) { return failedRowOf(row); };
    panelControl_ = std::make_unique<PanelController>(widgets, store_, view_, std::move(calls));
    panelControl_->connectControls(this);
}

// Built last of the controllers, though the others have callbacks that use it. Those look up
// profilesControl_ when called, so they must not run until the constructor has come past this
// step.
void FormMain::buildProfilesController(SettingsBackend* settings) {
    ProfilesWidgets widgets;
    widgets.Combo1 = Combo1;
    widgets.Combo2 = Combo2;
    widgets.LabelFileFilter = LabelFileFilter;
    widgets.mnuIgnoreHourShift = mnuIgnoreHourShift;
    widgets.mnuRememberLastSync = mnuRememberLastSync;
    widgets.mnuKeepReplacedInTrash = mnuKeepReplacedInTrash;
    widgets.mnuConfirmBeforeSync = mnuConfirmBeforeSync;
    widgets.mnuCompareByContent = mnuCompareByContent;
    widgets.mnuVerifyByContent = mnuVerifyByContent;
    ProfilesWindowCalls calls;
    // Covers a comparison as well as a sync, so the profiles controller can tell from one question
    // whether either is using the current folders and filter.
    calls.runsUnderWay = [this] { return comparing() || busySyncing(); };
    calls.frameGeometry = [this] { return frameGeometry(); };
    calls.dialogParent = this;
    // The filter and the ignore text given here are the window's own members, and the compare and
    // sync controllers are given the same ones. The names are therefore kept in one place and not
    // handed round after each edit.
    profilesControl_ = std::make_unique<ProfilesController>(
        widgets, ProfilesShared{filter_, ignoreText_, *fs_, *dialogs_, *shell_}, std::move(calls),
        settings);
    profilesControl_->connectControls(this);
}

void FormMain::buildCompareController() {
    CompareWidgets widgets;
    widgets.Command3 = Command3;
    widgets.Combo1 = Combo1;
    widgets.Combo2 = Combo2;
    widgets.TextFileName = TextFileName;
    widgets.VScroll1 = VScroll1;
    widgets.CheckSync = CheckSync;
    widgets.lblComparing = lblComparing;
    widgets.LabelTip = LabelTip;
    widgets.LabelNewFile = LabelNewFile;
    widgets.LabelChgFile = LabelChgFile;
    widgets.LabelNewChgFile = LabelNewChgFile;
    widgets.LabelAllFile = LabelAllFile;
    CompareWindowCalls calls;
    calls.syncing = [this] { return busySyncing(); };
    calls.closing = [this] { return closing_; };
    calls.currentInputs = [this] { return currentInputs(); };
    calls.compareByContent = [this] { return profilesControl_->compareByContent(); };
    calls.recordComparedPair = [this](const std::string& folder1, const std::string& folder2) {
        profilesControl_->recordComparedPair(folder1, folder2);
    };
    calls.hidePanel = [this] { hidePanel(); };
    calls.message = [this](const std::string& text, int style) { message(text, style); };
    // The sync controller is built after this one but is needed by it. Going through a window
    // method breaks that circle: the pointer is followed only when a comparison calls. The
    // callback that starts a sync after comparing works the same way.
    calls.resetPendingCounters = [this] { resetPendingCounters(); };
    calls.scrollGridToTop = [this](std::int32_t count) { scroll_->ScrollToTop(count); };
    calls.refreshGrid = [this](std::optional<View> view) { RefreshGrid(view); };
    calls.syncAfterCompare = [this] { syncAfterCompare(); };
    // Unlike the lambdas around it, this is taken from the member right now. The constructor
    // therefore has to fill openRemote_ before it builds this controller.
    calls.openRemote = openRemote_;
    compareControl_ = std::make_unique<CompareController>(
        widgets, CompareShared{store_, view_, filter_, ignoreText_, yielder_, *fs_},
        std::move(calls));
}

// Built after the compare controller, whose objects it dereferences at once, and after the menus,
// whose sync items and switches it is given.
void FormMain::buildSyncController(const FormMainServices& services) {
    SyncWidgets widgets;
    widgets.Command4 = Command4;
    widgets.Command5 = Command5;
    widgets.Command6 = Command6;
    widgets.Command8 = Command8;
    widgets.Command9 = Command9;
    widgets.Command10 = Command10;
    widgets.mnuDoubleSync = mnuDoubleSync;
    widgets.mnuLeftSync = mnuLeftSync;
    widgets.mnuRightSync = mnuRightSync;
    widgets.mnuRememberLastSync = mnuRememberLastSync;
    widgets.mnuKeepReplacedInTrash = mnuKeepReplacedInTrash;
    widgets.mnuConfirmBeforeSync = mnuConfirmBeforeSync;
    widgets.mnuExportSyncResults = mnuExportSyncResults;
    widgets.TextFileName = TextFileName;
    widgets.VScroll1 = VScroll1;
    widgets.lblComparing = lblComparing;
    widgets.LabelTip = LabelTip;
    widgets.tabs = tabs();
    widgets.SyncProgressArea = SyncProgressArea;
    widgets.SyncProgressBar = SyncProgressBar;
    widgets.LabelSyncProgress = LabelSyncProgress;
    // One of the two is set: the constructor creates its own notifier exactly when none was passed
    // in. The dereference below relies on that.
    DesktopNotifier* notifier = services.notifier ? services.notifier : ownNotifier_.get();
    // The compared values describe what the last comparison ran with, while currentInputs, given
    // further down, tells what the window holds now. Having both lets the sync controller notice
    // that the folders or the filter changed since the lists were made. Without a supplied clock
    // the time comes from SyncClock.
    SyncShared shared{store_,
                      view_,
                      filter_,
                      yielder_,
                      *fs_,
                      *dialogs_,
                      *notifier,
                      services.now ? services.now : SyncClock::now,
                      compareControl_->comparedInputs(),
                      compareControl_->comparedMemory(),
                      ignoreText_,
                      compareControl_->comparedIgnoreText(),
                      compareControl_->comparedByContent()};
    SyncWindowCalls calls;
    // The counterpart of the syncing callback given to the compare controller. Each controller can
    // ask whether the other is at work, so a comparison and a sync need not overlap on the shared
    // store. A closing window refuses too.
    calls.refusesRuns = [this] { return comparing() || closing_; };
    calls.currentInputs = [this] { return currentInputs(); };
    calls.compareByContent = [this] { return profilesControl_->compareByContent(); };
    calls.verifyByContent = [this] { return profilesControl_->verifyByContent(); };
    calls.hidePanel = [this] { hidePanel(); };
    calls.message = [this](const std::string& text, int style) { message(text, style); };
    calls.clearGridRows = [this] { ClearGridRows(); };
    calls.scrollGridToTop = [this](std::int32_t count) { scroll_->ScrollToTop(count); };
    calls.refreshGrid = [this](View view) { RefreshGrid(view); };
    calls.windowActive = [this] { return isActiveWindow(); };
    syncControl_ = std::make_unique<SyncController>(widgets, std::move(shared), std::move(calls));
    syncControl_->connectControls(this);
}

// Follows syncControl_ without a null check, so it may be called only once the constructor has
// built that controller. The same holds for syncAfterCompare.
void FormMain::resetPendingCounters() {
    syncControl_->state().ResetPending();
}

// Enters by the sync controller's command handler and not by a way of its own, so whatever that
// handler checks before a run applies here too. SyncMode::All is the mode for the automatic sync
// the check box offers.
void FormMain::syncAfterCompare() {
    syncControl_->SyncCommand_Click(SyncMode::All);
}

}  // namespace pairwell
