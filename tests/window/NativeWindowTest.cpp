// SPDX-License-Identifier: GPL-3.0-or-later
// The window among the desktop's own: any palette, the wheel, drops from a file manager, the
// folder choosers on a small screen.
#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QUrl>
#include <QWheelEvent>

#include "WindowFixture.h"
#include "window/FolderDrop.h"
#include "window/ScreenPlacement.h"

namespace pairwell::testing {
namespace {

// A dark desktop theme, as Plasma and GNOME users have: every colour unlike the window's own.
QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2A, 0x2E, 0x32));
    p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEC));
    p.setColor(QPalette::Base, QColor(0x1B, 0x1E, 0x20));
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::Text, QColor(0xEF, 0xF0, 0xF1));
    p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3B));
    p.setColor(QPalette::ButtonText, QColor(0xFC, 0xFC, 0xFC));
    p.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    p.setColor(QPalette::HighlightedText, QColor(0xFC, 0xFC, 0xFC));
    p.setColor(QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3B));
    p.setColor(QPalette::ToolTipText, QColor(0xFC, 0xFC, 0xFC));
    // Out of focus the texts dim, as Adwaita's do.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Inactive, role, QColor(0x8B, 0x8E, 0x8F));
    return p;
}

// A scroll bar of a list, such as a folder box's history, runs over the list's own field.
bool InScrollArea(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(p))
            return true;
    return false;
}

// Widgets that draw a text over a background: a label, a check or option box, a field, a
// button, a box, and the grid's scroll bar, whose handle some styles draw in the text colour.
// Pictures, markers' empty blocks and containers show none.
bool ShowsText(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->pixmap().isNull();
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) ||
           (qobject_cast<const QScrollBar*>(w) && !InScrollArea(w));
}

// Every text-showing widget whose background and text colour are not both fixed or both the
// palette's: fixed cyan under the palette's white text is the unreadable case. And every text
// that dims while the window is out of focus, where the fixed colours around it do not.
std::vector<std::string> MixedColours(QWidget* root, const QPalette& desktop) {
    std::vector<std::string> faults;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!ShowsText(w))
            continue;
        // Which colours meet: a text field's, a button's, or a label's or check box's text over
        // whatever shows through from behind it. Styles draw a check or option box's label in
        // the window text role or in the text role.
        QPalette::ColorRole bgRole = QPalette::Window;
        std::vector<QPalette::ColorRole> fgRoles = {QPalette::WindowText};
        auto* combo = qobject_cast<const QComboBox*>(w);
        if (qobject_cast<const QLineEdit*>(w) || (combo && combo->isEditable())) {
            bgRole = QPalette::Base;
            fgRoles = {QPalette::Text};
        } else if (qobject_cast<const QPushButton*>(w) || combo) {
            bgRole = QPalette::Button;
            fgRoles = {QPalette::ButtonText};
        } else if (qobject_cast<const QAbstractButton*>(w)) {
            fgRoles = {QPalette::WindowText, QPalette::Text};
        } else if (qobject_cast<const QScrollBar*>(w)) {
            fgRoles = {QPalette::Text};
        }
        const QPalette& own = w->palette();
        const QColor bg = own.color(QPalette::Active, bgRole);
        const bool fixedBg = bg != desktop.color(QPalette::Active, bgRole);
        for (QPalette::ColorRole fgRole : fgRoles) {
            const QColor fg = own.color(QPalette::Active, fgRole);
            const bool fixedFg = fg != desktop.color(QPalette::Active, fgRole);
            const std::string name = w->objectName().toStdString() + " role " +
                                     std::to_string(static_cast<int>(fgRole)) + ": ";
            if (fixedBg != fixedFg)
                faults.push_back(name + bg.name().toStdString() +
                                 (fixedBg ? " fixed" : " palette") + " under " +
                                 fg.name().toStdString() + (fixedFg ? " fixed" : " palette"));
            if (own.color(QPalette::Inactive, fgRole) != fg)
                faults.push_back(name + fg.name().toStdString() + " dims to " +
                                 own.color(QPalette::Inactive, fgRole).name().toStdString() +
                                 " out of focus");
        }
    }
    return faults;
}

