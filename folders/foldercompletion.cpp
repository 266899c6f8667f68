#include "common/paths.h"
#include "common/prompt.h"
#include "common/taskkind.h"
#include "folders/foldermodes.h"
#include "folders/foldertask.h"
#include "folders/parallelremoval.h"
#include "platform/platform.h"
#include "worker/errorlog.h"
#include "worker/taskjournal.h"

#include <QSet>

namespace {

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

// A source the walk of the temporary folder found is there; only the others are looked
// up. A missing one was put back by its failed job.
qsizetype countMissing(const FolderTask& task, const CarriedOver& carried)
{
    qsizetype missing = 0;
    for (const CarriedSource& source : carried) {
        if (source.listed)
            continue;
        platform::FileStatus status;
        if (platform::statusOf(task.sourcePaths.at(source.index), status) == 0
            && status.type == platform::FileType::Missing)
            ++missing;
    }
    return missing;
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
    else
        TaskJournal::instance().markResultDurable(tempFolder, makeBackup);

    // A source that is no longer under the temporary folder was put back by its failed job.
    const QSet<QByteArray> unrestored(unrestoredInputs.cbegin(), unrestoredInputs.cend());
    CarriedOver carried;
    carried.reserve(task.sourcePaths.size());
    for (qsizetype k = 0; k < task.sourcePaths.size(); ++k) {
        const QByteArray& source = task.sourcePaths.at(k);
        if (unrestored.contains(source))
            ++outcome.failedFiles;
        else
            carried.insert(relativeTo(tempFolder, source), { k, false });
    }

    if (task.taskKind == EncryptFolder && makeBackup) {
        outcome.failedFiles += countMissing(task, carried);
        restoreFolderModes(tempFolder, task.folderModes);
        copyLinksIntoBackup(task);
        TaskJournal::instance().finish(tempFolder);
        return outcome;
    }

    PathList kept;
    if (syncError == 0)
        kept = removeCarriedOver(tempFolder, folder, carried);
    else
        kept.append(tempFolder);
    outcome.failedFiles += countMissing(task, carried);

    platform::FileStatus status;
    if (platform::statusOf(tempFolder, status) == 0 && status.type == platform::FileType::Missing) {
        TaskJournal::instance().finish(tempFolder);
        return outcome;
    }

    outcome.temporaryFolderKept = true;
    writeErrorLog(logEntry("File: ", tempFolder, "Unable to remove temporary folder on completion."));
    for (const QByteArray& path : kept) {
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
    TaskJournal::instance().finish(tempFolder);
    return outcome;
}
