// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "remote/ConnectionTest.h"
#include "remote/RemoteFolderChoice.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pairwell {

// The Remote dialog: a folder on another machine as host, user, port and path, with Test
// Connection. OK gives the folder's canonical name, or says why the boxes name none and stays.
//
//   FormRemote dialog(RemoteFolderChoice::FieldsForBox(box), hosts, test, dialogs, this);
//   if (dialog.exec() == QDialog::Accepted) box = dialog.url();
class FormRemote : public QDialog {
    Q_OBJECT
  public:
    FormRemote(const RemoteFields& fields, std::vector<std::string> hosts, ConnectionTest test,
               Dialogs& dialogs, QWidget* parent = nullptr);
    ~FormRemote() override;

    // The name OK gave.
    const std::string& url() const { return url_; }
    RemoteFields fields() const;

  private:
    void CommandOK_Click();
    void CommandTest_Click();
    void ShowAnswer();

    Dialogs& dialogs_;
    std::unique_ptr<RemoteFolderChoice> choice_;
    std::string url_;

    QLabel* LabelHost = nullptr;
    QComboBox* ComboHost = nullptr;
    QLabel* LabelUser = nullptr;
    QLineEdit* TextUser = nullptr;
    QLabel* LabelPort = nullptr;
    QLineEdit* TextPort = nullptr;
    QLabel* LabelPath = nullptr;
    QLineEdit* TextPath = nullptr;
    QPushButton* CommandTest = nullptr;
    QLabel* LabelAnswer = nullptr;  // what the last test found
    QPushButton* CommandOK = nullptr;
    QPushButton* CommandCancel = nullptr;
};

}  // namespace pairwell
