// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QtDialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace pairwell {

namespace {

// An unlisted style still shows its box, just without an icon.
QMessageBox::Icon IconOf(int style) {
    switch (style) {
        case MessageStyle::Critical:
            return QMessageBox::Critical;
        case MessageStyle::Exclamation:
            return QMessageBox::Warning;
        case MessageStyle::Information:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

QString TitleOr(const std::string& title) {
    return title.empty() ? QCoreApplication::applicationName() : QString::fromStdString(title);
}

// Maps Qt's empty string to nullopt, so a cancelled dialog never reaches the caller as an empty
// path.
std::optional<std::string> ChosenPath(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    return QFile::encodeName(path).toStdString();
}

}  // namespace

void QtDialogs::message(const std::string& text, int style, const std::string& title) {
    QMessageBox box(IconOf(style), TitleOr(title), QString::fromStdString(text), QMessageBox::Ok,
                    parent_);
    box.exec();
}

bool QtDialogs::askYesNo(const std::string& text, int style, const std::string& title) {
    QMessageBox box(IconOf(style), TitleOr(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    // Closing the box or pressing Escape counts as No, since Qt takes the sole No-role button as
    // the escape button.
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::askYesNoDefaultNo(const std::string& text, int style, const std::string& title) {
    QMessageBox box(IconOf(style), TitleOr(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    // Enter pressed without looking then answers false.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::confirmSync(const std::string& plan, const std::string& details,
                            const std::string& title) {
    QMessageBox box(QMessageBox::Question, TitleOr(title), QString::fromStdString(plan),
                    QMessageBox::NoButton, parent_);
    box.setDetailedText(QString::fromStdString(details));
    QPushButton* proceed = box.addButton(QObject::tr("&Proceed"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(proceed);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == proceed;
}

std::optional<std::string> QtDialogs::askSecret(const std::string& prompt,
                                                const std::string& title) {
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(TitleOr(title));
    dialog.setLabelText(QString::fromStdString(prompt));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}

std::optional<std::string> QtDialogs::saveFile(const FileDialogRequest& request) {
    QFileDialog dialog(parent_, QString::fromStdString(request.title),
                       QFile::decodeName(request.proposedName.c_str()),
                       QString::fromStdString(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added only when the typed name has no suffix: with "txt", "notes" comes back as "notes.txt",
    // so the caller's check for an existing file sees the final name.
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    // The caller asks about replacing an existing file itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ChosenPath(dialog.selectedFiles().front());
}

std::optional<std::string> QtDialogs::openFile(const FileDialogRequest& request) {
    QString path = QFileDialog::getOpenFileName(parent_, QString::fromStdString(request.title),
                                                QFile::decodeName(request.proposedName.c_str()),
                                                QString::fromStdString(request.filter));
    return ChosenPath(path);
}

std::optional<std::string> QtDialogs::chooseFolder(const std::string& prompt, int x, int y) {
    QFileDialog dialog(parent_, QString::fromStdString(prompt));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Placed before exec(), which shows the dialog and does not return until it is closed.
    dialog.move(x, y);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ChosenPath(dialog.selectedFiles().front());
}

}  // namespace pairwell
