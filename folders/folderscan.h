#pragma once

#include <QByteArray>
#include <QList>

using PathList = QList<QByteArray>;

// Lists the regular files below folder depth-first in pre-order (a folder's own files,
// then each subfolder's whole listing, in the file system's order) and adds their sizes
// to total. Links and special files are never listed or followed. Failures are logged.
void scanFolder(quint64& total, PathList& paths, QByteArray folder, QByteArray filter, bool recursive);
