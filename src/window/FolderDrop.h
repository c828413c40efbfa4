// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>
#include <optional>
#include <string>

namespace pairwell {

class FileSystemServices;

// The folder a drop from a file manager names: the first local URL that reaches a folder, or the
// folder of the first other entry, with the separator a chosen folder ends in. Nothing when
// no URL names a local folder or file.
std::optional<std::string> DroppedFolder(const QList<QUrl>& urls, FileSystemServices& fs);

}  // namespace pairwell