// What desktop styles such as Adwaita do that the classic look does not: larger check and option
// boxes, and an editable box lower than 30 pixels drawn flat, without its arrow.
class DesktopLikeStyle : public QProxyStyle {
  public:
    DesktopLikeStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_IndicatorWidth || metric == PM_ExclusiveIndicatorWidth)
            return 22;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (control == CC_ComboBox && box && box->editable && option->rect.height() < 30) {
            painter->fillRect(option->rect, option->palette.color(QPalette::Base));
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

class NativeWindowTest : public WindowTest {
  protected:
    void TearDown() override {
        WindowTest::TearDown();
        QApplication::setPalette(QPalette());
    }
    static void Fill(CompareTable& list, int n, SyncCode code) {
        for (int i = 0; i < n; ++i) {
            CompareEntry e;
            e.setFile1("/one/e" + std::to_string(i));
            e.setFile2("/two/e" + std::to_string(i));
            e.setMD1("2009/03/07 18:05:09");
            e.setMD2("2009/03/07 18:05:10");
            e.setSize1("1");
            e.setSize2("2");
            e.setSyncCode(code);
            list.append(e);
        }
    }
};

TEST_F(NativeWindowTest, DarkPaletteNeverMeetsAFixedColour) {
    const QPalette dark = DarkPalette();
    QApplication::setPalette(dark);
    makeWindow();
    // Rows drawn, one selected, one selected and clicked off again, one under the pointer, a
    // failed one: every colour the rows can wear.
    Fill(window->store().SyncAllList, 3, SyncCode::ReplaceFolder2);
    Fill(window->store().SyncAllList, 1, SyncCode::FailedToFolder2);
    window->RefreshGrid(View::SyncAll);
    click(cell("sFile1", 0));
    click(cell("sFile1", 1));
    click(cell("sFile1", 1));
    moveOver(cell("sFile1", 2));
    window->findChild<QWidget*>("Picture3")->show();
    for (const std::string& fault : MixedColours(window.get(), dark))
        ADD_FAILURE() << fault;
    // The colours of the layout stay as they are under any palette.
    EXPECT_EQ(cell("sFile1", 3)->background(), QColor(0xC0, 0xFF, 0xFF));
    EXPECT_EQ(cell("sMAC", 3)->textColor(), QColor(0xFF, 0, 0));
    EXPECT_EQ(label("Label13_0")->textColor(), QColor(0xFF, 0xFF, 0x80));
    EXPECT_EQ(label("Label1")->textColor(), QColor(0, 0, 0xC0));
    // PAIRWELL_SHOT=file.png keeps a picture of the window under the dark palette.
    if (const QByteArray shot = qgetenv("PAIRWELL_SHOT"); !shot.isEmpty())
        window->grab().save(QString::fromLocal8Bit(shot));
}

TEST_F(NativeWindowTest, DesktopStylesKeepTheHistoryArrowsAndWholeCaptions) {
    const QString classic = QApplication::style()->name();
    QApplication::setStyle(new DesktopLikeStyle);
    makeWindow();
    for (const char* name : {"Combo1", "Combo2"}) {
        SCOPED_TRACE(name);
        auto* box = find<QComboBox>(name);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = true;
        const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxArrow, box);
        const QImage picture = box->grab().toImage();
        const QColor field = box->palette().color(QPalette::Base);
        int drawn = 0;
        for (int y = arrow.top(); y <= arrow.bottom(); ++y)
            for (int x = arrow.left(); x <= arrow.right(); ++x)
                drawn += picture.pixelColor(x, y) != field;
        EXPECT_GT(drawn, 10) << "no arrow in " << arrow.width() << "x" << arrow.height();
    }
    // The caption beside the larger box still fits it, give or take its last letter's bearing.
    auto* check = find<QCheckBox>("CheckSync");
    QStyleOptionButton option;
    option.initFrom(check);
    option.text = check->text();
    const QRect room = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
    EXPECT_LE(check->fontMetrics().horizontalAdvance(check->text()), room.width() + 2);
    window.reset();
    QApplication::setStyle(classic);
}

TEST_F(NativeWindowTest, WheelOverTheGridMovesOneScrollStepPerNotch) {
    struct Case {
        int entries;
        int notchesDown;  // negative: towards the top
        int startValue;
        int value;
        int firstRow;
    };
    const Case cases[] = {
        {100, 1, 0, 1, 1},      // one entry per notch
        {100, 3, 10, 13, 13},   // three notches, three entries
        {100, -2, 10, 8, 8},    // up
        {100, -5, 2, 0, 0},     // stops at the top
        {100, 200, 0, 76, 76},  // and at the bottom
        {20000, 1, 0, 1, 25},   // page mode: one page per notch
        {20000, -1, 400, 399, 9975},
    };
    QScrollBar* bar = find<QScrollBar>("VScroll1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.notchesDown) +
                     " notches from " + std::to_string(c.startValue));
        window->store().SameList.clear();
        Fill(window->store().SameList, c.entries, SyncCode::Nothing);
        window->RefreshGrid(View::Same);
        window->ResetGridScroll(c.entries);
        bar->setValue(c.startValue);
        // Over a cell, as the pointer rests on the grid; the cell passes it to the grid.
        QWidget* over = cell("sFile2", 4);
        const QPointF at(5, 5);
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120 * c.notchesDown),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
        EXPECT_EQ(bar->value(), c.value);
        EXPECT_EQ(window->viewState().FirstRow, c.firstRow);
        EXPECT_EQ(text("sTYPE_0"), std::to_string(c.firstRow + 1) + ".");
    }
}

