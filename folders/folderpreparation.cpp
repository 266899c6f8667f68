#include "common/paths.h"
#include "common/prompt.h"
#include "common/taskkind.h"
#include "folders/foldermodes.h"
#include "folders/foldertask.h"
#include "folders/foldertree.h"
#include "platform/platform.h"
#include "worker/errorlog.h"
#include "worker/recovery.h"
#include "worker/taskjournal.h"

#include <QCoreApplication>
#include <QThread>
#include <vector>

namespace {

const QByteArray kFilter = QByteArrayLiteral("*.*");

void handlePendingEvents()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application && application->thread() == QThread::currentThread())
        QCoreApplication::processEvents();
}

void tellCritical(Prompter& prompter, const QString& text, const QString& informativeText = QString())
{
    prompter.tell(PromptIcon::Critical, text, informativeText);
}

// Records the task before the folder moves, then moves it; the journal entry goes again
// when nothing moved. Returns the rename's error number, or -1 when the task could not be
// recorded (the user has been told).
int recordAndRename(qint32 taskKind, const QByteArray& folder, const QByteArray& tempFolder, Prompter& prompter)
{
    platform::FileStatus original;
    (void)platform::statusOf(folder, original);
    TaskJournal& journal = TaskJournal::instance();
    if (original.type == platform::FileType::Directory
        && !journal.begin(taskKind, folder, tempFolder, false, original)) {
        tellCritical(prompter,
                     QStringLiteral("Unable to record the task in the journal folder ") + displayPath(journal.folder()),
                     QStringLiteral("Nothing was changed. The journal lets the program finish or undo a task that is "
                                    "interrupted; make that folder writable and try again."));
        return -1;
    }
    const int error = platform::renameNoReplace(folder, tempFolder);
    if (error != 0)
        journal.finish(tempFolder);
    return error;
}

// The temporary folder holds the originals of an interrupted task: offer to recover that
// task instead of deleting them.
bool offerRecoveryOfTakenFolder(const JournalEntry& entry, const QString& tempText, Prompter& prompter)
{
    const InterruptedTask task = assessInterruptedTask(entry);
    const QString text = QStringLiteral("Cannot create folder: ") + tempText
        + QStringLiteral(". It holds the originals of an interrupted task.\n") + task.description;
    if (task.action == InterruptedTask::Action::LeaveAlone) {
        prompter.tell(PromptIcon::Warning, text);
        return false;
    }
    const PromptAnswer answer = prompter.ask(PromptRequest { PromptIcon::Warning, PromptButtons::YesNo, text,
                                                             QStringLiteral("Do you want to recover that task now? Then "
                                                                            "start the task again."),
                                                             QString() });
    if (answer == PromptAnswer::Yes)
        (void)recoverInterruptedTask(task, TaskJournal::instance(), prompter);
    return false;
}

// Moves F aside to T; when T is taken the user may have it replaced.
bool moveFolderAside(qint32 taskKind, const QByteArray& folder, const QByteArray& tempFolder, Prompter& prompter)
{
    int error = recordAndRename(taskKind, folder, tempFolder, prompter);
    if (error == 0)
        return true;
    if (error < 0)
        return false;
    writeErrorLog(logEntry("File: ", folder, "Unable to rename folder.", error));

    const QString tempText = displayPath(tempFolder);
    if (error != platform::alreadyExistsError()) {
        tellCritical(prompter,
                     QStringLiteral("An unrecoverable error has occured while creating folder:") + tempText,
                     QStringLiteral("Cannot complete the task!"));
        return false;
    }
    if (const auto interrupted = TaskJournal::instance().findInterrupted(tempFolder))
        return offerRecoveryOfTakenFolder(*interrupted, tempText, prompter);
    const PromptAnswer answer = prompter.ask(PromptRequest {
        PromptIcon::Warning, PromptButtons::YesNo,
        QStringLiteral("Cannot create folder: ") + tempText + QStringLiteral(". Folder already exists."),
        QStringLiteral("Do you want to replace that folder?"), QString() });
    if (answer != PromptAnswer::Yes)
        return false;

    if (!removeFolderTree(tempFolder, error)) {
        writeErrorLog(logEntry("Folder: ", tempFolder, "Unable to remove existing backup folder.", error));
        tellCritical(prompter, QStringLiteral("Unable to remove folder: ") + tempText,
                     QStringLiteral("Please remove the folder yorself and try again."));
        return false;
    }
    error = recordAndRename(taskKind, folder, tempFolder, prompter);
    if (error < 0)
        return false;
    if (error != 0) {
        writeErrorLog(logEntry("Folder: ", folder, "Unable to rename folder.", error));
        tellCritical(prompter, QStringLiteral("Unable to remove folder: ") + displayPath(folder),
                     QStringLiteral("Please remove the folder yorself and try again."));
        return false;
    }
    return true;
}

