// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pairwell::icons {

// Pictures drawn for the program's own buttons and images.
QPixmap SyncToFolder2(QSize size);  // left sync: Folder 1 to Folder 2
QPixmap SyncBothWays(QSize size);   // double sync
QPixmap SyncToFolder1(QSize size);  // right sync: Folder 2 to Folder 1
QPixmap Stop(QSize size);
QPixmap Folder(QSize size);
QPixmap Tip(QSize size);
QPixmap Status(QSize size);
QPixmap TitleDecoration(QSize size, bool mirrored);
QIcon WindowIcon();

}  // namespace pairwell::icons
