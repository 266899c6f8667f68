#pragma once

// Permission bits of the folders of a task's tree. While the task runs every folder of
// both trees is fully accessible to its owner (files move in and out of them, even of
// read-only folders); afterwards each gets its own bits back.

#include "folders/foldertask.h"

// Walks the tree at root (never through a link), records every folder's bits, parents
// before children, and gives the owner full access where it lacks it.
QList<FolderMode> recordAndOpenFolders(const QByteArray& root);

// Gives every folder of the record that still exists under root its recorded bits,
// children before parents.
void restoreFolderModes(const QByteArray& root, const QList<FolderMode>& modes);

// root, or root + "/" + relativePath.
QByteArray joinPath(const QByteArray& root, const QByteArray& relativePath);
