#pragma once

#include <QByteArray>

// Creates destination and, below it, every folder that source holds, without files.
// Each created folder starts with the permission bits of its source folder plus full
// access for the owner, so that the task can write into it; the task gives it the exact
// bits of its source once the result is complete. Failures are logged, never returned.
void mirrorFolderTree(const QByteArray& source, const QByteArray& destination);

// Removes a folder with everything in it, never following a link. true when nothing is
// left at the path (or nothing was there).
[[nodiscard]] bool removeFolderTree(const QByteArray& path);
// The same; error is the error number of the removal that failed (0 when none failed).
[[nodiscard]] bool removeFolderTree(const QByteArray& path, int& error);
