// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/FormRemote.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Twips.h"

namespace pairwell {

namespace {

// Builds a modal dialog whose four boxes describe a remote folder, lets the user try the
// connection, and keeps the folder's name once OK accepts it. OK and the test both read the boxes
// through fields() and leave the judgement to RemoteFolderChoice; a refusal is shown as a message
// and the dialog stays open. A test answers from another thread: CommandTest_Click starts it, a
// queued call returns to the dialog's thread, and ShowAnswer takes the answer and frees the
// button. url_ is filled just before the dialog closes as Accepted, so read url() after that.
constexpr const char* kTitle = "Remote Folder";

// The parent owns the new widget and deletes it, so the returned pointer must not be deleted by
// the caller.
template <typename Widget>
Widget* Place(QWidget* parent, const char* name, QRect where) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(where);
    return widget;
}

// The letter after "&" in the caption moves the focus to the buddy, so the box has to be created
// before its label.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& caption, QRect where,
                   QWidget* buddy) {
    auto* label = Place<QLabel>(parent, name, where);
    label->setText(caption);
    label->setBuddy(buddy);
    return label;
}

QPushButton* PlaceButton(QWidget* parent, const char* name, const QString& caption, QRect where) {
    auto* button = Place<QPushButton>(parent, name, where);
    button->setText(caption);
    // Buttons in a QDialog are auto-default, and one with the focus would take the Enter key.
    // Switched off here, Enter stays with OK, the default button.
    button->setAutoDefault(false);
    return button;
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

FormRemote::FormRemote(const RemoteFields& fields, std::vector<std::string> hosts,
                       ConnectionTest test, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("FormRemote"));
    setWindowTitle(QStringLiteral(" Remote Folder"));
    setModal(true);
    setFixedSize(Twips::rect(0, 0, 6240, 3720).size());

    // The right edges line up at 6000 twips: 1200 + 4800 here, 4440 + 1560 for the port. That
    // leaves 240 of the width of 6240, the same margin as on the left.
    ComboHost = Place<QComboBox>(this, "ComboHost", Twips::rect(1200, 240, 4800, 330));
    ComboHost->setEditable(true);
    ComboHost->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& host : hosts)
        ComboHost->addItem(QString::fromStdString(host));
    // Set after the items: the first item added to an empty combo box becomes current and would
    // replace this text.
    ComboHost->setEditText(QString::fromStdString(fields.host));
    ComboHost->lineEdit()->setPlaceholderText(QStringLiteral("a host of ~/.ssh/config, or nas"));
    TextUser = Place<QLineEdit>(this, "TextUser", Twips::rect(1200, 690, 2280, 330));
    TextUser->setText(QString::fromStdString(fields.user));
    TextUser->setPlaceholderText(QStringLiteral("ssh's own choice"));
    TextPort = Place<QLineEdit>(this, "TextPort", Twips::rect(4440, 690, 1560, 330));
    TextPort->setText(QString::fromStdString(fields.port));
    TextPort->setPlaceholderText(QStringLiteral("22"));
    TextPath = Place<QLineEdit>(this, "TextPath", Twips::rect(1200, 1140, 4800, 330));
    TextPath->setText(QString::fromStdString(fields.path));
    TextPath->setPlaceholderText(QStringLiteral("/srv/photos, or ~/photos in the home folder"));
    LabelHost = PlaceLabel(this, "LabelHost", QStringLiteral("&Host:"),
                           Twips::rect(240, 240, 900, 330), ComboHost);
    LabelUser = PlaceLabel(this, "LabelUser", QStringLiteral("&User:"),
                           Twips::rect(240, 690, 900, 330), TextUser);
    LabelPort = PlaceLabel(this, "LabelPort", QStringLiteral("Po&rt:"),
                           Twips::rect(3720, 690, 660, 330), TextPort);
    LabelPath = PlaceLabel(this, "LabelPath", QStringLiteral("&Path:"),
                           Twips::rect(240, 1140, 900, 330), TextPath);
    CommandTest = PlaceButton(this, "CommandTest", QStringLiteral("&Test Connection"),
                              Twips::rect(1200, 1620, 1920, 375));
    LabelAnswer = Place<QLabel>(this, "LabelAnswer", Twips::rect(240, 2100, 5760, 900));
    LabelAnswer->setWordWrap(true);
    LabelAnswer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelAnswer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CommandOK =
        PlaceButton(this, "CommandOK", QStringLiteral("OK"), Twips::rect(3120, 3120, 1320, 420));
    CommandOK->setDefault(true);
    CommandCancel = PlaceButton(this, "CommandCancel", QStringLiteral("Cancel"),
                                Twips::rect(4680, 3120, 1320, 420));

    // The answer comes on the test's thread; it is shown on the dialog's.
    choice_ = std::make_unique<RemoteFolderChoice>(std::move(hosts), std::move(test), [this] {
        // Queued, so the test's thread only posts the call. Qt drops a posted call whose receiver
        // is destroyed before it runs.
        QMetaObject::invokeMethod(this, &FormRemote::ShowAnswer, Qt::QueuedConnection);
    });

    connect(CommandOK, &QPushButton::clicked, this, &FormRemote::CommandOK_Click);
    connect(CommandCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(CommandTest, &QPushButton::clicked, this, &FormRemote::CommandTest_Click);
}

// The test's thread is cancelled and waited for before the widgets it reports to go.
FormRemote::~FormRemote() {
    choice_.reset();
}

RemoteFields FormRemote::fields() const {
    return {Utf8(ComboHost->currentText()), Utf8(TextUser->text()), Utf8(TextPort->text()),
            Utf8(TextPath->text())};
}

void FormRemote::CommandOK_Click() {
    // This accept judges the fields and yields a name or a refusal; the accept() at the end is
    // QDialog's and closes the dialog, so url_ is set before it.
    std::variant<std::string, RemoteRefusal> named = RemoteFolderChoice::accept(fields());
    if (auto* refusal = std::get_if<RemoteRefusal>(&named)) {
        dialogs_.message(refusal->message, MessageStyle::Exclamation, kTitle);
        return;
    }
    url_ = std::get<std::string>(named);
    accept();
}

void FormRemote::CommandTest_Click() {
    const RemoteFields typed = fields();
    if (std::optional<RemoteRefusal> refusal = choice_->startTest(typed)) {
        dialogs_.message(refusal->message, MessageStyle::Exclamation, kTitle);
        return;
    }
    // Disabled until ShowAnswer runs, so the button cannot start a second test meanwhile. Even an
    // answer that is already there waits in the event queue until this handler returns, so the
    // connecting caption cannot overwrite it.
    CommandTest->setEnabled(false);
    const auto named = NameOfFields(typed);
    // std::get throws when the fields name no remote folder, so this stays behind the refusal
    // check and uses the same snapshot of the boxes.
    LabelAnswer->setText(QString::fromStdString(ConnectingCaption(std::get<RemoteName>(named))));
}

void FormRemote::ShowAnswer() {
    std::optional<ConnectionAnswer> answer = choice_->takeAnswer();
    if (!answer)
        return;
    LabelAnswer->setText(QString::fromStdString(answer->text));
    CommandTest->setEnabled(true);
}

}  // namespace pairwell
