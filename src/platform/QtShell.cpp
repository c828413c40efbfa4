// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/QtShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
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

bool QtShell::openFolder(const std::string& path) {
    return QDesktopServices::openUrl(FileUrl(path));
}

bool QtShell::openTextFile(const std::string& path) {
    return QDesktopServices::openUrl(FileUrl(path));
}

std::string QtShell::documentsFolder() {
    return Encoded(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

std::string QtShell::programFolder() {
    std::string folder = Encoded(QCoreApplication::applicationDirPath());
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace pairwell
