// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QtShell.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace pairwell {

namespace {
QUrl FileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
}
std::string Encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
}  // namespace

// True means the request was passed on, not that the application managed to open the folder.
bool QtShell::openFolder(const std::string& path) {
    return QDesktopServices::openUrl(FileUrl(path));
}

bool QtShell::openTextFile(const std::string& path) {
    return QDesktopServices::openUrl(FileUrl(path));
}

bool QtShell::openFile(const std::string& path) {
    return QDesktopServices::openUrl(FileUrl(path));
}

void QtShell::copyPath(const std::string& path) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QFile::decodeName(path.c_str()));
}

std::string QtShell::findProgram(const std::string& name) {
    return Encoded(QStandardPaths::findExecutable(QFile::decodeName(name.c_str())));
}

bool QtShell::startProgram(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments)
        list << QFile::decodeName(argument.c_str());
    return QProcess::startDetached(QFile::decodeName(program.c_str()), list);
}

std::string QtShell::documentsFolder() {
    return Encoded(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

std::string QtShell::programFolder() {
    std::string folder = Encoded(QCoreApplication::applicationDirPath());
    // "/opt/app/" becomes "/opt/app", while the root "/" stays whole.
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace pairwell
