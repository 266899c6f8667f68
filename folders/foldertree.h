#pragma once

#include <QByteArray>

// Creates destination and, below it, every folder that source holds, without files.
// Failures are logged, never returned.
void mirrorFolderTree(const QByteArray& source, const QByteArray& destination);

// Removes a folder with everything in it, never following a link. true when nothing is
// left at the path (or nothing was there).
[[nodiscard]] bool removeFolderTree(const QByteArray& path);