TEST_F(NativeWindowTest, TouchpadDeltasAddUpToNotches) {
    Fill(window->store().SameList, 100, SyncCode::Nothing);
    window->RefreshGrid(View::Same);
    window->ResetGridScroll(100);
    QScrollBar* bar = find<QScrollBar>("VScroll1");
    // Over the scroll bar itself the wheel moves as it does over the rows.
    for (int i = 0; i < 5; ++i) {
        const QPointF at(3, 30);
        QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(0, -30), QPoint(0, -40), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(bar, &wheel);
    }
    EXPECT_EQ(bar->value(), 1);  // 200 of 120 eighths of a degree
}

TEST(ScreenPlacementTest, ChooserStaysInsideTheAvailableArea) {
    const QRect screen(0, 0, 1024, 768);
    const QSize chooser(640, 480);
    struct Case {
        QPoint wanted;
        QPoint placed;
    };
    const Case cases[] = {
        {{100, 100}, {100, 100}},  // fits: the place stays
        {{700, 100}, {384, 100}},  // past the right edge
        {{100, 500}, {100, 288}},  // past the bottom
        {{-50, -20}, {0, 0}},      // before the top-left corner
        {{900, 700}, {384, 288}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted.x()) + "," + std::to_string(c.wanted.y()));
        EXPECT_EQ(KeepInsideArea(c.wanted, chooser, screen), c.placed);
    }
    // A panel at the top of the screen: the area does not start at 0.
    EXPECT_EQ(KeepInsideArea({0, 0}, chooser, QRect(0, 32, 1024, 736)), QPoint(0, 32));
    // Larger than the screen: its top-left corner stays on it, where Choose and the title are.
    EXPECT_EQ(KeepInsideArea({500, 500}, QSize(1200, 900), screen), QPoint(0, 0));
}

TEST(ScreenPlacementTest, MainWindowKeepsItsPlaceWhereItFitsAndStaysOnSmallScreens) {
    const QSize described(1024, 667);
    const QSize size(1024, 690);  // the menu bar added
    struct Case {
        const char* name;
        QRect screen, available;
        QPoint placed;
    };
    const Case cases[] = {
        {"1920x1080: the place as always", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {448, 172}},
        {"1366x768: fits below a top panel", {0, 0, 1366, 768}, {0, 27, 1366, 741}, {171, 42}},
        {"1024x768 with a taller top panel: moved below it",
         {0, 0, 1024, 768},
         {0, 60, 1024, 708},
         {0, 60}},
        {"800x600: the menu bar stays on the screen", {0, 0, 800, 600}, {0, 0, 800, 600}, {0, 0}},
        {"a second screen to the right", {1920, 0, 800, 600}, {1920, 0, 800, 600}, {1920, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MainWindowPlace(c.screen, c.available, described, size), c.placed);
    }
}

TEST_F(NativeWindowTest, BothChoosersOpenInsideA1024By768Screen) {
    window->setAvailableScreenArea([] { return QRect(0, 0, 1024, 768); });
    window->move(-200, 0);  // the fixed window is wider than this screen
    for (int side : {1, 2}) {
        SCOPED_TRACE(side);
        dialogs.folderAt = {-1, -1};
        window->CommandBrowse_Click(side);
        const auto [x, y] = dialogs.folderAt;
        const QRect chooser(QPoint(x, y), FormMain::kChooserSize);
        EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(chooser)) << x << "," << y;
    }
}

class FolderDropTest : public NativeWindowTest {
  protected:
    // Drops mime data onto a widget as a file manager would; answers whether it was taken.
    static bool Drop(QWidget* target, const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at(10, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
};

TEST_F(FolderDropTest, AFolderOrAFileDroppedOnAFolderBoxSetsIt) {
    one.file("sub/file.txt");
    const std::string sub = one.root() + "sub";
    struct Case {
        const char* box;
        QList<QUrl> urls;
        bool taken;
        std::string text;
    };
    const Case cases[] = {
        {"Combo1", {QUrl::fromLocalFile(QString::fromStdString(sub))}, true, sub + "/"},
        {"Combo2", {QUrl::fromLocalFile(QString::fromStdString(sub))}, true, sub + "/"},
        {"Combo2",
         {QUrl::fromLocalFile(QString::fromStdString(sub + "/file.txt"))},
         true,
         sub + "/"},
        // Not on this machine's file system: the box keeps its text.
        {"Combo1", {QUrl("https://example.org/photos/")}, false, "kept"},
        {"Combo1", {QUrl::fromLocalFile("/nonexistent/pairwell-drop")}, false, "kept"},
        // The first local folder of several counts.
        {"Combo1",
         {QUrl("sftp://host/srv"), QUrl::fromLocalFile(QString::fromStdString(one.root()))},
         true,
         one.root()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.urls.front().toString().toStdString());
        auto* box = find<QComboBox>(c.box);
        box->setEditText("kept");
        // The pointer is over the box's text field, which is what takes the drop.
        EXPECT_EQ(Drop(box->lineEdit(), c.urls), c.taken);
        EXPECT_EQ(QFile::encodeName(box->currentText()).toStdString(), c.text);
    }
}

}  // namespace
}  // namespace pairwell::testing
