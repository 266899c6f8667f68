#include "common/paths.h"
#include "common/prompt.h"
#include "common/taskkind.h"
#include "folders/foldermodes.h"
#include "folders/foldertask.h"
#include "platform/platform.h"
#include "worker/errorlog.h"

#include <QSet>
#include <vector>

namespace {

struct Removal
{
    QByteArray tempFolder;
    QByteArray folder;
    QSet<QByteArray> carried; // relative paths of sources whose result is in the folder
    PathList kept; // what stays in the temporary folder
};

bool isRegularFile(const QByteArray& path)
{
    platform::FileStatus status;
    return platform::statusOf(path, status) == 0 && status.type == platform::FileType::Regular;
}

// Takes away, bottom-up, only what was carried over into the result: a source file whose
// job completed. Everything else (a file a failed job could not put back, a file no
// listing found, a link that could not be moved, an unreadable folder) stays.
void removeCarriedOver(Removal& removal, const QByteArray& relative)
{
    const QByteArray path = joinPath(removal.tempFolder, relative);
    std::vector<platform::DirEntry> entries;
    if (const int error = platform::listDirectory(path, entries); error != 0) {
        writeErrorLog(logEntry("Directory: ", path, "Unable to list folder.", error));
        removal.kept.append(path);
        return;
    }
    for (const platform::DirEntry& entry : entries) {
        const QByteArray childRelative
            = relative.isEmpty() ? entry.name : relative + platform::separator() + entry.name;
        const QByteArray child = joinPath(removal.tempFolder, childRelative);
        if (entry.type == platform::FileType::Directory) {
            removeCarriedOver(removal, childRelative);
            continue;
        }
        if (entry.type == platform::FileType::Regular && removal.carried.contains(childRelative)
            && isRegularFile(joinPath(removal.folder, childRelative))) {
            if (const int error = platform::removeFile(child); error == 0)
                continue;
            else
                writeErrorLog(logEntry("File: ", child, "Unable to remove file.", error));
        }
        removal.kept.append(child);
    }
    if (const int error = platform::removeDirectory(path); error != 0 && !platform::isNotEmptyError(error)) {
        writeErrorLog(logEntry("Folder: ", path, "Unable to remove folder.", error));
        removal.kept.append(path);
    }
}

QByteArray relativeTo(const QByteArray& prefix, const QByteArray& path)
{
    return path.mid(prefix.size() + 1);
}

// The backup of an encryption keeps the links too: each carried-over link is made again,
// with the same target, in the backup.
void copyLinksIntoBackup(const FolderTask& task)
{
    for (const QByteArray& relative : task.carriedOver) {
        const QByteArray result = joinPath(task.folderPath, relative);
        platform::FileStatus status;
        if (platform::statusOf(result, status) != 0 || status.type != platform::FileType::Symlink)
            continue;
        QByteArray target;
        if (platform::readLink(result, target) != 0)
            continue;
        const QByteArray copy = joinPath(task.tempFolderPath, relative);
        if (const int error = platform::makeSymlink(target, copy); error != 0)
            writeErrorLog(logEntry("File: ", copy, "Unable to copy link into the backup folder.", error));
    }
}

} // namespace

FolderCompletion completeFolderTask(const FolderTask& task, bool makeBackup, const PathList& unrestoredInputs,
                                    Prompter& prompter)
{
    FolderCompletion outcome;
    const QByteArray& folder = task.folderPath;
    const QByteArray& tempFolder = task.tempFolderPath;

    // Each folder of the result gets the bits of its source, now that nothing more is
    // written into it; then everything written is put on stable storage before any
    // original goes.
    restoreFolderModes(folder, task.folderModes);
    const int syncError = platform::syncFileSystem(folder);
    if (syncError != 0)
        writeErrorLog(logEntry("Folder: ", folder, "Unable to flush the result to disk.", syncError));

    // A source that is no longer under the temporary folder was put back by its failed job.
    const QSet<QByteArray> unrestored(unrestoredInputs.cbegin(), unrestoredInputs.cend());
    Removal removal { tempFolder, folder, {}, {} };
    for (const QByteArray& source : task.sourcePaths) {
        if (unrestored.contains(source)) {
            ++outcome.failedFiles;
            continue;
        }
        platform::FileStatus status;
        if (platform::statusOf(source, status) == 0 && status.type == platform::FileType::Missing)
            ++outcome.failedFiles;
        else
            removal.carried.insert(relativeTo(tempFolder, source));
    }

    if (task.taskKind == EncryptFolder && makeBackup) {
        restoreFolderModes(tempFolder, task.folderModes);
        copyLinksIntoBackup(task);
        return outcome;
    }

    if (syncError == 0)
        removeCarriedOver(removal, QByteArray());
    else
        removal.kept.append(tempFolder);

    platform::FileStatus status;
    if (platform::statusOf(tempFolder, status) == 0 && status.type == platform::FileType::Missing)
        return outcome;

    outcome.temporaryFolderKept = true;
    writeErrorLog(logEntry("File: ", tempFolder, "Unable to remove temporary folder on completion."));
    for (const QByteArray& path : removal.kept) {
        if (path != tempFolder)
            writeErrorLog(
                logEntry("File: ", path, "Not carried over into the result; kept in the temporary folder."));
    }
    restoreFolderModes(tempFolder, task.folderModes);
    prompter.tell(PromptIcon::Warning,
                  QStringLiteral("The task completed, but the folder ") + displayPath(tempFolder)
                      + QStringLiteral(" still holds files that were not carried over into ")
                      + displayPath(folder) + QStringLiteral("."),
                  QStringLiteral("They are kept there unchanged. The error log lists them."));
    return outcome;
}
