#pragma once

// The steps of a folder task around the worker: preparation (scan, free space, moving
// the folder aside, the empty mirror), completion and the roll-back after a cancel.
// The task dialog and the command-line companion run these same steps.

#include "folders/folderscan.h"

#include <QByteArray>
#include <QList>

class Prompter;

// A folder of the tree (relative to the selected folder; empty for the folder itself)
// with the permission bits it had before the task.
struct FolderMode
{
    QByteArray relativePath;
    quint32 mode = 0;
};

struct FolderTask
{
    qint32 taskKind = 0; // EncryptFolder or DecryptFolder
    QByteArray folderPath; // the selected folder F, without a trailing separator
    QByteArray tempFolderPath; // F + "_bak" or "_xr"
    PathList destinationPaths; // files under F, written by the worker
    PathList sourcePaths; // the same files under the temporary folder, read by the worker
    quint64 totalSize = 0;

    // Filled by prepareFolderTask for completion and roll-back.
    QList<FolderMode> folderModes; // every folder of the tree, parents before children
    PathList carriedOver; // links and special files moved as they are into F (relative)
};

// What completion found.
struct FolderCompletion
{
    // The temporary folder stays although it is not the backup: it still holds files that
    // were not carried over into the result. The user has been told where.
    bool temporaryFolderKept = false;
    // Files whose job failed; each was put back unchanged (or, if that failed too, is
    // among the files kept in the temporary folder).
    qsizetype failedFiles = 0;
};

[[nodiscard]] QByteArray temporaryFolderPath(qint32 taskKind, const QByteArray& folderPath);
// The place whose free space a task on path is measured by: the path itself (the free
// space is asked for the file system that holds it).
[[nodiscard]] QByteArray volumeRootOf(const QByteArray& path);

// Everything before the worker starts. false: the task gives up; the user has been told
// and the disk is as it was (but for a temporary folder the user agreed to replace).
[[nodiscard]] bool prepareFolderTask(FolderTask& task, Prompter& prompter);

// After the worker's completed event and once its thread has finished: the results are
// flushed to stable storage, then the temporary folder goes unless it is the backup of an
// encryption. Anything that was not carried over into the result keeps the folder in
// place, and the user is told.
FolderCompletion completeFolderTask(const FolderTask& task, bool makeBackup, const PathList& unrestoredInputs,
                                    Prompter& prompter);

// After a cancel, once the worker has been stopped: the partly written tree goes and the
// temporary folder gets its name back. Originals that a failed job had put back under the
// selected folder go back first. false: not everything could be put back; the user has
// been told where the originals are. A task that completed must never be rolled back.
[[nodiscard]] bool rollBackFolderTask(const FolderTask& task, Prompter& prompter);
