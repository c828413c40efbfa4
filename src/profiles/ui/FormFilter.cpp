// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/ui/FormFilter.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/Twips.h"
#include "profiles/PairIgnoreRules.h"

namespace pairwell {

namespace {

// Builds the filter dialog by hand in twips and moves data between its widgets and two objects the
// caller owns, the extension filter and the ignore text. Each show that the program starts refills
// the widgets from them; the buttons beside the list change the widgets alone, and CommandOK_Click
// writes both objects back once its checks pass. Key presses in TextAddto go through an event
// filter that drops unwanted ones, while Command1_Click parses the text however it got there.
// Filter and text must outlive the dialog.
constexpr int kTopBelowMainWindow = 1500;  // twips
// Bounds the work of one click on Command1: what follows the 10001st comma-separated piece is
// ignored.
constexpr std::size_t kMostTypedPieces = 10001;

QRect TwipsRect(int left, int top, int width, int height) {
    return Twips::rect(left, top, width, height);
}

// Widget must be constructible from a caption and a parent, as labels and buttons are; a
// QListWidget is not. The parent owns the widget and deletes it, so the returned pointer needs no
// delete.
template <typename Widget>
Widget* Place(QWidget* parent, const char* name, const QString& caption, const QRect& where) {
    auto* widget = new Widget(caption, parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(where);
    return widget;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, const QString& caption,
                         const QRect& where) {
    auto* button = Place<QPushButton>(parent, name, caption, where);
    // Return in the entry box or the list must not press a button behind the user's back.
    button->setAutoDefault(false);
    return button;
}

// Compares ASCII ranges, so accented letters and digits of other scripts are refused.
bool IsTypedKeyAllowed(QChar c) {
    return c == u',' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
           (c >= u'A' && c <= u'Z');
}

// The text before the comma that ends the last piece looked at.
QString FirstPieces(const QString& text, std::size_t most) {
    // Starting at -1 makes the first search begin at index 0. With most = 2, "a,b,c" has its
    // commas at 1 and 3 and gives "a,b"; a text with fewer commas than most comes back whole.
    qsizetype at = -1;
    for (std::size_t piece = 0; piece < most; ++piece) {
        at = text.indexOf(u',', at + 1);
        if (at < 0)
            return text;
    }
    return text.left(at);
}

}  // namespace

// Half the difference of the widths centres the dialog: a window 1000 pixels wide at left 100 and
// a dialog of 600 give x = 300. A dialog wider than the window starts left of it.
QPoint FilterDialogPosition(const QRect& mainWindowFrame, const QSize& dialogFrameSize) {
    return {mainWindowFrame.left() + (mainWindowFrame.width() - dialogFrameSize.width()) / 2,
            mainWindowFrame.top() + Twips::px(kTopBelowMainWindow)};
}

// Creates the widgets empty; Form_Activate fills them at show time. Qt's default tab order follows
// the order of creation, so moving a widget's creation changes how Tab walks through the dialog.
FormFilter::FormFilter(FileFilter& filter, std::string& ignoreText, Dialogs& dialogs,
                       QWidget* parent)
    : QDialog(parent), filter_(filter), ignoreText_(ignoreText), dialogs_(dialogs) {
    setObjectName(QStringLiteral("FormFilter"));
    setWindowTitle(QStringLiteral(" Edit File filter Rules"));
    setModal(true);
    // The extension filter keeps its 7200 twips; the ignore rules take a column to its right.
    setFixedSize(TwipsRect(0, 0, 11520, 4800).size());

    OptionOnly = Place<QRadioButton>(
        this, "OptionOnly", QStringLiteral("only copy the files with specific extensions:"),
        TwipsRect(240, 180, 6720, 330));
    OptionExc = Place<QRadioButton>(
        this, "OptionExc", QStringLiteral("Sync all excluding the files with specific extensions:"),
        TwipsRect(240, 540, 6720, 330));
    Label2 = Place<QLabel>(this, "Label2", QStringLiteral("Add File Extension to the List:"),
                           TwipsRect(240, 1020, 3000, 270));
    TextAddto = new QLineEdit(this);
    TextAddto->setObjectName(QStringLiteral("TextAddto"));
    TextAddto->setGeometry(TwipsRect(240, 1320, 2700, 330));
    // Lets eventFilter judge each key press before the entry box sees it.
    TextAddto->installEventFilter(this);
    Label3 = Place<QLabel>(this, "Label3", QStringLiteral("Type in multi extensions "),
                           TwipsRect(240, 1740, 2700, 255));
    Label4 = Place<QLabel>(this, "Label4", QStringLiteral("separated by comma"),
                           TwipsRect(240, 1995, 2700, 255));
    Label5 = Place<QLabel>(this, "Label5", QStringLiteral("( jpg,bmp,gif,psd )"),
                           TwipsRect(240, 2250, 2700, 255));
    Command1 = PlaceButton(this, "Command1", QStringLiteral("Add  to >>"),
                           TwipsRect(3120, 1320, 1320, 375));
    Command2 = PlaceButton(this, "Command2", QStringLiteral("<< Remove"),
                           TwipsRect(3120, 1860, 1320, 375));
    Label1 = Place<QLabel>(this, "Label1", QStringLiteral("File Extensions List:"),
                           TwipsRect(4680, 1020, 2280, 270));
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(TwipsRect(4680, 1320, 2280, 2520));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    LabelIgnore = Place<QLabel>(this, "LabelIgnore", QStringLiteral("Ignore rules:"),
                                TwipsRect(7200, 1020, 4080, 270));
    TextIgnore = new QPlainTextEdit(this);
    TextIgnore->setObjectName(QStringLiteral("TextIgnore"));
    TextIgnore->setGeometry(TwipsRect(7200, 1320, 4080, 2100));
    TextIgnore->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A rule is a line: wrapping would show one rule as two.
    TextIgnore->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Without this, Tab would type a tab character into the rules instead of moving on to the next
    // widget.
    TextIgnore->setTabChangesFocus(true);
    LabelIgnore->setBuddy(TextIgnore);
    LabelIgnoreHint = Place<QLabel>(this, "LabelIgnoreHint",
                                    QStringLiteral("One rule a line, as in a .gitignore file:\n"
                                                   "node_modules/  *.tmp  !keep.tmp  /build/"),
                                    TwipsRect(7200, 3480, 4080, 540));
    LabelIgnoreHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    CommandOK =
        PlaceButton(this, "CommandOK", QStringLiteral("OK"), TwipsRect(3900, 4080, 1320, 420));
    Command3 =
        PlaceButton(this, "Command3", QStringLiteral("Cancel"), TwipsRect(5640, 4080, 1320, 420));

    connect(Command1, &QPushButton::clicked, this, &FormFilter::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FormFilter::Command2_Click);
    connect(CommandOK, &QPushButton::clicked, this, &FormFilter::CommandOK_Click);
    connect(Command3, &QPushButton::clicked, this, &QDialog::reject);
}

void FormFilter::Form_Load(const QRect& mainWindowFrame) {
    move(FilterDialogPosition(mainWindowFrame, frameGeometry().size()));
}

bool FormFilter::IsInList(const QString& item) const {
    for (int i = 0; i < List1->count(); ++i) {
        if (List1->item(i)->text() == item)
            return true;
    }
    return false;
}

void FormFilter::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored; refilling then would throw away edits in progress.
    if (!event->spontaneous())
        Form_Activate();
}

// Overwrites the options, the list and the rules with the caller's current values, so edits
// abandoned by Cancel are gone at the next show. The text of TextAddto is left alone.
void FormFilter::Form_Activate() {
    (filter_.FilterMode() != 0 ? OptionOnly : OptionExc)->setChecked(true);
    // The list shows the filter being edited only, never entries left from another pair's.
    List1->clear();
    for (const auto& entry : SplitFilterExts(filter_.FilterExts())) {
        const QString item = QString::fromStdString(entry);
        // A duplicate in the stored text gets one row, and the next OK writes it back once.
        if (!IsInList(item))
            List1->addItem(item);
    }
    TextIgnore->setPlainText(QString::fromStdString(ignoreText_));
}

bool FormFilter::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the event, hence the negation: a key that may pass yields false and
    // goes on to the box.
    if (watched == TextAddto && event->type() == QEvent::KeyPress)
        return !TextAddto_KeyPress(static_cast<const QKeyEvent&>(*event));
    return QDialog::eventFilter(watched, event);
}

