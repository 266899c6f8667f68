/*
 * Sorts each journal entry of an interrupted task into forget, roll back, finish or leave alone,
 * judged only by what now stands at the selected and temporary paths, and then carries that action
 * out. assessInterruptedTask compares file status with the identity the journal recorded, and
 * findInterruptedTasks applies it to every interrupted entry. offerRecovery asks the user through
 * the prompter, then calls recoverInterruptedTask. That function assesses again before acting and
 * clears the journal entry only when the action succeeded. Folder tasks are handed to the
 * folder-task rollback and completion routines; file tasks are handled here.
 */
#include "worker/recovery.h"

#include "common/paths.h"
#include "common/prompt.h"
#include "common/taskkind.h"
#include "folders/foldertask.h"
#include "platform/platform.h"
#include "worker/errorlog.h"

#include <vector>

namespace {

// The same file or folder that was moved aside, unchanged: inode numbers alone can be
// reused by a new file.
bool isOriginal(const platform::FileStatus& status, const JournalEntry& entry, platform::FileType type)
{
    if (status.type != type || status.device != entry.device || status.inode != entry.inode)
        return false;
    // Folders are matched on type, device and inode alone, while a regular file must also keep the
    // recorded size and nanosecond modification time, so a file edited in place under the same
    // inode no longer counts as the original.
    return type != platform::FileType::Regular || (status.size == entry.size && status.modifiedNs == entry.modifiedNs);
}

// True only when the folder and all its subfolders, searched recursively, contain nothing but
// folders. An unreadable folder or any entry that is not a folder gives false. Example: a/b/ with
// nothing in it gives true, a/b/x.txt gives false.
bool holdsNoFile(const QByteArray& folder)
{
    std::vector<platform::DirEntry> entries;
    if (platform::listDirectory(folder, entries) != 0)
        return false;
    for (const platform::DirEntry& entry : entries) {
        if (entry.type != platform::FileType::Directory || !holdsNoFile(folder + platform::separator() + entry.name))
            return false;
    }
    return true;
}

// What stands under the selected name may be cleared only when it is the task's own
// output: the one the journal recorded, or one the task created and could not record
// before it died, which then holds nothing to lose (an empty file, or folders without
// a file in them).
bool isTaskOutput(const QByteArray& path, const platform::FileStatus& status, const JournalEntry& entry)
{
    const bool folder = isFolderTask(entry.taskKind);
    const platform::FileType type = folder ? platform::FileType::Directory : platform::FileType::Regular;
    // The object must have the type the task kind produces and sit on the recorded device before
    // either test below applies.
    if (status.type != type || status.device != entry.device)
        return false;
    // A recorded output inode decides alone. Without one (0), only an empty file or a folder tree
    // without files is taken as the task's own.
    if (entry.outputInode != 0)
        return status.inode == entry.outputInode;
    return folder ? holdsNoFile(path) : status.size == 0;
}

QString taskNoun(qint32 kind)
{
    switch (kind) {
    case EncryptFile: return QStringLiteral("The encryption of the file ");
    case DecryptFile: return QStringLiteral("The decryption of the file ");
    case EncryptFolder: return QStringLiteral("The encryption of the folder ");
    // Any kind not matched above gets the folder-decryption wording.
    default: return QStringLiteral("The decryption of the folder ");
    }
}

bool keepsTemporaryCopy(const JournalEntry& entry)
{
    // Only an encryption task with backup set keeps the moved-aside original. For every other task
    // it is a temporary copy to delete when finishing.
    return isEncryptTask(entry.taskKind) && entry.backup;
}

} // namespace

