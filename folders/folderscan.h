#pragma once

#include <QByteArray>
#include <QList>

using PathList = QList<QByteArray>;

// Lists the regular files below folder depth-first in pre-order (a folder's own files,
// then each subfolder's whole listing, in the file system's order) and adds their sizes
// to total. Links and special files are never listed or followed. Failures are logged.
void scanFolder(quint64& total, PathList& paths, QByteArray folder, QByteArray filter, bool recursive);
// The same listing without the sizes: no status call per file, for a second listing
// whose sizes nobody needs.
void scanFolderPaths(PathList& paths, const QByteArray& folder, const QByteArray& filter);

// Whether a name matches a wildcard pattern of the file pass ('*' any run of bytes, '?'
// one byte). "*.*" matches every name, names without a dot included.
[[nodiscard]] bool matchesFilter(const QByteArray& name, const QByteArray& filter);

// Pairs the listing of the selected folder with the listing of the temporary folder so
// that entry k of both lists names the same file: every pair's source is a file that the
// listing of the temporary folder found. Files listed only under the selected folder are
// dropped (and logged); files listed only under the temporary folder are appended. In
// the normal case, when both listings agree, the lists are left as they were.
void pairPathLists(const QByteArray& folder, const QByteArray& tempFolder, PathList& destinationPaths,
                   PathList& sourcePaths);