// Whether the key reaches the entry box. Keys that type nothing (arrows, Home, End, Delete,
// Tab) are not typing and pass; of those that type, only commas, digits and letters do.
bool FormFilter::TextAddto_KeyPress(const QKeyEvent& key) const {
    switch (key.key()) {
        case Qt::Key_Backspace:
            return false;
        // These keys can carry a control character as their text and would fail the letter test
        // below, so they are let through by name.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
        case Qt::Key_Delete:
            return true;
        default:
            break;
    }
    // Comes before the text test because a paste shortcut may carry no text and would then pass as
    // a key that types nothing.
    if (key.matches(QKeySequence::Paste))
        return false;
    const QString text = key.text();
    if (text.isEmpty())
        return true;
    // A plain letter is refused too while Ctrl, Alt or Meta is held. Shift is not in the mask, so
    // capitals get through.
    const bool chord = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return !chord && text.size() == 1 && IsTypedKeyAllowed(text[0]);
}

// Appends the parsed entries that the list lacks. The box keeps its text, so a second click finds
// everything listed already and adds nothing.
void FormFilter::Command1_Click() {
    const QString typed = FirstPieces(TextAddto->text(), kMostTypedPieces);
    for (const auto& entry : ParseTypedExtensions(typed.toStdString())) {
        const QString item = QString::fromStdString(entry);
        if (!IsInList(item))
            List1->addItem(item);
    }
}