InterruptedTask assessInterruptedTask(const JournalEntry& entry)
{
    InterruptedTask task;
    task.entry = entry;
    const platform::FileType type = isFolderTask(entry.taskKind) ? platform::FileType::Directory
                                                                  : platform::FileType::Regular;
    platform::FileStatus selected;
    platform::FileStatus temp;
    (void)platform::statusOf(entry.selectedPath, selected);
    (void)platform::statusOf(entry.tempPath, temp);
    const QString what = taskNoun(entry.taskKind) + displayPath(entry.selectedPath);
    const QString tempText = displayPath(entry.tempPath);

    // The original still under its selected name means nothing was moved aside yet, so only the
    // entry needs to go.
    if (isOriginal(selected, entry, type)) {
        task.action = InterruptedTask::Action::Forget;
        task.description = what + QStringLiteral(" was interrupted before it changed anything.");
        return task;
    }
    // The original sits at the temporary path, so the task had moved it aside.
    if (isOriginal(temp, entry, type)) {
        const bool ownOutput = isTaskOutput(entry.selectedPath, selected, entry);
        // Rolling back deletes whatever is under the selected name. It is chosen only before the
        // result was durable, and only when that name holds the task's own output or nothing at
        // all.
        if (entry.stage == JournalEntry::Stage::Prepared && (ownOutput || selected.type == platform::FileType::Missing)) {
            task.action = InterruptedTask::Action::RollBack;
            task.description = what
                + QStringLiteral(" was interrupted before its result was complete. Restoring deletes the partly written "
                                 "result and gives the original, now at ")
                + tempText + QStringLiteral(", its name back.");
            return task;
        }
        // A Prepared entry whose selected name holds something else, or a ResultDurable one whose
        // selected name is not its own output, falls through to LeaveAlone.
        if (entry.stage == JournalEntry::Stage::ResultDurable && ownOutput) {
            task.action = InterruptedTask::Action::Finish;
            task.description = what + QStringLiteral(" was interrupted after its result was complete. ")
                + (keepsTemporaryCopy(entry) ? QStringLiteral("Finishing keeps the backup ") + tempText + QLatin1Char('.')
                                             : QStringLiteral("Finishing removes the temporary copy ") + tempText
                           + QLatin1Char('.'));
            return task;
        }
    } else if (entry.stage == JournalEntry::Stage::ResultDurable && selected.type == type
               && temp.type == platform::FileType::Missing) {
        task.action = InterruptedTask::Action::Forget;
        task.description = what + QStringLiteral(" was interrupted after it had finished its work.");
        return task;
    }
    task.action = InterruptedTask::Action::LeaveAlone;
    task.description = what
        + QStringLiteral(" was interrupted, but its files have been moved or changed since. Nothing is done; look for "
                         "the original at ")
        + tempText + QLatin1Char('.');
    return task;
}

QList<InterruptedTask> findInterruptedTasks(const TaskJournal& journal)
{
    QList<InterruptedTask> tasks;
    for (const JournalEntry& entry : journal.interruptedEntries())
        tasks.append(assessInterruptedTask(entry));
    return tasks;
}

