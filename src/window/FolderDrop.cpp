// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/FolderDrop.h"

#include <QFile>

#include "platform/FileSystemServices.h"

namespace pairwell {

namespace {
std::string WithSeparator(std::string folder) {
    if (folder.empty() || folder.back() != kPathSeparator)
        folder.push_back(kPathSeparator);
    return folder;
}
}  // namespace

std::optional<std::string> DroppedFolder(const QList<QUrl>& urls, FileSystemServices& fs) {
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // The bytes the file system gave the file manager, also where they are not UTF-8.
        const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
        if (path.empty())
            continue;
        // A link to a folder is dropped as the folder the person sees in the file manager.
        if (fs.folderReachable(path))
            return WithSeparator(path);
        if (fs.entryExists(path)) {
            const std::size_t sep = path.rfind(kPathSeparator);
            if (sep != std::string::npos)
                return WithSeparator(path.substr(0, sep));
        }
    }
    return std::nullopt;
}

}  // namespace pairwell
