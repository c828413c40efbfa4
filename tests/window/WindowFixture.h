// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/FakeDialogs.h"
#include "fixtures/FakeNotifier.h"
#include "fixtures/TempTree.h"
#include "platform/Dialogs.h"
#include "platform/PosixFileSystem.h"
#include "platform/Shell.h"
#include "profiles/MemorySettingsBackend.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"

namespace pairwell::testing {

class FakeShell : public Shell {
  public:
    bool openFolder(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    bool openTextFile(const std::string& path) override {
        opened.push_back(path);
        return true;
    }
    bool openFile(const std::string& path) override {
        openedFiles.push_back(path);
        return true;
    }
    void copyPath(const std::string& path) override { copied.push_back(path); }
    std::string findProgram(const std::string& name) override {
        for (const auto& [known, path] : onPath)
            if (known == name)
                return path;
        return {};
    }
    bool startProgram(const std::string& program,
                      const std::vector<std::string>& arguments) override {
        started.push_back(program);
        started.insert(started.end(), arguments.begin(), arguments.end());
        return true;
    }
    std::string documentsFolder() override { return documents; }
    std::string programFolder() override { return program; }
    std::vector<std::string> opened;
    std::vector<std::string> openedFiles;
    std::vector<std::string> copied;
    std::vector<std::pair<std::string, std::string>> onPath;  // programs findProgram finds
    std::vector<std::string> started;  // each start: the program, then its arguments
    std::string documents = "/nonexistent-documents";
    std::string program = "/nonexistent-program";
};

// One QApplication for the whole test binary.
QApplication& App();

// A main window over two temporary trees, with fake dialogs and shell.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override { window.reset(); }

    void makeWindow(const QStringList& arguments = {});
    template <typename T>
    T* find(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    ClickLabel* label(const char* name) { return find<ClickLabel>(name); }
    ClickLabel* cell(const char* column, int row) {
        return find<ClickLabel>(QString("%1_%2").arg(column).arg(row).toLatin1().constData());
    }
    std::string text(const char* name) { return label(name)->text().toStdString(); }
    void setFolders(const std::string& a, const std::string& b);
    void clickCompare();
    // Near the left edge: check and option boxes only take clicks on their box and text.
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2)); }
    // A pointer move over w at pos, delivered straight to it (a simulated first move only
    // enters the window).
    static void moveOver(QWidget* w, QPoint pos = {3, 3}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), w->mapToGlobal(QPointF(pos)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }

    // A grid drawn from a list of n modified entries (or one-sided, for the New view).
    void draw(View view, int n, SyncCode code = SyncCode::ReplaceFolder2) {
        CompareTable& list = MutableListOfView(window->store(), view);
        for (int i = 0; i < n; ++i) {
            CompareEntry e;
            e.setFile1("/one/e" + std::to_string(i));
            e.setFile2("/two/e" + std::to_string(i));
            e.setMD1("2010/01/01 00:00:00");
            e.setMD2(code == SyncCode::CopyToFolder2 ? "00:00:00" : "2009/01/01 00:00:00");
            e.setSize1(code == SyncCode::CopyToFolder1 ? "" : "9");
            e.setSize2(code == SyncCode::CopyToFolder2 ? "" : "10");
            if (code == SyncCode::CopyToFolder1)
                e.setMD1("1899/12/30 00:00:00");
            e.setSyncCode(code);
            list.append(e);
        }
        window->ResetGridScroll(n);
        window->RefreshGrid(view);
    }

    TempTree one;
    TempTree two;
    PosixFileSystem fs;
    // What the window reads and writes the trees through; fs unless a test gives a fake.
    FileSystemServices* fileSystem = &fs;
    FakeDialogs dialogs;
    FakeShell shell;
    FakeNotifier notifier;
    // What the window times its syncs by; the steady clock when empty.
    std::function<SyncClock::time_point()> clock;
    // The Remote dialog's test and hosts: no ssh is ever started by the window's tests.
    ConnectionTest connectionTest = [](const RemoteName&, const std::atomic<bool>&) {
        return ConnectionAnswer{false, "no ssh in this test"};
    };
    std::vector<std::string> sshHosts;
    // A far folder's side for a comparison: no ssh is started unless a test gives its own.
    RemoteOpener openRemote = [](const RemoteName&, const std::string&) {
        return OpenedSide{OpenedSide::State::Failed, nullptr, "no ssh in this test"};
    };
    MemorySettingsBackend memorySettings;
    SettingsBackend* settings = &memorySettings;
    std::unique_ptr<FormMain> window;
};

}  // namespace pairwell::testing