namespace {

// Runs only after assessment chose RollBack, so anything under the selected name is the task's own
// output. Each failure is logged, the user is told where the original now is, and false keeps the
// journal entry.
bool rollBackFile(const JournalEntry& entry, Prompter& prompter)
{
    platform::FileStatus selected;
    (void)platform::statusOf(entry.selectedPath, selected);
    const auto keptAs = [&](const char* sentence, const QByteArray& loggedPath, int error, const QString& text) {
        writeErrorLog(logEntry("File: ", loggedPath, sentence, error));
        prompter.tell(PromptIcon::Critical, text + displayPath(entry.selectedPath),
                      QStringLiteral("The original file is kept as: ") + displayPath(entry.tempPath));
        return false;
    };
    if (selected.type != platform::FileType::Missing) {
        if (const int error = platform::removeFile(entry.selectedPath); error != 0)
            return keptAs("Unable to remove partly written file.", entry.selectedPath, error,
                          QStringLiteral("Unable to remove the partly written file: "));
    }
    // Because renameNoReplace does not overwrite, a file that appears under the selected name
    // after the removal makes the rename fail instead of being replaced.
    if (const int error = platform::renameNoReplace(entry.tempPath, entry.selectedPath); error != 0)
        return keptAs("Unable to rename file.", entry.tempPath, error,
                      QStringLiteral("Unable to give the file its name back: "));
    (void)platform::syncDirectory(containingFolder(entry.selectedPath));
    return true;
}

// A folder task rolls back or finishes with the same state-based steps as a cancel or a
// completion: neither needs the path lists of the interrupted run.
bool recoverFolderTask(const InterruptedTask& task, Prompter& prompter)
{
    FolderTask folderTask;
    folderTask.taskKind = task.entry.taskKind;
    folderTask.folderPath = task.entry.selectedPath;
    folderTask.tempFolderPath = task.entry.tempPath;
    if (task.action == InterruptedTask::Action::RollBack)
        return rollBackFolderTask(folderTask, prompter);
    if (task.action == InterruptedTask::Action::Finish) {
        quint64 total = 0;
        // Rescans the temporary folder to fill sourcePaths, which the completion step works from.
        scanFolder(total, folderTask.sourcePaths, folderTask.tempFolderPath, QByteArrayLiteral("*.*"), true);
        // Finishing counts as done only when completeFolderTask reports that it did not keep the
        // temporary folder.
        return !completeFolderTask(folderTask, task.entry.backup, {}, prompter).temporaryFolderKept;
    }
    return true;
}

bool finishFile(const JournalEntry& entry)
{
    if (keepsTemporaryCopy(entry))
        return true;
    // A temporary copy that is already gone counts as removed, so a second attempt can still clear
    // the entry.
    if (const int error = platform::removeFile(entry.tempPath); error != 0 && error != platform::notFoundError()) {
        writeErrorLog(logEntry("File: ", entry.tempPath, "Unable to remove temporary file.", error));
        return false;
    }
    return true;
}

} // namespace

bool recoverInterruptedTask(const InterruptedTask& task, TaskJournal& journal, Prompter& prompter)
{
    // The disk may have changed since the task was assessed.
    const InterruptedTask now = assessInterruptedTask(task.entry);
    // The action must still be the one the user agreed to. LeaveAlone is never acted on.
    if (now.action != task.action || now.action == InterruptedTask::Action::LeaveAlone)
        return false;
    bool dealtWith = true;
    if (isFolderTask(now.entry.taskKind)) {
        dealtWith = recoverFolderTask(now, prompter);
    } else if (now.action == InterruptedTask::Action::RollBack) {
        dealtWith = rollBackFile(now.entry, prompter);
    } else if (now.action == InterruptedTask::Action::Finish) {
        dealtWith = finishFile(now.entry);
    }
    // Forget skips every branch above and only clears the entry. The entry is removed only after
    // its action succeeded.
    return dealtWith && journal.clear(now.entry);
}

int offerRecovery(TaskJournal& journal, Prompter& prompter)
{
    int left = 0;
    for (const InterruptedTask& task : findInterruptedTasks(journal)) {
        // LeaveAlone tasks are only reported and always counted as left.
        if (task.action == InterruptedTask::Action::LeaveAlone) {
            prompter.tell(PromptIcon::Warning, task.description);
            ++left;
            continue;
        }
        const QString question = task.action == InterruptedTask::Action::Finish
            ? QStringLiteral("Do you want to finish it now?")
            : task.action == InterruptedTask::Action::RollBack ? QStringLiteral("Do you want to restore the original now?")
                                                                 : QStringLiteral("Do you want to forget it?");
        const PromptAnswer answer
            = prompter.ask(PromptRequest { PromptIcon::Question, PromptButtons::YesNo, task.description, question, QString() });
        // Both No and a failed recovery keep the entry, so it is offered again next time.
        if (answer != PromptAnswer::Yes || !recoverInterruptedTask(task, journal, prompter))
            ++left;
    }
    return left;
}