// Links and special files are never read or transformed: they move as they are (same
// target, same device numbers) into the mirrored tree. One that cannot be moved stays in
// the temporary folder, which then stays too.
void carryOverSpecialEntries(const QByteArray& tempFolder, const QByteArray& folder,
                             const QByteArray& relative, PathList& carriedOver)
{
    std::vector<platform::DirEntry> entries;
    (void)platform::listDirectory(joinPath(tempFolder, relative), entries);
    for (const platform::DirEntry& entry : entries) {
        const QByteArray childRelative
            = relative.isEmpty() ? entry.name : relative + platform::separator() + entry.name;
        if (entry.type == platform::FileType::Directory) {
            carryOverSpecialEntries(tempFolder, folder, childRelative, carriedOver);
            continue;
        }
        if (entry.type == platform::FileType::Regular)
            continue;
        const QByteArray from = joinPath(tempFolder, childRelative);
        if (const int error = platform::renameNoReplace(from, joinPath(folder, childRelative)); error != 0)
            writeErrorLog(logEntry("File: ", from, "Unable to move link or special file.", error));
        else
            carriedOver.append(childRelative);
    }
}

} // namespace

QByteArray temporaryFolderPath(qint32 taskKind, const QByteArray& folderPath)
{
    return folderPath + (taskKind == DecryptFolder ? QByteArrayLiteral("_xr") : QByteArrayLiteral("_bak"));
}

QByteArray volumeRootOf(const QByteArray& path)
{
    return path;
}

bool prepareFolderTask(FolderTask& task, Prompter& prompter)
{
    const QByteArray& folder = task.folderPath;
    const QString folderText = displayPath(folder);
    if (task.tempFolderPath.isEmpty())
        task.tempFolderPath = temporaryFolderPath(task.taskKind, folder);
    task.destinationPaths.clear();
    task.sourcePaths.clear();
    task.folderModes.clear();
    task.carriedOver.clear();

    // The tree as it is under its own name.
    quint64 total = 0;
    scanFolder(total, task.destinationPaths, folder, kFilter, true);
    task.totalSize = total;

    // The results are written beside the originals: the whole tree must fit once more. A
    // query that fails does not block; the jobs detect a full disk.
    const auto available = platform::availableBytes(volumeRootOf(folder));
    if (available && *available < total) {
        writeErrorLog(logEntry("File: ", folder, "Out of disk space."));
        tellCritical(prompter,
                     QStringLiteral("Out of disk space. Cannot perform operation on ") + folderText);
        return false;
    }
    if (task.destinationPaths.isEmpty()) {
        prompter.tell(PromptIcon::Information,
                      QStringLiteral("Folder ") + folderText + QStringLiteral(" is empty!"));
        return false;
    }

    const QByteArray& tempFolder = task.tempFolderPath;
    if (!moveFolderAside(task.taskKind, folder, tempFolder, prompter))
        return false;

    // From here on nothing stops the task. Every folder is opened to its owner first, so
    // that files can move in and out of read-only folders; each gets its bits back later.
    task.folderModes = recordAndOpenFolders(tempFolder);
    scanFolderPaths(task.sourcePaths, tempFolder, kFilter);
    pairPathLists(folder, tempFolder, task.destinationPaths, task.sourcePaths);
    mirrorFolderTree(tempFolder, folder);
    // Recovery may only ever clear out the folder that this task created.
    platform::FileStatus mirror;
    if (platform::statusOf(folder, mirror) == 0 && mirror.type == platform::FileType::Directory)
        TaskJournal::instance().recordOutput(tempFolder, mirror.inode);
    carryOverSpecialEntries(tempFolder, folder, QByteArray(), task.carriedOver);
    handlePendingEvents();
    return true;
}