void FormFilter::Command2_Click() {
    const auto selected = List1->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = List1->row(selected.front());
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete List1->takeItem(row);
    if (List1->count() == 0)
        return;
    // Selects the row above the removed one, so repeated clicks go on removing: after row 2 comes
    // row 1, after row 0 the new row 0.
    List1->setCurrentRow(row > 0 ? row - 1 : 0);
}

// Checks everything before it changes anything: both early returns leave the dialog open and the
// caller's filter and rules as they were.
void FormFilter::CommandOK_Click() {
    const bool only = OptionOnly->isChecked();
    // An empty list is refused in this mode alone; when excluding, it simply excludes nothing.
    if (only && List1->count() == 0) {
        dialogs_.message("Please input the file extensions.   ", MessageStyle::Exclamation);
        return;
    }
    const std::string ignoreText = TextIgnore->toPlainText().toStdString();
    const PairIgnoreRules rules = ReadPairIgnoreRules(ignoreText);
    if (rules.error) {
        dialogs_.message(IgnoreRuleMessage(*rules.error), MessageStyle::Exclamation);
        // The cursor goes to the line the message names.
        const QTextBlock line = TextIgnore->document()->findBlockByNumber(rules.error->line - 1);
        if (line.isValid())
            TextIgnore->setTextCursor(QTextCursor(line));
        TextIgnore->setFocus();
        return;
    }
    std::vector<std::string> entries;
    for (int i = 0; i < List1->count(); ++i)
        entries.push_back(List1->item(i)->text().toStdString());
    // Form_Activate reads this mode back: 1 checks OptionOnly, 0 checks OptionExc.
    filter_.set(JoinFilterExts(entries), only ? 1 : 0);
    ignoreText_ = ignoreText;
    accept();
}

}  // namespace pairwell
