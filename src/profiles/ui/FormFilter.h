// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <string>

#include "compare/FileFilter.h"
#include "platform/Dialogs.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace pairwell {

// Where the filter dialog goes: centred across the main window, 1500 twips below its top.
QPoint FilterDialogPosition(const QRect& mainWindowFrame, const QSize& dialogFrameSize);

// The file-filter dialog: the extension filter and, beside it, the pair's ignore rules. It reads
// the active filter and rules each time it is shown and writes both only on an OK that finds
// every rule valid; Cancel, Escape and the close box leave them unchanged.
//
//   FormFilter dialog(activeFilter, ignoreText, dialogs, this);
//   dialog.Form_Load(frameGeometry());
//   dialog.exec();
class FormFilter : public QDialog {
    Q_OBJECT
  public:
    // ignoreText: the rules as typed, one a line.
    FormFilter(FileFilter& filter, std::string& ignoreText, Dialogs& dialogs,
               QWidget* parent = nullptr);

    // Places the dialog over the main window whose outer rectangle is given.
    void Form_Load(const QRect& mainWindowFrame);

    // Whether List1 already holds item (exact comparison).
    bool IsInList(const QString& item) const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Form_Activate();
    bool TextAddto_KeyPress(const QKeyEvent& key) const;
    void Command1_Click();
    void Command2_Click();
    void CommandOK_Click();

    FileFilter& filter_;
    std::string& ignoreText_;
    Dialogs& dialogs_;

    QRadioButton* OptionOnly;
    QRadioButton* OptionExc;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* TextAddto;
    QPushButton* Command1;
    QPushButton* Command2;
    QLabel* Label1;
    QListWidget* List1;
    QPushButton* CommandOK;
    QPushButton* Command3;
    QLabel* LabelIgnore;
    QPlainTextEdit* TextIgnore;
    QLabel* LabelIgnoreHint;
};

}  // namespace pairwell
