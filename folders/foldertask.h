#pragma once

// The steps of a folder task around the worker: preparation (scan, free space, moving
// the folder aside, the empty mirror), completion and the roll-back after a cancel.
// The task dialog and the command-line companion run these same steps.

#include "folders/folderscan.h"

#include <QByteArray>

class Prompter;

struct FolderTask
{
    qint32 taskKind = 0;          // EncryptFolder or DecryptFolder
    QByteArray folderPath;        // the selected folder F, without a trailing separator
    QByteArray tempFolderPath;    // F + "_bak" or "_xr"
    PathList destinationPaths;    // files under F, written by the worker
    PathList sourcePaths;         // the same files under the temporary folder, read by the worker
    quint64 totalSize = 0;
};

[[nodiscard]] QByteArray temporaryFolderPath(qint32 taskKind, const QByteArray& folderPath);
[[nodiscard]] QByteArray volumeRootOf(const QByteArray& path);

// Everything before the worker starts. false: the task gives up; the user has been told
// and the disk is as it was (but for a temporary folder the user agreed to replace).
[[nodiscard]] bool prepareFolderTask(FolderTask& task, Prompter& prompter);

// After the worker's completed event: the results are flushed to stable storage, then
// the temporary folder goes unless it is the backup of an encryption. Anything that was
// not carried over into the result keeps the folder in place, and the user is told.
void completeFolderTask(const FolderTask& task, bool makeBackup, const PathList& unrestoredInputs, Prompter& prompter);

// After a cancel: the partly written tree goes and the temporary folder gets its name
// back. false: not everything could be put back; the user has been told where it is.
[[nodiscard]] bool rollBackFolderTask(const FolderTask& task, Prompter& prompter);
